#pragma once
// Exact long-run figures of a fixed-bet policy: the machine between two rounds is a Markov chain
// (the reserve and every latched draw and flag that carries over), and its transitions are found
// by playing the next round through the whole machine once for every value of every draw the
// round makes. The stationary law of that chain gives the long-run return, hit frequency, win
// distribution and the reserve's law; in exact fractions where the chain lumps by the reserve or
// is small, in double precision otherwise (exact.json says which).

#include <nlohmann/json.hpp>

#include "sim/study.h"

namespace fr::sim {

// exact.json's content for the study's bettors, settings and assignments (its seed only decides
// the rounds played to reach the long run; its rounds and machines are not used). Where the
// figures cannot be found, they are null and "why" says why.
nlohmann::ordered_json exact_long_run(const StudyConfig& c, int jobs);

}  // namespace fr::sim
