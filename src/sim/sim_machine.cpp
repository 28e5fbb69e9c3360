#include "sim/sim_machine.h"

#include <algorithm>

#include "round/lamps.h"
#include "round/round.h"

namespace fr::sim {
namespace {

// Longest round: the longest show ends at round-timer frame 800; a run of the light takes a few
// hundred frames. A round that is still open after this many frames is reported unsettled.
constexpr long kMaxRoundFrames = 5000;
// The longest jump over quiet frames.
constexpr long kMaxJump = 400;

// The frame counters advance in every frame of a run, whatever else happens: they are all that a
// quiet frame runs, in their frame order.
constexpr std::string_view kCounters[] = {"ban_phim", "clock_tick", "tao_score"};

std::array<double, 24> Store::*const kNamedBets[3] = {&Store::avd_n, &Store::bvd_n, &Store::cvd_n};
double Store::*const kCredits[3] = {&Store::sotien1, &Store::sotien2, &Store::sotien3};
double Store::*const kWon[3] = {&Store::diemtrung1, &Store::diemtrung2, &Store::diemtrung3};

// The store fields that the light's schedule reads or writes.
double Store::*const kScheduleFields[] = {
    &Store::clock,     &Store::cambas,   &Store::tocdobas, &Store::trinhtubas, &Store::lvitribas,
    &Store::d2,        &Store::d1,       &Store::chaydi,   &Store::datbaslai,  &Store::sotien,
    &Store::tatcasang, &Store::vitribas, &Store::xbas,     &Store::ybas,       &Store::ngung_chay};

// The round-timer values around which a show acts: its steps, its payment, its end, the release
// of a flight, the leave of a figure. A show frame away from all of them only counts.
constexpr double kShowMarks[] = {300, 400, 500, 600, 700, 750, 800};

// The figures that fly in a show: while one moves, its touches may pay.
constexpr std::string_view kFliers[] = {"object18", "cangquet", "nho2"};

}  // namespace

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::loss:
      return "loss";
    case Kind::win:
      return "win";
    case Kind::refund:
      return "refund";
    case Kind::doubled:
      return "double";
    case Kind::all_lamps:
      return "all_lamps";
    case Kind::spin:
      return "spin";
    case Kind::sweep:
      return "sweep";
    case Kind::bonus_lamps:
      return "bonus_lamps";
    case Kind::character:
      return "character";
    case Kind::count:
      break;
  }
  return "?";
}

// Notes the character figures as they are made: the only sign of a character show.
struct SimMachine::Events : EventSink {
  bool figure = false;
  void created(std::string_view name) override {
    if (name == "lavomin2" || name == "tekomi2" || name == "rubaxo2") figure = true;
  }
};

SimMachine::SimMachine(const Settings& settings, std::uint64_t seed,
                       const std::vector<Assignment>& sets, bool fast)
    : fast_(fast), probe_(std::make_unique<Store>()), events_(std::make_unique<Events>()) {
  Services services;
  services.events = events_.get();
  Settings st = settings;
  st.state_dir.clear();  // a simulated machine saves nothing
  m_ = std::make_unique<Machine>(st, seed, services);
  m_->engine.headless = fast;
  m_->build_board();
  for (const Assignment& a : sets) value_at(a.ref, m_->s, m_->locals) = a.value;
  for (std::string_view name : kCounters)
    if (Object* o = m_->engine.find(name)) counters_.push_back(o);
  for (std::string_view name : kFliers)
    if (Object* o = m_->engine.find(name)) fliers_.push_back(o);
  full_frame({});
}

SimMachine::~SimMachine() = default;

void SimMachine::full_frame(const InputState& in) { m_->step(in); }

// How many of the next frames are frames of the light's run in which the schedule moves only the
// light: the schedule is tried on a scratch copy of its fields, one clock value after another.
long SimMachine::quiet_run_frames() {
  const Store& s = m_->s;
  Store& p = *probe_;
  long n = 0;
  for (; n < kMaxJump; ++n) {
    for (double Store::*f : kScheduleFields) p.*f = s.*f;
    p.clock = s.clock + static_cast<double>(n + 1);
    run_light_schedule(p);
    if (p.cambas != s.cambas || p.tocdobas != s.tocdobas || p.trinhtubas != s.trinhtubas ||
        p.chaydi != s.chaydi || p.datbaslai != s.datbaslai || p.tatcasang != s.tatcasang)
      break;
  }
  return n;
}

// How many of the next frames are frames of a show held on the board (nganlen) that fall before
// the show's next mark, while the result stands and nothing flies.
long SimMachine::quiet_show_frames() {
  const Store& s = m_->s;
  if (s.nganlen != 1 || s.datbaslai != 1) return 0;
  // A flight asked for but not begun yet begins in a figure's own frame.
  if (s.quayvong7 != 0 || s.quayvong14 != 0 || s.quetvong != 0) return 0;
  for (const Object* o : fliers_)
    if (o->on_path || o->speed != 0 || o->hspeed != 0) return 0;
  const double now = s.chaydi2;
  if (now < 1) return 0;
  for (double mark : kShowMarks)
    if (mark - 1 > now + 1)
      return std::min(kMaxJump, static_cast<long>(mark - 2 - now));
    else if (now + 1 <= mark + 1)
      return 0;
  return 0;
}

