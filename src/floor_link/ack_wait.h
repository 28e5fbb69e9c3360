#pragma once
// When a machine asks the floor again about records it has not acknowledged. The wait follows
// how long this floor takes to acknowledge (smoothed from first sendings only, with a margin of
// half that and four times its variation), never shorter
// than kShortest, doubling up to kLongest while nothing more is acknowledged, and a little
// longer at random, so that machines that lost the same collector do not all ask at once. What
// goes again on a timeout is one record, the newest sent: a floor that has it and not those
// before it asks for exactly those (a resend request); a floor that is only slow finds it a
// duplicate. So a floor that falls behind is never sent the whole window again and again.

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace fr {

class AckWait {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kShortest = std::chrono::seconds(5);
  static constexpr Clock::duration kLongest = std::chrono::seconds(60);

  explicit AckWait(std::uint64_t seed);

  // Record seq published for the first time at now.
  void sent(std::int64_t seq, Clock::time_point now);
  // Records up to seq published again (a reconnect, a resend request): none of them is a sample
  // of the floor's delay, and the wait starts again.
  void sent_again(std::int64_t seq, Clock::time_point now);
  // The floor acknowledged every record up to seq; true when that is progress.
  bool acked(std::int64_t seq, Clock::time_point now);
  // True when records are waiting past the wait: the caller sends the newest one again; the wait
  // doubles.
  bool due(Clock::time_point now);
  // The wait as it stands (for the log and the tests).
  Clock::duration wait() const { return backoff_; }
  bool waiting() const { return newest_ > acked_; }

 private:
  void arm(Clock::time_point now);
  std::uint64_t next_random();

  std::int64_t acked_ = 0, newest_ = 0, again_upto_ = 0;
  std::deque<std::pair<std::int64_t, Clock::time_point>> first_sent_;  // not yet acknowledged
  bool have_sample_ = false;
  Clock::duration smoothed_{}, variation_{};
  Clock::duration backoff_ = kShortest;  // the wait with its doublings
  Clock::time_point deadline_ = Clock::time_point::max();
  std::uint64_t random_;
};

}  // namespace fr
