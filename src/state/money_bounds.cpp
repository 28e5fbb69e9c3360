/*
 * Keeps amounts an operator enters within the range a double counts exactly. The prompt loop hands
 * each answer to a check, and refuse_amount does the work of such a check by trying the answer on
 * a copy of the store and testing that copy's amounts, then their sum. Verdicts travel as text:
 * empty accepts, anything else is the reason the next prompt shows. The checks take the store as
 * const, so applying an accepted number is left to the caller.
 */
#include "state/money_bounds.h"

#include <algorithm>
#include <cmath>

#include "state/machine.h"

namespace fr {
namespace {

// Answers refused in a row before the prompt stays closed: an operator who keeps typing a value
// the machine cannot take is not kept in the prompt for ever.
constexpr int kAskings = 4;

constexpr std::string_view kRange = "9007199254740992";  // 2^53, as the messages say it

std::string out_of_range(std::string_view what) {
  std::string why(what);
  why += " would be beyond ";
  why += kRange;
  why += " either way";
  return why;
}

}  // namespace

bool is_exact_amount(double v) { return std::isfinite(v) && std::fabs(v) <= kMoneyBound; }

// Sizes are added, so a reserve of -50 counts as 50 and cannot hide credits elsewhere. The fee and
// the reserve cap are left out.
long double money_in_play(const Store& s) {
  long double sum = 0;  // long double: the sum of amounts near the bound is exact
  auto add = [&](double v) { sum += std::fabs(static_cast<long double>(v)); };
  for (const Seat& seat : s.seats) {
    add(seat.credits);
    add(seat.won_points);
    for (double st : seat.stakes) add(st);
  }
  add(s.reserve);
  add(s.overflow_revenue);
  add(s.fee_revenue);
  add(s.closed_revenue);
  return sum;
}

std::string money_out_of_range(const Store& s) {
  // Indexed by seat, so it needs a name for each seat in the store.
  static constexpr std::string_view kSeatNames[] = {"seat 1", "seat 2", "seat 3"};
  for (std::size_t i = 0; i < s.seats.size(); ++i) {
    const Seat& seat = s.seats[i];
    const std::string who(kSeatNames[i]);
    if (!is_exact_amount(seat.credits)) return out_of_range(who + "'s credits");
    if (!is_exact_amount(seat.won_points)) return out_of_range(who + "'s won points");
    for (double st : seat.stakes)
      if (!is_exact_amount(st)) return out_of_range(who + "'s bet");
  }
  if (!is_exact_amount(s.reserve)) return out_of_range("the reserve");
  if (!is_exact_amount(s.overflow_revenue)) return out_of_range("the overflow revenue");
  if (!is_exact_amount(s.fee_revenue)) return out_of_range("the fee revenue");
  if (!is_exact_amount(s.closed_revenue)) return out_of_range("the closed revenue");
  if (!is_exact_amount(s.fee)) return out_of_range("the fee");
  if (!is_exact_amount(s.reserve_cap)) return out_of_range("the reserve cap");
  // Must stay last: a NaN sum compares false here and would pass, but the checks above have
  // already refused it.
  if (money_in_play(s) > kMoneyBound) return out_of_range("the machine's money added up");
  return {};
}

namespace {

// The first prompt has no message; each later one carries the previous refusal. The fourth refusal
// ends the loop, so its reason is not shown.
std::optional<double> ask_until_allowed(
    const std::function<std::optional<double>(std::string_view message)>& ask,
    const std::function<std::string(double)>& check) {
  std::string message;
  for (int i = 0; i < kAskings; ++i) {
    const std::optional<double> answer = ask(message);
    if (!answer) return std::nullopt;
    message = check(*answer);
    if (message.empty()) return answer;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> ask_amount(Machine& m, std::string_view caption,
                                 std::string_view default_answer,
                                 const std::function<std::string(double)>& check) {
  return ask_until_allowed(
      [&](std::string_view why) { return m.ask_number(caption, default_answer, false, why); },
      check);
}

std::optional<double> ask_amount(Machine& m, const Said& caption, std::string_view default_answer,
                                 const std::function<std::string(double)>& check) {
  return ask_until_allowed(
      [&](std::string_view why) { return m.ask_number(caption, default_answer, false, why); },
      check);
}

std::string refuse_amount(const Store& s, double answer, bool negative_allowed,
                          const std::function<void(Store&, double)>& make) {
  if (!std::isfinite(answer)) return "not a number";
  if (answer < 0 && !negative_allowed) return "must not be below 0";
  // The whole copy is tested, so other amounts count too: with 9007199254740990 in the reserve,
  // setting a seat's credits from 0 to 5 is refused for the sum.
  Store after = s;
  make(after, answer);
  return money_out_of_range(after);
}

std::string fee_refusal(const Store& s, double fee) {
  std::string why = refuse_amount(s, fee, false, [](Store& t, double v) { t.fee = v; });
  // A reserve of 300 allows a fee of 300 but not 301. A negative reserve counts as 0, so a fee of
  // 0 still passes.
  if (why.empty() && fee > std::max(s.reserve, 0.0)) why = "must not be above the reserve";
  return why;
}

}  // namespace fr
