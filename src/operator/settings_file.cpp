/*
 * Turns the settings file into a Settings value, and rewrites a single setting in it while keeping
 * the lines around it. Loading starts from the defaults, parses the whole TOML text and hands each
 * top-level entry to read_setting, which checks the value and stores it. A refused value is thrown
 * as Bad and caught in load_settings, which answers with one message and drops the half-filled
 * settings. Writing works on lines of text: the parser is used there to find where the old entry
 * lies, and the file is then replaced as a whole.
 */
#include "operator/settings_file.h"

#include <toml++/toml.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "operator/durable_file.h"
#include "operator/secrets.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

// A value that is empty or relative counts as unset, as the XDG rules ask. Without HOME the
// fallback is taken from the working directory, as in ./.config.
fs::path xdg_dir(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / fallback;
}

// Thrown by the read functions and caught in load_settings. The text of why continues a sentence
// that begins with the setting's name: "setting 'volume' must be a whole number from 0 to 100".
struct Bad {
  long line;
  std::string setting;
  std::string why;
};

// The key that a line of TOML sets, when it looks like "key = ...".
std::string key_on_line(const std::string& text, long line) {
  // Needed after a parse error, when there is no table to ask. `volume = = 5` gives `volume`; a
  // line without '=' gives an empty name, and the message then names no setting.
  std::istringstream in(text);
  std::string l;
  for (long i = 1; std::getline(in, l); ++i)
    if (i == line) {
      const auto eq = l.find('=');
      if (eq == std::string::npos) return {};
      std::string k = l.substr(0, eq);
      const auto a = k.find_first_not_of(" \t");
      const auto b = k.find_last_not_of(" \t");
      return a == std::string::npos ? std::string{} : k.substr(a, b - a + 1);
    }
  return {};
}

// Returns nothing and fills error when the file cannot be opened or read. An empty file is not a
// failure: copying no characters marks ss as failed, not in, so the result is an empty text, which
// is valid TOML.
std::optional<std::string> read_whole(const fs::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    error = "cannot be read";
    return std::nullopt;
  }
  return ss.str();
}

std::optional<MouseButton> button_named(std::string_view s) {
  if (s == "left") return MouseButton::left;
  if (s == "middle") return MouseButton::middle;
  if (s == "right") return MouseButton::right;
  return std::nullopt;
}

// The encoder's keys a cabinet input may take: the digit keys, which nothing else on the board
// reads.
std::optional<Key> encoder_key(const toml::node& v) {
  // The length is tested before the first character is looked at. An empty string gives no key
  // here, so the callers that accept "" test for it themselves.
  const auto* s = v.as_string();
  if (!s || s->get().size() != 1 || s->get()[0] < '0' || s->get()[0] > '9') return std::nullopt;
  return key_from_name(s->get());
}

// A cabinet input's key must be its own: two inputs on one key would count each other.
void check_own_keys(const Settings& st, const std::string& key, long line) {
  // Looks at the keys stored so far, so a clash is reported at the second of the two settings to
  // be read.
  std::array<std::optional<Key>, 4> keys{st.coin_keys[0], st.coin_keys[1], st.coin_keys[2],
                                         st.door_key};
  // Two optionals without a value compare equal, so the test that keys[i] is set is what lets
  // several seats go without a coin slot.
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = i + 1; j < keys.size(); ++j)
      if (keys[i] && keys[i] == keys[j])
        throw Bad{line, key,
                  "uses the key \"" + std::string(key_name(*keys[i])) +
                      "\" for two cabinet inputs (the coin slots and the door switch each need "
                      "their own)"};
}

