#pragma once
// The kinds of event the books log, made from books/events.def: the enum the rules book with, and
// each kind's stored name, alert, floor alert and sentence.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fr {

enum class EventKind : unsigned char {
#define FR_EVENT(id, kind, alert, floor_alert, sentence) id,
#include "books/events.def"
#undef FR_EVENT
};

// Whether an event is an alert, and how severe: the floor orders its alerts by it.
enum class EventAlert : unsigned char { no, notice, warning, critical };

struct EventInfo {
  EventKind id;
  std::string_view kind;  // stored
  EventAlert alert;
  std::string_view floor_alert;  // the floor page's alert for a machine that booked it, or ""
  std::string_view sentence;     // the audit and floor pages' words, the details after them
};

inline constexpr EventInfo kEventTable[] = {
#define FR_EVENT(id, kind, alert, floor_alert, sentence) \
  {EventKind::id, kind, EventAlert::alert, floor_alert, sentence},
#include "books/events.def"
#undef FR_EVENT
};
inline constexpr std::size_t kEventKinds = std::size(kEventTable);

constexpr const EventInfo& event_info(EventKind k) {
  return kEventTable[static_cast<std::size_t>(k)];
}
constexpr std::string_view event_kind_name(EventKind k) { return event_info(k).kind; }

// The row of a stored kind, or null (a kind of an older program, read back from the books).
constexpr const EventInfo* find_event(std::string_view kind) {
  for (const EventInfo& e : kEventTable)
    if (e.kind == kind) return &e;
  return nullptr;
}

std::string_view alert_name(EventAlert a);

// The README's table of events (Markdown, one row per kind), and a text with the lines between
// its markers made anew from it (nullopt when the markers are missing).
std::string events_table();
std::optional<std::string> with_events_table(std::string_view text);

}  // namespace fr
