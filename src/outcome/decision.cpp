#include "outcome/controller.h"

namespace fr {

void decide_outcome(Machine&) {}

}  // namespace fr
