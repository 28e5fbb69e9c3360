#pragma once
// The state file: the whole machine (every field of the store, the controller's own values and the
// board objects) as JSON, sealed so that a damaged or edited file is refused instead of changing
// the machine.
//
// The format, version 3 (what this program writes):
//
//   {
//   "format": "fruitring-state",
//   "version": 3,
//   "frame": <frame count>,
//   "store": {<every field of fields.def by its stored name, in table order: a number, or an
//              array of numbers>},
//   "objects": [<one per board object: {"name", "tag", "x", "y", "frame", "picture" (a picture
//               name or null), "animate", "visible", "depth", "speed", "direction" [x, y],
//               "hspeed", "countdown" [4], "path" (null or {"number", "speed", "offset" [x, y],
//               "segment", "along", "loop"})}>],
//   "checksum": "<64 hex digits>"
//   }
//
// The checksum is BLAKE2b-256 keyed with the machine's key (state_key.h) over every byte before
// its line; the file ends with that line and "}\n", nothing after it; no object gives a key twice.
// Version 2 (written before the key existed) is the same with an unkeyed checksum: it is read only
// at the first start, when the key is made, and then sealed anew; a machine without a key (tests,
// tools that never resume) writes and reads it. Version 1 has no checksum: it is read only when
// an operator imports it (--import-v1 FILE). Every value is checked against the field rules
// (state/field_rules.h) before any of it reaches the machine.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/machine.h"

namespace fr {

inline constexpr int kStateFormatVersion = 3;          // sealed with the machine's key
inline constexpr int kUnsealedStateFormatVersion = 2;  // an unkeyed checksum
inline constexpr int kOldestStateFormatVersion = 1;    // no checksum: imported only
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
  int version = kStateFormatVersion;  // of the file it was read from
};

// What a reading takes besides a file sealed with the key.
struct StateReadRules {
  std::string_view key;   // the machine's key; empty: the machine has none
  bool unsealed = false;  // version 2
  bool version1 = false;  // version 1 (an operator's import)
};

// The rules for a machine's own state files: sealed with its key, or unsealed when it has none or
// made it at this start.
StateReadRules own_state_rules(const Settings& settings);

// Copies the machine as it stands; reuses the snapshot's buffers.
void take_snapshot(const Machine& m, Snapshot& out);

// The file's text, sealed with key (version 3); without a key, version 2.
std::string state_file_text(const Snapshot& snap, const Assets& assets, std::string_view key);

// Whether every value of a snapshot is one its meaning allows (the field rules, the objects'
// pictures, frames, paths and countdowns): the first one that is not, or empty.
std::string check_snapshot(const Snapshot& snap, const Assets& assets, const KindRegistry& kinds);

// The checksum line's value for the text before it: BLAKE2b-256 (libsodium's generic hash, keyed
// when a key is given), in hex.
std::string state_checksum(std::string_view content, std::string_view key = {});

// Checks the text of a state file whole (JSON, format, version, seal, every field and object
// against its rules); returns an error text (and leaves out unusable), or empty. Never throws.
// Objects must be of a kind the board knows (or show one of its pictures).
std::string read_state_text(std::string_view text, const Assets& assets, const KindRegistry& kinds,
                            const StateReadRules& rules, Snapshot& out);

// The same for a file, which must be a regular file of at most kMaxStateFileBytes; the error text
// names the file. A file that is there but cannot be read (no permission, an input/output error)
// is unreadable: nothing is known of it, so it is neither used nor taken for damaged.
inline constexpr std::size_t kMaxStateFileBytes = 4 << 20;
struct StateFileRead {
  std::string why;  // empty: read and checked
  bool missing = false;
  bool unreadable = false;
};
StateFileRead read_state_file(const std::filesystem::path& file, const Assets& assets,
                              const KindRegistry& kinds, const StateReadRules& rules,
                              Snapshot& out);

// Puts a checked snapshot into a built machine: the objects as they were (those missing are
// created, those not saved are removed), then the store and the controller's values. What only an
// operator opens starts closed, whatever the file says: the display modes, the top-up mode and the
// click counts towards a prompt.
void apply_snapshot(Machine& m, const Snapshot& snap);

// The operator's modes and prompt counts closed, as at start-up.
void close_operator_state(Store& s);

}  // namespace fr
