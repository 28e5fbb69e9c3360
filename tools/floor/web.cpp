#include "floor/web.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <set>
#include <sstream>
#include <thread>

#include "books/events.h"
#include "floor/store.h"
#include "floor_link/floor_link.h"
#include "state/squares.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

const char* kSessionCookie = "fr_session";
const char* kLoginCookie = "fr_login";

// The kinds of event that raise an alert for the day they are booked (books/events.def), as the
// machines' query takes them: "kind|kind".
std::string floor_alert_kinds() {
  std::string out;
  for (const EventInfo& e : kEventTable)
    if (!e.floor_alert.empty()) out += (out.empty() ? "" : "|") + std::string(e.kind);
  return out;
}

// The alerts of the kinds a machine booked today ("kind|kind"), each once, in the table's order.
void add_event_alerts(const std::string& booked, json& alerts) {
  std::set<std::string> kinds, said;
  for (std::size_t p = 0; p < booked.size();) {
    const std::size_t e = std::min(booked.find('|', p), booked.size());
    kinds.insert(booked.substr(p, e - p));
    p = e + 1;
  }
  for (const EventInfo& e : kEventTable)
    if (!e.floor_alert.empty() && kinds.count(std::string(e.kind)) &&
        said.insert(std::string(e.floor_alert)).second)
      alerts.push_back(e.floor_alert);
}

// An event's sentence and a space before its details ("" for a kind the table does not hold).
std::string event_sentence(const std::string& kind) {
  const EventInfo* e = find_event(kind);
  return e ? std::string(e->sentence) + " " : std::string();
}

std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) switch (c) {
      case '&':
        o += "&amp;";
        break;
      case '<':
        o += "&lt;";
        break;
      case '>':
        o += "&gt;";
        break;
      case '"':
        o += "&quot;";
        break;
      case '\'':
        o += "&#39;";
        break;
      default:
        o += c;
    }
  return o;
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), bytes);
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), bytes);
  hex.pop_back();
  return hex;
}

