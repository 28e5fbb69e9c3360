/*
 * Turns one machine's stored rows into HTML: queries on the floor's database, JSON records parsed,
 * and strings joined into sections. The last function, machine_details, is the way in; it picks
 * the language, reads the machine's row and hands one transaction to the section builders, with
 * the generation for those that list records. The helpers that name kinds, squares and meters
 * return plain text, which the builders escape on output. The pager, percent and the functions
 * that draw boards and tables return finished HTML, which must not be escaped again.
 */
#include "floor/machine_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "books/events.h"
#include "books/meters.h"
#include "floor/html.h"
#include "floor/language.h"
#include "floor/reports.h"
#include "state/squares.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

constexpr int kRoundsPerPage = 6;
constexpr int kEventsPerPage = 20;

// The outcome kinds in words (the books keep their stored names).
struct KindWords {
  // Compared exactly with the kind in a round's record, or with what follows "outcome_" in a
  // meter's name.
  const char* kind;
  // N_() only marks the text, so it stays English here; kind_words() translates it for each
  // request.
  const char* words;
};
constexpr KindWords kKindWords[] = {
    {"win", N_("win")},
    {"loss", N_("no win")},
    {"refund", N_("stakes refunded")},
    {"double_stakes", N_("double stakes")},
    {"all_lamps", N_("all lamps")},
    {"spin", N_("sun's flight")},
    {"sweep", N_("sweeper's flight")},
    {"lamp_bonus", N_("lamp show on a bonus square")},
    {"character", N_("character show")},
};

// "loss" gives "no win" in the language. A kind without a row in the table comes back as stored,
// so it still shows, untranslated.
std::string kind_words(Lang lang, const std::string& kind) {
  for (const KindWords& k : kKindWords)
    if (kind == k.kind) return tr(lang, k.words);
  return kind;
}

// The board objects' English ids, whose fruit buttons name the squares' fruits.
constexpr std::string_view kObjectIds[] = {
#define OBJECT_KIND(id, name) #id,
#include "state/object_kinds.def"
};

// The fruits in words, for the catalogue.
[[maybe_unused]] constexpr const char* kFruitWords[] = {
    N_("pomelo"),    N_("rambutan"),   N_("banana"),    N_("watermelon"),
    N_("starfruit"), N_("mangosteen"), N_("jackfruit"), N_("grape"),
    N_("apple"),     N_("mango"),      N_("trophy")};

// A square's fruit ("watermelon" of the button watermelon_button_2), or BONUS.
std::string fruit(Lang lang, int s) {
  if (s < 0 || s >= kSquares) return "";
  // The kind serves as an index into kObjectIds, so that table must keep the order of
  // object_kinds.def. It is read only after the range check above, since square() needs a valid
  // index.
  const auto k = static_cast<std::size_t>(square(s).button_kind);
  if (is_bonus_square(s) || k >= std::size(kObjectIds)) return "BONUS";
  const std::string id(kObjectIds[k]);
  return tr(lang, id.substr(0, id.find("_button")));
}

// A fruit square with multiplier 5 reads like "banana x5". A square outside the ring gives an
// empty string, which is what a record without a stop (-1) comes to.
std::string square_name(Lang lang, int s) {
  if (s < 0 || s >= kSquares) return "";
  if (is_bonus_square(s)) return tr(lang, "bonus square");
  return fruit(lang, s) + " x" + std::to_string(square(s).multiplier);
}

// The table's own label comes first. Then a name such as "outcome_loss" loses its first 8
// characters and becomes "rounds settled as no win"; anything else is shown by its raw name.
std::string meter_label(Lang lang, const std::string& name) {
  for (const MeterInfo& m : kMeterTable)
    if (m.name == name) return tr(lang, std::string(m.label));
  if (name.rfind("outcome_", 0) == 0)
    return fill(tr(lang, "rounds settled as {}"), {kind_words(lang, name.substr(8))});
  return name;
}

