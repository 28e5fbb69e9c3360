#include "floor_link/machine_floor.h"

#include "books/books.h"
#include "state/machine.h"

namespace fr {

void floor_start(FloorLink& link, Machine& m) {
  m.out_of_service = link.out_of_service();
  link.set_status(m.out_of_service ? "out of service" : "online");
}

void floor_frame(FloorLink& link, Machine& m) {
  for (const FloorCommand& c : link.take_commands()) {
    const bool disable = c.command == "disable";
    m.out_of_service = disable;
    link.set_out_of_service(disable);
    book_event(m, disable ? "floor_disabled" : "floor_enabled", {{"operator", c.operator_name}});
  }
  link.set_status(m.out_of_service ? "out of service" : "online");
}

}  // namespace fr
