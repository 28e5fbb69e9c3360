#pragma once
// The machine state store: every field of the machine as one flat struct, generated from
// fields.def, with lookup by name for the runner, the save and the tests.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fr {

struct Store {
#define FR_NUM(name, start) double name = start;
#define FR_ARRAY(name, size) std::array<double, size> name{};
#define FR_TABLE(name, size, ...) std::array<double, size> name{__VA_ARGS__};
#define FR_BETTABLE(name) std::array<double, 24> name##_n{};
#define FR_NUMBERED(name) std::array<double, 24> name##_n{};
#include "state/fields.def"
#undef FR_NUM
#undef FR_ARRAY
#undef FR_TABLE
#undef FR_BETTABLE
#undef FR_NUMBERED
};

// Values the outcome controller keeps for itself (rand3, rand5).
struct ControllerLocals {
#define FR_NUM(name, start) double name = start;
#include "outcome/locals.def"
#undef FR_NUM
};

// Which struct a named value lives in.
enum class Home : unsigned char { store, locals };

// One entry of the field table: a scalar (size 1), an array (size > 1, is_array), or one scalar
// of a numbered family (avd7 is element 7 of avd_n).
struct FieldInfo {
  std::string name;
  Home home;
  std::size_t offset;  // byte offset of the first double in its struct
  std::size_t size;    // number of doubles
  bool is_array;
};

// Every named value in declaration order (numbered families expanded: avd0, avd1, ...).
const std::vector<FieldInfo>& field_table();

// Lookup by exact name; nullptr when the name is unknown.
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

}  // namespace fr