// Takes the five names that read_setting passes on. The last branch does not check its name:
// whatever is not coin_pulse_min_ms is stored as coin_jam_ms, so a new cabinet setting needs its
// own branch above it.
void read_cabinet_setting(Settings& st, const std::string& key, const toml::node& v, long line) {
  // bad does not return, so the code after a failed check may use the pointer or optional that was
  // tested.
  auto bad = [&](std::string why) { throw Bad{line, key, std::move(why)}; };
  if (key == "coin_keys") {
    const auto* a = v.as_array();
    if (!a || a->size() > 3)
      bad("must be a list of up to 3 keys, one a seat from seat 1: a digit key \"0\" to \"9\", "
          "or \"\" for a seat without a coin slot");
    // Clearing first means that seats the list leaves out, or gives as "", end without a key:
    // ["1"] sets seat 1 and empties seats 2 and 3.
    st.coin_keys = {};
    for (std::size_t i = 0; i < a->size(); ++i) {
      const auto* s = (*a)[i].as_string();
      if (s && s->get().empty()) continue;
      const auto k = encoder_key((*a)[i]);
      if (!k) bad("seat " + std::to_string(i + 1) + " must be a digit key \"0\" to \"9\" or \"\"");
      st.coin_keys[i] = k;
    }
  } else if (key == "door_key") {
    const auto* s = v.as_string();
    const auto k = encoder_key(v);
    if (!s || (!s->get().empty() && !k))
      bad("must be a digit key \"0\" to \"9\", or \"\" for none");
    // For "" k is empty, so this also removes a door key.
    st.door_key = k;
  } else if (key == "credits_per_coin") {
    // Whole numbers and fractions are both accepted, such as 2 and 0.5. TOML can also write nan,
    // which would pass both range comparisons, so isfinite has to turn it away.
    const auto d = v.value<double>();
    if (!v.is_number() || !d || !std::isfinite(*d) || *d <= 0 || *d > kMaxBaseFee)
      bad("must be a number above 0, at most 1000000000");
    st.credits_per_coin = *d;
  } else {
    const auto* i = v.as_integer();
    const bool pulse = key == "coin_pulse_min_ms";
    if (!i || i->get() < 1 || i->get() > 60000)
      bad("must be a whole number of milliseconds from 1 to 60000");
    (pulse ? st.coin_pulse_min_ms : st.coin_jam_ms) = static_cast<int>(i->get());
  }
  check_own_keys(st, key, line);
}

// Secrets are looked up first, then the plain settings by exact name. An unknown name is an error,
// so a misspelt setting stops the load and is not silently ignored.
void read_setting(Settings& st, const std::string& key, const toml::node& v, long line) {
  auto bad = [&](std::string why) { throw Bad{line, key, std::move(why)}; };
  if (find_secret(key)) {
    const auto* s = v.as_string();
    if (!s) bad("must be a quoted password hash");
    // The message names the setting but does not repeat the refused text, which may be a password
    // typed in the clear.
    const std::string& h = s->get();
    if (!h.empty() && !is_secret_hash(h))
      bad("must be a password hash as written by fruitring --set-secret " + key +
          " (secrets are never kept in the clear)");
    secret_hash(st, key) = h;
  } else if (key == "access_sequence") {
    const auto* a = v.as_array();
    if (!a || a->size() != st.access_sequence.size())
      bad("must be a list of 8 mouse buttons: \"left\", \"middle\" or \"right\"");
    for (std::size_t i = 0; i < a->size(); ++i) {
      const auto* s = (*a)[i].as_string();
      const auto b = s ? button_named(s->get()) : std::nullopt;
      if (!b) bad("press " + std::to_string(i + 1) + " must be \"left\", \"middle\" or \"right\"");
      // The press before was stored in the last round of this loop, so the comparison is with the
      // new sequence and not the default one: left, right, left passes, while left, left is
      // refused at press 2.
      if (i > 0 && *b == st.access_sequence[i - 1])
        bad("press " + std::to_string(i + 1) + " repeats the button before it");
      st.access_sequence[i] = *b;
    }
  } else if (key == "phigamed") {
    // Zero is allowed here, unlike for credits_per_coin.
    const auto d = v.value<double>();
    if (!v.is_number() || !d || !std::isfinite(*d) || *d < 0 || *d > kMaxBaseFee)
      bad("must be a number from 0 to 1000000000");
    st.fee_key_base = *d;
  } else if (key == "frame_rate") {
    const auto* i = v.as_integer();
    if (!i || i->get() < 1 || i->get() > 1000)
      bad("must be a whole number of frames from 1 to 1000");
    st.frame_rate = static_cast<int>(i->get());
  } else if (key == "volume") {
    const auto* i = v.as_integer();
    if (!i || i->get() < 0 || i->get() > 100) bad("must be a whole number from 0 to 100");
    st.volume = static_cast<int>(i->get());
  } else if (key == "muted") {
    const auto* b = v.as_boolean();
    if (!b) bad("must be true or false");
    st.muted = b->get();
  } else if (key == "renderer") {
    const auto* s = v.as_string();
    if (!s || (s->get() != "auto" && s->get() != "gpu" && s->get() != "software"))
      bad("must be \"auto\", \"gpu\" or \"software\"");
    st.renderer = s->get();
  } else if (key == "state_dir") {
    const auto* s = v.as_string();
    // The first character must be '/', so "~/state" is refused: nothing here expands the tilde.
    if (!s || s->get().empty() || s->get().front() != '/') bad("must be an absolute path");
    st.state_dir = s->get();
  } else if (key == "resume") {
    const auto* b = v.as_boolean();
    if (!b) bad("must be true or false");
    st.resume = b->get();
  } else if (key == "coin_keys" || key == "door_key" || key == "credits_per_coin" ||
             key == "coin_pulse_min_ms" || key == "coin_jam_ms") {
    read_cabinet_setting(st, key, v, line);
  } else {
    bad("is not a setting of this machine");
  }
}

}  // namespace

