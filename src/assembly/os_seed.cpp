/*
 * Fills 64 bytes from the random source, asking again for whatever a short or interrupted call
 * left, and gives up with the reason on any other failure.
 */
#include "assembly/os_seed.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace fr {

std::optional<std::array<std::uint64_t, 8>> os_random_words(std::string& why, RandomBytes source) {
  if (!source) source = [](void* b, std::size_t n, unsigned f) { return ::getrandom(b, n, f); };
  std::array<std::uint64_t, 8> words{};
  auto* bytes = reinterpret_cast<unsigned char*>(words.data());
  std::size_t got = 0;
  while (got < sizeof words) {
    const ssize_t n = source(bytes + got, sizeof words - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      // Zero bytes is no error and sets no errno, so it gets its own words.
      why = std::string("getrandom: ") + (n == 0 ? "no bytes" : std::strerror(errno));
      return std::nullopt;
    }
  }
  return words;
}

}  // namespace fr
