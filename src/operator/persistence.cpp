#include "operator/persistence.h"

namespace fr {

Persistence::Persistence(Machine& m) : m_(m) {}
Persistence::~Persistence() = default;
void Persistence::flush() {}

}  // namespace fr
