/*
 * Puts the machine's questions to the prompter and hands back the answers. The text and number
 * overloads each build one request and send it through the same helper; number answers are then
 * parsed, and come back as nullopt when they hold no usable number.
 */
#include "state/machine.h"

#include <cctype>
#include <type_traits>

namespace fr {

// Made by naming its parts; nothing but the state layer defines any of it.
static_assert(std::is_aggregate_v<Machine>);

namespace {

std::optional<std::string> ask(Machine& m, const PromptRequest& req) {
  std::optional<std::string> answer = m.services.prompter->ask(req);
  // Events may be null, the prompter may not. The raw answer is reported before parsing, so a
  // rejected number is still passed on.
  if (m.services.events) m.services.events->prompt(req, answer);
  return answer;
}

std::optional<double> as_number(const std::optional<std::string>& answer) {
  // is_number_answer also accepts text without digits, on which std::stod would throw.
  if (!answer || answer->empty() || !is_number_answer(*answer) || *answer == "-" ||
      *answer == "." || *answer == "-.")
    return std::nullopt;
  return std::stod(*answer);
}

}  // namespace

std::optional<std::string> Machine::ask_text(std::string_view caption,
                                             std::string_view default_answer, bool masked) {
  return ask(*this, {caption, default_answer, PromptKind::text, masked, {}});
}

std::optional<double> Machine::ask_number(std::string_view caption, std::string_view default_answer,
                                          bool masked, std::string_view message) {
  return as_number(ask(*this, {caption, default_answer, PromptKind::number, masked, message}));
}

std::optional<std::string> Machine::ask_text(const Said& caption, std::string_view default_answer,
                                             bool masked) {
  const std::string english = caption.english();
  return ask(*this, {english, default_answer, PromptKind::text, masked, {}, &caption});
}

std::optional<double> Machine::ask_number(const Said& caption, std::string_view default_answer,
                                          bool masked, std::string_view message) {
  const std::string english = caption.english();
  return as_number(
      ask(*this, {english, default_answer, PromptKind::number, masked, message, &caption}));
}

bool is_number_answer(std::string_view text) {
  int digits = 0;
  bool point = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A minus passes only in first place and a point only once: "-1.5" is accepted, "1-5" and
    // "1.2.3" are not.
    const char c = text[i];
    if (c == '-' && i == 0) continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    ++digits;
  }
  // Fifteen digits stay below 2^53, so a whole answer converts to double exactly.
  return digits <= 15;
}

}  // namespace fr
