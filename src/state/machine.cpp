#include "state/machine.h"

#include <cctype>

#include "display/assets.h"
#include "state/frame_order.h"
#include "state/kinds.h"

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

std::optional<std::string> Machine::ask_text(std::string_view caption,
                                             std::string_view default_answer, bool masked) {
  const PromptRequest req{caption, default_answer, PromptKind::text, masked};
  std::optional<std::string> answer = services.prompter->ask(req);
  if (services.events) services.events->prompt(req, answer);
  return answer;
}

std::optional<double> Machine::ask_number(std::string_view caption, std::string_view default_answer,
                                          bool masked) {
  const PromptRequest req{caption, default_answer, PromptKind::number, masked};
  std::optional<std::string> answer = services.prompter->ask(req);
  if (services.events) services.events->prompt(req, answer);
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
  return digits <= 15;
}

}  // namespace fr
