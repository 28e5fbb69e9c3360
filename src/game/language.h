#pragma once
// The words of the game's screens in the chosen language, with gettext (domain "fruitring", the
// catalogues built from po/). Only the display translates: the machine's core, its books and its
// stored names know nothing of languages. tr() marks a text for po/fruitring.pot (xgettext
// --keyword=tr) and gives it in the language; N_() only marks one that a table holds.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/said.h"

#define N_(text) text

namespace fr::sdl {

// Chooses the language (`en`, `vi`, or `auto` for the locale's) and where its catalogue lies:
// beside the program in a build tree (locale/), or under the install prefix (share/locale/).
// Returns the language chosen.
std::string set_language(const std::string& setting);

// The text in the chosen language; the text itself where there is no translation.
const char* tr(const char* english);
std::string tr(std::string_view english);
// A text the core composed: its words translated, its values as they are.
std::string tr(const Said& said);

// A prompt's refusal ("must not be below 0", "is more than the reserve, 500") in the language.
std::string tr_refusal(std::string_view why);

// The catalogues' directory for a program at `exe`, or empty when none is found.
std::filesystem::path locale_dir(const std::filesystem::path& exe);

}  // namespace fr::sdl
