// How a machine is made: every kind of board object, the frame order and the objects that exist
// from the start. This is the only place that knows all of them.

#include "board/frame.h"
#include "board/kinds.h"
#include "state/board_assets.h"
#include "state/machine.h"

namespace fr {
namespace {

Services with_fallbacks(Services s, Prompter& p, SoundOut& so, Window& w, Advertising& a) {
  if (!s.prompter) s.prompter = &p;
  if (!s.sound) s.sound = &so;
  if (!s.window) s.window = &w;
  if (!s.ads) s.ads = &a;
  return s;
}

// Objects that exist from the start, after the start-up object, with their places on the board.
struct Placement {
  std::string_view name;
  double x, y;
};
constexpr Placement kPlaced[] = {
    {"tammanhinh", 512, 384},  // the board's centre: the view is centred on it
    {"tao_ins_va_bien", 0, 0}, {"lenhve", 0, 0},    {"lenhve2", 0, 0},   {"glo_chuot", 0, 0},
    {"object18", 400, 300},    {"xulybas", 0, 0},   {"stt1", 100, 218},  {"stt2", 100, 394},
    {"stt3", 100, 570},        {"cl", 976, 470},    {"ban_phim", 0, 0},  {"clock_tick", 0, 0},
    {"tao_score", 0, 0},       {"chinhgame", 0, 0}, {"xoa", 0, 0},       {"tao_hinh_giua", 0, 0},
    {"thoatgame", 984, 742},   {"tuong", 540, 72},  {"phong1", 90, 100}, {"object24", -20, 112},
};

}  // namespace

Machine::Machine(Settings st, std::uint64_t seed, Services sv)
    : settings(std::move(st)),
      rng(seed),
      services(with_fallbacks(sv, cancel_prompter_, silent_sound_, no_window_, banner_)),
      engine(*this, game_assets(), game_kinds(), &frame_rank, services) {}

Machine::~Machine() = default;

void Machine::build_board() {
  engine.spawn("taorabandau", 0, 0);
  for (const Placement& p : kPlaced) engine.spawn(p.name, p.x, p.y);
}

}  // namespace fr
