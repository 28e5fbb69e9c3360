#pragma once
// What each fuzz target does with one input, shared by the libFuzzer targets (fuzz_*.cpp, built
// with -DFRUITRING_FUZZ=ON) and the regression test that plays every checked-in input through
// the same code under the normal sanitizer build. None of them may abort, hang or read out of
// bounds, whatever the bytes.

#include <cstddef>
#include <cstdint>

namespace fr::fuzz {

// The bytes as a state file; a file the loader takes is put into a machine and played.
void state_bytes(const std::uint8_t* data, std::size_t size);

// A valid state with fields and object members overwritten by values taken from the bytes,
// written and sealed as a save would; what the loader then takes is played for some frames.
void state_values(const std::uint8_t* data, std::size_t size);

// The bytes as a settings file.
void settings_bytes(const std::uint8_t* data, std::size_t size);

// The bytes as a scenario (long frame counts are cut short, so that an input cannot hang).
void scenario_bytes(const std::uint8_t* data, std::size_t size);

// The bytes as the books' database of a machine's directory, opened as a start opens it; a
// database that is taken is played on and committed to. Whether the start took it.
bool books_bytes(const std::uint8_t* data, std::size_t size);

}  // namespace fr::fuzz
