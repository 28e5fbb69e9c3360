#include "display/kinds.h"

#include "display/board_text.h"
#include "display/objects.h"
#include "state/squares.h"

namespace fr {

void register_display_kinds(KindRegistry& r) {
  // board text
  r.add("lenhve", [] { return make_board_text(); });
  // centre picture and square pictures
  r.add("tao_hinh_giua", [] { return make_centre_picture(); });
  for (int s : kBettableSquares)
    r.add(square_picture_name(s), [s] { return make_square_picture(s); });
}

}  // namespace fr
