/*
 * Ties one kind name to the factory that makes its objects.
 */
#include "outcome/kinds.h"

namespace fr {

std::unique_ptr<Object> make_outcome_controller();

void register_outcome_kinds(KindRegistry& r) {
  r.add("xulybas", [] { return make_outcome_controller(); });
}

}  // namespace fr