// The page number from the query, counted from 1. "0" and "-5" are raised to 1, and "2000000" is
// lowered to 1000000, so at 20 rows a page the largest offset is 19999980, which fits an int.
int page_param(const httplib::Request& req, const char* name) {
  try {
    // Bounded, so that the row offset it makes stays in range.
    return std::clamp(std::stoi(req.get_param_value(name)), 1, 1000000);
  } catch (const std::exception&) {
    // stoi throws on an absent or wordy parameter, and also on a number too large for an int; each
    // of these shows the first page.
    return 1;
  }
}

// Anything but an array counts as 0, and entries that are not numbers are passed over, so an odd
// record still draws.
double sum(const json& a) {
  double t = 0;
  if (a.is_array())
    for (const auto& x : a)
      if (x.is_number()) t += x.get<double>();
  return t;
}

// The ring of 24 squares, large enough to read: each square's fruit and multiplier, the stakes
// on it, the stop square framed white, the paid one green and the lamps the show lit orange.
std::string board_svg(Lang lang, const json& r) {
  // Stakes are added up over the seats: 5 from seat 1 and 10 from seat 3 on the same square show
  // as 15. Entries beyond the last square are ignored.
  std::array<double, kSquares> bets{};
  if (r.contains("bets") && r["bets"].is_array())
    for (const auto& seat : r["bets"])
      if (seat.is_array())
        for (std::size_t i = 0; i < seat.size() && i < bets.size(); ++i)
          if (seat[i].is_number()) bets[i] += seat[i].get<double>();
  // A missing stop or paid square becomes -1, which equals no index in the loop below, so nothing
  // is marked for it.
  const int stop = r.value("stop", -1), paid = r.value("paid_square", -1);
  // A set, so a lamp listed more than once in the record counts once.
  std::set<int> lit;
  if (r.contains("lit") && r["lit"].is_array())
    for (const auto& l : r["lit"])
      if (l.is_number_integer()) lit.insert(l.get<int>());
  std::ostringstream s;
  s << "<svg class=\"ring\" viewBox=\"0 0 576 538\" xmlns=\"http://www.w3.org/2000/svg\">";
  for (int i = 0; i < kSquares; ++i) {
    const SquareInfo& q = square(i);
    // Moves the lamp's position into the drawing: a lamp at 270, 200 puts its square's corner at
    // 10, 10, which leaves a margin of 10 at the left and the top.
    const double x = q.lamp.x - 270 + 10, y = q.lamp.y - 200 + 10;
    // Squares with a bright fill need black ink. This condition must cover the same three cases as
    // the fill below, or the text becomes hard to read.
    const bool light = i == stop || i == paid || lit.count(i);
    // The first match wins: paid before stop before lit. A square that is both stop and paid is
    // filled green, but still gets the white frame, because the stroke looks at the stop alone.
    const char* fill = i == paid      ? "#7bd88f"
                       : i == stop    ? "#ffd24a"
                       : lit.count(i) ? "#ff9f43"
                                      : "#262d3b";
    const char* ink = light ? "#000" : "#f0f0f0";
    s << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"76\" height=\"68\" rx=\"6\" fill=\""
      << fill << "\" stroke=\"" << (i == stop ? "#fff" : "#56607a") << "\" stroke-width=\""
      << (i == stop ? 5 : 1.5) << "\"/>";
    // Names longer than 8 bytes are fitted to a width of 70, inside the 76 of the square;
    // "watermelon" with its 10 is one.
    const std::string name = fruit(lang, i);
    s << "<text x=\"" << x + 38 << "\" y=\"" << y + 18
      << "\" font-size=\"14\" text-anchor=\"middle\" fill=\"" << ink << "\""
      << (name.size() > 8 ? " textLength=\"70\" lengthAdjust=\"spacingAndGlyphs\"" : "") << ">"
      << esc(name) << "</text>";
    if (!is_bonus_square(i))
      s << "<text x=\"" << x + 38 << "\" y=\"" << y + 36
        << "\" font-size=\"15\" text-anchor=\"middle\" fill=\"" << ink << "\">x" << q.multiplier
        << "</text>";
    const double b = bets[static_cast<std::size_t>(i)];
    if (b > 0)
      s << "<text class=\"stake\" x=\"" << x + 38 << "\" y=\"" << y + 61
        << "\" font-size=\"22\" font-weight=\"bold\" text-anchor=\"middle\" fill=\""
        << (light ? "#000" : "#8fd3ff") << "\">" << num(b) << "</text>";
  }
  // The text sits in the middle of the ring, so long words get a smaller font: "win" is drawn at
  // 30, "lamp show on a bonus square" at 20.
  const std::string kind = kind_words(lang, r.value("kind", std::string()));
  s << "<text x=\"288\" y=\"230\" font-size=\"" << (kind.size() > 16 ? 20 : 30)
    << "\" text-anchor=\"middle\" fill=\"#ffd24a\">" << esc(kind) << "</text>";
  s << "<text x=\"288\" y=\"275\" font-size=\"22\" text-anchor=\"middle\" fill=\"#e8e8e8\">"
    << esc(tr(lang, "stop")) << ": " << esc(square_name(lang, stop)) << "</text>";
  // The total over all seats; round_details() splits it by seat.
  s << "<text x=\"288\" y=\"315\" font-size=\"22\" text-anchor=\"middle\" fill=\"#7bd88f\">"
    << esc(tr(lang, "paid")) << " " << num(sum(r.value("payouts", json::array())))
    << "</text></svg>";
  return s.str();
}

