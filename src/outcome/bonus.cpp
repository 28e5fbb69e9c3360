#include "outcome/bonus.h"

namespace fr {

// Until the shows exist, every show ends at once so that rounds go on.
void script_abas(Machine& m, int, int, int) { m.s.chophepban = 1; }
void lavo(Machine& m) { m.s.chophepban = 1; }
void kesan(Machine& m) { m.s.chophepban = 1; }
void mirotan(Machine& m) { m.s.chophepban = 1; }

}  // namespace fr
