#pragma once
// The kinds of board object as ids (object_kinds.def), so that code compares kinds, never names.
// The engine keeps each object's kind as the small integer the board registered it with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine.h"

namespace fr {

enum class ObjectKind : std::uint8_t {
#define OBJECT_KIND(id, name) id,
#include "state/object_kinds.def"
  count,
  none = count,  // an object of no registered kind
};

constexpr std::size_t kObjectKinds = static_cast<std::size_t>(ObjectKind::count);

namespace detail {
constexpr std::array<std::string_view, kObjectKinds> kObjectKindNames{
#define OBJECT_KIND(id, name) name,
#include "state/object_kinds.def"
};
constexpr std::array<bool, kObjectKinds> kObjectKindPerSquare{
#define OBJECT_KIND(id, name) false,
#define OBJECT_KIND_SQUARES(id, name) true,
#include "state/object_kinds.def"
};
}  // namespace detail

// The stored name of a kind; of a kind with one object per square, the prefix of its names.
constexpr std::string_view object_kind_name(ObjectKind k) {
  return detail::kObjectKindNames[static_cast<std::size_t>(k)];
}
// Whether the kind has one object per bettable square, each under its own name.
constexpr bool one_per_square(ObjectKind k) {
  return detail::kObjectKindPerSquare[static_cast<std::size_t>(k)];
}
// The name of square s's object of a per-square kind ("hinh5"); empty on a square without one.
std::string_view square_object_name(ObjectKind k, int s);

// The kind registered under a name; none for any other name.
ObjectKind object_kind_named(std::string_view name);

inline ObjectKind kind_of(const Object& o) {
  return o.kind_id() < 0 ? ObjectKind::none : static_cast<ObjectKind>(o.kind_id());
}

// The engine's lookups by kind, for the kinds with one name.
inline Object* find_object(Engine& e, ObjectKind k, int tag = -1) {
  return e.find(object_kind_name(k), tag);
}
inline Object& spawn_object(Engine& e, ObjectKind k, double x, double y, int tag = -1) {
  return e.spawn(object_kind_name(k), x, y, tag);
}

}  // namespace fr