// Beside the board: when, which seat, the kind in words, and each seat's stakes and win.
std::string round_details(Lang lang, const json& r, const std::string& time) {
  std::string h =
      "<dl class=\"round-facts\"><dt>" + esc(tr(lang, "Round")) + "</dt><dd>" +
      num(r.value("round", 0.0)) + "</dd><dt>" + esc(tr(lang, "Time")) + "</dt><dd>" + esc(time) +
      "</dd><dt>" + esc(tr(lang, "Seat")) + "</dt><dd>" + std::to_string(r.value("seat", 1)) +
      "</dd><dt>" + esc(tr(lang, "Outcome")) + "</dt><dd class=\"kind\">" +
      esc(kind_words(lang, r.value("kind", std::string()))) + "</dd><dt>" + esc(tr(lang, "Stop")) +
      "</dt><dd>" + esc(square_name(lang, r.value("stop", -1))) +
      "</dd></dl><table class=\"seats\"><tr><th>" + esc(tr(lang, "Seat")) + "</th><th>" +
      esc(tr(lang, "Stakes")) + "</th><th>" + esc(tr(lang, "Won")) + "</th></tr>";
  // Empty arrays stand in for missing fields. The size checks below are needed because operator[]
  // on a const json array does not check its index.
  const json bets = r.value("bets", json::array()), payouts = r.value("payouts", json::array());
  for (std::size_t seat = 0; seat < 3; ++seat) {
    std::string on;
    double total = 0;
    if (seat < bets.size() && bets[seat].is_array())
      for (std::size_t i = 0; i < bets[seat].size() && i < kSquares; ++i)
        if (bets[seat][i].is_number() && bets[seat][i].get<double>() > 0) {
          // The total and the list grow together: 5 on each of two squares gives a total of 10 and
          // two lines parted by a line break.
          total += bets[seat][i].get<double>();
          on += (on.empty() ? "" : "<br>") + esc(square_name(lang, static_cast<int>(i))) + ": " +
                num(bets[seat][i].get<double>());
        }
    const double won =
        seat < payouts.size() && payouts[seat].is_number() ? payouts[seat].get<double>() : 0.0;
    // A seat that neither staked nor won gets no row; one that won without a stake still does.
    if (total == 0 && won == 0) continue;
    h += "<tr><td>" + std::to_string(seat + 1) + "</td><td class=\"stakes\"><b>" + num(total) +
         "</b> <span class=\"on\">" + on + "</span></td><td>" + num(won) + "</td></tr>";
  }
  return h + "</table>";
}

