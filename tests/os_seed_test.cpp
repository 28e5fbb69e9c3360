// The seeding of a playing machine's streams from the system: every byte gathered across short
// and interrupted reads, and a failure reported with its reason, never a weaker stand-in.

#include "assembly/os_seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/random.h"

namespace fr {
namespace {

int calls = 0;

TEST(OsSeed, GathersShortAndInterruptedReadsAndStopsOnAFailureWithItsReason) {
  std::string why;
  // One byte a call, every other call interrupted.
  calls = 0;
  const auto trickle = [](void* b, std::size_t, unsigned) -> ssize_t {
    if (++calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    *static_cast<unsigned char*>(b) = static_cast<unsigned char>(calls);
    return 1;
  };
  const auto words = os_random_words(why, trickle);
  ASSERT_TRUE(words.has_value()) << why;
  EXPECT_EQ(calls, 127);  // 64 bytes, 63 interruptions between them
  EXPECT_NE((*words)[7], 0u);
  const struct {
    int err;
    ssize_t result;
    const char* reason;
  } failures[] = {{ENOSYS, -1, "getrandom: "}, {EIO, -1, "getrandom: "}, {0, 0, "no bytes"}};
  for (const auto& f : failures) {
    static int err;
    static ssize_t result;
    err = f.err;
    result = f.result;
    why.clear();
    const auto none = os_random_words(why, [](void*, std::size_t, unsigned) -> ssize_t {
      errno = err;
      return result;
    });
    EXPECT_FALSE(none.has_value());
    EXPECT_NE(why.find(f.reason), std::string::npos) << why;
    if (f.err != 0) {
      EXPECT_NE(why.find(std::strerror(f.err)), std::string::npos) << why;
    }
  }
  // The system's own call gives 512 bits.
  why.clear();
  EXPECT_TRUE(os_random_words(why).has_value()) << why;
}

// A jump starts another stream: the same for the same seed, sharing no words with the first
// stretch of the stream it came from.
TEST(OsSeed, AJumpStartsAStreamOfItsOwn) {
  Random a(7), b(7), c(7);
  b.jump();
  c.jump();
  std::vector<std::uint64_t> first(4096);
  for (auto& w : first) w = a.next();
  for (int i = 0; i < 4096; ++i) {
    const std::uint64_t w = b.next();
    EXPECT_EQ(w, c.next());
    EXPECT_EQ(std::find(first.begin(), first.end(), w), first.end());
  }
}

}  // namespace
}  // namespace fr
