#pragma once
// A seeded random source (xoshiro256**) with uniform whole numbers in a closed range, drawn by
// rejection so that no value is favoured.

#include <cstdint>

namespace fr {

class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { reseed(seed); }
  void reseed(std::uint64_t seed);
  std::uint64_t next();
  // A whole number drawn uniformly from lo to hi, both included (lo <= hi).
  int uniform(int lo, int hi);

 private:
  std::uint64_t s_[4]{};
};

// The two streams: outcome draws must never depend on what was drawn for the picture.
struct RandomStreams {
  Random outcome;
  Random presentation;
  explicit RandomStreams(std::uint64_t seed = 1) { reseed(seed); }
  void reseed(std::uint64_t seed) {
    outcome.reseed(seed);
    presentation.reseed(seed ^ 0x9e3779b97f4a7c15ULL);
  }
};

}  // namespace fr
