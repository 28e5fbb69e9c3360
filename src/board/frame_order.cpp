/*
 * Turns an object's name into its handler rank by a linear search of kFrameOrder.
 */
#include "board/frame_order.h"

#include <iterator>

namespace fr {

int frame_rank(std::string_view name) {
  // A digit must follow, so "hinh7" matches.
  if (name.starts_with("hinh") && name.size() > 4 && name[4] >= '0' && name[4] <= '9')
    name = "hinh";
  for (std::size_t i = 0; i < std::size(kFrameOrder); ++i)
    if (kFrameOrder[i] == name) return static_cast<int>(i);
  return static_cast<int>(std::size(kFrameOrder));  // unknown names run last
}

}  // namespace fr
