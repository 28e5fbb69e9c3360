#include "inputs.h"

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/kinds.h"
#include "config/settings_file.h"
#include "storage/state_file.h"
#include "scenario/scenario.h"
#include "state/board_assets.h"
#include "state/machine.h"
#include "state/money_bounds.h"

namespace fr::fuzz {
namespace {

constexpr int kFramesPlayed = 40;

// A machine's key: the sealed format is what is tried; every older version is read as well.
const std::string kKey(32, 'k');
StateReadRules any_version() {
  StateReadRules r;
  r.key = kKey;
  r.unsealed = true;
  r.version1 = true;
  return r;
}

// A broken promise of the state file: said, then stopped where the fuzzer sees it.
[[noreturn]] void fault(const std::string& why) {
  std::fprintf(stderr, "state file fault: %s\n", why.c_str());
  __builtin_trap();
}

// Random draws and button presses for the frames played, from the input's own bytes.
void play(Machine& m, const std::uint8_t* data, std::size_t size) {
  for (int f = 0; f < kFramesPlayed; ++f) {
    InputState in;
    const std::uint8_t b = size ? data[static_cast<std::size_t>(f) % size] : 0;
    in.mouse_x = 128 + 4.0 * b;
    in.mouse_y = 100 + 2.5 * b;
    in.buttons[0] = (b & 1) != 0;
    if (b & 2) in.keys.set(static_cast<std::size_t>(Key::Right));
    if (b & 4) in.keys.set(static_cast<std::size_t>(Key::Up));
    if (b & 8) in.keys.set(static_cast<std::size_t>(Key::Q));
    run_frame(m, in);
  }
}

void load_and_play(std::string_view text, const std::uint8_t* data, std::size_t size) {
  Snapshot snap;
  if (!read_state_text(text, game_assets(), game_kinds(), any_version(), snap).empty()) return;
  // Money that adds up beyond the exact range is only ever crafted (every prompt and every move of
  // play keeps to it): play from there may carry an amount out, and its save is then refused.
  const bool in_range = money_out_of_range(snap.s).empty();
  Machine m;
  build_board(m);
  apply_snapshot(m, snap);
  play(m, data, size);
  // What a loaded state plays into must still be a state the saver can write and the loader read.
  take_snapshot(m, snap);
  if (const std::string why = check_snapshot(snap, game_assets(), game_kinds());
      in_range && !why.empty())
    fault(why);
}

// A double from 8 bytes of the input, or one of the values that break careless code.
double value_from(const std::uint8_t* p) {
  static constexpr double kEdges[] = {0,    1,    -1,   2,    3,     23,    24,    25, 0.5,
                                      -0.0, 1e9,  1e15, 1e20, 1e300, -1e20, 4,     8,  100000,
                                      9e15, 0.25, 7,    12,   99,    1e-6,  5e-324};
  if (p[0] < 128) return kEdges[p[1] % std::size(kEdges)];
  std::uint64_t bits;
  std::memcpy(&bits, p, sizeof bits);
  return std::bit_cast<double>(bits);
}

}  // namespace

void state_bytes(const std::uint8_t* data, std::size_t size) {
  load_and_play(std::string_view(reinterpret_cast<const char*>(data), size), data, size);
}

void state_values(const std::uint8_t* data, std::size_t size) {
  static const std::string base = [] {
    Machine m;
    build_board(m);
    run_frame(m, {});
    Snapshot s;
    take_snapshot(m, s);
    return state_file_text(s, game_assets(), kKey);
  }();
  Snapshot snap;
  if (!read_state_text(base, game_assets(), game_kinds(), any_version(), snap).empty()) return;
  // Each 10 bytes: which field (or object member), which element, and a value.
  const auto& fields = field_table();
  for (std::size_t at = 0; at + 10 <= size; at += 10) {
    const std::size_t which = (data[at] | data[at + 1] << 8u) % (fields.size() + 64);
    const double v = value_from(data + at + 2);
    if (which < fields.size()) {
      const std::span<double> dst = field_values(fields[which], snap.s, snap.l);
      dst[data[at + 2] % dst.size()] = v;
    } else if (!snap.objects.empty()) {
      ObjectState& o = snap.objects[(which - fields.size()) % snap.objects.size()];
      switch (data[at + 3] % 6) {
        case 0:
          o.x = v;
          break;
        case 1:
          o.frame = static_cast<int>(data[at + 4]) - 2;
          break;
        case 2:
          o.countdown[data[at + 4] % o.countdown.size()] = static_cast<int>(data[at + 5]) - 2;
          break;
        case 3:
          o.speed = v;
          break;
        case 4:
          o.visible = !o.visible;
          break;
        default:
          o.depth = static_cast<int>(data[at + 4]);
          break;
      }
    }
  }
  // The saver's own check must hold the file it would write to what the loader reads back.
  const bool savable = check_snapshot(snap, game_assets(), game_kinds()).empty();
  const std::string text = state_file_text(snap, game_assets(), kKey);
  Snapshot back;
  const std::string why = read_state_text(text, game_assets(), game_kinds(), any_version(), back);
  if (savable && !why.empty()) fault(why);  // a save the next start would refuse
  load_and_play(text, data, size);
}

void settings_bytes(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("fruitring-fuzz-settings-" + std::to_string(::getpid()) + ".toml");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)load_settings(file, true);
}

void scenario_bytes(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Counts of four digits or more would only make the input slow: the parser is what is tried.
  int digits = 0;
  for (char& c : text) {
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits > 3) c = ' ';
  }
  std::ostringstream out, err;
  std::istringstream in(text);
  ScenarioPlayer player(out);
  Services services;
  services.prompter = &player;
  services.events = &player;
  Settings settings;
  settings.resume = false;
  Machine m{.settings = settings, .services = services};
  player.attach(m);
  build_board(m);
  (void)player.run(in, err);
}

}  // namespace fr::fuzz
