#include "state/field_rules.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <unordered_map>

#include "state/money_bounds.h"

namespace fr {
namespace {

constexpr FieldRule number{ValueKind::number};
// Money within ±2^53, where a double still counts single points (money_bounds.h): the range the
// operator prompts keep to.
constexpr FieldRule money{ValueKind::money, -kMoneyBound, kMoneyBound};
// Bets grow by one point at a time. At 2^53 one point more rounds back to the bound, so a bet the
// machine reaches by playing from an allowed state is always allowed itself.
constexpr FieldRule bet = money;
constexpr FieldRule cap{ValueKind::cap, 0, kMoneyBound};
constexpr FieldRule flag{ValueKind::flag};
constexpr FieldRule count{ValueKind::count};
constexpr FieldRule constant{ValueKind::constant};
constexpr FieldRule whole(double lo, double hi) { return {ValueKind::whole, lo, hi}; }
constexpr FieldRule square = whole(0, 23);
// The light position runs 1 to 24 and starts at 0; between square 24 and square 1 it passes 24.x.
constexpr FieldRule position{ValueKind::range, 0, 25};
// The frame counter starts each run from the light position, which a restored board may hold
// between two squares: a fraction, never below 0.
constexpr FieldRule frame_counter{ValueKind::range, 0, 9007199254740992.0};

struct Entry {
  std::string_view name;
  FieldRule rule;
};

// Keyed by stored name; a family of numbered scalars (avd0 ... avd23) by its own name.
constexpr Entry kRules[] = {
    // Seats and accounts
    {"sotien1", money},
    {"sotien2", money},
    {"sotien3", money},
    {"diemtrung1", money},
    {"diemtrung2", money},
    {"diemtrung3", money},
    {"avd", bet},
    {"bvd", bet},
    {"cvd", bet},
    {"avr", number},
    {"bvr", number},
    {"cvr", number},
    {"tvao1", number},
    {"tvao2", number},
    {"tvao3", number},
    {"doanbasa", flag},
    {"doanbasb", flag},
    {"doanbasc", flag},
    {"manapsotien1", count},
    {"manapsotien2", count},
    {"manapsotien3", count},
    // Active-seat and table views
    {"vd", number},
    {"vr", number},
    {"sotien", number},
    {"thangbas", number},
    {"tvao", number},
    // Fruit button pressed flags
    {"clic_buoi1", flag},
    {"clic_buoi2", flag},
    {"clic_chomchom1", flag},
    {"clic_chomchom2", flag},
    {"clic_chuoi1", flag},
    {"clic_chuoi2", flag},
    {"clic_duahau1", flag},
    {"clic_duahau2", flag},
    {"clic_khe1", flag},
    {"clic_khe2", flag},
    {"clic_mancau1", flag},
    {"clic_mancau2", flag},
    {"clic_mit1", flag},
    {"clic_mit2", flag},
    {"clic_nho1", flag},
    {"clic_nho2", flag},
    {"clic_tao1", flag},
    {"clic_tao2", flag},
    {"clic_xoai1", flag},
    {"clic_xoai2", flag},
    {"clic_cup1", flag},
    {"clic_cup2", flag},
    // Accounts
    {"tiendutru", money},
    {"tiendutrumax", cap},
    {"doanhthu", money},
    {"tiendoanhthu", money},
    {"phigame", money},
    {"doanhthu2", money},
    {"tienthangc1", number},
    {"tienthangcn", number},
    // Round phase, flags and counters
    {"clock", frame_counter},
    {"cambas", whole(0, 3)},
    {"datbaslai", flag},
    {"tocdobas", whole(0, 12)},
    {"trinhtubas", whole(0, 16)},
    {"lvitribas", position},
    {"vitribas", position},
    {"xbas", number},
    {"ybas", number},
    {"d2", square},
    {"d1", square},
    {"chobanbas", flag},
    {"tinhtien", flag},
    {"chaybas2", flag},
    {"nganlen", flag},
    {"ngan1bong", flag},
    {"chophepban", flag},
    {"agoisang", flag},
    {"bgoisang", flag},
    {"tatcasang", flag},
    {"chaydi", count},
    {"chaydi2", count},
    {"dchaydi2", whole(0, 99)},
    {"ngung_chay", flag},
    {"chaystep", count},
    {"dchaystep", whole(0, 2)},
    // Housekeeping
    {"xdl", flag},
    {"hienthi", whole(0, 4)},
    {"chinhphigame", whole(0, 10)},
    {"chinhtiendutru", whole(0, 10)},
    {"bamchuot", whole(0, 8)},
    {"bamchuot1", whole(0, 3)},
    {"bienxyz", whole(0, 3)},
    {"ghinh", flag},
    {"quayvong7", flag},
    {"quayvong14", flag},
    {"quetvong", flag},
    // Start-up and screen
    {"chaylan", flag},
    {"chieu_h", number},
    {"chieucao", number},
    {"chieurong", number},
    {"xv", number},
    {"yv", number},
    // Outcome controller: exposure tables, lists, draws and latches
    {"vdb3", number},
    {"vdb15", number},
    {"baa", number},
    {"bab", number},
    {"maxa1", number},
    {"maxa2", number},
    {"maxa3", number},
    {"maxa4", number},
    {"maxa", number},
    {"mbas1", number},
    {"kmaxa", whole(0, 23)},
    {"minb1", number},
    {"minb", number},
    {"bas1", number},
    {"bas2", number},
    {"bas3", number},
    {"mbas", number},
    {"nkhongdat", whole(0, 24)},
    {"rand1", number},
    {"rand2", number},
    {"rand4", number},
    {"rand6", number},
    {"rand7", number},
    {"nganc1", flag},
    {"nganc2", flag},
    {"nganc3", flag},
    {"nganc4", flag},
    {"nganc5", flag},
    {"nganc7", flag},
    {"nganc11", flag},
    {"nganc12", flag},
    {"chaytiep", flag},
    {"chaytiep2", flag},
    {"chayam", flag},
    {"solanbas", count},
    // Constant picture tables
    {"hinhquay", constant},
    {"hinhquay2", constant},
    {"hinhquay3", constant},
    {"hinhquay4", constant},
    {"hinhquay5", constant},
    {"hinhquay6", constant},
    {"hinhquay7", constant},
    {"hinhquay8", constant},
    {"hinhantao", constant},
    {"hinhantao2", constant},
    // The controller's own values
    {"rand3", number},
    {"rand5", number},
    {"biendutru", money},
    {"sotienbd", money},
    {"codinhbd", flag},
};

const std::unordered_map<std::string_view, FieldRule>& rule_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, FieldRule> m;
    for (const Entry& e : kRules) m.emplace(e.name, e.rule);
    return m;
  }();
  return index;
}