// Flattens an object into one line: {"door": "main", "n": 2} reads "door main, n 2", with the keys
// in sorted order. Strings lose their quotes, and nested values stay as JSON.
std::string details_text(const json& d) {
  if (!d.is_object()) return d.is_null() ? "" : d.dump();
  std::string out;
  for (const auto& [k, v] : d.items())
    out += (out.empty() ? "" : ", ") + k + " " + (v.is_string() ? v.get<std::string>() : v.dump());
  return out;
}

// The parameter named by param is the one this pager turns. The argument other is appended as it
// is, so it must begin with "&" and already be fit for a link.
std::string pager(Lang lang, const std::string& id, const char* param, int page, bool more,
                  const std::string& other) {
  // A single page needs no pager. A page past the last one still gets its "newer" link, so the
  // reader can get back.
  if (page == 1 && !more) return "";
  std::string h = "<p class=\"pager\">";
  if (page > 1)
    h += "<a rel=\"prev\" href=\"/machine/" + esc(id) + "?" + param + "=" +
         std::to_string(page - 1) + other + "\">&larr; " + esc(tr(lang, "newer")) + "</a> ";
  h += esc(tr(lang, "Page")) + " " + std::to_string(page);
  if (more)
    h += " <a rel=\"next\" href=\"/machine/" + esc(id) + "?" + param + "=" +
         std::to_string(page + 1) + other + "\">" + esc(tr(lang, "older")) + " &rarr;</a>";
  return h + "</p>";
}

// Paid 950 of 1000 staked gives "95.00%". Without stakes there is no return to show, and the dash
// also avoids a division by zero. The dash is an HTML entity, so the result goes into the page
// unescaped.
std::string percent(double a, double b) {
  if (b <= 0) return "&ndash;";
  char out[32];
  std::snprintf(out, sizeof out, "%.2f%%", a / b * 100);
  return out;
}

// The boxes at the top: last heard from, credits, today's and the shift's return, reports.
std::string facts_html(Lang lang, pqxx::transaction_base& w, const std::string& id,
                       const pqxx::row& head) {
  // The columns of head are taken by position from the query in machine_details(). With exceptions
  // off, text that does not parse gives a value that is no object, and the credits box stays
  // empty.
  const json state = json::parse(head[3].as<std::string>(), nullptr, false);
  const ShortTotals t = short_totals(w, id);
  std::string h =
      "<section class=\"facts\" id=\"facts\"><div><span>" + esc(tr(lang, "Last heard from")) +
      "</span><b id=\"heard\">" +
      esc(head[1].as<std::string>().empty() ? tr(lang, "never") : head[1].as<std::string>()) +
      "</b></div><div><span>" + esc(tr(lang, "Credits")) + "</span><b id=\"credits\">";
  if (state.is_object() && state.contains("credits") && state["credits"].is_array()) {
    // The seat number comes from the position in the array, so an entry that is no number is left
    // out without renumbering the others: "1: 50" may be followed by "3: 20".
    std::string seats;
    for (std::size_t i = 0; i < state["credits"].size(); ++i)
      if (state["credits"][i].is_number())
        seats += (seats.empty() ? "" : " &middot; ") + std::to_string(i + 1) + ": " +
                 num(state["credits"][i].get<double>());
    h += seats;
  }
  return h + "</b></div><div><span>" + esc(tr(lang, "Return today")) +
         "</span><b id=\"return-today\">" + percent(t.paid_today, t.stakes_today) + "</b><small>" +
         num(t.paid_today) + " / " + num(t.stakes_today) + "</small></div><div><span>" +
         esc(tr(lang, "Return this shift")) + " (" + esc(t.shift) +
         ")</span><b id=\"return-shift\">" + percent(t.paid_shift, t.stakes_shift) + "</b><small>" +
         num(t.paid_shift) + " / " + num(t.stakes_shift) + "</small></div><div><span>" +
         esc(tr(lang, "Reports")) + "</span><b><a href=\"/report?period=day&machine=" + esc(id) +
         "\">" + esc(tr(lang, "day")) + "</a> <a href=\"/report?period=shift&machine=" + esc(id) +
         "\">" + esc(tr(lang, "shift")) + "</a> <a href=\"/report?period=week&machine=" + esc(id) +
         "\">" + esc(tr(lang, "week")) + "</a></b></div></section>";
}

