// libFuzzer target: see inputs.h.
#include <cstddef>
#include <cstdint>

#include "inputs.h"

// Runs each input through books_bytes; taken or refused, both count as success.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fr::fuzz::books_bytes(data, size);
  return 0;
}
