// The round timer's object. The timer on which the payout and bonus shows are timed advances in the
// frame's counter step (state/frame_counters.h).

#include "board/objects.h"
#include "state/machine.h"

namespace fr {
namespace {

class RoundTimer final : public Object {
 public:
};

}  // namespace

std::unique_ptr<Object> make_round_timer() { return make_object<RoundTimer>(); }

}  // namespace fr
