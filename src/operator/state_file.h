#pragma once
// The state file: the whole machine (every field of the store, the controller's own values and the
// board objects) as JSON, with a format version.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/machine.h"

namespace fr {

inline constexpr int kStateFormatVersion = 1;
inline constexpr std::string_view kStateFormatName = "fruitring-state";

// What a restore needs of one board object.
struct ObjectState {
  std::string_view name;  // a name of the board (static storage)
  int tag = 0;
  double x = 0, y = 0;
  int frame = 0;
  PictureId picture = kNoPicture;
  bool animate = true, visible = true;
  int depth = 0;
  double speed = 0, dir_x = 0, dir_y = 0, hspeed = 0;
  bool on_path = false;
  int path = 0;  // path number while on_path
  double path_speed = 0, ox = 0, oy = 0, along = 0;
  std::size_t segment = 0;
  bool loop = false;
  std::array<int, Object::kCountdowns> countdown{-1, -1, -1, -1};
};

struct Snapshot {
  Store s;
  ControllerLocals l;
  std::vector<ObjectState> objects;
  long frame = 0;
};

// Copies the machine as it stands; reuses the snapshot's buffers.
void take_snapshot(const Machine& m, Snapshot& out);

// The file's text.
std::string state_file_text(const Snapshot& snap, const Assets& assets);

// Reads and checks a state file whole; returns an error text (and leaves out unusable), or empty.
std::string read_state_file(const std::filesystem::path& file, const Assets& assets,
                            const KindRegistry& kinds, Snapshot& out);

// Puts a checked snapshot into a built machine: the objects as they were (those missing are
// created, those not saved are removed), then the store and the controller's values.
void apply_snapshot(Machine& m, const Snapshot& snap);

}  // namespace fr
