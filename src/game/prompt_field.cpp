/*
 * Edits and shows a prompt's answer: while fresh is set the default counts as selected, so one
 * accepted character or a backspace replaces it whole.
 */
#include "game/prompt_field.h"

#include "state/machine.h"

namespace fr::sdl {

bool PromptField::type(char c) {
  if (static_cast<unsigned char>(c) < 32) return false;
  std::string next = fresh ? std::string() : text;
  next.push_back(c);
  if (kind == PromptKind::number) {
    const bool allowed = (c >= '0' && c <= '9') || c == '-' || c == '.';
    // A refusal returns before text or fresh changes, so a bad key leaves the default selected.
    if (!allowed || !is_number_answer(next)) return false;
  } else if (next.size() > 64) {
    return false;
  }
  text = std::move(next);
  fresh = false;
  return true;
}

void PromptField::backspace() {
  if (fresh) {
    text.clear();
    fresh = false;
    return;
  }
  // drop one UTF-8 character
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    text.pop_back();
    // Stops at a lead byte: for C3 A9, A9 goes first, then C3 ends it.
    if ((c & 0xC0) != 0x80) break;
  }
}

std::string PromptField::shown(bool masked) const {
  if (!masked) return text;
  std::string s;
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  for (std::size_t i = 0; i < n; ++i) s += "\u2022";
  return s;
}

}  // namespace fr::sdl
