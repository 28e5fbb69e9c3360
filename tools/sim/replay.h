#pragma once
// The replay of one round of a study as a scenario for fruitring-run (and the game's --scenario).

#include <ostream>
#include <string>

#include "sim/study.h"

namespace fr::sim {

// The first line of a --rounds-out file: what the study was, so that its rounds can be replayed.
nlohmann::json rounds_header(const StudyConfig& c);
StudyConfig study_from_header(const nlohmann::json& header, const std::string& where);

// Writes the scenario of line n (1 is the first round line) of a --rounds-out file.
void write_replay(const std::string& rounds_file, long long n, std::ostream& out);

// A number as the scenario reads it: whole values without a fraction, others in full.
std::string scenario_number(double v);

}  // namespace fr::sim
