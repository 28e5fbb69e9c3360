#include "game/language.h"

#include <cstdlib>

#include "command_line/messages.h"
#include "config/language.h"

namespace fr::sdl {
namespace {

bool english = true;  // no lookup at all: the texts are the program's own

// The messages that the machine's core draws on the board while a condition holds, translated
// where the board is drawn (Screen); the texts the rules define are not among them and stay as
// they are. Listed here for po/fruitring.pot: keep it to what src/display and src/operator draw.
[[maybe_unused]] constexpr const char* kBoardMessages[] = {
    N_("COIN JAM"),
    N_("DOOR OPEN"),
    N_("PROGRAM CHECK FAILED"),
    N_("OUT OF SERVICE"),
    N_("CHANGE SHIPPED CODES"),
    N_("FILES WRITABLE BY OTHERS"),
    N_("INSERT COIN"),  // the attract mode's invitation (src/operator/invitation.h)
    // The message box's details of a jam (src/game/placement.cpp).
    N_("in seat 1's slot"),
    N_("in seat 2's slot"),
    N_("in seat 3's slot"),
};

// The reasons the core gives for an amount a prompt refuses, translated where the prompt is drawn:
// whole, or as the words before ", " and the amount after them.
[[maybe_unused]] constexpr const char* kRefusals[] = {
    N_("not a number"),
    N_("must not be below 0"),
    N_("must be above 0"),
    N_("is more than the overflow revenue,"),
    N_("is more than the reserve,"),
};

}  // namespace

std::string tr_refusal(std::string_view why) {
  if (english || why.empty()) return std::string(why);
  const std::string whole(why);
  if (const char* t = tr(whole.c_str()); t != whole) return t;
  const std::size_t comma = why.rfind(", ");
  if (comma == std::string_view::npos) return whole;
  const std::string head(why.substr(0, comma + 1));
  const char* t = tr(head.c_str());
  return t == head ? whole : std::string(t) + std::string(why.substr(comma + 1));
}

std::filesystem::path locale_dir(const std::filesystem::path& exe) {
  return command_line::locale_dir(exe);
}

std::string set_language(const std::string& setting) {
  const std::string language =
      choose_language(setting, [](const char* n) { return std::getenv(n); });
  english = !command_line::use_language(language);
  return english ? "en" : language;
}

const char* tr(const char* english_text) {
  if (english) return english_text;
  return command_line::message(english_text);
}

std::string tr(std::string_view english_text) { return tr(std::string(english_text).c_str()); }

std::string tr(const Said& said) {
  std::string out;
  for (const Said::Part& p : said.parts) out += p.words ? tr(p.text.c_str()) : p.text.c_str();
  return out;
}

}  // namespace fr::sdl
