/*
 * Ties each operator kind's name to the function that makes its board object.
 */
#include "operator/kinds.h"

#include "operator/objects.h"

namespace fr {

void register_operator_kinds(KindRegistry& r) {
  r.add("chinhgame", [] { return make_operator_keys(); });
  r.add("tao_ins_va_bien", [] { return make_top_up(); });
  r.add("xoa", [] { return make_reset(); });
}

}  // namespace fr
