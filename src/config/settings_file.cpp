/*
 * Turns a TOML settings file into a Settings, starting from the defaults and stopping at the first
 * fault. Each top-level key goes to read_setting, which finds its row in state/settings.def and
 * calls the read_value overload that fits the row's check. A refused value is thrown as Bad with
 * its line, and load_settings makes an English message of it. apply_setting sends a single value
 * through the same checks without touching a file, and hands back the reason as a Said.
 * write_setting works on the text of the file instead, so that the other lines survive, and leaves
 * judging the new value to its caller.
 */
#include "config/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <vector>

#include "config/secrets.h"
#include "config/setting_checks.h"
#include "platform/draw.h"
#include "platform/input.h"
#include "state/game_keys.h"
#include "storage/durable_file.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

// A relative value in the variable is ignored, as the XDG rules ask. With the variable unset,
// HOME=/home/game and fallback ".config" give /home/game/.config; without HOME the path starts at
// the working directory.
fs::path xdg_dir(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / fallback;
}

// Thrown by read_setting and caught in load_settings and apply_setting. The line is 1-based; why
// continues a sentence that begins with the setting's name.
struct Bad {
  long line;
  std::string setting;
  Said why;
};

// The key that a line of TOML sets, when it looks like "key = ...".
std::string key_on_line(const std::string& text, long line) {
  std::istringstream in(text);
  std::string l;
  for (long i = 1; std::getline(in, l); ++i)
    if (i == line) {
      // Works on the raw text because a file that failed to parse leaves no table to ask. For "
      // frame_rate = x" it gives "frame_rate"; a line without "=", or with only blanks before it,
      // gives an empty name and the message leaves the setting out.
      const auto eq = l.find('=');
      if (eq == std::string::npos) return {};
      std::string k = l.substr(0, eq);
      const auto a = k.find_first_not_of(" \t");
      const auto b = k.find_last_not_of(" \t");
      return a == std::string::npos ? std::string{} : k.substr(a, b - a + 1);
    }
  return {};
}

// The settings are read only from a regular file under kMaxSettingsBytes: opened without waiting,
// so that a FIFO or a device in its place cannot hang the start.
std::optional<std::string> read_whole(const fs::path& file, std::string& error) {
  // The checks below use fstat on this descriptor, not the path, so the file judged is the file
  // read even if the path is replaced meanwhile.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "is not a regular file";
  } else if (st.st_size >= static_cast<off_t>(kMaxSettingsBytes)) {
    error = "is larger than any settings file (1 MiB)";
  } else {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // One read may return less than asked, so the loop goes on from got, and an interrupted read
    // is tried again. A return of 0 before the end means that the file shrank after fstat; the
    // short text is then an error, not half a settings file.
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != text.size()) error = "cannot be read whole";
  }
  ::close(fd);
  // The error text alone decides the result, so the caller must pass it in empty.
  if (!error.empty()) return std::nullopt;
  return text;
}

std::optional<MouseButton> button_named(std::string_view s) {
  if (s == "left") return MouseButton::left;
  if (s == "middle") return MouseButton::middle;
  if (s == "right") return MouseButton::right;
  return std::nullopt;
}

// Each check of the allowed column reads a value of its type, or says why it cannot. The messages
// follow the setting's name: "setting 'frame_rate' must be ...". They are the program's words and
// values, so that the service menu shows them in its language. (Checks that no row uses yet are
// kept ready for the next setting of their kind.)
using Why = Said;
Said words(std::string_view w) { return Said::words(w); }
std::string n(long v) { return std::to_string(v); }

// "a whole number of milliseconds from 1 to 600000".
Said whole_number(std::string_view unit, long low, long high) {
  // An empty unit leaves out "of" as well: "a whole number from 1 to 8" against "a whole number of
  // frames from 1 to 8".
  Said out = words(unit.empty() ? W_("a whole number") : W_("a whole number of"));
  if (!unit.empty()) out.v(" ").w(unit);
  return std::move(out.v(" ").w(W_("from")).v(" ").v(n(low)).v(" ").w(W_("to")).v(" ").v(n(high)));
}

