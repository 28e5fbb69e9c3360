#pragma once
// A prompt opened by a held key opens once per press: while the key stays down after the prompt
// has closed, it does not open again.

#include <bitset>

#include "platform/input.h"

namespace fr {

class KeyLatch {
 public:
  // Whether a held key may open its prompt now; if so, it is latched until released.
  bool take(Key k) {
    if (latched_[static_cast<std::size_t>(k)]) return false;
    latched_[static_cast<std::size_t>(k)] = true;
    return true;
  }
  // Each frame: a key that is up may open its prompt again.
  void release_up(const InputState& in) { latched_ &= in.keys; }

 private:
  std::bitset<kKeyCount> latched_;
};

}  // namespace fr
