// The README's table of events, made from books/events.def.

#include "books/events.h"

namespace fr {

namespace {

constexpr bool every_row_has_a_sentence() {
  for (const EventInfo& e : kEventTable)
    if (e.sentence.empty() || e.kind.empty()) return false;
  return true;
}
// Checked while compiling, so an incomplete row stops the build instead of leaving a blank cell in
// the table.
static_assert(every_row_has_a_sentence(), "a row of books/events.def has no kind or no sentence");

}  // namespace

// EventAlert::no gives an empty name, which leaves the alert cell of its row blank.
std::string_view alert_name(EventAlert a) {
  switch (a) {
    case EventAlert::no:
      return "";
    case EventAlert::notice:
      return "notice";
    case EventAlert::warning:
      return "warning";
    case EventAlert::critical:
      return "critical";
  }
  return "";
}

namespace {

// Searched for as exact text, so a changed marker here must be changed in the document too.
constexpr std::string_view kBegin =
    "<!-- events table begin: made from src/books/events.def by settings-tables -->";
constexpr std::string_view kEnd = "<!-- events table end -->";

}  // namespace

std::string events_table() {
  std::string out = "| event | the audit page says | alert | floor alert |\n|---|---|---|---|\n";
  for (const EventInfo& e : kEventTable) {
    out += "| `" + std::string(e.kind) + "` | " + std::string(e.sentence) + " | " +
           std::string(alert_name(e.alert)) + " | " + std::string(e.floor_alert) + " |\n";
  }
  return out;
}

// Replaces only what lies between the marker lines and keeps both; nullopt when either is missing
// or out of order.
std::optional<std::string> with_events_table(std::string_view text) {
  const std::size_t begin = text.find(kBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t body = text.find('\n', begin);
  if (body == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find(kEnd, body);
  // The end marker must start its line. With no rows yet, end is body + 1 and the newline at body
  // satisfies this.
  if (end == std::string_view::npos || text[end - 1] != '\n') return std::nullopt;
  return std::string(text.substr(0, body + 1)) + events_table() + std::string(text.substr(end));
}

}  // namespace fr