fs::path default_settings_path() {
  return xdg_dir("XDG_CONFIG_HOME", ".config") / "fruitring" / "settings.toml";
}

fs::path default_state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state") / "fruitring"; }

SettingsResult load_settings(const fs::path& file, bool required) {
  Settings st;
  // Set before the file is read, so that a state_dir entry in the file replaces it.
  st.state_dir = default_state_dir();
  std::error_code ec;
  // When the test itself fails, ec is set and the file does not count as absent; the attempt to
  // read it below then reports the reason.
  if (!fs::exists(file, ec) && !ec) {
    if (!required) return {st, {}};
    return {std::nullopt, file.string() + ": no such settings file"};
  }
  // On Linux a directory can be opened like a file and fails only when read, so it is told apart
  // beforehand.
  if (fs::is_directory(file, ec)) return {std::nullopt, file.string() + ": is a directory"};
  std::string error;
  const std::optional<std::string> text = read_whole(file, error);
  if (!text) return {std::nullopt, file.string() + ": " + error};
  try {
    const toml::table table = toml::parse(*text, file.string());
    // toml++ keeps a table sorted by key, so of several bad settings the first by name is
    // reported, not the first in the file.
    for (auto&& [k, v] : table) {
      const long line = static_cast<long>(k.source().begin.line);
      read_setting(st, std::string(k.str()), v, line);
    }
  } catch (const toml::parse_error& e) {
    // A setting given twice also ends here, since TOML forbids it.
    const long line = static_cast<long>(e.source().begin.line);
    const std::string key = key_on_line(*text, line);
    std::string msg = file.string() + ":" + std::to_string(line) + ": ";
    if (!key.empty()) msg += "setting '" + key + "': ";
    msg += std::string(e.description());
    return {std::nullopt, msg};
  } catch (const Bad& b) {
    return {std::nullopt, file.string() + ":" + std::to_string(b.line) + ": setting '" + b.setting +
                              "' " + b.why};
  }
  return {st, {}};
}

// Returns the reason when something fails. toml_value is put in as it stands, so a string must
// come with its quotes, and the value is not checked against the rules of read_setting.
std::string write_setting(const fs::path& file, std::string_view name,
                          std::string_view toml_value) {
  const std::string line = std::string(name) + " = " + std::string(toml_value);
  std::vector<std::string> lines;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::string error;
    const std::optional<std::string> text = read_whole(file, error);
    if (!text) return file.string() + ": " + error;
    long first = 0, last = 0;  // the lines of the old setting, 1-based
    try {
      const toml::table table = toml::parse(*text, file.string());
      if (const toml::node* old = table.get(name)) {
        first = static_cast<long>(table.find(name)->first.source().begin.line);
        last = std::max(first, static_cast<long>(old->source().end.line));
      }
    } catch (const toml::parse_error& e) {
      return file.string() + ":" + std::to_string(e.source().begin.line) +
             ": the settings file does not read as TOML (" + std::string(e.description()) +
             "); it was left unchanged";
    }
    std::istringstream in(*text);
    std::string l;
    // If the setting is not in the file, first and last stay 0, so the loop keeps all lines and
    // the new one is added at the end.
    for (long i = 1; std::getline(in, l); ++i) {
      if (i == first) lines.push_back(line);
      if (i < first || i > last) lines.push_back(l);
    }
    if (first == 0) lines.push_back(line);
  } else {
    if (std::string why = make_private_dirs(file.parent_path()); !why.empty()) return why;
    lines.push_back(line);
  }
  std::string out;
  for (const std::string& l : lines) out += l + '\n';
  return replace_file_durably(file, out);
}

}  // namespace fr
