#pragma once
// The game's command line, as main reads it.

#include <cstdint>
#include <optional>
#include <string>

namespace fr::sdl {

struct Options {
  bool windowed = false;
  bool kiosk = false;
  long frames = -1;
  std::string screenshot, layout, scenario, settings, set_secret, art_sheet, icons;
  std::string import_v1;  // an operator's import of a version 1 state file
  std::optional<std::uint64_t> seed;
  int window_w = 1280, window_h = 960;
  std::string redraw = "incremental", frame_hashes;
  bool report_start = false;
  bool print_settings = false;
};

}  // namespace fr::sdl
