/*
 * Turns the rows of state/settings.def into readable text: a listing of a machine's settings, and
 * the tables kept inside documents. The rows are expanded in one place, settings_text, and pass
 * through row, where the type of a row's check picks by overload how its value and its permitted
 * values are worded. A new kind of check therefore needs its own allowed_text and, unless it is
 * treated like a hash, its own value_text. Printing and table making work from the resulting
 * texts.
 */
#include "config/settings_text.h"

#include <cctype>
#include <ostream>
#include <type_traits>

#include "config/setting_checks.h"
#include "platform/draw.h"
#include "state/game_keys.h"

namespace fr {
namespace {

// Puts a backslash before a quote or a backslash inside s, so a"b is written as "a\"b".
std::string toml_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string_view button_name(MouseButton b) {
  switch (b) {
    case MouseButton::left:
      return "left";
    case MouseButton::middle:
      return "middle";
    case MouseButton::right:
      return "right";
  }
  return "?";
}

template <class List, class Name>
std::string list_text(const List& list, Name name) {
  std::string out = "[";
  // out starts as "[", so a size above 1 means that an item is already there and a comma is due;
  // an empty list gives [].
  for (const auto& item : list) out += (out.size() > 1 ? ", " : "") + toml_text(name(item));
  return out + "]";
}

// A value as a settings file writes it, by the check of its row. (Checks that no row uses yet are
// kept ready for the next setting of their kind.)
std::string value_text(bool v, const allowed::Flag&) { return v ? "true" : "false"; }
std::string value_text(int v, const allowed::Whole&) { return std::to_string(v); }
std::string value_text(double v, const allowed::Number&) { return format_number(v); }
std::string value_text(const CoinValues& v, const allowed::PerSlot&) {
  // A single value is written without brackets: one value 5 gives 5, while 1, 2 and 5 give [1, 2,
  // 5].
  if (v.values.size() == 1) return std::to_string(v.values.front());
  std::string out = "[";
  for (std::size_t i = 0; i < v.values.size(); ++i)
    out += (i ? ", " : "") + std::to_string(v.values[i]);
  return out + "]";
}
std::string value_text(const std::string& v, const allowed::OneOf&) { return toml_text(v); }
[[maybe_unused]] std::string value_text(const std::string& v, const allowed::Text&) {
  return toml_text(v);
}
// Shown only as set or not: "" when empty, else a mark in place of the text.
[[maybe_unused]] std::string value_text(const std::string& v, const allowed::SecretText&) {
  return v.empty() ? toml_text(v) : toml_text("(set, not shown)");
}
[[maybe_unused]] std::string value_text(const TextList& v, const allowed::Texts&) {
  return list_text(v, [](const std::string& s) -> std::string_view { return s; });
}
std::string value_text(const std::filesystem::path& v, const allowed::AbsolutePath& a) {
  return v.empty() ? std::string(a.unset) : toml_text(v.string());
}
std::string value_text(const std::string& v, const allowed::EncoderKey&) { return toml_text(v); }
std::string value_text(const TextList& v, const allowed::EncoderKeys&) {
  return list_text(v, [](const std::string& s) -> std::string_view { return s; });
}
std::string value_text(const ButtonSequence& v, const allowed::Presses&) {
  return list_text(v, button_name);
}

// Whether value_text wrote a value (not the words for an empty path).
template <class T, class Check>
bool is_value(const T&, const Check&) {
  return true;
}
// Being no template, this overload wins over the one above for a path, so an empty path is
// reported as words.
bool is_value(const std::filesystem::path& v, const allowed::AbsolutePath&) { return !v.empty(); }

// What a check lets a settings file write, as the program's words and the values between them
// (the service menu shows it translated).
Said allowed_text(const allowed::Flag&) { return Said::words(W_("true or false")); }
Said allowed_text(const allowed::Whole& w) {
  return Said::value(std::to_string(w.low), " ").w(W_("to")).v(" ", std::to_string(w.high));
}
Said allowed_text(const allowed::Number& n) {
  return Said::value(format_number(n.low), " ").w(W_("to")).v(" ", format_number(n.high));
}
Said allowed_text(const allowed::OneOf& o) {
  Said out;
  for (std::size_t i = 0; i < o.words.size(); ++i) {
    // Three words come out as "a", "b" or "c": a comma between the earlier ones, "or" before the
    // last, and no separator for a single word.
    if (i > 0) {
      if (i + 1 == o.words.size())
        out.v(" ").w(W_("or")).v(" ");
      else
        out.v(", ");
    }
    out.v(toml_text(o.words[i]));
  }
  return out;
}
Said allowed_text(const allowed::PerSlot& p) {
  return Said::value(std::to_string(p.low), " ")
      .w(W_("to"))
      .v(" ", std::to_string(p.high), ", ")
      .w(W_("or a list of up to"))
      .v(" ", std::to_string(p.count), " ")
      .w(W_("such values, one per coin slot"));
}
[[maybe_unused]] Said allowed_text(const allowed::Text&) {
  return Said::words(W_("a quoted text"));
}
[[maybe_unused]] Said allowed_text(const allowed::SecretText&) {
  return Said::words(W_("a quoted text"));
}
[[maybe_unused]] Said allowed_text(const allowed::Texts& t) {
  Said out = Said::words(W_("a list of"));
  if (t.count) out.v(" ", std::to_string(t.count));
  return std::move(out.v(" ", std::string(t.what), " ").w(W_("in quotes")));
}
Said allowed_text(const allowed::AbsolutePath&) { return Said::words(W_("an absolute path")); }
Said allowed_text(const allowed::Presses&) {
  return Said::value(std::to_string(ButtonSequence{}.size()), " ")
      .w(W_("of \"left\", \"middle\" and \"right\", none twice in a row"));
}
Said allowed_text(const allowed::EncoderKey&) {
  return Said::words(W_("a key the game does not read"))
      .v(" (", std::string(kEncoderKeyNames), "), ")
      .w(W_("or \"\" (none)"));
}
Said allowed_text(const allowed::EncoderKeys& k) {
  return Said::words(W_("a list of up to"))
      .v(" ", std::to_string(k.count), " ")
      .w(W_("such keys (\"\" for none)"));
}
Said allowed_text(const allowed::Hash&) {
  return Said::words(W_("a hash written by fruitring --set-secret, or \"\" (off)"));
}

// A secret shows only whether it is still the shipped one.
std::string secret_state(const std::string& hash, const std::string& shipped) {
  // Emptiness is tested first, so an empty hash reads as off even if the shipped one is empty too.
  if (hash.empty()) return W_("off");
  return hash == shipped ? W_("shipped") : W_("set");
}

// T is named by the caller and Check is deduced; together they select the overloads. shipped
// matters only for hashes, which are compared with it and not written out.
template <class T, class Check>
SettingText row(std::string_view key, std::string_view meaning, SecretKind secret, const T& value,
                const T& default_value, const T& shipped, const Check& check) {
  // The initializers follow the field order of SettingText, so the two must change together. The
  // false stays for hashes, whose texts are words.
  SettingText t{key, meaning, secret, {}, {}, {}, false, allowed_text(check)};
  t.allowed = t.allowed_words.english();
  // A hash must take this branch: the other one is discarded for it at compile time, which is why
  // value_text needs no overload for Hash.
  if constexpr (std::is_same_v<Check, allowed::Hash>) {
    t.value = secret_state(value, shipped);
    t.default_value = secret_state(default_value, shipped);
  } else {
    t.value = value_text(value, check);
    t.default_value = value_text(default_value, check);
    t.default_is_value = is_value(default_value, check);
  }
  return t;
}

// Each format's markers and cells.
struct Markers {
  std::string_view begin, end;
};

// with_settings_table looks for these texts letter for letter, so after a change here documents
// holding the old markers no longer match. Both are comments in their format and do not show on
// the rendered page.
Markers markers(TableFormat f) {
  if (f == TableFormat::markdown)
    return {"<!-- settings table begin: made from src/state/settings.def by settings-tables -->",
            "<!-- settings table end -->"};
  return {".\\\" settings table begin: made from src/state/settings.def by settings-tables",
          ".\\\" settings table end"};
}

std::string markdown_cell(std::string_view s) {
  std::string out;
  for (char c : s) {
    // A bare | would end the table cell, so a|b becomes a\|b.
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Text for a manual page's line: backslashes and minus signs escaped, no control line.
std::string roff(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // roff reads a line starting with . or ' as a request; the zero-width \& in front prevents that,
  // so .5 becomes \&.5. Just the first character of s is checked.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string shown_default(const SettingText& t) {
  if (t.secret == SecretKind::code) return "the shipped code";
  if (t.secret == SecretKind::password) return "the shipped password";
  return t.default_value;
}

}  // namespace

std::vector<SettingText> settings_text(const Settings& current, const Settings& defaults) {
  using namespace allowed;
  const Settings shipped;
  std::vector<SettingText> out;
// Each SETTING row of the included table becomes one push_back, in table order. The macro's
// parameter secret replaces the name after SecretKind::, and member is read from all three
// Settings, so the three values belong to the same setting.
#define SETTING(member, key, type, value, check, secret, meaning)                            \
  out.push_back(row<type>(key, meaning, SecretKind::secret, current.member, defaults.member, \
                          shipped.member, check));
#include "state/settings.def"
#undef SETTING
  return out;
}

void print_settings(const Settings& current, const Settings& defaults, std::string_view source,
                    std::ostream& out) {
  out << "# the settings of " << source
      << " (what it does not set has its default); a secret shows only whether it is shipped, "
         "set or off\n";
  for (const SettingText& t : settings_text(current, defaults))
    out << t.key << " = " << t.value << "  # default: " << t.default_value << '\n';
}

std::string settings_table(TableFormat format) {
  const Settings shipped;
  std::string out;
  if (format == TableFormat::markdown)
    out = "| Setting | Default | Allowed | Meaning |\n|---|---|---|---|\n";
  // The shipped settings serve as both current and default, since the table uses just the default
  // side.
  for (const SettingText& t : settings_text(shipped, shipped)) {
    const std::string def = shown_default(t);
    if (format == TableFormat::markdown) {
      out += "| `" + std::string(t.key) + "` | " +
             (t.default_is_value ? "`" + markdown_cell(def) + "`" : markdown_cell(def)) + " | " +
             markdown_cell(t.allowed) + " | " + markdown_cell(t.meaning) + " |\n";
    } else {
      std::string meaning = roff(t.meaning);
      if (!meaning.empty()) meaning[0] = static_cast<char>(std::toupper(meaning[0]));
      // The full stops are added here, so a meaning that ended in one would show two.
      out += ".TP\n.B " + roff(t.key) + "\n" + meaning + ".\n" + "Default: " + roff(def) +
             "; allowed: " + roff(t.allowed) + ".\n";
    }
  }
  return out;
}

std::optional<std::string> with_settings_table(std::string_view text, TableFormat format) {
  const Markers m = markers(format);
  const std::size_t begin = text.find(m.begin);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t body = text.find('\n', begin);
  if (body == std::string_view::npos) return std::nullopt;
  // The search starts at the end of the begin line, so an earlier end marker is passed over; the
  // one found must start its line.
  const std::size_t end = text.find(m.end, body);
  if (end == std::string_view::npos || (end > 0 && text[end - 1] != '\n')) return std::nullopt;
  // Keeps the begin line with its newline, and everything from the end marker on. The new table
  // ends in a newline, so the end marker starts a line again and the result can be processed anew.
  return std::string(text.substr(0, body + 1)) + settings_table(format) +
         std::string(text.substr(end));
}

}  // namespace fr
