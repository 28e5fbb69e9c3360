// The bonus shows of the bonus squares. A show keeps no state of its own: each call reads the round
// timer chaydi2 and the payment flag chaybas2 and does what falls due in that frame, so the same
// call can be repeated every frame until the collect button releases the board.

#include "outcome/bonus.h"

#include <algorithm>
#include <array>

#include "display/assets.h"
#include "state/index.h"

namespace fr {
namespace {

constexpr int kFirstStep = 300;  // the stop square flashes alone until then
constexpr int kStepFrames = 100;
constexpr int kPay = 0;  // a step that pays; any other entry is a decoy's slot of mbas (1 to 9)

// One lamp show: its steps by variant, in the order they fire from frame 300, and its end frame.
struct LampShow {
  int steps;
  int end;
  std::array<std::array<int, 4>, 4> order;  // [variant][step]
};

constexpr int P = kPay;
constexpr std::array<LampShow, 10> kLampShows{{
    {1, 400, {{{P}, {P}, {P}, {P}}}},
    {2, 500, {{{1, P}, {1, P}, {P, 1}, {P, 1}}}},
    {3, 600, {{{P, 1, 2}, {1, 2, P}, {1, P, 2}, {P, 1, 2}}}},
    {4, 700, {{{1, 2, 3, P}, {1, 2, P, 3}, {1, P, 3, 2}, {P, 1, 3, 2}}}},
    {4, 700, {{{1, 2, 4, P}, {1, 2, P, 3}, {1, P, 3, 4}, {P, 4, 3, 2}}}},
    {4, 700, {{{1, 3, 5, P}, {2, 4, P, 5}, {3, P, 5, 4}, {P, 5, 3, 2}}}},
    {4, 700, {{{2, 4, 6, P}, {6, 4, P, 5}, {6, P, 5, 4}, {P, 5, 3, 6}}}},
    {4, 700, {{{7, 4, 6, P}, {7, 4, P, 5}, {6, P, 7, 4}, {P, 5, 7, 6}}}},
    {4, 700, {{{8, 4, 6, P}, {7, 8, P, 5}, {6, P, 8, 4}, {P, 5, 8, 6}}}},
    {4, 700, {{{9, 3, 6, P}, {7, 2, P, 9}, {6, P, 8, 3}, {P, 5, 8, 3}}}},
}};

constexpr int kSirenShow = 6;  // the one lamp show with the siren

// What a character outcome pays on top: the reserve must exceed `threshold` and gives it up; each
// seat with a stake on the paying square gets `extra`, the others' shares go back to the reserve.
struct CharacterShow {
  double threshold;
  double extra;
};
constexpr CharacterShow kLavo{30, 10};
constexpr CharacterShow kKesan{60, 20};
constexpr CharacterShow kMirotan{90, 30};
constexpr int kCharacterPay = 700;
constexpr int kCharacterEnd = 800;

// A store value used as a square index; -1 when it names no square (only a hand-set store can
// hold such a value, and it must not index out of the arrays).
int square_index(double v) { return to_index(v, kSquares).value_or(-1); }

void mark(std::array<double, 24>& flags, double square) {
  if (const int k = square_index(square); k >= 0) flags[static_cast<std::size_t>(k)] = 1;
}

double payout(const std::array<double, 24>& seat, int k) {
  return k >= 0 ? seat[static_cast<std::size_t>(k)] : 0;
}

void hold_board(Machine& m) {
  m.s.nganlen = 1;
  m.s.ngan1bong = 1;
}

// The base settlement of a show, against the paying square bas2; `extra` (when given) runs
// between the reserve's change and the fee, as it reads the reserve that the stakes just reached.
template <class Extra>
void pay(Machine& m, Extra extra) {
  Store& s = m.s;
  const int k = square_index(s.bas2);
  s.solanbas += 1;
  s.tiendutru += s.tvao - s.minb - s.phigame;
  extra(k);
  s.tiendoanhthu += s.phigame;
  s.diemtrung1 += payout(s.avr, k);
  s.diemtrung2 += payout(s.bvr, k);
  s.diemtrung3 += payout(s.cvr, k);
  s.chaybas2 = 1;
}

void character_show(Machine& m, const CharacterShow& show) {
  Store& s = m.s;
  hold_board(m);
  if (s.chaydi2 < kCharacterEnd || s.chaybas2 == 0) mark(s.bgoisang, s.d2);
  if (s.chaydi2 == kCharacterPay && s.chaybas2 == 0) {
    pay(m, [&](int k) {
      if (s.tiendutru <= show.threshold) return;
      s.tiendutru -= show.threshold;
      double* won[] = {&s.diemtrung1, &s.diemtrung2, &s.diemtrung3};
      const std::array<double, 24>* stakes[] = {&s.avr, &s.bvr, &s.cvr};
      for (int seat = 0; seat < 3; ++seat) {
        if (payout(*stakes[seat], k) != 0)
          *won[seat] += show.extra;
        else
          s.tiendutru += show.extra;
      }
    });
  }
  if (s.chaydi2 >= kCharacterEnd && s.chaybas2 == 1) {
    m.engine.play(snd::bip5);
    s.chophepban = 1;
    s.nganc12 = 0;
  }
}

}  // namespace

void script_abas(Machine& m, int n, int s, int v) {
  Store& st = m.s;
  const LampShow& show = kLampShows[static_cast<std::size_t>(std::clamp(n, 0, 9))];
  const auto& order = show.order[static_cast<std::size_t>(v >= 0 && v <= 3 ? v : 0)];

  hold_board(m);
  if (st.chaydi2 < show.end || st.chaybas2 == 0) mark(st.bgoisang, s);

  // Each value of the round timer comes once, so each step fires once; a decoy before the
  // payment waits for it not to have happened, a decoy after it for it to have happened.
  const int paid_at =
      static_cast<int>(std::find(order.begin(), order.begin() + show.steps, kPay) - order.begin());
  for (int i = 0; i < show.steps; ++i) {
    if (st.chaydi2 != kFirstStep + kStepFrames * i) continue;
    const int slot = order[static_cast<std::size_t>(i)];
    if (slot == kPay) {
      if (st.chaybas2 == 0) {
        mark(st.agoisang, st.bas2);
        pay(m, [](int) {});
      }
    } else if (st.chaybas2 == (i < paid_at ? 0 : 1)) {
      mark(st.agoisang, st.mbas[static_cast<std::size_t>(slot)]);
      m.engine.play(snd::bip4);
    }
  }

  if (st.chaydi2 >= show.end && st.chaybas2 == 1) {
    m.engine.play(snd::bip5);
    st.chophepban = 1;
  }

  if (n == kSirenShow) {
    if (st.chaydi2 > 0 && st.chaydi2 <= 700 && st.nganc12 == 0) {
      m.engine.play(snd::canhsat);
      st.nganc12 = 1;
    } else {
      m.engine.stop(snd::canhsat);
    }
  }
}

void lavo(Machine& m) { character_show(m, kLavo); }
void kesan(Machine& m) { character_show(m, kKesan); }
void mirotan(Machine& m) { character_show(m, kMirotan); }

}  // namespace fr
