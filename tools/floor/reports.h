#pragma once
// The floor's reports: each machine and the floor by shift, day or week (stakes, paid, return,
// fee and overflow revenue, coins in, credit in and out, games, hit frequency, door openings and
// alerts), with a chart of the stakes and the return over the period, as a page, CSV and PDF.
// They read the hourly meters (floor/report_store.h), never the rounds.
//
// Shifts: the floor setting `shifts` lists each shift's name and the hour it starts, in the
// database's time zone ("early 6, late 14, night 22"); a shift runs until the next one starts and
// belongs to the day it starts on. `fruitring-floor shifts --db URL "early 6, late 14, night 22"`
// sets them.

#include <httplib.h>

#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "floor/web_context.h"

namespace fr::floor {

struct Shift {
  std::string name;
  int start = 0;  // hour of the day, 0 to 23
};

// "early 6, late 14, night 22" as shifts in the order of their start; empty with error set when
// the text is not that (names of letters, digits, '-' or '_'; hours 0 to 23, each once).
std::vector<Shift> parse_shifts(const std::string& text, std::string& error);
std::vector<Shift> floor_shifts(pqxx::transaction_base& t);
bool set_shifts(pqxx::connection& c, const std::string& text, std::string& error);

// A machine's (or, with machine empty, the floor's) stakes and paid of today and of the current
// shift, with the shift's name.
struct ShortTotals {
  double stakes_today = 0, paid_today = 0, stakes_shift = 0, paid_shift = 0;
  std::string shift;
};
ShortTotals short_totals(pqxx::transaction_base& t, const std::string& machine);

void get_report(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void get_report_csv(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void get_report_pdf(WebContext& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace fr::floor
