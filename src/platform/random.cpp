/*
 * Turns a seed into four state words, steps them to yield 64-bit words, and maps those words onto
 * a closed range. uniform() draws through next(), and each rejected word moves the stream on too.
 */
#include "platform/random.h"

namespace fr {
namespace {
// Advances x in place, so the four calls in reseed() mix four different values; the mixing is
// one-to-one, so at most one state word is zero.
std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::reseed(std::uint64_t seed) {
  for (auto& w : s_) w = splitmix(seed);
}

void Random::set_state(const std::array<std::uint64_t, 4>& words) {
  if ((words[0] | words[1] | words[2] | words[3]) == 0) {
    reseed(0);
    return;
  }
  for (std::size_t i = 0; i < 4; ++i) s_[i] = words[i];
}

std::uint64_t Random::next() {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

void Random::jump() {
  static constexpr std::uint64_t kJump[] = {0x180ec6d33cfd0abaULL, 0xd5a61266f0c9392cULL,
                                            0xa9582618e03fc9aaULL, 0x39abdc4529b1661cULL};
  std::uint64_t t[4] = {0, 0, 0, 0};
  for (std::uint64_t j : kJump)
    for (int b = 0; b < 64; ++b) {
      // The state is stepped for clear bits too; set bits only choose which states are XORed
      // together.
      if (j & (std::uint64_t{1} << b))
        for (int i = 0; i < 4; ++i) t[i] ^= s_[i];
      next();
    }
  for (int i = 0; i < 4; ++i) s_[i] = t[i];
}

int Random::uniform(int lo, int hi) {
  // Widened before subtracting, so hi - lo cannot overflow. For 1 to 6 the range is 6, and the top
  // four words are redrawn.
  const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
  // Reject the top slice that would make the low values more likely.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % range + 1) % range;
  std::uint64_t v;
  do {
    v = next();
  } while (v > limit);
  return lo + static_cast<int>(v % range);
}

}  // namespace fr
