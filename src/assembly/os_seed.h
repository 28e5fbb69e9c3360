#pragma once
// A playing machine's random streams seeded from the operating system: 512 bits from getrandom,
// so that a machine can be in any of 2^256 outcome states. There is no weaker stand-in: when the
// system cannot give them, the start stops with the reason.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fr {

// The system's call, as getrandom(2); a test gives one that fails.
using RandomBytes = ssize_t (*)(void* buffer, std::size_t length, unsigned flags);

// The eight words, or nullopt with why (the call and the system's reason) in `why`.
std::optional<std::array<std::uint64_t, 8>> os_random_words(std::string& why,
                                                            RandomBytes source = nullptr);

}  // namespace fr
