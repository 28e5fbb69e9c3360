#pragma once
// What the core must know about pictures, sounds and paths: names, frame counts, sizes, lengths and
// points. How they look and sound is the front end's business.

#include <span>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace fr {

using PictureId = int;
constexpr PictureId kNoPicture = -1;

struct PictureInfo {
  std::string_view name;
  int frames;
  double w;  // bounding box, centred on the object's position
  double h;
};

using SoundId = int;
struct SoundInfo {
  std::string_view name;
  int frames;  // length in frames: is-playing is true for that long after a play
};

struct PathInfo {
  int number;
  std::vector<Point> points;  // followed from the first point, laid relative to the start point
};

// The game's asset tables; the engine refers to entries by index.
struct Assets {
  std::span<const PictureInfo> pictures;
  std::span<const SoundInfo> sounds;
  std::span<const PathInfo> paths;

  PictureId picture(std::string_view name) const;  // kNoPicture when unknown
  SoundId sound(std::string_view name) const;      // -1 when unknown
  const PathInfo* path(int number) const;
};

}  // namespace fr
