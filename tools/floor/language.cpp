#include "floor/language.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace fr::floor {
namespace assets {
// po/vi.po as msgfmt compiled it (tools/floor's CMake), built into the program.
extern const std::string_view vi_mo;
}  // namespace assets

namespace {

constexpr const char* kLangCookie = "fr_lang";

struct LanguageInfo {
  Lang lang;
  std::string_view code;
  std::string_view own_name;  // in the language itself, for the switch
};
// Every language the page has, English (the texts themselves) first.
constexpr LanguageInfo kLanguages[] = {
    {Lang::en, "en", "English"},
    {Lang::vi, "vi", "Tiếng Việt"},
};

using Catalogue = std::unordered_map<std::string_view, std::string_view>;

std::uint32_t word(std::string_view mo, std::size_t at, bool swapped) {
  if (at + 4 > mo.size()) return 0;
  std::uint32_t v;
  std::memcpy(&v, mo.data() + at, 4);
  return swapped ? __builtin_bswap32(v) : v;
}

// The messages of a compiled catalogue (GNU .mo: a header, then two tables of (length, offset),
// originals and translations, in the same order). Plural forms and contexts are not used by the
// page; a catalogue that is not whole gives no message rather than a wrong one.
Catalogue read_mo(std::string_view mo) {
  Catalogue out;
  const std::uint32_t magic = word(mo, 0, false);
  const bool swapped = magic == 0xde120495u;
  if (magic != 0x950412deu && !swapped) return out;
  const std::uint32_t n = word(mo, 8, swapped), originals = word(mo, 12, swapped),
                      translations = word(mo, 16, swapped);
  auto string_at = [&](std::uint32_t table, std::uint32_t i, std::string_view& s) {
    const std::size_t entry = static_cast<std::size_t>(table) + 8u * i;
    if (entry + 8 > mo.size()) return false;
    const std::uint32_t len = word(mo, entry, swapped), off = word(mo, entry + 4, swapped);
    // Each string ends in a NUL, which tr() hands on as the end of a C string.
    if (static_cast<std::size_t>(off) + len >= mo.size() || mo[off + len] != '\0') return false;
    s = mo.substr(off, len);
    return true;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string_view id, text;
    if (!string_at(originals, i, id) || !string_at(translations, i, text)) return {};
    // The header (msgid ""), and the plural and context forms, hold a NUL or \4 in the msgid.
    if (id.empty() || id.find('\0') != id.npos || id.find('\4') != id.npos) continue;
    if (!text.empty()) out.emplace(id, text.substr(0, text.find('\0')));
  }
  return out;
}

const Catalogue& catalogue(Lang lang) {
  // Made once, on first use, and only read after: safe from every worker.
  static const Catalogue english, vietnamese = read_mo(assets::vi_mo);
  return lang == Lang::vi ? vietnamese : english;
}

const LanguageInfo* by_code(std::string_view code) {
  for (const LanguageInfo& l : kLanguages)
    if (l.code == code) return &l;
  return nullptr;
}

std::string cookie(const httplib::Request& req, std::string_view name) {
  const std::string all = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string_view part(all.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return {};
}

// The language of the browser's first choice that the page has: "vi-VN;q=0.9, en;q=0.8".
const LanguageInfo* accepted(std::string_view header) {
  const LanguageInfo* best = nullptr;
  double best_q = 0;
  while (!header.empty()) {
    const std::size_t comma = std::min(header.find(','), header.size());
    std::string_view item = header.substr(0, comma);
    header.remove_prefix(std::min(comma + 1, header.size()));
    double q = 1;
    if (const std::size_t semi = item.find(';'); semi != item.npos) {
      const std::string_view params = item.substr(semi + 1);
      if (const std::size_t at = params.find("q="); at != params.npos)
        q = std::strtod(std::string(params.substr(at + 2)).c_str(), nullptr);
      item = item.substr(0, semi);
    }
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    std::string primary(item.substr(0, std::min(item.find('-'), item.size())));
    std::transform(primary.begin(), primary.end(), primary.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const LanguageInfo* l = by_code(primary);
    if (l && q > best_q) {
      best = l;
      best_q = q;
    }
  }
  return best;
}

}  // namespace

Lang request_lang(const httplib::Request& req) {
  if (const LanguageInfo* l = by_code(req.get_param_value("lang"))) return l->lang;
  if (const LanguageInfo* l = by_code(cookie(req, kLangCookie))) return l->lang;
  if (const LanguageInfo* l = accepted(req.get_header_value("Accept-Language"))) return l->lang;
  return Lang::en;
}

void remember_lang(const httplib::Request& req, httplib::Response& res) {
  const LanguageInfo* l = by_code(req.get_param_value("lang"));
  if (!l) return;
  // A choice, not a secret: no HttpOnly needed, but kept to this site.
  res.set_header("Set-Cookie", std::string(kLangCookie) + "=" + std::string(l->code) +
                                   "; Path=/; SameSite=Strict; Max-Age=31536000");
}

const char* tr(Lang lang, const char* english) {
  if (lang == Lang::en || !english || !*english) return english;
  const Catalogue& c = catalogue(lang);
  const auto it = c.find(english);
  // The catalogue's strings are NUL-terminated in the built-in bytes.
  return it == c.end() ? english : it->second.data();
}

std::string tr(Lang lang, const std::string& english) { return tr(lang, english.c_str()); }

std::string_view lang_code(Lang lang) {
  for (const LanguageInfo& l : kLanguages)
    if (l.lang == lang) return l.code;
  return "en";
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  auto v = values.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && v != values.end()) {
      out += *v++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string language_links(Lang lang) {
  std::string out = "<span class=\"languages\">";
  for (const LanguageInfo& l : kLanguages)
    if (l.lang != lang)
      out += "<a href=\"?lang=" + std::string(l.code) + "\" hreflang=\"" + std::string(l.code) +
             "\" lang=\"" + std::string(l.code) + "\">" + std::string(l.own_name) + "</a>";
  return out + "</span>";
}

}  // namespace fr::floor
