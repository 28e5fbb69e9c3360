#include "outcome/controller.h"

namespace fr {

void update_exposure(Machine&) {}

}  // namespace fr