// The rule for all the read_value overloads: an empty Why means accepted, and out is written only
// once the whole value has passed. The type of the third argument picks the overload.
Why read_value(const toml::node& v, bool& out, const allowed::Flag&, std::string_view) {
  const auto* b = v.as_boolean();
  if (!b) return words(W_("must be true or false"));
  out = b->get();
  return {};
}

Why read_value(const toml::node& v, int& out, const allowed::Whole& w, std::string_view) {
  const auto* i = v.as_integer();
  // The limits are compared with the 64-bit integer of the TOML node, before the cast to int could
  // cut it. A value written 60.0 is a float in TOML and is refused.
  if (!i || i->get() < w.low || i->get() > w.high)
    return words(W_("must be")).v(" ") + whole_number(w.unit, w.low, w.high);
  out = static_cast<int>(i->get());
  return {};
}

// Takes one number or a list of them; a lone number becomes a list of one entry. With limits 1 to
// 500 and a count of 4, [100, 900] is refused as "item 2 must be a whole number ... from 1 to
// 500", and an empty list or one of five gets the message about the list's length.
Why read_value(const toml::node& v, CoinValues& out, const allowed::PerSlot& p, std::string_view) {
  const Said each = words(W_("must be")).v(" ") + whole_number(p.unit, p.low, p.high);
  auto one = [&](const toml::node& n, int& value) {
    const auto* i = n.as_integer();
    if (!i || i->get() < p.low || i->get() > p.high) return false;
    value = static_cast<int>(i->get());
    return true;
  };
  // Filled apart from out, because a bad item may turn up after good ones have been stored.
  CoinValues values;
  if (const auto* a = v.as_array()) {
    if (a->empty() || a->size() > p.count)
      return each + Said::value(", ")
                        .w(W_("or a list of 1 to"))
                        .v(" ", n(p.count), " ")
                        .w(W_("of them (one per coin slot)"));
    for (std::size_t i = 0; i < a->size(); ++i)
      if (!one((*a)[i], values.values.emplace_back()))
        return words(W_("item")).v(" ", n(i + 1), " ") + each;
  } else if (!one(v, values.values.emplace_back())) {
    return each + Said::value(", ").w(W_("or a list of them (one per coin slot)"));
  }
  out = std::move(values);
  return {};
}

Why read_value(const toml::node& v, double& out, const allowed::Number& n, std::string_view) {
  const auto d = v.value<double>();
  // TOML can write inf and nan. A nan would pass both comparisons, since each is false for it, so
  // isfinite has to be asked. A whole number such as 5 is accepted as well as 5.0.
  if (!v.is_number() || !d || !std::isfinite(*d) || *d < n.low || *d > n.high)
    return words(W_("must be a number from"))
        .v(" ", format_number(n.low), " ")
        .w(W_("to"))
        .v(" ", format_number(n.high));
  out = *d;
  return {};
}

Why read_value(const toml::node& v, std::string& out, const allowed::OneOf& o, std::string_view) {
  const auto* s = v.as_string();
  bool known = false;
  for (std::string_view w : o.words) known = known || (s && s->get() == w);
  if (!known) {
    Why why = words(W_("must be"));
    // Joins the words as a sentence would: three of them give must be "a", "b" or "c", and a
    // single one gets neither comma nor "or".
    for (std::size_t i = 0; i < o.words.size(); ++i) {
      if (i + 1 == o.words.size() && i != 0)
        why.v(" ").w(W_("or"));
      else if (i != 0)
        why.v(",");
      why.v(" \"", std::string(o.words[i]), "\"");
    }
    return why;
  }
  // Here s cannot be null, because known becomes true only through a string node.
  out = s->get();
  return {};
}

[[maybe_unused]] Why read_value(const toml::node& v, std::string& out, const allowed::Text&,
                                std::string_view) {
  const auto* s = v.as_string();
  if (!s) return words(W_("must be a quoted text"));
  out = s->get();
  return {};
}

[[maybe_unused]] Why read_value(const toml::node& v, std::string& out, const allowed::SecretText&,
                                std::string_view key) {
  return read_value(v, out, allowed::Text{}, key);
}