// Whole numbers are checked below 2^53, where every one is exact.
constexpr double kLargestWhole = 9007199254740992.0;

bool is_whole(double v) { return std::isfinite(v) && std::trunc(v) == v; }

// Pieces appended in one string (GCC 12 warns falsely about the restrict of "text" + string).
std::string text(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

// As the state file writes it: whole numbers without an exponent.
std::string shown(double v) {
  char buf[32];
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, p);
  }
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}

}  // namespace

const FieldRule* field_rule(std::string_view name) {
  const auto& idx = rule_index();
  if (auto it = idx.find(name); it != idx.end()) return &it->second;
  // A numbered scalar of a family: the family's rule.
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  if (end == name.size() || end == 0) return nullptr;
  const FieldInfo* f = find_field(name);
  if (!f || f->is_array) return nullptr;
  auto it = idx.find(name.substr(0, end));
  return it == idx.end() ? nullptr : &it->second;
}

std::string rule_violation(const FieldRule& r, double v, double start) {
  if (!std::isfinite(v)) return "is not a finite number";
  switch (r.kind) {
    case ValueKind::number:
      return {};
    case ValueKind::money:
      return v >= r.lo && v <= r.hi ? std::string{}
                                    : text({"is beyond ", shown(r.hi), " either way"});
    case ValueKind::cap:
      return v > 0 && v <= r.hi ? std::string{}
                                : text({"is not above 0 and at most ", shown(r.hi)});
    case ValueKind::flag:
      return v == 0 || v == 1 ? std::string{} : "is not 0 or 1";
    case ValueKind::whole:
      return is_whole(v) && v >= r.lo && v <= r.hi
                 ? std::string{}
                 : text({"is not a whole number from ", shown(r.lo), " to ", shown(r.hi)});
    case ValueKind::count:
      return is_whole(v) && v >= 0 && v < kLargestWhole ? std::string{}
                                                        : "is not a whole number from 0";
    case ValueKind::range:
      return v >= r.lo && v <= r.hi ? std::string{}
                                    : text({"is not from ", shown(r.lo), " to ", shown(r.hi)});
    case ValueKind::constant:
      return v == start ? std::string{} : text({"is not ", shown(start), ", its constant value"});
  }
  return "has no rule";
}

std::string check_store(const Store& s, const ControllerLocals& l) {
  static const Store start_store{};
  static const ControllerLocals start_locals{};
  for (const FieldInfo& f : field_table()) {
    const FieldRule* rule = field_rule(f.name);
    const std::span<const double> v = field_values(f, s, l);
    const std::span<const double> start = field_values(f, start_store, start_locals);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const std::string why = rule ? rule_violation(*rule, v[i], start[i]) : "has no rule";
      if (why.empty()) continue;
      const std::string index = f.is_array ? text({"[", std::to_string(i), "]"}) : std::string{};
      return text({"field ", f.name, index, " = ", shown(v[i]), " ", why});
    }
  }
  return {};
}

}  // namespace fr
