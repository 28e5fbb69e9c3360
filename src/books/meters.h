#pragma once
// The lifetime meters: one field per row of books/meters.def, per machine and per seat, and their
// stored names. Plain numbers, so that the rules can count without knowing how the books keep them.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "state/outcome_kind.h"

namespace fr {

// Where a meter is kept: the machine's total (seat 0), each seat's (1 to 3), or both.
enum class MeterScope : unsigned char { machine, seat, both };

// The meters, made from the table in books/meters.def.
#define FR_SEAT_FIELD_machine(field)
#define FR_SEAT_FIELD_seat(field) double field = 0;
#define FR_SEAT_FIELD_both(field) double field = 0;
#define FR_MACHINE_FIELD_machine(field) double field = 0;
#define FR_MACHINE_FIELD_seat(field)
#define FR_MACHINE_FIELD_both(field) double field = 0;

struct SeatMeters {
#define FR_METER(field, name, label, meaning, scope) FR_SEAT_FIELD_##scope(field)
#include "books/meters.def"
#undef FR_METER
};

struct Meters {
#define FR_METER(field, name, label, meaning, scope) FR_MACHINE_FIELD_##scope(field)
#include "books/meters.def"
#undef FR_METER
  std::array<double, kOutcomeKinds> outcomes{};
  std::array<SeatMeters, 3> seats{};
};

// One row of the meters table: where its values live in Meters and SeatMeters (null where the
// scope has none).
struct MeterInfo {
  std::string_view name, label, meaning;
  MeterScope scope;
  double Meters::*machine;
  double SeatMeters::*seat;
};

#define FR_MACHINE_POINTER_machine(field) &Meters::field
#define FR_MACHINE_POINTER_seat(field) nullptr
#define FR_MACHINE_POINTER_both(field) &Meters::field
#define FR_SEAT_POINTER_machine(field) nullptr
#define FR_SEAT_POINTER_seat(field) &SeatMeters::field
#define FR_SEAT_POINTER_both(field) &SeatMeters::field
inline constexpr MeterInfo kMeterTable[] = {
#define FR_METER(field, name, label, meaning, scope) \
  {name,                                             \
   label,                                            \
   meaning,                                          \
   MeterScope::scope,                                \
   FR_MACHINE_POINTER_##scope(field),                \
   FR_SEAT_POINTER_##scope(field)},
#include "books/meters.def"
#undef FR_METER
};
#undef FR_MACHINE_POINTER_machine
#undef FR_MACHINE_POINTER_seat
#undef FR_MACHINE_POINTER_both
#undef FR_SEAT_POINTER_machine
#undef FR_SEAT_POINTER_seat
#undef FR_SEAT_POINTER_both
#undef FR_SEAT_FIELD_machine
#undef FR_SEAT_FIELD_seat
#undef FR_SEAT_FIELD_both
#undef FR_MACHINE_FIELD_machine
#undef FR_MACHINE_FIELD_seat
#undef FR_MACHINE_FIELD_both

// The stored name of an outcome kind's meter: "outcome_" and the kind's name.
std::string outcome_meter_name(OutcomeKind k);

// Every meter by its stored name: seat 0 is the machine, 1 to 3 the seats.
struct MeterEntry {
  std::string name;
  int seat;
  double value;
};
std::vector<MeterEntry> meter_entries(const Meters& m);
// Sets one meter by its stored name; false when the name is unknown.
bool set_meter(Meters& m, std::string_view name, int seat, double value);

bool same_meters(const Meters& a, const Meters& b);

}  // namespace fr
