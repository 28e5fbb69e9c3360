/*
 * Runs the machine's modal prompts through the prompter service and decides which typed text
 * counts as a number. Both prompts report the raw answer to the event service, when there is one,
 * before interpreting it, so cancelled and rejected answers are reported too.
 */
#include "state/machine.h"

#include <cctype>
#include <type_traits>

namespace fr {

// Made by naming its parts; nothing but the state layer defines any of it.
static_assert(std::is_aggregate_v<Machine>);

std::optional<std::string> Machine::ask_text(std::string_view caption,
                                             std::string_view default_answer, bool masked) {
  const PromptRequest req{caption, default_answer, PromptKind::text, masked, {}};
  std::optional<std::string> answer = services.prompter->ask(req);
  if (services.events) services.events->prompt(req, answer);
  return answer;
}

std::optional<double> Machine::ask_number(std::string_view caption, std::string_view default_answer,
                                          bool masked, std::string_view message) {
  const PromptRequest req{caption, default_answer, PromptKind::number, masked, message};
  std::optional<std::string> answer = services.prompter->ask(req);
  if (services.events) services.events->prompt(req, answer);
  // is_number_answer lets empty text and a lone sign or point through, but std::stod would throw
  // on them, so they end here as no answer.
  if (!answer || answer->empty() || !is_number_answer(*answer) || *answer == "-" ||
      *answer == "." || *answer == "-.")
    return std::nullopt;
  return std::stod(*answer);
}

bool is_number_answer(std::string_view text) {
  int digits = 0;
  bool point = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-' && i == 0) continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    ++digits;
  }
  // Leading zeros and decimals count too: "-012.50" has 5 digits.
  return digits <= 15;
}

}  // namespace fr
