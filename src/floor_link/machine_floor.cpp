#include "floor_link/machine_floor.h"

#include "books/booking.h"
#include "books/play_gate.h"
#include "platform/said.h"
#include "state/machine.h"

namespace fr {
namespace {

// What the floor is told of the machine, most urgent first (the play gate's holds).
std::string machine_status(const Machine& m) { return std::string(floor_status(m)); }

}  // namespace

void floor_start(FloorLink& link, Machine& m) {
  m.out_of_service = link.out_of_service();
  link.set_status(machine_status(m));
  m.service.floor_link = link.connected() ? W_("connected") : W_("not connected");
}

void floor_frame(FloorLink& link, Machine& m) {
  for (const FloorCommand& c : link.take_commands()) {
    const bool disable = c.command == "disable";
    m.out_of_service = disable;
    link.set_out_of_service(disable);
    book_event(m, disable ? EventKind::floor_disabled : EventKind::floor_enabled,
               {{"operator", c.operator_name}});
  }
  link.set_status(machine_status(m));
  // For the service menu's about page.
  m.service.floor_link = link.connected() ? W_("connected") : W_("not connected");
}

}  // namespace fr
