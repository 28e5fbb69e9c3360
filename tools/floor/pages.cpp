#include "floor/pages.h"

#include <array>
#include <map>
#include <set>
#include <sstream>

#include "books/events.h"
#include "floor/alerts.h"
#include "floor/auth.h"
#include "floor/commands.h"
#include "floor/floor_data.h"
#include "floor/html.h"
#include "state/squares.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

// An event's sentence and a space before its details ("" for a kind the table does not hold).
std::string event_sentence(const std::string& kind) {
  const EventInfo* e = find_event(kind);
  return e ? std::string(e->sentence) + " " : std::string();
}

// A round as the ring of 24 squares: the stakes on each, the stop square, the paid square and
// the lamps the show lit.
std::string board_svg(const json& r) {
  std::array<double, kSquares> bets{};
  if (r.contains("bets") && r["bets"].is_array())
    for (const auto& seat : r["bets"])
      if (seat.is_array())
        for (std::size_t i = 0; i < seat.size() && i < bets.size(); ++i)
          if (seat[i].is_number()) bets[i] += seat[i].get<double>();
  const int stop = r.value("stop", -1), paid = r.value("paid_square", -1);
  std::set<int> lit;
  if (r.contains("lit") && r["lit"].is_array())
    for (const auto& l : r["lit"])
      if (l.is_number_integer()) lit.insert(l.get<int>());
  double payout = 0;
  if (r.contains("payouts") && r["payouts"].is_array())
    for (const auto& p : r["payouts"])
      if (p.is_number()) payout += p.get<double>();
  std::ostringstream s;
  s << "<svg class=\"ring\" width=\"180\" height=\"170\" viewBox=\"0 0 600 570\" "
       "xmlns=\"http://www.w3.org/2000/svg\">";
  for (int i = 0; i < kSquares; ++i) {
    const SquareInfo& q = square(i);
    const double x = q.lamp.x - 270 + 25, y = q.lamp.y - 200 + 25;
    const char* fill = i == stop      ? "#ffd24a"
                       : i == paid    ? "#7bd88f"
                       : lit.count(i) ? "#ff9f43"
                                      : "#2c3344";
    s << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"76\" height=\"66\" rx=\"6\" fill=\""
      << fill << "\" stroke=\"" << (i == stop ? "#fff" : "#566") << "\" stroke-width=\""
      << (i == stop ? 6 : 2) << "\"/>";
    s << "<text x=\"" << x + 38 << "\" y=\"" << y + 26 << "\" font-size=\"20\" "
      << "text-anchor=\"middle\" fill=\"" << (i == stop ? "#000" : "#ccc") << "\">"
      << (is_bonus_square(i) ? "BONUS" : "x");
    if (!is_bonus_square(i)) s << q.multiplier;
    s << "</text>";
    if (bets[static_cast<std::size_t>(i)] > 0)
      s << "<text x=\"" << x + 38 << "\" y=\"" << y + 54 << "\" font-size=\"24\" "
        << "font-weight=\"bold\" text-anchor=\"middle\" fill=\"#9cc3ff\">"
        << num(bets[static_cast<std::size_t>(i)]) << "</text>";
  }
  s << "<text x=\"300\" y=\"240\" font-size=\"44\" text-anchor=\"middle\" fill=\"#ffd24a\">"
    << esc(r.value("kind", std::string())) << "</text>";
  s << "<text x=\"300\" y=\"300\" font-size=\"36\" text-anchor=\"middle\" fill=\"#e8e8e8\">"
    << "round " << num(r.value("round", 0.0)) << "</text>";
  s << "<text x=\"300\" y=\"355\" font-size=\"36\" text-anchor=\"middle\" fill=\"#7bd88f\">"
    << "paid " << num(payout) << "</text></svg>";
  return s.str();
}

std::string floor_fragment(WebContext& ctx, Lang lang) {
  const json ms = machines_data(ctx.db());
  std::string h =
      "<table id=\"machines\"><tr><th>Machine</th><th>State</th><th>Last seen</th>"
      "<th>Credits</th><th>Stakes today</th><th>Payouts today</th><th>Stakes</th>"
      "<th>Payouts</th><th>Return</th><th>Fee revenue</th><th>Reserve</th><th>Alerts</th></tr>";
  for (const auto& m : ms) {
    const std::string id = m["id"];
    const std::string st = m["status"];
    h += "<tr data-machine=\"" + esc(id) + "\"><td><a href=\"/machine/" + esc(id) + "\">" +
         esc(id) + "</a></td><td class=\"" + (st == "online" ? "ok" : "off") + "\">" + esc(st) +
         disabled_mark(lang, m["disabled"], m["pending_command"]) + "</td><td>" +
         esc(m["last_seen"].get<std::string>()) + "</td><td>" + num(m["credits"]) + "</td><td>" +
         num(m["stakes_today"]) + "</td><td>" + num(m["payouts_today"]) + "</td><td>" +
         num(m["stakes"]) + "</td><td>" + num(m["payouts"]) + "</td><td>" +
         num(m["return"].get<double>() * 100) + "%</td><td>" + num(m["fee_revenue"]) + "</td><td>" +
         num(m["reserve"]) + "</td><td>";
    for (const auto& a : m["alert_items"]) h += alert_badge(lang, a);
    h += "</td></tr>";
  }
  return h + "</table>";
}

