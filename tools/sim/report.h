#pragma once
// The report of a study: summary.json, squares.csv, reserve.csv, the plots (PNG and SVG) and the
// plain-text summary; and the sweep's table and plot.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "sim/plot.h"
#include "sim/study.h"

namespace fr::sim {

// summary.json's content (the keys of the report, in a fixed order).
nlohmann::ordered_json summary(const ShardResult& r);

// Whether the money adds up: credit in = the change of the seats' credits and won points + the
// change of the reserve + fee revenue + overflow revenue, machine by machine.
bool conserved(const ShardResult& r, std::string& why);

// Writes a whole file and makes it durable; the error names the file and the system's reason.
void write_file(const std::filesystem::path& file, const std::string& text);

// Writes every file of the report into dir (which exists and is empty).
void write_report(const ShardResult& r, const std::filesystem::path& dir);
void print_text_summary(const nlohmann::ordered_json& s, std::ostream& out);

// The report's plots, made from summary.json's figures alone: (file name, plot).
std::vector<std::pair<std::string, Plot>> report_plots(const nlohmann::ordered_json& s);

// The PAR sheet: a few PDF pages with every figure of the summary and its plots.
void write_par_sheet(const nlohmann::ordered_json& s,
                     const std::vector<std::pair<std::string, Plot>>& plots,
                     const std::filesystem::path& file);

struct SweepRow {
  double value;
  nlohmann::ordered_json summary;
};
// sweep.csv, sweep.png/svg and identity.json (the study's identity and the swept values).
void write_sweep(const std::string& name, const std::vector<SweepRow>& rows,
                 const nlohmann::json& identity, const std::filesystem::path& dir);

}  // namespace fr::sim
