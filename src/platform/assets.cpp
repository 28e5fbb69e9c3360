/*
 * Searches the asset tables from the front, so the first match wins and an id is its row's index.
 */
#include "platform/assets.h"

namespace fr {

PictureId Assets::picture(std::string_view name) const {
  for (std::size_t i = 0; i < pictures.size(); ++i)
    if (pictures[i].name == name) return static_cast<PictureId>(i);
  return kNoPicture;
}

SoundId Assets::sound(std::string_view name) const {
  for (std::size_t i = 0; i < sounds.size(); ++i)
    if (sounds[i].name == name) return static_cast<SoundId>(i);
  return -1;
}

// The pointer is into the table and lives only as long.
const PathInfo* Assets::path(int number) const {
  for (const PathInfo& p : paths)
    if (p.number == number) return &p;
  return nullptr;
}

}  // namespace fr
