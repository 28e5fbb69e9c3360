/*
 * Works out how long to wait for an acknowledgement before sending again, from the delays measured
 * so far. Sending starts the wait, a new acknowledgement sets it afresh from the estimate, and
 * each expiry doubles it up to a limit.
 */
#include "floor_link/ack_wait.h"

#include <algorithm>
#include <optional>

namespace fr {

AckWait::AckWait(std::uint64_t seed) {
  // Mixed, so that machines numbered one after another draw unlike numbers.
  seed += 0x9e3779b97f4a7c15ull;
  seed = (seed ^ (seed >> 30)) * 0xbf58476d1ce4e5b9ull;
  seed = (seed ^ (seed >> 27)) * 0x94d049bb133111ebull;
  // The xorshift in next_random would stay at 0 for good, so the state is made odd.
  random_ = (seed ^ (seed >> 31)) | 1;
}

void AckWait::sent(std::int64_t seq, Clock::time_point now) {
  if (seq <= newest_) return;
  const bool was_waiting = waiting();
  newest_ = seq;
  first_sent_.emplace_back(seq, now);
  // A running deadline is left alone; otherwise steady sending would keep postponing it.
  if (!was_waiting) arm(now);
}

void AckWait::sent_again(std::int64_t seq, Clock::time_point now) {
  again_upto_ = std::max(again_upto_, seq);
  newest_ = std::max(newest_, seq);
  if (waiting()) arm(now);
}

bool AckWait::acked(std::int64_t seq, Clock::time_point now) {
  if (seq <= acked_) return false;
  // The delay of the newest record this acknowledges, if it went only once (an answer to a
  // record sent twice says nothing about either sending).
  std::optional<Clock::time_point> first;
  std::int64_t first_seq = 0;
  while (!first_sent_.empty() && first_sent_.front().first <= seq) {
    first_seq = first_sent_.front().first;
    first = first_sent_.front().second;
    first_sent_.pop_front();
  }
  if (first && first_seq > again_upto_) {
    const Clock::duration sample = now - *first;
    if (!have_sample_) {
      smoothed_ = sample;
      variation_ = sample / 2;
      have_sample_ = true;
    } else {
      // Needs the old smoothed_, so variation_ is updated first. A first sample of 100 ms gives
      // smoothed 100 and variation 50; a second of 180 ms gives 112.5 - 2.5 = 110 and 57.5.
      const Clock::duration diff = sample > smoothed_ ? sample - smoothed_ : smoothed_ - sample;
      variation_ = (variation_ * 3 + diff) / 4;
      smoothed_ = (smoothed_ * 7 + sample) / 8;
    }
  }
  acked_ = seq;
  newest_ = std::max(newest_, seq);
  // Also drops any doubling done by due. With 100 and 50 ms the wait is 100 + 200 = 300 ms, before
  // clamping.
  backoff_ = std::clamp<Clock::duration>(smoothed_ + std::max(variation_ * 4, smoothed_ / 2),
                                         kShortest, kLongest);
  if (waiting())
    arm(now);
  else
    deadline_ = Clock::time_point::max();
  return true;
}

bool AckWait::due(Clock::time_point now) {
  if (!waiting() || now < deadline_) return false;
  // What went out so far counts as sent twice from here on, so acked takes no delay from it.
  again_upto_ = newest_;
  backoff_ = std::min<Clock::duration>(backoff_ * 2, kLongest);
  arm(now);
  return true;
}

void AckWait::arm(Clock::time_point now) {
  // Up to a quarter longer, at random.
  const auto quarter = std::chrono::duration_cast<std::chrono::milliseconds>(backoff_ / 4).count();
  // A wait of 1000 ms gains 0 to 249 ms; below 4 ms quarter is 0, and the test avoids dividing by
  // it.
  const auto extra = quarter > 0 ? static_cast<std::int64_t>(next_random() % quarter) : 0;
  deadline_ = now + backoff_ + std::chrono::milliseconds(extra);
}

std::uint64_t AckWait::next_random() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  return random_;
}

}  // namespace fr
