/*
 * Serves the floor, a single machine and the floor as CSV, each only after page_session has given
 * a session. The floor and machine pages come in two forms: the whole page, or with a fragment
 * parameter just the contents of its live element. Both forms use the same fragment builder, so a
 * refreshed part matches what a full load would show.
 */
#include "floor/pages.h"

#include <array>
#include <map>
#include <set>
#include <sstream>

#include "floor/alerts.h"
#include "floor/auth.h"
#include "floor/commands.h"
#include "floor/floor_data.h"
#include "floor/floor_table.h"
#include "floor/html.h"
#include "floor/machine_page.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

std::string floor_fragment(WebContext& ctx, const httplib::Request& req) {
  return floor_table(ctx.db(), req);
}

// m must hold id, status, commands and alert_items, since indexing a const JSON object by a
// missing key is undefined. The session goes along to the command panel and the alert rows.
std::string machine_fragment(WebContext& ctx, const httplib::Request& req, const json& m,
                             const Session& s) {
  const std::string id = m["id"];
  const Lang lang = request_lang(req);
  std::string h = "<h2>" + esc(fill(tr(lang, "Machine {}"), {id})) + "</h2><p id=\"state\">" +
                  esc(fill(tr(lang, "State: {}"), {m["status"].get<std::string>()})) + "</p>";
  h += command_panel(lang, id, m["commands"], s);
  return h + machine_details(ctx, req, id, alert_rows(lang, m["alert_items"], s, false));
}

}  // namespace

void get_floor(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res);
  if (!s) return;
  // The filters sit outside the live element and are not part of the fragment, so replacing that
  // element leaves them as they are.
  if (req.has_param("fragment")) return res.set_content(floor_fragment(ctx, req), "text/html");
  const Lang lang = request_lang(req);
  res.set_content(
      page(lang, tr(lang, "Floor"),
           floor_filters(ctx.db(), req) + "<div id=\"live\">" + floor_fragment(ctx, req) + "</div>",
           s->name, s->csrf),
      "text/html");
}

void get_machine(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res);
  if (!s) return;
  // matches[1] is the first capture group of the route's pattern, so the route must capture the
  // machine's id there.
  const auto m = machine_data(ctx.db(), req.matches[1], false);
  if (!m) {
    res.status = 404;
    return res.set_content(page("No such machine", "<p>No such machine.</p>", s->name, s->csrf),
                           "text/html");
  }
  // Comes after the lookup, so a fragment request for an unknown machine gets the 404 too.
  if (req.has_param("fragment"))
    return res.set_content(machine_fragment(ctx, req, *m, *s), "text/html");
  const Lang lang = request_lang(req);
  res.set_content(
      page(lang, fill(tr(lang, "Machine {}"), {m->at("id").get<std::string>()}),
           "<div id=\"live\">" + machine_fragment(ctx, req, *m, *s) + "</div>", s->name, s->csrf),
      "text/html");
}

void get_csv(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res);
  if (!s) return;
  // The twelve names must stay in the order in which the loop below writes its fields, as nothing
  // else ties them together.
  std::string csv =
      "machine,state,last_seen,credits,stakes_today,payouts_today,stakes,payouts,return,"
      "fee_revenue,reserve,alerts\n";
  for (const auto& m : machines_data(ctx.db())) {
    std::string alerts;
    // All alerts share one cell, joined by semicolons, so the number of columns does not depend on
    // how many there are.
    for (const auto& a : m["alerts"]) alerts += (alerts.empty() ? "" : "; ") + a.get<std::string>();
    csv += csv_field(m["id"]) + "," + csv_field(m["status"]) + "," + csv_field(m["last_seen"]) +
           "," + num(m["credits"]) + "," + num(m["stakes_today"]) + "," + num(m["payouts_today"]) +
           "," + num(m["stakes"]) + "," + num(m["payouts"]) + "," + num(m["return"]) + "," +
           num(m["fee_revenue"]) + "," + num(m["reserve"]) + "," + csv_field(alerts) + "\n";
  }
  // Makes the browser save the answer under this name instead of showing it.
  res.set_header("Content-Disposition", "attachment; filename=\"floor.csv\"");
  res.set_content(csv, "text/csv");
}

}  // namespace fr::floor
