#include "cabinet/cabinet_inputs.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "books/books.h"
#include "books/play_gate.h"
#include "state/board_assets.h"
#include "state/phase.h"

namespace fr {
namespace {

// `frames` frames compared with `ms` milliseconds at the settings' frame rate: below zero when
// shorter, above when longer.
long compare(const Machine& m, long frames, int ms) {
  const long fps = m.settings.frame_rate > 0 ? m.settings.frame_rate : 30;
  return frames * 1000 - static_cast<long>(ms) * fps;
}

// The coin's meters first, so that the record of its credit carries them. A coin is in the cash
// box: no hold of the play gate refuses its credit.
void coin(Machine& m, int seat) {
  static_assert(std::none_of(std::begin(kHolds), std::end(kHolds),
                             [](const HoldRule& r) { return r.refuses(Action::coin); }));
  if (m.books) {
    m.books->add(&Meters::coins_in);
    m.books->add(seat, &SeatMeters::coins_in, 1);
  }
  double& credits = m.s.seats[static_cast<std::size_t>(seat - 1)].credits;
  book_credits(m, seat, credits, credits + m.settings.credits_per_coin, EventKind::coin);
  m.engine.play(snd::coin);
}

void read_slot(Machine& m, int seat, bool down) {
  CoinSlot& slot = m.cabinet.slots[static_cast<std::size_t>(seat - 1)];
  const long now = m.engine.frame();
  if (down && !slot.down) {
    // A pulse that begins closer to the last one than the shortest gap between two coins is the
    // same coin bouncing: it counts once, however long the train. A pulse that goes on to jam has
    // already counted its coin.
    const bool same_coin =
        slot.last_pulse >= 0 && compare(m, now - slot.last_pulse, m.settings.coin_pulse_min_ms) < 0;
    slot.down_since = now;
    slot.last_pulse = now;
    if (!slot.jammed && !same_coin) coin(m, seat);
  } else if (down && !slot.jammed &&
             compare(m, now - slot.down_since + 1, m.settings.coin_jam_ms) > 0) {
    // A pulse held for n frames lasts n frames' time.
    slot.jammed = true;
    book_event(m, EventKind::coin_jam, {{"seat", seat}});
  } else if (!down && slot.jammed) {
    slot.jammed = false;
    book_event(m, EventKind::coin_jam_cleared, {{"seat", seat}});
  }
  slot.down = down;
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
  const Settings& st = m.settings;
  for (std::size_t i = 0; i < st.coin_keys.size() && i < 3; ++i)
    if (const auto key = key_from_name(st.coin_keys[i]))
      read_slot(m, static_cast<int>(i) + 1, in.key(*key));
  const auto door = key_from_name(st.door_key);
  if (!door) return;
  const bool open = in.key(*door);
  if (open == m.cabinet.door_open) return;
  m.cabinet.door_open = open;
  // A door opened while the machine was off is seen in the first frame, as an opening.
  if (open) {
    if (m.books) m.books->add(&Meters::door_opens);
    book_event(m, EventKind::door_open);
  } else {
    book_event(m, EventKind::door_closed);
  }
}

}  // namespace fr
