#include "round/figures.h"

namespace fr {

void start_sun_flight(Machine& m, Object& sun) { m.engine.start_path(sun, 1, 10, false); }

void lamp_touched(Machine&, Object&, Object&) {}

}  // namespace fr
