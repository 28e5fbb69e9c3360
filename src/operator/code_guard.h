#pragma once
// The back-off of the operator's codes and the reset password: after five wrong answers in a row,
// each further attempt waits twice as long as the one before (one second, two, four ... at most a
// minute). Time is counted in the machine's frames, as the core counts everything: it reads no
// clock, and the wait never holds up a frame.

namespace fr {

class CodeGuard {
 public:
  static constexpr int kFreeAttempts = 5;
  static constexpr long kLongestWaitSeconds = 60;

  // Frames still to wait at frame now before an answer may be checked; 0 when it may.
  long wait(long now) const { return now < next_ ? next_ - now : 0; }

  // A wrong answer at frame now, with the machine's frames per second.
  void refused(long now, int frames_per_second) {
    if (++wrong_ < kFreeAttempts) return;
    const long second = frames_per_second > 0 ? frames_per_second : 30;
    wait_ = wait_ == 0 ? second : wait_ * 2;
    if (wait_ > kLongestWaitSeconds * second) wait_ = kLongestWaitSeconds * second;
    next_ = now + wait_;
  }

  // A right answer ends the run of wrong ones.
  void accepted() { *this = CodeGuard{}; }

 private:
  int wrong_ = 0;
  long wait_ = 0;  // frames of the last wait
  long next_ = 0;  // the first frame at which an answer is checked again
};

}  // namespace fr
