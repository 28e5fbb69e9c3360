#pragma once
// The answer field of a prompt, apart from the window so that its rules can be tested alone.

#include <string>

#include "platform/services.h"

namespace fr::sdl {

// What typing one character does to a prompt's answer; `fresh` is true while the default answer
// is still selected. Number prompts take digits, one leading minus and one decimal point, at most
// 15 digits; anything else is refused and leaves the answer as it was.
struct PromptField {
  std::string text;
  bool fresh = true;
  PromptKind kind = PromptKind::number;

  bool type(char c);
  void backspace();
  // The field as shown: bullets for a masked prompt.
  std::string shown(bool masked) const;
};

}  // namespace fr::sdl