[[maybe_unused]] Why read_value(const toml::node& v, TextList& out, const allowed::Texts& t,
                                std::string_view) {
  const auto* a = v.as_array();
  // A count of 0 switches the length test off, so an empty list passes then.
  if (!a || (t.count && a->size() != t.count)) {
    Said why = words(W_("must be a list of"));
    if (t.count) why.v(" ", n(static_cast<long>(t.count)));
    return std::move(why.v(" ", std::string(t.what), " ").w(W_("in quotes")));
  }
  TextList texts;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const auto* s = (*a)[i].as_string();
    if (!s || s->get().empty())
      return words(W_("item"))
          .v(" ", n(static_cast<long>(i) + 1), " ")
          .w(W_("must be a quoted text, not empty"));
    texts.push_back(s->get());
  }
  out = std::move(texts);
  return {};
}

Why read_value(const toml::node& v, fs::path& out, const allowed::AbsolutePath&, std::string_view) {
  const auto* s = v.as_string();
  // Only the form is judged; whether the path exists is not asked here. An empty text is refused,
  // so "" cannot be used to ask for the default.
  if (!s || s->get().empty() || s->get().front() != '/')
    return words(W_("must be an absolute path"));
  out = s->get();
  return {};
}

Why read_value(const toml::node& v, ButtonSequence& out, const allowed::Presses&,
               std::string_view) {
  const auto* a = v.as_array();
  // The length needed is that of the ButtonSequence itself, not a number in the check.
  if (!a || a->size() != out.size())
    return words(W_("must be a list of"))
        .v(" ", n(static_cast<long>(out.size())), " ")
        .w(W_("mouse buttons: \"left\", \"middle\" or \"right\""));
  ButtonSequence presses{};
  for (std::size_t i = 0; i < a->size(); ++i) {
    const auto* s = (*a)[i].as_string();
    const auto b = s ? button_named(s->get()) : std::nullopt;
    auto press = [&](std::string_view why) {
      return words(W_("press")).v(" ").v(n(static_cast<long>(i) + 1)).v(" ").w(why);
    };
    if (!b) return press(W_("must be \"left\", \"middle\" or \"right\""));
    // presses[i - 1] was stored by the turn before, so the first press has nothing to be compared
    // with. ["left", "left", ...] is refused at press 2.
    if (i > 0 && *b == presses[i - 1]) return press(W_("repeats the button before it"));
    presses[i] = *b;
  }
  out = presses;
  return {};
}

Why read_value(const toml::node& v, std::string& out, const allowed::Hash&, std::string_view key) {
  const auto* s = v.as_string();
  if (!s) return words(W_("must be a quoted password hash"));
  const std::string& h = s->get();
  // The empty text skips the hash test because it stands for a secret that is switched off. The
  // key is needed only for the message, which names the exact command to run.
  if (!h.empty() && !is_secret_hash(h))
    return words(W_("must be a password hash as written by fruitring --set-secret"))
        .v(" ", std::string(key), " (")
        .w(W_("secrets are never kept in the clear; Argon2id of 19 to 64 MiB and 2 to 4 passes"))
        .v(")");
  out = h;
  return {};
}

// Why a name cannot be a cabinet input's key: no key of the machine's, or one the game reads (a
// coin on a bet key would also bet); empty when it can.
Why encoder_key_fault(const std::string& k) {
  // The name must be resolved first, since game_key_use judges a Key and not a text.
  const std::optional<Key> key = key_from_name(k);
  if (!key)
    return Said::value("\"", k, "\": ")
        .w(W_("no such key (an encoder's:"))
        .v(" ", std::string(kEncoderKeyNames), ")");
  if (const auto use = game_key_use(*key))
    return Said::value("\"", k, "\": ")
        .w(W_("it is"))
        .v(" ")
        .w(*use)
        .v(" ")
        .w(W_("of the game, and a cabinet input needs a key that the game does not read"));
  return {};
}

Why read_value(const toml::node& v, std::string& out, const allowed::EncoderKey&,
               std::string_view) {
  const auto* s = v.as_string();
  if (!s) return words(W_("must be a key in quotes, or \"\" for none"));
  if (!s->get().empty())
    if (Why why = encoder_key_fault(s->get()); !why.empty())
      return words(W_("cannot be")).v(" ") + why;
  out = s->get();
  return {};
}

