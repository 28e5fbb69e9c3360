#pragma once
// A text the core composes for a person to read (the service menu's lines, its messages, its
// prompts' captions), kept as parts: the program's own words, which the screen translates where it
// draws them, and values (numbers, names, stored names, what the system reported), shown as they
// are. The core knows no language; english() is the text as the program writes it.
//
// W_("...") marks the program's words for the catalogue (scripts/update-pot.sh hands xgettext
// --keyword=W_) and is the text itself.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define W_(text) text

namespace fr {

struct Said {
  struct Part {
    std::string text;
    bool words = false;  // the program's words: translated where drawn
    bool operator==(const Part&) const = default;
  };
  std::vector<Part> parts;

  static Said words(std::string_view text) { return Said{}.w(text); }
  // A value of several pieces, each appended in turn (no temporaries joined with +).
  template <class... Pieces>
  static Said value(const Pieces&... pieces) {
    Said s;
    s.v(pieces...);
    return s;
  }

  Said& w(std::string_view text) { return add(text, true); }
  template <class... Pieces>
  Said& v(const Pieces&... pieces) {
    (add(std::string_view(pieces), false), ...);
    return *this;
  }
  Said& operator+=(const Said& more) {
    for (const Part& p : more.parts) add(p.text, p.words);
    return *this;
  }
  friend Said operator+(Said a, const Said& b) { return std::move(a += b); }

  bool empty() const { return parts.empty(); }
  void clear() { parts.clear(); }
  std::string english() const {
    std::string out;
    for (const Part& p : parts) out += p.text;
    return out;
  }
  bool operator==(const Said&) const = default;

 private:
  Said& add(std::string_view text, bool is_words) {
    if (text.empty()) return *this;
    // Values side by side are one value; words stay each their own message.
    if (!is_words && !parts.empty() && !parts.back().words)
      parts.back().text += text;
    else
      parts.push_back({std::string(text), is_words});
    return *this;
  }
};

}  // namespace fr
