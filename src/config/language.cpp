#include "config/language.h"

namespace fr {

std::string choose_language(std::string_view setting,
                            const std::function<const char*(const char*)>& env) {
  for (std::string_view l : kLanguages)
    if (setting == l) return std::string(l);
  // The first variable that is set decides, as gettext reads them; LANGUAGE is a list
  // ("vi:en"), its first entry the one preferred.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = env(name);
    if (!v || !*v) continue;
    const std::string_view value(v);
    const std::string_view first = value.substr(0, value.find(':'));
    const bool vi =
        first.substr(0, 2) == "vi" && (first.size() == 2 || first[2] == '_' || first[2] == '.');
    return vi ? "vi" : "en";
  }
  return "en";
}

}  // namespace fr