// The argument keep carries the events' page into this pager's links, so that turning the rounds
// leaves the events where they are.
std::string rounds_html(Lang lang, pqxx::transaction_base& w, const std::string& id,
                        std::int64_t generation, int page, const std::string& keep) {
  // Asks for 7 rows to show 6: the seventh is never drawn, it only tells that an older page
  // exists. Page 2 skips the newest 6. Times are stored in milliseconds, hence the division.
  const auto rounds = w.exec_params(
      "SELECT record::text, to_char(to_timestamp(time / 1000.0), 'YYYY-MM-DD HH24:MI:SS') "
      "FROM rounds WHERE machine = $1 AND generation = $2 ORDER BY seq DESC LIMIT $3 OFFSET $4",
      id, generation, kRoundsPerPage + 1, (page - 1) * kRoundsPerPage);
  std::string h =
      "<h3>" + esc(tr(lang, "Last rounds")) + "</h3><div class=\"boards\" id=\"rounds\">";
  for (int i = 0; i < static_cast<int>(rounds.size()) && i < kRoundsPerPage; ++i) {
    const json r = json::parse(rounds[i][0].as<std::string>(), nullptr, false);
    // A record that is not an object is skipped, as value() in the drawing functions would throw
    // on it. It still takes up one of the page's six places.
    if (!r.is_object()) continue;
    h += "<div class=\"board\">" + board_svg(lang, r) + "<div class=\"round-words\">" +
         round_details(lang, r, rounds[i][1].as<std::string>()) + "</div></div>";
  }
  h += "</div>";
  if (rounds.empty()) h += "<p>" + esc(tr(lang, "No rounds yet.")) + "</p>";
  return h +
         pager(lang, id, "rounds", page, static_cast<int>(rounds.size()) > kRoundsPerPage, keep);
}

std::string events_html(Lang lang, pqxx::transaction_base& w, const std::string& id,
                        std::int64_t generation, int page, const std::string& keep) {
  // Works like the rounds' query, with 21 rows fetched for 20 shown; page 3 starts after the
  // newest 40.
  const auto events = w.exec_params(
      "SELECT seq, to_char(to_timestamp(time / 1000.0), 'YYYY-MM-DD HH24:MI:SS'), kind, "
      "details::text FROM events WHERE machine = $1 AND generation = $2 ORDER BY seq DESC "
      "LIMIT $3 OFFSET $4",
      id, generation, kEventsPerPage + 1, (page - 1) * kEventsPerPage);
  std::string h = "<h3>" + esc(tr(lang, "Events")) + "</h3><table id=\"events\"><tr><th>" +
                  esc(tr(lang, "Time")) + "</th><th>" + esc(tr(lang, "Event")) + "</th><th>" +
                  esc(tr(lang, "Details")) + "</th></tr>";
  for (int i = 0; i < static_cast<int>(events.size()) && i < kEventsPerPage; ++i) {
    const std::string kind = events[i][2].as<std::string>();
    // A null result means the kind is not in the registry: its stored name is then shown in place
    // of a sentence, and it is not marked as an alert.
    const EventInfo* e = find_event(kind);
    const bool alert = e && e->alert != EventAlert::no;
    h += "<tr" + std::string(alert ? " class=\"event-alert\"" : "") + "><td>" +
         esc(events[i][1].as<std::string>()) + "</td><td>" + (alert ? "&#9888; " : "") +
         esc(e ? tr(lang, std::string(e->sentence)) : kind) + "</td><td>" +
         esc(details_text(json::parse(events[i][3].as<std::string>(), nullptr, false))) +
         "</td></tr>";
  }
  return h + "</table>" +
         pager(lang, id, "events", page, static_cast<int>(events.size()) > kEventsPerPage, keep);
}