long SimMachine::quiet_frames_ahead() {
  const Store& s = m_->s;
  if (s.ngung_chay != 0) return 0;
  if (s.cambas == 1 || s.cambas == 2) return quiet_run_frames();
  if (s.cambas == 3) return quiet_show_frames();
  return 0;
}

// n quiet frames: each frame counter counts one per frame, so the counters are moved on by n - 1
// and their own handlers make the last frame's step (and what they derive from the count).
void SimMachine::jump(long n) {
  Store& s = m_->s;
  const auto ahead = static_cast<double>(n - 1);
  s.clock += ahead;
  s.chaydi2 += ahead;
  s.chaystep += ahead;
  for (Object* o : counters_) o->on_frame(*m_);
}

RoundResult SimMachine::play(const Stakes& stakes, const BeforeStart& before_start) {
  Machine& m = *m_;
  Store& s = m.s;
  RoundResult r;
  r.bets = stakes;
  for (std::size_t seat = 0; seat < 3; ++seat)
    for (std::size_t i = 0; i < 24; ++i) {
      const int b = stakes[seat][i];
      if (b == 0) continue;
      (s.*kNamedBets[seat])[i] += b;
      s.*kCredits[seat] -= b;
    }
  full_frame({});
  if (before_start) before_start(m);

  events_->figure = false;
  bool spin = false, sweep = false, all_lamps = false, held_on_bonus = false;
  const double settlements = s.solanbas;
  InputState start;
  start.keys.set(static_cast<std::size_t>(Key::Right));
  full_frame(start);
  r.frames = 1;
  const InputState idle;
  for (; r.frames < kMaxRoundFrames; ++r.frames) {
    const bool settled = s.solanbas > settlements;
    const int paying = square_index(s.bas2);
    const bool flight_over = s.nganlen == 1 && paying >= 0 &&
                             s.bgoisang[static_cast<std::size_t>(paying)] == 1 && s.chaydi2 >= 500;
    if (s.cambas == 3 && settled && (s.nganlen == 0 || flight_over)) {
      r.settled = true;
      break;
    }
    if (const long n = fast_ ? quiet_frames_ahead() : 0; n > 0) {
      jump(n);
      r.frames += n - 1;
    } else {
      full_frame(idle);
    }
    if (s.cambas == 3 && s.nganlen == 1) {
      if (s.bgoisang[14] == 1 && s.d2 == 14) spin = true;
      if (s.bgoisang[7] == 1 && s.d2 == 7) sweep = true;
      if (s.tatcasang == 1) all_lamps = true;
      if (s.d2 == 9 || s.d2 == 21) held_on_bonus = true;
    }
  }

  r.d2 = static_cast<int>(s.d2);
  double paid = 0, staked = 0;
  for (std::size_t seat = 0; seat < 3; ++seat) {
    r.payouts[seat] = s.*kWon[seat];
    paid += r.payouts[seat];
  }
  std::array<double, 3> seat_stakes{};
  for (std::size_t seat = 0; seat < 3; ++seat) {
    for (int b : stakes[seat]) seat_stakes[seat] += b;
    staked += seat_stakes[seat];
  }
  if (events_->figure)
    r.kind = Kind::character;
  else if (spin)
    r.kind = Kind::spin;
  else if (sweep)
    r.kind = Kind::sweep;
  else if (all_lamps)
    r.kind = Kind::all_lamps;
  else if (held_on_bonus)
    r.kind = Kind::bonus_lamps;
  else if (paid == 0)
    r.kind = Kind::loss;
  else if (r.payouts == seat_stakes && r.d2 == 5)
    r.kind = Kind::refund;
  else if (paid == 2 * staked && r.payouts[0] == 2 * seat_stakes[0] &&
           r.payouts[1] == 2 * seat_stakes[1] && r.payouts[2] == 2 * seat_stakes[2])
    r.kind = Kind::doubled;
  else
    r.kind = Kind::win;

  InputState collect;
  collect.keys.set(static_cast<std::size_t>(Key::Up));
  full_frame(collect);
  for (std::size_t seat = 0; seat < 3; ++seat) r.credits[seat] = s.*kCredits[seat];
  r.reserve = s.tiendutru;
  r.fee_revenue = s.tiendoanhthu;
  r.overflow_revenue = s.doanhthu;
  return r;
}

std::vector<std::pair<std::string, double>> all_values(const Machine& m) {
  std::vector<std::pair<std::string, double>> out;
  for (const FieldInfo& f : field_table()) {
    const std::span<const double> v = field_values(f, m.s, m.locals);
    if (!f.is_array) {
      out.emplace_back(f.name, v[0]);
      continue;
    }
    for (std::size_t i = 0; i < v.size(); ++i)
      out.emplace_back(f.name + "[" + std::to_string(i) + "]", v[i]);
  }
  return out;
}

}  // namespace fr::sim
