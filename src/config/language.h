#pragma once
// The language of what a person reads on the machine: the `language` setting, or where it is
// `auto` the locale's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, the first that is set). Only the words
// of the screens change with it; the board's own texts and every stored name stay as they are.

#include <functional>
#include <string>
#include <string_view>

namespace fr {

// The languages the game has words for: English (its own) and Vietnamese (po/vi.po).
inline constexpr std::string_view kLanguages[] = {"en", "vi"};

// `en` or `vi` from the setting; `auto` asks `env` (a getenv) for the locale's variables.
std::string choose_language(std::string_view setting,
                            const std::function<const char*(const char*)>& env);

}  // namespace fr