// One row a meter, in the registry's order: the machine's value and each seat's.
std::string meters_html(Lang lang, pqxx::transaction_base& w, const std::string& id,
                        std::int64_t generation) {
  // By meter name, with the machine's value at index 0 and the seats' at 1 to 3. A seat without a
  // stored value keeps an empty string and so an empty cell.
  std::map<std::string, std::array<std::string, 4>> values;
  for (const auto& r :
       w.exec_params("SELECT meter, seat, value FROM meters WHERE machine = $1 AND generation = $2",
                     id, generation)) {
    const int seat = r[1].as<int>();
    if (seat >= 0 && seat <= 3)
      values[r[0].as<std::string>()][static_cast<std::size_t>(seat)] = num(r[2].as<double>());
  }
  std::string h = "<h3>" + esc(tr(lang, "Meters")) + "</h3><table id=\"meters\"><tr><th>" +
                  esc(tr(lang, "Meter")) + "</th><th>" + esc(tr(lang, "Machine")) + "</th><th>" +
                  esc(tr(lang, "Seat")) + " 1</th><th>" + esc(tr(lang, "Seat")) + " 2</th><th>" +
                  esc(tr(lang, "Seat")) + " 3</th></tr>";
  // Writes a meter's row and takes the meter out of the map, so none is written twice. A registry
  // meter this machine has no value for gives no row.
  auto row = [&](const std::string& name) {
    const auto it = values.find(name);
    if (it == values.end()) return;
    const auto& v = it->second;
    h += "<tr data-meter=\"" + esc(name) + "\"><td>" + esc(meter_label(lang, name)) + "</td><td>" +
         v[0] + "</td><td>" + v[1] + "</td><td>" + v[2] + "</td><td>" + v[3] + "</td></tr>";
    // The erase must stay last: in the second loop below, name refers to the key stored in the
    // entry that is removed here.
    values.erase(it);
  };
  // First the meters of the registry, in its order, then whatever is left, sorted by name. The
  // second loop ends because each call removes the entry it was given.
  for (const MeterInfo& m : kMeterTable) row(std::string(m.name));
  while (!values.empty()) row(values.begin()->first);
  return h + "</table>";
}

}  // namespace

// The alerts argument goes into the page as it stands, so it must be finished HTML.
std::string machine_details(WebContext& ctx, const httplib::Request& req, const std::string& id,
                            const std::string& alerts) {
  const Lang lang = request_lang(req);
  pqxx::read_transaction w(ctx.db());
  // Throws unless exactly one machine has this id. The coalesce calls turn nulls into text,
  // because reading a null as a string would throw too; facts_html() shows an empty time as
  // "never".
  const auto head = w.exec_params1(
      "SELECT generation, coalesce(to_char(heard, 'YYYY-MM-DD HH24:MI:SS'), ''), "
      "coalesce(to_char(last_seen, 'YYYY-MM-DD HH24:MI:SS'), ''), coalesce(state::text, '{}') "
      "FROM machines WHERE id = $1",
      id);
  // Limits the rounds, events and meters to the machine's current generation; rows kept under
  // another one do not show.
  const auto generation = head[0].as<std::int64_t>();
  // Both are read before any section is built, since each pager's links must carry the other's
  // page.
  const int rounds_page = page_param(req, "rounds"), events_page = page_param(req, "events");
  return facts_html(lang, w, id, head) + "<h3>" + esc(tr(lang, "Open alerts")) + "</h3>" + alerts +
         rounds_html(lang, w, id, generation, rounds_page,
                     "&events=" + std::to_string(events_page)) +
         events_html(lang, w, id, generation, events_page,
                     "&rounds=" + std::to_string(rounds_page)) +
         meters_html(lang, w, id, generation);
}

}  // namespace fr::floor
