#pragma once
// The back-off of the operator's codes and the reset password: after five wrong answers in a row,
// each further attempt waits twice as long as the one before (one second, two, four ... at most a
// minute). Time is counted in the machine's frames, as the core counts everything: it reads no
// clock, and the wait never holds up a frame. The run of wrong answers and the last wait are kept
// in the books, so that a restart does not clear them: the wait begins again at the first attempt
// after it.

#include "books/booking.h"

namespace fr {

class CodeGuard {
 public:
  static constexpr int kFreeAttempts = 5;
  static constexpr long kLongestWaitSeconds = 60;

  explicit CodeGuard(BackoffOf which) : which_(which) {}

  // Frames still to wait at frame now before an answer may be checked; 0 when it may.
  long wait(Machine& m, long now) {
    const Backoff& b = state(m);
    if (next_ < 0) next_ = b.wrong >= kFreeAttempts && b.wait > 0 ? now + b.wait : 0;
    return now < next_ ? next_ - now : 0;
  }

  // A wrong answer at frame now, with the machine's frames per second.
  void refused(Machine& m, long now, int frames_per_second) {
    Backoff& b = state(m);
    backoff_changed(m);
    if (++b.wrong < kFreeAttempts) return;
    const long second = frames_per_second > 0 ? frames_per_second : 30;
    b.wait = b.wait == 0 ? second : b.wait * 2;
    if (b.wait > kLongestWaitSeconds * second) b.wait = kLongestWaitSeconds * second;
    next_ = now + b.wait;
  }

  // A right answer ends the run of wrong ones.
  void accepted(Machine& m) {
    Backoff& b = state(m);
    if (b.wrong != 0 || b.wait != 0) backoff_changed(m);
    b = Backoff{};
    next_ = 0;
  }

 private:
  Backoff& state(Machine& m) {
    Backoff* kept = kept_backoff(m, which_);
    return kept ? *kept : own_;
  }

  BackoffOf which_;
  Backoff own_;     // a machine without books
  long next_ = -1;  // the first frame at which an answer is checked again; -1: not yet known
};

}  // namespace fr