Why read_value(const toml::node& v, TextList& out, const allowed::EncoderKeys& k,
               std::string_view) {
  const auto* a = v.as_array();
  if (!a || a->size() > k.count)
    return words(W_("must be a list of up to"))
        .v(" ", n(static_cast<long>(k.count)), " ")
        .w(W_("keys in quotes (\"\" for none)"));
  TextList keys;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const auto* s = (*a)[i].as_string();
    const Said item = words(W_("item")).v(" ").v(n(static_cast<long>(i) + 1)).v(" ");
    if (!s) return item + words(W_("must be a key in quotes, or \"\""));
    if (!s->get().empty())
      if (Why why = encoder_key_fault(s->get()); !why.empty())
        return item + words(W_("cannot be")).v(" ") + why;
    // An empty entry is kept, not skipped, because the position says which input a key belongs to:
    // in a list of "" and one key, that key stays with the second input.
    keys.push_back(s->get());
  }
  out = std::move(keys);
  return {};
}

// Each cabinet input needs a key of its own: two on one key would count each other.
Why shared_cabinet_key(const Settings& st) {
  // Puts the coin slots' keys and the two single ones in one list so that each pair is compared
  // once. Empty entries mean no key and may repeat.
  std::vector<std::string> keys(st.coin_keys.begin(), st.coin_keys.end());
  keys.push_back(st.door_key);
  keys.push_back(st.service_key);
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = i + 1; j < keys.size(); ++j)
      if (!keys[i].empty() && keys[i] == keys[j])
        return words(W_("uses the key"))
            .v(" \"", keys[i], "\" ")
            .w(W_("for two cabinet inputs (the coin slots, the door switch and the service button "
                  "each need their own)"));
  return {};
}

// Stores one value in st or throws Bad. The shared-key test comes after the store, so st may
// already be changed when it throws: load_settings then gives up its Settings, and apply_setting
// passes a copy.
void read_setting(Settings& st, const std::string& key, const toml::node& v, long line) {
  using namespace allowed;
  Why why;
// Each row of settings.def becomes one "else if" branch. The static_assert stops the build when a
// row pairs a member's type with a check for another, such as an int with a Flag.
#define SETTING(member, name, type, value, check, secret, meaning)           \
  else if (key == name) {                                                    \
    static_assert(std::is_same_v<type, decltype(check)::value_type>,         \
                  "settings.def: the check of " name " takes another type"); \
    why = read_value(v, st.member, check, key);                              \
  }
  // Gives the first row's "else if" something to follow; the "else" after the rows catches a name
  // that matched none.
  if (false) {
  }
#include "state/settings.def"
#undef SETTING
  else {
    why = words(W_("is not a setting of this machine"));
  }
  // Runs only if the value itself was accepted, and only for the three settings that name cabinet
  // keys.
  if (why.empty() && (key == "coin_keys" || key == "door_key" || key == "service_key"))
    why = shared_cabinet_key(st);
  if (!why.empty()) throw Bad{line, key, std::move(why)};
}

}  // namespace

fs::path default_settings_path() {
  return xdg_dir("XDG_CONFIG_HOME", ".config") / "fruitring" / "settings.toml";
}

fs::path default_state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state") / "fruitring"; }

Settings default_settings() {
  // state_dir depends on the environment, so it is filled in at run time; the other values are
  // those a new Settings starts with.
  Settings st;
  st.state_dir = default_state_dir();
  return st;
}

