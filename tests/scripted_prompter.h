#pragma once
// A prompter for tests: answers prompts from a script and remembers their captions. An empty
// script, or a nullopt answer, cancels.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace fr {

class ScriptedPrompter final : public Prompter {
 public:
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> captions;
  std::optional<std::string> ask(const PromptRequest& r) override {
    captions.emplace_back(r.caption);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace fr
