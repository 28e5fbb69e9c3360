/*
 * Turns the field lists that also declare Store and ControllerLocals into a table that can be
 * searched at run time. Each entry pairs a stored name with a byte offset into one of the two
 * structs, so a value can be read or written by name in any instance of them. The table and its
 * name index are built once, on first use, and then stay unchanged, which keeps the pointers
 * handed out by lookups valid. Text references and the glossary both rest on this table.
 */
#include "state/store.h"

#include <charconv>
#include <unordered_map>

namespace fr {
namespace {

// Must agree with the function of this name in squares.h. The stake arrays still have elements 9
// and 21, but the numbered stake families give them no stored name.
constexpr bool is_bonus_square(int k) { return k == 9 || k == 21; }

// Byte offset of a member reached through any path of the struct (a seat's field, an element).
template <class S>
std::size_t offset_in(const S& base, const double& value) {
  // The value must lie inside base. The distance is the same in every instance of S, which lets
  // field_values apply it to other objects.
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&value) -
                                  reinterpret_cast<const unsigned char*>(&base));
}

std::vector<FieldInfo> build_table() {
  std::vector<FieldInfo> t;
  // These two instances serve only to measure offsets; start values come from the macro arguments.
  static const Store s{};
  static const ControllerLocals l{};
  const auto add = [&](std::string name, std::string member, const char* meaning,
                       const char* changed_by, Home home, std::size_t offset, std::size_t size,
                       bool is_array, double start) {
    t.push_back({std::move(name), std::move(member), meaning, changed_by, home, offset, size,
                 is_array, start});
  };
  const auto seat_member = [](int seat, const char* member) {
    return "seats[" + std::to_string(seat) + "]." + member;
  };
  const auto element = [](std::string member, int k) {
    return member + "[" + std::to_string(k) + "]";
  };
// One declaration gives three neighbouring entries, one per seat, each with its own stored name
// and start value.
#define FR_SEAT(member, meaning, changed_by, n1, v1, n2, v2, n3, v3)                       \
  {                                                                                        \
    const char* names[] = {n1, n2, n3};                                                    \
    const double starts[] = {v1, v2, v3};                                                  \
    for (int i = 0; i < kSeatCount; ++i)                                                   \
      add(names[i], seat_member(i, #member), meaning, changed_by, Home::store,             \
          offset_in(s, s.seats[static_cast<std::size_t>(i)].member), 1, false, starts[i]); \
  }
// A single entry per seat covers the whole array: the offset is that of element 0 and the size is
// 24.
#define FR_SEAT_ARRAY(member, meaning, changed_by, n1, n2, n3)                        \
  {                                                                                   \
    const char* names[] = {n1, n2, n3};                                               \
    for (int i = 0; i < kSeatCount; ++i)                                              \
      add(names[i], seat_member(i, #member), meaning, changed_by, Home::store,        \
          offset_in(s, s.seats[static_cast<std::size_t>(i)].member[0]), 24, true, 0); \
  }
// Gives 22 scalar entries per seat. With the prefix avd for the first seat, k = 7 yields the
// stored name avd7 and the member seats[0].stakes[7].
#define FR_SEAT_STAKES(member, meaning, changed_by, n1, n2, n3)                                    \
  {                                                                                                \
    const char* names[] = {n1, n2, n3};                                                            \
    for (int i = 0; i < kSeatCount; ++i)                                                           \
      for (int k = 0; k < 24; ++k)                                                                 \
        if (!is_bonus_square(k))                                                                   \
          add(names[i] + std::to_string(k), element(seat_member(i, #member), k), meaning,          \
              changed_by, Home::store,                                                             \
              offset_in(s,                                                                         \
                        s.seats[static_cast<std::size_t>(i)].member[static_cast<std::size_t>(k)]), \
              1, false, 0);                                                                        \
  }
#define FR_NUM(member, stored, start, meaning, changed_by) \
  add(stored, #member, meaning, changed_by, Home::store, offset_in(s, s.member), 1, false, start);
#define FR_ARRAY(member, stored, size, meaning, changed_by) \
  add(stored, #member, meaning, changed_by, Home::store, offset_in(s, s.member[0]), size, true, 0);
// The constants in the trailing arguments are not recorded: the entry's start says 0 although the
// array in Store holds them.
#define FR_TABLE(member, stored, size, meaning, changed_by, ...) \
  add(stored, #member, meaning, changed_by, Home::store, offset_in(s, s.member[0]), size, true, 0);
#define FR_STAKES(member, stored, meaning, changed_by)                                       \
  for (int k = 0; k < 24; ++k)                                                               \
    if (!is_bonus_square(k))                                                                 \
      add(stored + std::to_string(k), element(#member, k), meaning, changed_by, Home::store, \
          offset_in(s, s.member[static_cast<std::size_t>(k)]), 1, false, 0);
// Unlike FR_STAKES, this names all 24 elements, 9 and 21 included.
#define FR_NUMBERED(member, stored, meaning, changed_by)                                   \
  for (int k = 0; k < 24; ++k)                                                             \
    add(stored + std::to_string(k), element(#member, k), meaning, changed_by, Home::store, \
        offset_in(s, s.member[static_cast<std::size_t>(k)]), 1, false, 0);
// Each flag has a stored name of its own, listed in element order; the list must hold at least
// count names, since names[k] is read for every k below it.
#define FR_FLAGS(member, count, meaning, changed_by, ...)                    \
  {                                                                          \
    const char* names[] = {__VA_ARGS__};                                     \
    for (int k = 0; k < count; ++k)                                          \
      add(names[k], element(#member, k), meaning, changed_by, Home::store,   \
          offset_in(s, s.member[static_cast<std::size_t>(k)]), 1, false, 0); \
  }
#include "state/fields.def"
#include "state/fields_end.def"
// Defined anew so that these entries carry Home::locals and offsets measured in l. An offset from
// one struct means nothing in the other.
#define FR_NUM(member, stored, start, meaning, changed_by) \
  add(stored, #member, meaning, changed_by, Home::locals, offset_in(l, l.member), 1, false, start);
#include "state/controller_locals.def"
#undef FR_NUM
  return t;
}

const std::unordered_map<std::string_view, const FieldInfo*>& name_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const FieldInfo*> m;
    // The keys are views of the names held in the table, so the table must outlive the index and
    // never be changed. If a stored name occurs twice, emplace keeps the first entry.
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

// The span points into the caller's s or l and is valid only as long as that object. The cast
// relies on the described members being doubles laid out one after another.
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
    // An array needs an index and a scalar must not have one; the mirrored test follows below for
    // the bracketed form.
    if (!f || f->is_array) return std::nullopt;
    return ValueRef{f, 0};
  }
  // Besides refusing a missing bracket, this keeps the length below from wrapping: the text now
  // has at least two characters from the opening bracket on. For "avd[3]" the length is 6 - 3 - 2
  // = 1.
  if (text.back() != ']') return std::nullopt;
  const FieldInfo* f = find_field(text.substr(0, open));
  if (!f || !f->is_array) return std::nullopt;
  std::string_view digits = text.substr(open + 1, text.size() - open - 2);
  std::size_t index = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The whole text between the brackets must be digits: "3x" stops early, "-1" does not parse as
  // unsigned, and an empty index or one past the end is refused.
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || digits.empty() ||
      index >= f->size)
    return std::nullopt;
  return ValueRef{f, index};
}

double& value_at(const ValueRef& r, Store& s, ControllerLocals& l) {
  // Unchecked: the reference needs a non-null field and an index below its size, as
  // parse_value_ref returns them.
  return field_values(*r.field, s, l)[r.index];
}

std::string field_glossary() {
  std::string out =
      "# The machine state\n\n"
      "Every field of the machine, as `src/state/fields.def` declares it (this page is generated "
      "from it: `fruitring-run --glossary`). The stored name is the one the state file, the "
      "scenarios and `fruitring-run`'s output use. Numbered families (a seat's stakes, the lamp "
      "copies, the fruit button flags) are listed once, with their first and last stored "
      "names.\n\n"
      "| C++ name | stored name | start | meaning | changed by |\n"
      "|---|---|---|---|---|\n";
  const auto& t = field_table();
  const auto number = [](double v) {
    std::string s = std::to_string(v);
    // std::to_string writes six decimals, so 2000 comes as "2000.000000". Stripping stops at the
    // point, which keeps the zeros of 2000 itself; the bare point is then dropped.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    // A family: consecutive entries of one member path, elements [k].
    std::size_t j = i;
    // Cuts only a final index: "seats[0].stakes[7]" becomes "seats[0].stakes", while
    // "seats[0].credits" stays whole. Each seat's family therefore gets a row of its own.
    const auto family = [](const std::string& m) {
      const auto open = m.rfind('[');
      return open != std::string::npos && m.back() == ']' ? m.substr(0, open) : m;
    };
    const std::string head = family(t[i].member);
    while (j + 1 < t.size() && head != t[i].member && family(t[j + 1].member) == head) ++j;
    std::string member = head == t[i].member ? t[i].member : head + "[]";
    std::string stored = "`" + t[i].name + "`";
    if (j > i) stored += " … `" + t[j].name + "`";
    if (t[i].is_array) stored += " (" + std::to_string(t[i].size) + ")";
    std::string where = t[i].home == Home::locals ? " (controller)" : "";
    out += "| `" + member + "`" + where + " | " + stored + " | " + number(t[i].start) + " | " +
           t[i].meaning + " | " + t[i].changed_by + " |\n";
    // Jumps to the family's last entry; the loop's own step then moves past it.
    i = j;
  }
  return out;
}

}  // namespace fr
