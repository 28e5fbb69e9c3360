/*
 * Records what a study was in one JSON line and turns a recorded round back into a scenario
 * script. A replay rebuilds the study from that line, plays it again up to the wanted round and
 * compares the outcome with the record. The scenario is written only after they agree, so a
 * changed policy or game gives an error instead of a misleading script.
 */
#include "sim/replay.h"

#include <charconv>
#include <fstream>

namespace fr::sim {

// The shortest digits that read back to the same double, never with an exponent: 1e6 gives
// 1000000, 0.1 gives 0.1. The longest such text stays well under 400 characters, and to_chars adds
// no closing zero, hence the length from r.ptr.
std::string scenario_number(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

nlohmann::json rounds_header(const StudyConfig& c) {
  nlohmann::json j;
  j["fruitring_sim_rounds"] = 1;
  j["seed"] = c.seed;
  j["rounds"] = c.rounds;
  j["machines"] = c.machines;
  j["policy_name"] = c.policy.name;
  // The source is what a replay loads again; this text shows whether it still means the same
  // bettors.
  j["policy"] = c.policy.canonical();
  j["policy_source"] = c.policy_source;
  j["settings"] = c.settings_file;
  nlohmann::json s = nlohmann::json::array();
  // Pairs in an array and not keys of an object, so that order and repeated names survive.
  for (const auto& [name, value] : c.sets) s.push_back({name, value});
  j["set"] = s;
  return j;
}

// A header that failed to parse or is no object makes the JSON library throw, which ends as
// "malformed header". InputErrors from inside the try pass through unchanged.
StudyConfig study_from_header(const nlohmann::json& h, const std::string& where) {
  StudyConfig c;
  try {
    if (h.value("fruitring_sim_rounds", 0) != 1)
      throw InputError(where +
                       ": not a rounds file of fruitring-sim (its first line names the study)");
    c.seed = h.at("seed").get<std::uint64_t>();
    c.rounds = h.at("rounds").get<long long>();
    c.machines = h.at("machines").get<int>();
    c.policy_source = h.at("policy_source").get<std::string>();
    c.policy = load_policy(c.policy_source);
    if (c.policy.canonical() != h.at("policy").get<std::string>())
      throw InputError(where + ": the policy " + c.policy_source + " has changed since the study");
    c.settings_file = h.at("settings").get<std::string>();
    for (const auto& p : h.at("set"))
      c.sets.emplace_back(p.at(0).get<std::string>(), p.at(1).get<double>());
  } catch (const nlohmann::json::exception& e) {
    throw InputError(where + ": malformed header (" + e.what() + ")");
  }
  return c;
}

void write_replay(const std::string& rounds_file, long long n, std::ostream& out) {
  std::ifstream in(rounds_file);
  if (!in) throw InputError("cannot read " + rounds_file);
  std::string line;
  if (!std::getline(in, line)) throw InputError(rounds_file + ": empty");
  nlohmann::json header = nlohmann::json::parse(line, nullptr, false);
  const StudyConfig c = study_from_header(header, rounds_file);
  if (n < 1) throw InputError("the round number must be 1 or more");
  // Leaves round n in line: the header is already read, so n = 1 stops at the file's second line.
  for (long long i = 0; i < n; ++i)
    if (!std::getline(in, line))
      throw InputError(rounds_file + " has " + std::to_string(i) + " rounds, fewer than " +
                       std::to_string(n));
  const nlohmann::json rec = nlohmann::json::parse(line, nullptr, false);
  if (!rec.is_object() || !rec.contains("stream") || !rec.contains("round"))
    throw InputError(rounds_file + ": line " + std::to_string(n + 1) + " is not a round");
  const int machine = rec["stream"].get<int>();
  const long long round = rec["round"].get<long long>();
  const std::optional<RoundAt> at = play_until(c, machine, round);
  // Empty when the study, played again, has no such round on that machine.
  if (!at)
    throw InputError(rounds_file + ": no round " + std::to_string(round) + " on machine " +
                     std::to_string(machine));
  // Compares the whole record, not just the win, before a word goes to out.
  if (round_record(machine, round, at->result) != rec)
    throw InputError(rounds_file + ": the study no longer plays round " + std::to_string(n) +
                     " as recorded");

  out << "# fruitring-sim: round " << round << " of machine " << machine << " of the study in "
      << rounds_file << "\n# the machine as it stood before the start, the stakes placed\n";
  for (const auto& [name, value] : at->values)
    out << "set " << name << ' ' << scenario_number(value) << '\n';
  out << "# the start, then the round until its show is over\n"
      << "key down Right\nframes 1\nkey up Right\n";
  // One frame passed while the key was down: a round of 120 frames gives 1 and then 119. For a
  // single frame the line is left out.
  if (at->result.frames > 1) out << "frames " << at->result.frames - 1 << '\n';
  out << "dump d2 tiendutru tiendoanhthu diemtrung1 diemtrung2 diemtrung3 sotien1 sotien2 "
         "sotien3\n";
}

}  // namespace fr::sim
