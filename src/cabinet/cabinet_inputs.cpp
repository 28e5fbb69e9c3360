#include "cabinet/cabinet_inputs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "books/books.h"
#include "books/play_gate.h"
#include "state/board_assets.h"
#include "state/phase.h"
#include "storage/persistence.h"

namespace fr {
namespace {

// The times of one look at the cabinet, in microseconds: when the held keys of untimed input are
// taken, the time the look is made, and the settings' two lengths.
struct Timing {
  std::int64_t start = 0;
  std::int64_t now = 0;
  std::int64_t pulse_min = 0;
  std::int64_t jam = 0;
};

Timing timing(const Machine& m, const InputState& in) {
  Timing t;
  t.pulse_min = std::int64_t{m.settings.coin_pulse_min_ms} * 1000;
  t.jam = std::int64_t{m.settings.coin_jam_ms} * 1000;
  if (in.time_us >= 0) {
    t.start = t.now = in.time_us;
    return t;
  }
  // Untimed: frame n lasts from n to n + 1 frames' time; whole microseconds, rounded down, keep
  // every comparison with a whole number of milliseconds exact up to 1000 frames a second.
  const std::int64_t fps = m.settings.frame_rate > 0 ? m.settings.frame_rate : 30;
  const std::int64_t n = m.engine.frame();
  t.start = n * 1000000 / fps;
  t.now = (n + 1) * 1000000 / fps;
  return t;
}

// The coin's meters first, so that the record of its credit carries them. A coin is in the cash
// box: no hold of the play gate refuses its credit.
void coin(Machine& m, int seat) {
  static_assert(std::none_of(std::begin(kHolds), std::end(kHolds),
                             [](const HoldRule& r) { return r.refuses(Action::coin); }));
  // The input test counts a coin without crediting it: the attendant sees the slot work.
  if (m.service.open && m.service.page == ServicePage::inputs) {
    if (m.books) m.books->add(&Meters::test_coins);
    book_event(m, EventKind::test_coin, {{"seat", seat}});
    m.engine.play(snd::coin);
    return;
  }
  if (m.books) {
    m.books->add(&Meters::coins_in);
    m.books->add(seat, &SeatMeters::coins_in, 1);
  }
  double& credits = m.s.seats[static_cast<std::size_t>(seat - 1)].credits;
  book_credits(m, seat, credits, credits + m.settings.credits_per_coin.for_seat(seat),
               EventKind::coin);
  m.engine.play(snd::coin);
}

CoinSlot& slot_of(Machine& m, int seat) {
  return m.cabinet.slots[static_cast<std::size_t>(seat - 1)];
}

void jam(Machine& m, int seat) {
  slot_of(m, seat).jammed = true;
  book_event(m, EventKind::coin_jam, {{"seat", seat}});
}

void slot_edge(Machine& m, int seat, bool down, std::int64_t at, const Timing& t) {
  CoinSlot& slot = slot_of(m, seat);
  if (down == slot.down) return;  // nothing moved
  slot.down = down;
  if (down) {
    // A pulse that begins closer to the last one than the shortest gap between two coins is the
    // same coin bouncing: it counts once, however long the train. A pulse that goes on to jam has
    // already counted its coin.
    const bool same_coin = slot.pulsed && at - slot.last_pulse < t.pulse_min;
    slot.pulsed = true;
    slot.last_pulse = at;
    slot.down_since = at;
    if (!slot.jammed && !same_coin) coin(m, seat);
    return;
  }
  // Held past the jam time between two looks: a jam all the same, and released at once.
  if (!slot.jammed && at - slot.down_since > t.jam) jam(m, seat);
  if (slot.jammed) {
    slot.jammed = false;
    book_event(m, EventKind::coin_jam_cleared, {{"seat", seat}});
  }
}

void door_edge(Machine& m, bool open) {
  if (open == m.cabinet.door_open) return;
  m.cabinet.door_open = open;
  // A door opened while the machine was off is seen at the first look, as an opening.
  if (open) {
    if (m.books) m.books->add(&Meters::door_opens);
    book_event(m, EventKind::door_open);
  } else {
    book_event(m, EventKind::door_closed);
  }
}

// The service button: its presses wait for the service menu's next look.
void service_edge(Machine& m, bool down) {
  if (down == m.service.service_down) return;
  m.service.service_down = down;
  if (down) ++m.service.service_presses;
}

constexpr int kServiceInput = -1;

// The cabinet input on a key: a seat's coin slot (1 to 3), the door (0), the service button (-1),
// or none.
std::optional<int> input_of(const Settings& st, Key k) {
  for (std::size_t i = 0; i < st.coin_keys.size() && i < 3; ++i)
    if (key_from_name(st.coin_keys[i]) == k) return static_cast<int>(i) + 1;
  if (key_from_name(st.door_key) == k) return 0;
  if (key_from_name(st.service_key) == k) return kServiceInput;
  return std::nullopt;
}

void edge(Machine& m, Key k, bool down, std::int64_t at, const Timing& t) {
  if (const std::optional<int> input = input_of(m.settings, k)) {
    if (*input == 0)
      door_edge(m, down);
    else if (*input == kServiceInput)
      service_edge(m, down);
    else
      slot_edge(m, *input, down, at, t);
  }
}

// Every edge of the input in order, then the jams that the look's time shows.
void read_edges(Machine& m, const InputState& in) {
  const Timing t = timing(m, in);
  const Settings& st = m.settings;
  if (in.time_us >= 0) {
    for (const KeyEdge& e : in.edges) edge(m, e.key, e.down, e.at_us, t);
  } else {
    for (std::size_t i = 0; i < st.coin_keys.size() && i < 3; ++i)
      if (const auto key = key_from_name(st.coin_keys[i]))
        slot_edge(m, static_cast<int>(i) + 1, in.key(*key), t.start, t);
    if (const auto door = key_from_name(st.door_key)) door_edge(m, in.key(*door));
    if (const auto service = key_from_name(st.service_key)) service_edge(m, in.key(*service));
  }
  for (int seat = 1; seat <= 3; ++seat) {
    const CoinSlot& slot = slot_of(m, seat);
    // A pulse held for n frames lasts n frames' time.
    if (slot.down && !slot.jammed && t.now - slot.down_since > t.jam) jam(m, seat);
  }
}

}  // namespace

void read_cabinet_inputs(Machine& m, const InputState& in) {
  if (m.program_locked) {
    // Cleared by an operator who turns an operator display mode on after the lock.
    if (!operator_mode_on(m.s)) {
      m.cabinet.operator_mode_was_off = true;
    } else if (m.cabinet.operator_mode_was_off) {
      m.program_locked = false;
      book_event(m, EventKind::program_check_cleared, {{"file", m.program_fault}});
    }
  }
  read_edges(m, in);
}

void read_cabinet_inputs_behind(Machine& m, const InputState& in) {
  read_edges(m, in);
  if (m.saver) m.saver->commit_now();
}

bool is_cabinet_key(const Settings& st, Key k) { return input_of(st, k).has_value(); }

std::vector<Key> cabinet_keys(const Settings& st) {
  std::vector<Key> keys;
  for (int i = 0; i < kKeyCount; ++i)
    if (is_cabinet_key(st, static_cast<Key>(i))) keys.push_back(static_cast<Key>(i));
  return keys;
}

}  // namespace fr
