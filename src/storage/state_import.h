#pragma once
// An operator's import of a version-1 state file (fruitring --import-v1 FILE, and the runner's):
// such a file has no checksum, so it never resumes by itself; imported, it replaces the machine's
// state, and every amount of money it changes is booked as an adjustment.

#include <filesystem>
#include <string>

#include "state/machine.h"

namespace fr {

// Restores the built machine from FILE, which must be a version-1 state file that passes every
// field rule; books each money field that differs from the machine's as an adjustment and logs the
// import; the next save seals it with the machine's key. Returns an error text (the machine
// unchanged), or empty.
std::string import_v1_state(Machine& m, const std::filesystem::path& file);

}  // namespace fr
