#pragma once
// The machine state: the three seats and every other field of the machine, generated from
// fields.def, with lookup by stored name for the runner, the state file and the tests.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fr {

constexpr int kSeatCount = 3;

// One seat: its money, its stakes and what they would pay.
struct Seat {
#define FR_SEAT(member, meaning, changed_by, n1, v1, n2, v2, n3, v3) double member = 0;
#define FR_SEAT_ARRAY(member, meaning, changed_by, n1, n2, n3) std::array<double, 24> member{};
#define FR_SEAT_STAKES(member, meaning, changed_by, n1, n2, n3) std::array<double, 24> member{};
#define FR_NUM(...)
#define FR_ARRAY(...)
#define FR_TABLE(...)
#define FR_STAKES(...)
#define FR_NUMBERED(...)
#define FR_FLAGS(...)
#include "state/fields.def"
#include "state/fields_end.def"
};

// The seats with their start values (only some differ between seats, such as which is active).
constexpr std::array<Seat, kSeatCount> seat_start_values() {
  std::array<Seat, kSeatCount> seats{};
#define FR_SEAT(member, meaning, changed_by, n1, v1, n2, v2, n3, v3) \
  seats[0].member = v1;                                              \
  seats[1].member = v2;                                              \
  seats[2].member = v3;
#define FR_SEAT_ARRAY(...)
#define FR_SEAT_STAKES(...)
#define FR_NUM(...)
#define FR_ARRAY(...)
#define FR_TABLE(...)
#define FR_STAKES(...)
#define FR_NUMBERED(...)
#define FR_FLAGS(...)
#include "state/fields.def"
#include "state/fields_end.def"
  return seats;
}

struct Store {
  std::array<Seat, kSeatCount> seats = seat_start_values();
#define FR_SEAT(...)
#define FR_SEAT_ARRAY(...)
#define FR_SEAT_STAKES(...)
#define FR_NUM(member, stored, start, meaning, changed_by) double member = start;
#define FR_ARRAY(member, stored, size, meaning, changed_by) std::array<double, size> member{};
#define FR_TABLE(member, stored, size, meaning, changed_by, ...) \
  std::array<double, size> member{__VA_ARGS__};
#define FR_STAKES(member, stored, meaning, changed_by) std::array<double, 24> member{};
#define FR_NUMBERED(member, stored, meaning, changed_by) std::array<double, 24> member{};
#define FR_FLAGS(member, count, meaning, changed_by, ...) std::array<double, count> member{};
#include "state/fields.def"
#include "state/fields_end.def"
};

// Values the outcome controller keeps for itself (its square and group draws, the decision's
// inputs fixed for a run).
struct ControllerLocals {
#define FR_NUM(member, stored, start, meaning, changed_by) double member = start;
#include "state/controller_locals.def"
#undef FR_NUM
};

// Which struct a named value lives in.
enum class Home : unsigned char { store, locals };

// One entry of the field table: a scalar (size 1), an array (size > 1, is_array), or one scalar
// of a numbered family (avd7 is element 7 of seat 1's stakes).
struct FieldInfo {
  std::string name;        // the stored name
  std::string member;      // the C++ name, such as seats[0].credits or stakes[7]
  std::string meaning;     // one line
  std::string changed_by;  // the folders whose code changes it
  Home home;
  std::size_t offset;  // byte offset of the first double in its struct
  std::size_t size;    // number of doubles
  bool is_array;
  double start;  // start value (of every element of an array but a constant table)
};

// Every named value in declaration order (numbered families expanded: avd0, avd1, ...).
const std::vector<FieldInfo>& field_table();

// Lookup by exact stored name; nullptr when the name is unknown.
const FieldInfo* find_field(std::string_view name);

// Access to the doubles of one field in a given pair of structs.
std::span<double> field_values(const FieldInfo& f, Store& s, ControllerLocals& l);
std::span<const double> field_values(const FieldInfo& f, const Store& s, const ControllerLocals& l);

// A reference to one readable and writable number: a field, or an array element "NAME[i]".
struct ValueRef {
  const FieldInfo* field = nullptr;
  std::size_t index = 0;
};

// Parses "sotien1", "avd7" or "avd[3]"; nullopt when the name or the index is invalid. A whole
// array named without an index is not a ValueRef (see find_field).
std::optional<ValueRef> parse_value_ref(std::string_view text);
double& value_at(const ValueRef& r, Store& s, ControllerLocals& l);

// The glossary of the fields (docs/state.md), as Markdown.
std::string field_glossary();

}  // namespace fr
