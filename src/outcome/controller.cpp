// The outcome controller. Each frame it rebuilds the exposure tables, then decides and settles on
// the values just computed.

#include "outcome/controller.h"

namespace fr {
namespace {

class OutcomeController final : public Object {
 public:
  void on_frame(Machine& m) override {
    update_exposure(m);
    decide_outcome(m);
  }
};

}  // namespace

std::unique_ptr<Object> make_outcome_controller() { return make_object<OutcomeController>(); }

}  // namespace fr