// Sessions are looked up by a hash of their token: the database never holds one that works.
std::string token_hash(const std::string& token) {
  unsigned char h[crypto_generichash_BYTES];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  char hex[sizeof h * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

bool same(const std::string& a, const std::string& b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie(const httplib::Request& req, const std::string& name) {
  const std::string all = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < all.size()) {
    auto end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    const auto a = part.find_first_not_of(' ');
    part = a == std::string::npos ? "" : part.substr(a);
    if (part.starts_with(name + "=")) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

std::string num(double v) {
  if (std::isnan(v)) return "";
  std::ostringstream o;
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    o << static_cast<long long>(v);
  else
    o << std::fixed << std::setprecision(3) << v;
  return o.str();
}

const char* kCss = R"css(
body{font-family:sans-serif;margin:0;background:#10131a;color:#e8e8e8}
header{background:#1d2330;padding:10px 18px;display:flex;gap:18px;align-items:center}
header h1{font-size:20px;margin:0;color:#ffd24a}header a{color:#9cc3ff}.grow{flex:1}
main{padding:16px}table{border-collapse:collapse;width:100%;margin-bottom:18px}
th,td{border-bottom:1px solid #2c3344;padding:5px 8px;text-align:right;font-size:14px}
th{background:#1d2330;color:#ffd24a}td:first-child,th:first-child{text-align:left}
a{color:#9cc3ff}.alert{display:inline-block;background:#b3261e;color:#fff;border-radius:4px;
padding:1px 6px;margin:1px;font-size:12px}.ok{color:#7bd88f}.off{color:#ff8a80}
.boards{display:flex;flex-wrap:wrap;gap:8px}.board{background:#1d2330;border-radius:6px;padding:4px;
font-size:11px;text-align:center}form.inline{display:inline}button{padding:6px 14px;font-size:14px}
.login{max-width:320px;margin:80px auto;background:#1d2330;padding:24px;border-radius:8px}
.login input{width:100%;padding:6px;margin:4px 0 12px;box-sizing:border-box}.error{color:#ff8a80}
)css";

const char* kJs = R"js(
// Live updates: the server says when something changed; the live part of the page is fetched again.
(function(){
  var live=document.getElementById('live'); if(!live||!window.EventSource) return;
  var pending=false;
  function refresh(){ if(pending) return; pending=true; setTimeout(function(){
    fetch(location.pathname+'?fragment=1',{credentials:'same-origin'}).then(function(r){
      if(r.status===200) return r.text(); if(r.status===401) location.href='/login'; })
    .then(function(t){ if(t!==undefined) live.innerHTML=t; pending=false; })
    .catch(function(){ pending=false; }); },300); }
  var es=new EventSource('/events'); es.addEventListener('change',refresh);
})();
)js";

std::string page(const std::string& title, const std::string& body, const std::string& who,
                 const std::string& csrf) {
  std::string h = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + esc(title) +
                  "</title><link rel=\"stylesheet\" href=\"/static/floor.css\"></head><body>";
  if (!who.empty())
    h += "<header><h1>Floor</h1><a href=\"/\">Machines</a><a href=\"/export.csv\">CSV</a>"
         "<span class=\"grow\"></span><span>" +
         esc(who) +
         "</span><form class=\"inline\" method=\"post\" action=\"/logout\"><input type=\"hidden\" "
         "name=\"csrf\" value=\"" +
         esc(csrf) + "\"><button>Log out</button></form></header>";
  return h + "<main>" + body + "</main><script src=\"/static/floor.js\"></script></body></html>";
}

struct Session {
  std::string name, csrf;
};

class Web {
 public:
  Web(const WebOptions& o, Changes& c) : opt_(o), changes_(c) {}

  pqxx::connection& db() {
    thread_local std::unique_ptr<pqxx::connection> c;
    if (!c || !c->is_open()) c = std::make_unique<pqxx::connection>(opt_.db);
    return *c;
  }

  std::optional<Session> session(const httplib::Request& req) {
    const std::string token = cookie(req, kSessionCookie);
    if (token.size() != 64) return std::nullopt;
    pqxx::work w(db());
    const auto r = w.exec_params(
        "SELECT operator, csrf FROM sessions WHERE token_hash = $1 AND expires > now()",
        token_hash(token));
    w.commit();
    if (r.empty()) return std::nullopt;
    return Session{r[0][0].as<std::string>(), r[0][1].as<std::string>()};
  }

  json machines() {
    pqxx::read_transaction w(db());
    const auto day_start =
        w.exec1("SELECT (extract(epoch FROM date_trunc('day', now())) * 1000)::bigint")[0]
            .as<long long>();
    const double threshold =
        w.exec1("SELECT value::double precision FROM floor_settings WHERE key = 'return_alert'")[0]
            .as<double>();
    const auto rows = w.exec_params(R"sql(
SELECT m.id, m.status, coalesce(to_char(m.last_seen, 'YYYY-MM-DD HH24:MI:SS'), ''),
  coalesce(m.state::text, '{}'),
  coalesce((SELECT value FROM meters WHERE machine = m.id AND meter = 'bet' AND seat = 0), 0),
  coalesce((SELECT value FROM meters WHERE machine = m.id AND meter = 'won' AND seat = 0), 0),
  coalesce((SELECT value FROM meters WHERE machine = m.id AND meter = 'fee_revenue' AND seat = 0), 0),
  coalesce((SELECT sum(x::double precision) FROM rounds r, jsonb_array_elements(r.record->'bets') s,
            jsonb_array_elements_text(s) x WHERE r.machine = m.id AND r.time >= $1), 0),
  coalesce((SELECT sum(x::double precision) FROM rounds r,
            jsonb_array_elements_text(r.record->'payouts') x WHERE r.machine = m.id AND r.time >= $1), 0),
  coalesce((SELECT string_agg(kind || ': ' || detail, '|') FROM alerts
            WHERE machine = m.id AND cleared IS NULL), ''),
  coalesce((SELECT string_agg(DISTINCT kind, '|') FROM events WHERE machine = m.id
            AND kind = ANY(string_to_array($2, '|')) AND time >= $1), ''),
  coalesce((SELECT count(*) FROM records WHERE machine = m.id), 0)
FROM machines m ORDER BY m.id)sql",
                                    day_start, floor_alert_kinds());
    json out = json::array();
    for (const auto& r : rows) {
      json m;
      m["id"] = r[0].as<std::string>();
      m["status"] = r[1].as<std::string>();
      m["last_seen"] = r[2].as<std::string>();
      const json state = json::parse(r[3].as<std::string>(), nullptr, false);
      double credits = 0;
      if (state.is_object() && state.contains("credits") && state["credits"].is_array())
        for (const auto& c : state["credits"])
          if (c.is_number()) credits += c.get<double>();
      m["credits"] = credits;
      m["reserve"] = state.is_object() ? state.value("reserve", 0.0) : 0.0;
      m["stakes"] = r[4].as<double>();
      m["payouts"] = r[5].as<double>();
      m["fee_revenue"] = r[6].as<double>();
      m["stakes_today"] = r[7].as<double>();
      m["payouts_today"] = r[8].as<double>();
      m["return"] = m["stakes"].get<double>() > 0
                        ? m["payouts"].get<double>() / m["stakes"].get<double>()
                        : 0.0;
      m["records"] = r[11].as<long long>();
      json alerts = json::array();
      const std::string st = m["status"];
      if (st == "offline") alerts.push_back("offline");
      if (st == "locked") alerts.push_back("locked: critical-memory error");
      if (st == "door open") alerts.push_back("door open");
      if (st == "out of service") alerts.push_back("out of service");
      add_event_alerts(r[10].as<std::string>(), alerts);
      if (m["return"].get<double>() > threshold && m["stakes"].get<double>() > 0)
        alerts.push_back("return over " + num(threshold * 100) + "%");
      std::string a = r[9].as<std::string>();
      std::size_t p = 0;
      while (!a.empty() && p <= a.size()) {
        auto e = a.find('|', p);
        if (e == std::string::npos) e = a.size();
        alerts.push_back(a.substr(p, e - p));
        p = e + 1;
      }
      m["alerts"] = alerts;
      out.push_back(m);
    }
    return out;
  }

  std::optional<json> machine(const std::string& id) {
    pqxx::read_transaction w(db());
    if (w.exec_params("SELECT 1 FROM machines WHERE id = $1", id).empty()) return std::nullopt;
    json m;
    m["id"] = id;
    m["status"] =
        w.exec_params1("SELECT status FROM machines WHERE id = $1", id)[0].as<std::string>();
    json meters = json::array();
    for (const auto& r : w.exec_params(
             "SELECT meter, seat, value FROM meters WHERE machine = $1 ORDER BY seat, meter", id))
      meters.push_back({{"meter", r[0].as<std::string>()},
                        {"seat", r[1].as<int>()},
                        {"value", r[2].as<double>()}});
    m["meters"] = meters;
    json rounds = json::array();
    for (const auto& r : w.exec_params(
             "SELECT record::text FROM rounds WHERE machine = $1 ORDER BY seq DESC LIMIT 100", id))
      rounds.push_back(json::parse(r[0].as<std::string>(), nullptr, false));
    m["rounds"] = rounds;
    json events = json::array();
    for (const auto& r :
         w.exec_params("SELECT seq, time, kind, details::text FROM events WHERE machine = $1 "
                       "ORDER BY seq DESC LIMIT 100",
                       id))
      events.push_back({{"seq", r[0].as<long long>()},
                        {"time", r[1].as<long long>()},
                        {"kind", r[2].as<std::string>()},
                        {"details", json::parse(r[3].as<std::string>(), nullptr, false)}});
    m["events"] = events;
    return m;
  }

  // A round as the ring of 24 squares: the stakes on each, the stop square, the paid square and
  // the lamps the show lit.
  static std::string board_svg(const json& r) {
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

  std::string floor_fragment() {
    const json ms = machines();
    std::string h =
        "<table id=\"machines\"><tr><th>Machine</th><th>State</th><th>Last seen</th>"
        "<th>Credits</th><th>Stakes today</th><th>Payouts today</th><th>Stakes</th>"
        "<th>Payouts</th><th>Return</th><th>Fee revenue</th><th>Reserve</th><th>Alerts</th></tr>";
    for (const auto& m : ms) {
      const std::string id = m["id"];
      const std::string st = m["status"];
      h += "<tr data-machine=\"" + esc(id) + "\"><td><a href=\"/machine/" + esc(id) + "\">" +
           esc(id) + "</a></td><td class=\"" + (st == "online" ? "ok" : "off") + "\">" + esc(st) +
           "</td><td>" + esc(m["last_seen"].get<std::string>()) + "</td><td>" + num(m["credits"]) +
           "</td><td>" + num(m["stakes_today"]) + "</td><td>" + num(m["payouts_today"]) +
           "</td><td>" + num(m["stakes"]) + "</td><td>" + num(m["payouts"]) + "</td><td>" +
           num(m["return"].get<double>() * 100) + "%</td><td>" + num(m["fee_revenue"]) +
           "</td><td>" + num(m["reserve"]) + "</td><td>";
      for (const auto& a : m["alerts"]) h += "<span class=\"alert\">" + esc(a) + "</span>";
      h += "</td></tr>";
    }
    return h + "</table>";
  }

  std::string machine_fragment(const json& m, const Session& s) {
    const std::string id = m["id"];
    std::string h = "<h2>Machine " + esc(id) +
                    "</h2><p id=\"state\">State: " + esc(m["status"].get<std::string>()) + "</p>";
    for (const char* cmd : {"disable", "enable"})
      h += "<form class=\"inline\" method=\"post\" action=\"/machine/" + esc(id) +
           "/command\"><input type=\"hidden\" name=\"csrf\" value=\"" + esc(s.csrf) +
           "\"><input type=\"hidden\" name=\"command\" value=\"" + cmd + "\"><button id=\"" + cmd +
           "\">" + (std::string(cmd) == "disable" ? "Disable" : "Enable") + "</button></form> ";
    h += "<h3>Last rounds</h3><div class=\"boards\" id=\"rounds\">";
    for (const auto& r : m["rounds"])
      if (r.is_object()) h += "<div class=\"board\">" + board_svg(r) + "</div>";
    // One row a meter: the machine's value and each seat's.
    std::map<std::string, std::array<std::string, 4>> rows;
    for (const auto& e : m["meters"]) {
      const int seat = e["seat"].get<int>();
      if (seat >= 0 && seat <= 3)
        rows[e["meter"]][static_cast<std::size_t>(seat)] = num(e["value"]);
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

  // After wrong passwords an account waits, longer each time: 1 s after the third, doubling up
  // to five minutes; the wait is the same for a name that does not exist.
  std::string login(const std::string& name, const std::string& password, std::string& token) {
    pqxx::work w(db());
    const auto r = w.exec_params(
        "SELECT hash, coalesce(extract(epoch FROM locked_until - now()), 0) FROM operators "
        "WHERE name = $1 FOR UPDATE",
        name);
    static const std::string dummy = [] {
      char h[crypto_pwhash_STRBYTES];
      if (crypto_pwhash_str(h, "x", 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::string();
      return std::string(h);
    }();
    if (r.empty()) {
      // The same work as for a real account, so the time does not tell which names exist.
      if (!dummy.empty() &&
          crypto_pwhash_str_verify(dummy.c_str(), password.data(), password.size()) == 0)
        return "wrong name or password";
      return "wrong name or password";
    }
    const double wait = r[0][1].as<double>();
    if (wait > 0)
      return "too many wrong passwords: try again in " +
             std::to_string(static_cast<int>(std::ceil(wait))) + " s";
    if (crypto_pwhash_str_verify(r[0][0].c_str(), password.data(), password.size()) != 0) {
      w.exec_params(
          "UPDATE operators SET failures = failures + 1, locked_until = CASE WHEN failures + 1 >= "
          "3 THEN now() + least(300, power(2, failures + 1 - 3)) * interval '1 second' END "
          "WHERE name = $1",
          name);
      w.commit();
      return "wrong name or password";
    }
    token = random_hex(32);
    w.exec_params("UPDATE operators SET failures = 0, locked_until = NULL WHERE name = $1", name);
    w.exec_params("DELETE FROM sessions WHERE expires < now()");
    w.exec_params(
        "INSERT INTO sessions(token_hash, operator, csrf, expires) "
        "VALUES($1, $2, $3, now() + interval '12 hours')",
        token_hash(token), name, random_hex(32));
    w.commit();
    return {};
  }

  std::string command(const std::string& id, const std::string& cmd, const std::string& who) {
    std::string key;
    {
      pqxx::read_transaction w(db());
      const auto r = w.exec_params("SELECT command_key FROM machines WHERE id = $1", id);
      if (r.empty()) return "no such machine";
      if (r[0][0].is_null()) return "the machine has no command key (fruitring-floor machine-key)";
      key = r[0][0].as<std::string>();
    }
    const auto nonce = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const json j = {{"machine", id},
                    {"command", cmd},
                    {"operator", who},
                    {"nonce", nonce},
                    {"mac", sign_command(key, command_text(id, cmd, who, nonce))}};
    return publish_command(opt_.broker, id, j.dump());
  }

  std::string cookie_attrs() const {
    return std::string("; Path=/; HttpOnly; SameSite=Strict") +
           (opt_.secure_cookie ? "; Secure" : "");
  }

  void routes(httplib::Server& srv) {
    srv.Get("/static/floor.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kCss, "text/css");
    });
    srv.Get("/static/floor.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kJs, "application/javascript");
    });
    srv.Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
      login_page(req, res, "");
    });
    srv.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string form_token = req.get_param_value("csrf");
      if (!same(form_token, cookie(req, kLoginCookie))) {
        res.status = 403;
        return login_page(req, res, "the form expired; try again");
      }
      std::string token;
      const std::string why =
          login(req.get_param_value("name"), req.get_param_value("password"), token);
      if (!why.empty()) {
        res.status = 401;
        return login_page(req, res, why);
      }
      res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + cookie_attrs() +
                                       "; Max-Age=43200");
      res.set_redirect("/", 303);
    });
    srv.Post("/logout", [this](const httplib::Request& req, httplib::Response& res) {
      const auto s = session(req);
      if (s && same(req.get_param_value("csrf"), s->csrf)) {
        pqxx::work w(db());
        w.exec_params("DELETE FROM sessions WHERE token_hash = $1",
                      token_hash(cookie(req, kSessionCookie)));
        w.commit();
      }
      res.set_header("Set-Cookie",
                     std::string(kSessionCookie) + "=" + cookie_attrs() + "; Max-Age=0");
      res.set_redirect("/login", 303);
    });
    srv.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      const auto s = page_session(req, res);
      if (!s) return;
      if (req.has_param("fragment")) return res.set_content(floor_fragment(), "text/html");
      res.set_content(
          page("Floor", "<div id=\"live\">" + floor_fragment() + "</div>", s->name, s->csrf),
          "text/html");
    });
    srv.Get(R"(/machine/([A-Za-z0-9_-]{1,64}))", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
      const auto s = page_session(req, res);
      if (!s) return;
      const auto m = machine(req.matches[1]);
      if (!m) {
        res.status = 404;
        return res.set_content(page("No such machine", "<p>No such machine.</p>", s->name, s->csrf),
                               "text/html");
      }
      if (req.has_param("fragment")) return res.set_content(machine_fragment(*m, *s), "text/html");
      res.set_content(
          page("Machine " + m->at("id").get<std::string>(),
               "<div id=\"live\">" + machine_fragment(*m, *s) + "</div>", s->name, s->csrf),
          "text/html");
    });
    srv.Post(R"(/machine/([A-Za-z0-9_-]{1,64})/command)", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
      const auto s = page_session(req, res);
      if (!s) return;
      const std::string cmd = req.get_param_value("command");
      if (!same(req.get_param_value("csrf"), s->csrf) || (cmd != "disable" && cmd != "enable")) {
        res.status = 403;
        return res.set_content("refused: the form's token does not match", "text/plain");
      }
      const std::string id = req.matches[1];
      if (const std::string why = command(id, cmd, s->name); !why.empty()) {
        res.status = 502;
        return res.set_content(
            page("Not sent", "<p class=\"error\">" + esc(why) + "</p>", s->name, s->csrf),
            "text/html");
      }
      res.set_redirect("/machine/" + id, 303);
    });
    srv.Get("/export.csv", [this](const httplib::Request& req, httplib::Response& res) {
      const auto s = page_session(req, res);
      if (!s) return;
      const json ms = machines();
      std::string csv =
          "machine,state,last_seen,credits,stakes_today,payouts_today,stakes,payouts,return,"
          "fee_revenue,reserve,alerts\n";
      auto field = [](std::string v) {
        // A cell that a spreadsheet would run as a formula is quoted as text.
        if (!v.empty() && std::string("=+-@").find(v[0]) != std::string::npos) v = "'" + v;
        std::string q = "\"";
        for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
      };
      for (const auto& m : ms) {
        std::string alerts;
        for (const auto& a : m["alerts"])
          alerts += (alerts.empty() ? "" : "; ") + a.get<std::string>();
        csv += field(m["id"]) + "," + field(m["status"]) + "," + field(m["last_seen"]) + "," +
               num(m["credits"]) + "," + num(m["stakes_today"]) + "," + num(m["payouts_today"]) +
               "," + num(m["stakes"]) + "," + num(m["payouts"]) + "," + num(m["return"]) + "," +
               num(m["fee_revenue"]) + "," + num(m["reserve"]) + "," + field(alerts) + "\n";
      }
      res.set_header("Content-Disposition", "attachment; filename=\"floor.csv\"");
      res.set_content(csv, "text/csv");
    });
    srv.Get("/api/machines", [this](const httplib::Request& req, httplib::Response& res) {
      if (!api_session(req, res)) return;
      res.set_content(machines().dump(), "application/json");
    });
    srv.Get(R"(/api/machines/([A-Za-z0-9_-]{1,64}))",
            [this](const httplib::Request& req, httplib::Response& res) {
              if (!api_session(req, res)) return;
              const auto m = machine(req.matches[1]);
              if (!m) {
                res.status = 404;
                return res.set_content(R"({"error":"no such machine"})", "application/json");
              }
              res.set_content(m->dump(), "application/json");
            });
    srv.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      if (!api_session(req, res)) return;
      res.set_header("Cache-Control", "no-cache");
      auto seen = std::make_shared<std::uint64_t>(0);
      res.set_chunked_content_provider(
          "text/event-stream", [this, seen](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lk(changes_.mu);
            changes_.cv.wait_for(lk, std::chrono::seconds(15),
                                 [&] { return changes_.version != *seen || stop_->load(); });
            if (stop_->load()) return false;
            const bool changed = changes_.version != *seen;
            *seen = changes_.version;
            lk.unlock();
            const std::string msg = changed ? "event: change\ndata: {}\n\n" : ": keep-alive\n\n";
            return sink.write(msg.data(), msg.size());
          });
    });
    srv.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
          std::string what = "unknown";
          try {
            std::rethrow_exception(ep);
          } catch (const std::exception& e) {
            what = e.what();
          } catch (...) {
          }
          std::cerr << "fruitring-floor: a request failed: " << what << '\n';
          res.status = 503;
          res.set_content("the floor's database is not reachable just now", "text/plain");
        });
    srv.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                             {"X-Frame-Options", "DENY"},
                             {"Content-Security-Policy",
                              "default-src 'self'; img-src 'self' data:; style-src 'self'"}});
  }

  std::optional<Session> page_session(const httplib::Request& req, httplib::Response& res) {
    auto s = session(req);
    if (!s) res.set_redirect("/login", 303);
    return s;
  }
  std::optional<Session> api_session(const httplib::Request& req, httplib::Response& res) {
    auto s = session(req);
    if (!s) {
      res.status = 401;
      res.set_content(R"({"error":"log in first"})", "application/json");
    }
    return s;
  }

  void login_page(const httplib::Request& req, httplib::Response& res, const std::string& error) {
    std::string token = cookie(req, kLoginCookie);
    if (token.size() != 64) {
      token = random_hex(32);
      res.set_header("Set-Cookie", std::string(kLoginCookie) + "=" + token + cookie_attrs());
    }
    std::string body = "<form class=\"login\" method=\"post\" action=\"/login\"><h2>Floor</h2>";
    if (!error.empty()) body += "<p class=\"error\" id=\"error\">" + esc(error) + "</p>";
    body += "<input type=\"hidden\" name=\"csrf\" value=\"" + token +
            "\"><label>Operator<input name=\"name\" id=\"name\" autocomplete=\"username\"></label>"
            "<label>Password<input type=\"password\" name=\"password\" id=\"password\" "
            "autocomplete=\"current-password\"></label><button id=\"login\">Log in</button></form>";
    res.set_content(page("Floor: log in", body, "", ""), "text/html");
  }

  const WebOptions& opt_;
  Changes& changes_;
  std::atomic<bool>* stop_ = nullptr;
};

}  // namespace

void run_web(const WebOptions& opt, std::atomic<bool>& stop, Changes& changes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  Web web(opt, changes);
  web.stop_ = &stop;
  httplib::Server srv;
  web.routes(srv);
  if (!srv.bind_to_port(opt.host.c_str(), opt.port))
    throw std::runtime_error("cannot listen on " + opt.host + ":" + std::to_string(opt.port));
  std::thread stopper([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    changes.bump();
    srv.stop();
  });
  srv.listen_after_bind();
  stop = true;
  stopper.join();
}

}  // namespace fr::floor
