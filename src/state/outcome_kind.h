#pragma once
// The kinds of outcome that a settlement records (outcome_kind.def), below the books and the rules.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace fr {

enum class OutcomeKind : unsigned char {
#define FR_OUTCOME_KIND(id, books, report, slot) id,
#include "state/outcome_kind.def"
#undef FR_OUTCOME_KIND
};

struct OutcomeKindInfo {
  OutcomeKind kind;
  std::string_view books_name;   // stored in the books
  std::string_view report_name;  // fruitring-sim's reports
  std::size_t report_slot;       // fruitring-sim's order
};

inline constexpr OutcomeKindInfo kOutcomeKindTable[] = {
#define FR_OUTCOME_KIND(id, books, report, slot) {OutcomeKind::id, books, report, slot},
#include "state/outcome_kind.def"
#undef FR_OUTCOME_KIND
};
inline constexpr std::size_t kOutcomeKinds = std::size(kOutcomeKindTable);

constexpr const OutcomeKindInfo& outcome_kind_info(OutcomeKind k) {
  return kOutcomeKindTable[static_cast<std::size_t>(k)];
}
constexpr std::string_view outcome_kind_name(OutcomeKind k) {
  return outcome_kind_info(k).books_name;
}

// The kind with this books name, or nullopt.
constexpr std::optional<OutcomeKind> outcome_kind_named(std::string_view books_name) {
  for (const OutcomeKindInfo& k : kOutcomeKindTable)
    if (k.books_name == books_name) return k.kind;
  return std::nullopt;
}

// The kind in a report slot (every slot holds one kind: checked below).
constexpr OutcomeKind outcome_kind_in_slot(std::size_t slot) {
  for (const OutcomeKindInfo& k : kOutcomeKindTable)
    if (k.report_slot == slot) return k.kind;
  return OutcomeKind::loss;
}

static_assert(
    [] {
      std::array<int, kOutcomeKinds> seen{};
      for (std::size_t i = 0; i < kOutcomeKinds; ++i) {
        const OutcomeKindInfo& k = kOutcomeKindTable[i];
        if (static_cast<std::size_t>(k.kind) != i || k.report_slot >= kOutcomeKinds) return false;
        if (seen[k.report_slot]++ != 0) return false;
      }
      return true;
    }(),
    "every report slot holds exactly one outcome kind");

}  // namespace fr
