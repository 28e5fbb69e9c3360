#include "state/store.h"

#include <charconv>
#include <unordered_map>

namespace fr {
namespace {

constexpr bool is_bonus_square(int k) { return k == 9 || k == 21; }

std::vector<FieldInfo> build_table() {
  std::vector<FieldInfo> t;
#define FR_NUM(name, start) t.push_back({#name, Home::store, offsetof(Store, name), 1, false});
#define FR_ARRAY(name, size) t.push_back({#name, Home::store, offsetof(Store, name), size, true});
#define FR_TABLE(name, size, ...) \
  t.push_back({#name, Home::store, offsetof(Store, name), size, true});
#define FR_BETTABLE(name)                                                                       \
  for (int k = 0; k < 24; ++k)                                                                  \
    if (!is_bonus_square(k))                                                                    \
      t.push_back({#name + std::to_string(k), Home::store,                                      \
                   offsetof(Store, name##_n) + sizeof(double) * static_cast<std::size_t>(k), 1, \
                   false});
#define FR_NUMBERED(name)                                                                     \
  for (int k = 0; k < 24; ++k)                                                                \
    t.push_back({#name + std::to_string(k), Home::store,                                      \
                 offsetof(Store, name##_n) + sizeof(double) * static_cast<std::size_t>(k), 1, \
                 false});
#include "state/fields.def"
#undef FR_NUM
#undef FR_ARRAY
#undef FR_TABLE
#undef FR_BETTABLE
#undef FR_NUMBERED
#define FR_NUM(name, start) \
  t.push_back({#name, Home::locals, offsetof(ControllerLocals, name), 1, false});
#include "outcome/locals.def"
#undef FR_NUM
  return t;
}

const std::unordered_map<std::string_view, const FieldInfo*>& name_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const FieldInfo*> m;
    for (const FieldInfo& f : field_table()) m.emplace(f.name, &f);
    return m;
  }();
  return index;
}

}  // namespace

const std::vector<FieldInfo>& field_table() {
  static const std::vector<FieldInfo> table = build_table();
  return table;
}

const FieldInfo* find_field(std::string_view name) {
  const auto& idx = name_index();
  auto it = idx.find(name);
  return it == idx.end() ? nullptr : it->second;
}

std::span<double> field_values(const FieldInfo& f, Store& s, ControllerLocals& l) {
  auto* base = f.home == Home::store ? reinterpret_cast<unsigned char*>(&s)
                                     : reinterpret_cast<unsigned char*>(&l);
  return {reinterpret_cast<double*>(base + f.offset), f.size};
}

std::span<const double> field_values(const FieldInfo& f, const Store& s,
                                     const ControllerLocals& l) {
  const auto* base = f.home == Home::store ? reinterpret_cast<const unsigned char*>(&s)
                                           : reinterpret_cast<const unsigned char*>(&l);
  return {reinterpret_cast<const double*>(base + f.offset), f.size};
}

std::optional<ValueRef> parse_value_ref(std::string_view text) {
  auto open = text.find('[');
  if (open == std::string_view::npos) {
    const FieldInfo* f = find_field(text);
    if (!f || f->is_array) return std::nullopt;
    return ValueRef{f, 0};
  }
  if (text.back() != ']') return std::nullopt;
  const FieldInfo* f = find_field(text.substr(0, open));
  if (!f || !f->is_array) return std::nullopt;
  std::string_view digits = text.substr(open + 1, text.size() - open - 2);
  std::size_t index = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || digits.empty() ||
      index >= f->size)
    return std::nullopt;
  return ValueRef{f, index};
}

double& value_at(const ValueRef& r, Store& s, ControllerLocals& l) {
  return field_values(*r.field, s, l)[r.index];
}

}  // namespace fr
