// libFuzzer target: see inputs.h.
#include <cstddef>
#include <cstdint>

#include "inputs.h"

// Runs each input through state_values, which traps on a broken save.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fr::fuzz::state_values(data, size);
  return 0;
}
