#pragma once
// The machine's state saving: the save step takes a snapshot in the frame; the writing happens
// beside the frame loop. Attach one to a machine for as long as it runs.

#include "state/machine.h"

namespace fr {

class Persistence {
 public:
  explicit Persistence(Machine& m);
  ~Persistence();  // finishes every save asked for
  Persistence(const Persistence&) = delete;
  Persistence& operator=(const Persistence&) = delete;

  // Waits until every save asked for so far is on disk (or has failed and been reported).
  void flush();

 private:
  Machine& m_;
};

}  // namespace fr
