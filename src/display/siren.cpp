#include "display/siren.h"

namespace fr {

void update_siren(Machine&) {}

}  // namespace fr