// Returns either complete settings or a message, never settings read in part. A missing file is an
// error only when required, as for a file somebody named; otherwise the defaults serve.
SettingsResult load_settings(const fs::path& file, bool required) {
  Settings st = default_settings();
  std::error_code ec;
  // A lookup that fails for another reason, such as a directory that may not be searched, does not
  // count as missing: it goes on to read_whole, which reports the error.
  if (!fs::exists(file, ec) && !ec) {
    if (!required) return {st, {}};
    return {std::nullopt, file.string() + ": no such settings file"};
  }
  if (fs::is_directory(file, ec)) return {std::nullopt, file.string() + ": is a directory"};
  std::string error;
  const std::optional<std::string> text = read_whole(file, error);
  if (!text) return {std::nullopt, file.string() + ": " + error};
  try {
    const toml::table table = toml::parse(*text, file.string());
    // toml++ keeps a table sorted by key, so the settings are read in the order of their names,
    // not of their lines. Of two faults, the one whose name sorts first is reported.
    for (auto&& [k, v] : table) {
      const long line = static_cast<long>(k.source().begin.line);
      read_setting(st, std::string(k.str()), v, line);
    }
  } catch (const toml::parse_error& e) {
    const long line = static_cast<long>(e.source().begin.line);
    const std::string key = key_on_line(*text, line);
    std::string msg = file.string() + ":" + std::to_string(line) + ": ";
    if (!key.empty()) msg += "setting '" + key + "': ";
    msg += std::string(e.description());
    return {std::nullopt, msg};
  } catch (const Bad& b) {
    return {std::nullopt, file.string() + ":" + std::to_string(b.line) + ": setting '" + b.setting +
                              "' " + b.why.english()};
  }
  // The floor's password and command key sit in the clear: nobody else may read them.
  if (!st.floor_password.empty() || !st.floor_command_key.empty()) {
    // Must wait until the file is read, since its contents decide whether the rule applies. Any
    // group or other bit refuses it: mode 640 fails, 600 and 400 pass. Permissions that cannot be
    // read count as a refusal.
    const auto perms = fs::status(file, ec).permissions();
    if (ec || (perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
      return {std::nullopt, file.string() +
                                ": holds floor_password or floor_command_key, so it must be "
                                "readable by its owner only (chmod 600 " +
                                file.string() + ")"};
  }
  return {st, {}};
}

// toml_value is TOML source, so a text needs its quotes (see toml_quoted). An empty result means
// st was changed; any other leaves st as it was.
Said apply_setting(Settings& st, std::string_view key, std::string_view toml_value) {
  const std::string line = std::string(key) + " = " + std::string(toml_value);
  try {
    const toml::table table = toml::parse(line);
    const toml::node* v = table.get(key);
    // The value is pasted into a line of TOML, so one that holds a line break and a second "key =
    // value" would set two things; the size test refuses it. A dotted key lands in a nested table
    // and is not found by get.
    if (!v || table.size() != 1) return Said::words(W_("is not one value"));
    Settings copy = st;
    read_setting(copy, std::string(key), *v, 1);
    st = std::move(copy);
  } catch (const toml::parse_error& e) {
    return Said::words(W_("does not read as a value")).v(" (", std::string(e.description()), ")");
  } catch (const Bad& b) {
    return b.why;
  }
  return {};
}

std::string toml_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would fall under the 0x20
    // test; as unsigned they pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Returns an empty text when the file was written, else the reason. toml_value goes in as it is,
// so the caller must pass valid TOML that the setting accepts.
std::string write_setting(const fs::path& file, std::string_view name,
                          std::string_view toml_value) {
  const std::string line = std::string(name) + " = " + std::string(toml_value);
  std::vector<std::string> lines;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::string error;
    const std::optional<std::string> text = read_whole(file, error);
    if (!text) return file.string() + ": " + error;
    // Zero means that the file does not have the setting yet, since real lines start at 1.
    long first = 0, last = 0;  // the lines of the old setting, 1-based
    try {
      const toml::table table = toml::parse(*text, file.string());
      if (const toml::node* old = table.get(name)) {
        first = static_cast<long>(table.find(name)->first.source().begin.line);
        // A list may run over several lines, and all of them must go. The max keeps the range at
        // one line at least.
        last = std::max(first, static_cast<long>(old->source().end.line));
      }
    } catch (const toml::parse_error& e) {
      return file.string() + ":" + std::to_string(e.source().begin.line) +
             ": the settings file does not read as TOML (" + std::string(e.description()) +
             "); it was left unchanged";
    }
    std::istringstream in(*text);
    std::string l;
    for (long i = 1; std::getline(in, l); ++i) {
      if (i == first) lines.push_back(line);
      if (i < first || i > last) lines.push_back(l);
    }
    if (first == 0) lines.push_back(line);
  } else {
    // On a first write the directory may not exist either, and the file cannot be put in place
    // without it.
    if (std::string why = make_private_dirs(file.parent_path()); !why.empty()) return why;
    lines.push_back(line);
  }
  std::string out;
  // Puts back the line ends that getline took off; a last line that had none gains one.
  for (const std::string& l : lines) out += l + '\n';
  return replace_file_durably(file, out);
}

}  // namespace fr
