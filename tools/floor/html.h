#pragma once
// What every page of the floor's web service shares: escaping, numbers as the page shows them,
// the page frame, tokens and their constant-time comparison.

#include <string>
#include <string_view>

#include "floor/language.h"

namespace fr::floor {

std::string esc(const std::string& s);
// A whole number without decimals, anything else with three; NaN as an empty cell.
std::string num(double v);
// The page around a body, in the language; the header with the operator and the logout form
// when who is set, and the links to the page in the other languages.
std::string page(Lang lang, const std::string& title, const std::string& body,
                 const std::string& who, const std::string& csrf);
// The same in English.
std::string page(const std::string& title, const std::string& body, const std::string& who,
                 const std::string& csrf);
std::string random_hex(std::size_t bytes);
// Equal and not empty, compared in constant time.
bool same(const std::string& a, const std::string& b);
// A CSV cell, quoted; one that a spreadsheet would run as a formula is taken as text.
std::string csv_field(std::string v);

namespace assets {
// tools/floor/assets/, built into the program.
extern const std::string_view floor_css, floor_js, alerts_css;
}  // namespace assets

}  // namespace fr::floor
