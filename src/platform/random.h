#pragma once
// A seeded random source (xoshiro256**) with uniform whole numbers in a closed range, drawn by
// rejection so that no value is favoured.

#include <array>
#include <cstdint>

namespace fr {

class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { reseed(seed); }
  void reseed(std::uint64_t seed);
  // The whole 256-bit state, as from the operating system's randomness; the one state the
  // generator cannot leave (all zero) becomes reseed(0).
  void set_state(const std::array<std::uint64_t, 4>& words);
  std::uint64_t next();
  // Moves the stream on by 2^128 words: each jump starts a stream that no other one overlaps
  // within 2^128 words (the randomness report gives each of its test runs one).
  void jump();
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
  // Each stream from 256 bits of its own (a playing machine's seed from the operating system).
  void reseed(const std::array<std::uint64_t, 8>& words) {
    outcome.set_state({words[0], words[1], words[2], words[3]});
    presentation.set_state({words[4], words[5], words[6], words[7]});
  }
};

}  // namespace fr