std::string machine_fragment(Lang lang, const json& m, const Session& s) {
  const std::string id = m["id"];
  std::string h = "<h2>Machine " + esc(id) +
                  "</h2><p id=\"state\">State: " + esc(m["status"].get<std::string>()) + "</p>";
  h += command_panel(lang, id, m["commands"], s);
  h += "<h3>" + std::string(tr(lang, "Open alerts")) + "</h3>" +
       alert_rows(lang, m["alert_items"], s, false);
  h += "<h3>Last rounds</h3><div class=\"boards\" id=\"rounds\">";
  for (const auto& r : m["rounds"])
    if (r.is_object()) h += "<div class=\"board\">" + board_svg(r) + "</div>";
  // One row a meter: the machine's value and each seat's.
  std::map<std::string, std::array<std::string, 4>> rows;
  for (const auto& e : m["meters"]) {
    const int seat = e["seat"].get<int>();
    if (seat >= 0 && seat <= 3) rows[e["meter"]][static_cast<std::size_t>(seat)] = num(e["value"]);
  }
  h += "</div><h3>Meters</h3><table id=\"meters\"><tr><th>Meter</th><th>Machine</th>"
       "<th>Seat 1</th><th>Seat 2</th><th>Seat 3</th></tr>";
  for (const auto& [name, v] : rows)
    h += "<tr><td>" + esc(name) + "</td><td>" + v[0] + "</td><td>" + v[1] + "</td><td>" + v[2] +
         "</td><td>" + v[3] + "</td></tr>";
  h += "</table><h3>Events</h3><table id=\"events\"><tr><th>#</th><th>Kind</th><th>Details</th>"
       "</tr>";
  for (const auto& e : m["events"])
    h += "<tr><td>" + std::to_string(e["seq"].get<long long>()) + "</td><td>" + esc(e["kind"]) +
         "</td><td>" + esc(event_sentence(e["kind"])) + esc(e["details"].dump()) + "</td></tr>";
  return h + "</table>";
}

std::string csv_field(std::string v) {
  // A cell that a spreadsheet would run as a formula is quoted as text.
  if (!v.empty() && std::string("=+-@").find(v[0]) != std::string::npos) v = "'" + v;
  std::string q = "\"";
  for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

void get_floor(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res);
  if (!s) return;
  const Lang lang = request_lang(req);
  if (req.has_param("fragment")) return res.set_content(floor_fragment(ctx, lang), "text/html");
  res.set_content(
      page(lang, tr(lang, "Floor"), "<div id=\"live\">" + floor_fragment(ctx, lang) + "</div>",
           s->name, s->csrf),
      "text/html");
}

void get_machine(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res);
  if (!s) return;
  const auto m = machine_data(ctx.db(), req.matches[1]);
  if (!m) {
    res.status = 404;
    return res.set_content(page("No such machine", "<p>No such machine.</p>", s->name, s->csrf),
                           "text/html");
  }
  const Lang lang = request_lang(req);
  if (req.has_param("fragment"))
    return res.set_content(machine_fragment(lang, *m, *s), "text/html");
  res.set_content(
      page(lang, "Machine " + m->at("id").get<std::string>(),
           "<div id=\"live\">" + machine_fragment(lang, *m, *s) + "</div>", s->name, s->csrf),
      "text/html");
}

void get_csv(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res);
  if (!s) return;
  std::string csv =
      "machine,state,last_seen,credits,stakes_today,payouts_today,stakes,payouts,return,"
      "fee_revenue,reserve,alerts\n";
  for (const auto& m : machines_data(ctx.db())) {
    std::string alerts;
    for (const auto& a : m["alerts"]) alerts += (alerts.empty() ? "" : "; ") + a.get<std::string>();
    csv += csv_field(m["id"]) + "," + csv_field(m["status"]) + "," + csv_field(m["last_seen"]) +
           "," + num(m["credits"]) + "," + num(m["stakes_today"]) + "," + num(m["payouts_today"]) +
           "," + num(m["stakes"]) + "," + num(m["payouts"]) + "," + num(m["return"]) + "," +
           num(m["fee_revenue"]) + "," + num(m["reserve"]) + "," + csv_field(alerts) + "\n";
  }
  res.set_header("Content-Disposition", "attachment; filename=\"floor.csv\"");
  res.set_content(csv, "text/csv");
}

}  // namespace fr::floor
