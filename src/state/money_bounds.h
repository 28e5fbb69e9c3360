#pragma once
// The exact range of money. Up to 2^53 a double counts single points exactly; beyond it one point
// more rounds away (a bet of 1 costs 2 points, or nothing). Every amount stays within ±2^53 (the
// state file's rules hold to it), and the operator prompts also keep the machine's money added up
// (credits, won points, stakes, reserve and revenues) within it: play only moves money between
// those amounts, so it cannot carry one out of the range.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/said.h"
#include "state/store.h"

namespace fr {

struct Machine;

inline constexpr double kMoneyBound = 9007199254740992.0;  // 2^53

// Whether one amount is within the range.
bool is_exact_amount(double v);

// The money of the machine added up, every amount counted by its size.
long double money_in_play(const Store& s);

// Why a store's money is not within the range (an amount, or the sum), as a phrase naming it; empty
// when it is.
std::string money_out_of_range(const Store& s);

// A number prompt for an amount: an answer that check refuses (it returns the reason) changes
// nothing; the prompt opens again with the reason as its message (which the prompt's event
// carries), a few times at most. nullopt when cancelled (or refused to the end).
std::optional<double> ask_amount(Machine& m, std::string_view caption,
                                 std::string_view default_answer,
                                 const std::function<std::string(double)>& check);
std::optional<double> ask_amount(Machine& m, const Said& caption, std::string_view default_answer,
                                 const std::function<std::string(double)>& check);

// The usual check of an amount an operator prompt sets: refused when negative (unless allowed),
// or when the store it would make has money out of the range. make applies the answer to a copy.
std::string refuse_amount(const Store& s, double answer, bool negative_allowed,
                          const std::function<void(Store&, double)>& make);

// The check of a new fee: refuse_amount's, and never above the reserve, so that one losing round
// cannot take the reserve below zero.
std::string fee_refusal(const Store& s, double fee);

}  // namespace fr
