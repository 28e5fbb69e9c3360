/*
 * Turns the hourly sums in the database into a report of one day, shift or week, as an HTML page,
 * CSV or PDF. After the session check, resolve() checks the request's parameters and fixes the
 * time bounds, read_report() sums the hours by machine and by chart step, and a renderer formats
 * the result; a bad parameter leaves as BadRequest and ends in a 400 page. Values are arrays in
 * the order of kHourColumns, which the SQL, the column list and the charts all follow. Shift lists
 * are kept sorted by start, and the period logic relies on that order.
 */
#include "floor/reports.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "floor/auth.h"
#include "floor/html.h"
#include "floor/language.h"
#include "floor/report_store.h"

namespace fr::floor {
namespace {

// What a report shows, one entry a column: a sum of one hourly column, or the ratio of two
// (the return is paid over stakes, the hit frequency games won over games). The one list the
// page, the CSV and the PDF are made from.
struct ReportColumn {
  const char* key;    // the CSV's heading
  const char* label;  // the page's and the PDF's
  int value;          // index into kHourColumns
  int over = -1;      // a ratio: value / over, shown as a percentage
};

// Compares names character by character, so it also works at compile time: col("stakes") is 2 and
// col("paid") is 3. A name in kReportColumns must match exactly, since the -1 of no match is out
// of range as a value, and as a divisor would turn the ratio into a plain sum.
constexpr int col(const char* name) {
  for (std::size_t i = 0; i < kHourValues; ++i) {
    const char* a = kHourColumns[i].column;
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return static_cast<int>(i);
  }
  return -1;
}

// A second col() makes a ratio: return divides column 3 by column 2. Labels go through tr() when
// shown, keys go out untranslated.
constexpr ReportColumn kReportColumns[] = {
    {"stakes", N_("Stakes"), col("stakes")},
    {"paid", N_("Paid"), col("paid")},
    {"return", N_("Return"), col("paid"), col("stakes")},
    {"fee_revenue", N_("Fee revenue"), col("fee_revenue")},
    {"overflow_revenue", N_("Overflow revenue"), col("overflow_revenue")},
    {"coins_in", N_("Coins in"), col("coins_in")},
    {"credit_in", N_("Credit in"), col("credit_in")},
    {"credit_out", N_("Credit out"), col("credit_out")},
    {"games", N_("Games"), col("games")},
    {"hit_frequency", N_("Hit frequency"), col("hits"), col("games")},
    {"door_opens", N_("Door openings"), col("door_opens")},
    {"alerts", N_("Alerts"), col("alerts")},
};

constexpr int kRowsPerPage = 100;
using Values = std::array<double, kHourValues>;

struct Row {
  std::string machine;
  Values v{};
};

// One step of the chart. start is the epoch second by which read_report() finds the step for a
// summed row; a step without records keeps its zeros.
struct Bucket {
  std::string label;
  std::int64_t start = 0;
  Values v{};
};

struct Period {
  Lang lang = Lang::en;
  std::string kind = "day", date, shift, machine;
  // The period is half open: lo belongs to it, hi is the first second after it.
  std::int64_t lo = 0, hi = 0;  // seconds since the epoch
  std::string title;
  std::vector<Shift> shifts;
};

struct Report {
  Period period;
  std::vector<Row> rows;
  Row total;
  std::vector<Bucket> buckets;
};

struct BadRequest {
  std::string why;
};

// Checks the shape only: 2024-02-30 passes here and is refused by the database's cast in
// resolve().
bool is_date(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

// Keeps machine ids and shift names to characters that need no encoding in a query string and
// cannot clash with the spaces and commas of the shift setting. The cast is needed because
// isalnum() is undefined for a negative char.
bool is_name(const std::string& s, std::size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

std::string cell(const Values& v, const ReportColumn& c) {
  const double a = v[static_cast<std::size_t>(c.value)];
  if (c.over < 0) return num(a);
  const double b = v[static_cast<std::size_t>(c.over)];
  // A ratio over nothing is blank rather than 0%, which would read as a real result; 95 paid over
  // 200 staked gives 47.50%.
  if (b == 0) return "";
  char out[32];
  std::snprintf(out, sizeof out, "%.2f%%", a / b * 100);
  return out;
}

// The period a request asks for (the current day and shift by default), its bounds from the
// database's clock and time zone.
Period resolve(pqxx::transaction_base& t, const httplib::Request& req) {
  Period p;
  p.lang = request_lang(req);
  const Lang lang = p.lang;
  p.shifts = floor_shifts(t);
  const std::string kind = req.get_param_value("period");
  // A missing or unknown period falls back to the day, so kind is one of three fixed words from
  // here on.
  if (kind == "shift" || kind == "week") p.kind = kind;
  p.date = req.get_param_value("date");
  if (!p.date.empty() && !is_date(p.date))
    throw BadRequest{tr(lang, "The date is not YYYY-MM-DD.")};
  p.machine = req.get_param_value("machine");
  if (!p.machine.empty() && !is_name(p.machine, 64))
    throw BadRequest{tr(lang, "A machine's id is letters, digits, '-' and '_'.")};
  // current_date and now() both stand at the transaction's start, so the hour, today and yesterday
  // agree even across midnight.
  const auto now = t.exec1(
      "SELECT to_char(current_date, 'YYYY-MM-DD'), "
      "extract(hour FROM now())::integer, "
      "to_char(current_date - 1, 'YYYY-MM-DD')");
  p.shift = req.get_param_value("shift");
  if (p.kind == "shift" && p.shift.empty() && p.date.empty() && !p.shifts.empty()) {
    // The shift on now: the last that started today, else the last of yesterday.
    const int hour = now[1].as<int>();
    p.date = now[0].as<std::string>();
    // With starts at 6, 14 and 22, 03:00 matches none and gives the 22 shift of yesterday, while
    // 15:00 gives the 14 shift of today. Taking the last match needs the list sorted by start.
    p.shift = p.shifts.back().name;
    bool today = false;
    for (const Shift& s : p.shifts)
      if (s.start <= hour) p.shift = s.name, today = true;
    if (!today) p.date = now[2].as<std::string>();
  }
  if (p.date.empty()) p.date = now[0].as<std::string>();
  pqxx::row b;
  try {
    if (p.kind == "day") {
      // Both bounds are local midnights turned into instants, so a day on which the clocks change
      // can be 23 or 25 hours long.
      b = t.exec_params1("SELECT $1::date::timestamptz AS lo, ($1::date + 1)::timestamptz AS hi",
                         p.date);
      p.title = fill(tr(lang, "Day {}"), {p.date});
    } else if (p.kind == "week") {
      b = t.exec_params1(
          "SELECT date_trunc('week', $1::date::timestamptz) AS lo, "
          "date_trunc('week', $1::date::timestamptz) + interval '7 days' AS hi",
          p.date);
    } else {
      if (p.shifts.empty()) throw BadRequest{tr(lang, "No shifts are set.")};
      if (p.shift.empty()) p.shift = p.shifts.front().name;
      std::size_t i = 0;
      while (i < p.shifts.size() && p.shifts[i].name != p.shift) ++i;
      if (i == p.shifts.size())
        throw BadRequest{fill(tr(lang, "There is no shift {}."), {p.shift})};
      const int start = p.shifts[i].start;
      // The last shift wraps round to the first. With starts at 6, 14 and 22 the night gets 22 to
      // 6, which becomes 22 to 30, 06:00 on the next day; a single shift from 6 becomes 6 to 30, a
      // full 24 hours.
      int end = p.shifts[(i + 1) % p.shifts.size()].start;
      if (end <= start) end += 24;
      b = t.exec_params1(
          "SELECT ($1::date + make_interval(hours => $2))::timestamptz AS lo, "
          "($1::date + make_interval(hours => $3))::timestamptz AS hi",
          p.date, start, end);
    }
  } catch (const pqxx::data_exception&) {
    // The failed cast has also aborted the transaction, so no further query could run in it. A
    // BadRequest thrown inside the try passes this handler, being no pqxx exception.
    throw BadRequest{tr(lang, "There is no such date.")};
  }
  const auto e = t.exec_params1(
      "SELECT extract(epoch FROM $1::timestamptz)::bigint, extract(epoch FROM "
      "$2::timestamptz)::bigint, to_char($1::timestamptz, 'YYYY-MM-DD HH24:MI'), "
      "to_char($2::timestamptz, 'YYYY-MM-DD HH24:MI')",
      b[0].as<std::string>(), b[1].as<std::string>());
  p.lo = e[0].as<std::int64_t>();
  p.hi = e[1].as<std::int64_t>();
  const std::string from = e[2].as<std::string>(), to = e[3].as<std::string>();
  if (p.kind == "week")
    p.title = fill(tr(lang, "Week {} to {}"), {from.substr(0, 10), to.substr(0, 10)});
  if (p.kind == "shift") p.title = fill(tr(lang, "Shift {}, {} to {}"), {p.shift, from, to});
  return p;
}

Report read_report(pqxx::connection& db, const httplib::Request& req) {
  pqxx::read_transaction t(db);
  Report r;
  r.period = resolve(t, req);
  const Period& p = r.period;
  const std::string unit = p.kind == "week" ? "day" : "hour";
  // The steps come from the period, not from the data. generate_series() includes its end, so one
  // step is taken off hi: a day gives 00:00 to 23:00 without a further step at the next midnight.
  for (const auto& g : t.exec_params(
           "SELECT extract(epoch FROM g)::bigint, to_char(g, $3) FROM generate_series("
           "to_timestamp($1), to_timestamp($2) - ('1 ' || $4)::interval, ('1 ' || $4)::interval) g",
           p.lo, p.hi, unit == "day" ? "Dy DD" : "HH24:00", unit))
    r.buckets.push_back({g[1].as<std::string>(), g[0].as<std::int64_t>(), {}});
  // The sums follow kHourColumns, so value i is field i + 3 of a row, behind machine, step and
  // grouping flag. The names can be pasted into the SQL because they are constants; what the
  // request brings goes in as parameters.
  std::string sums;
  for (const HourColumn& c : kHourColumns) sums += std::string(", sum(") + c.column + ")";
  // One pass over the period's hours: a row for each machine, and one for each hour or day.
  const auto rows = t.exec_params(
      "SELECT coalesce(machine, ''), coalesce(extract(epoch FROM b)::bigint, 0), "
      "grouping(machine)" +
          sums +
          " FROM (SELECT *, date_trunc($3, hour) AS b FROM hourly WHERE hour >= to_timestamp($1) "
          "AND hour < to_timestamp($2) AND ($4 = '' OR machine = $4)) x "
          "GROUP BY GROUPING SETS ((machine), (b))",
      p.lo, p.hi, unit, p.machine);
  for (const auto& row : rows) {
    Values v{};
    for (std::size_t i = 0; i < kHourValues; ++i) v[i] = row[static_cast<int>(i) + 3].as<double>();
    // grouping(machine) is 0 on a machine's row and 1 on a step's row. Both kinds cover the same
    // hours, so only machine rows go into the total; adding the others would count everything
    // twice.
    if (row[2].as<int>() == 0) {
      r.rows.push_back({row[0].as<std::string>(), v});
      for (std::size_t i = 0; i < kHourValues; ++i) r.total.v[i] += v[i];
    } else {
      const auto start = row[1].as<std::int64_t>();
      for (Bucket& b : r.buckets)
        if (b.start == start) b.v = v;
    }
  }
  // The query promises no order, and paging through the HTML table needs the same one on each
  // request.
  std::sort(r.rows.begin(), r.rows.end(),
            [](const Row& a, const Row& b) { return a.machine < b.machine; });
  r.total.machine = p.machine.empty() ? tr(p.lang, "Floor total") : p.machine;
  return r;
}

// Builds the parameters of this same report for the export and page links. The values are joined
// without URL encoding, which works because kind is a fixed word, date and machine passed their
// checks, and shift, added only for a shift report, matched a stored name. Callers still apply
// esc() for HTML.
std::string query_of(const Period& p, const std::string& extra = "") {
  std::string q = "period=" + p.kind + "&date=" + p.date;
  if (p.kind == "shift") q += "&shift=" + p.shift;
  if (!p.machine.empty()) q += "&machine=" + p.machine;
  return q + extra;
}

// The stakes of each hour or day as bars (left scale), the return as a line (right scale).
std::string chart_svg(const Report& r) {
  const Lang lang = r.period.lang;
  constexpr double W = 960, H = 280, L = 70, R = 60, T = 30, B = 40;
  const double pw = W - L - R, ph = H - T - B;
  const int si = col("stakes"), pi = col("paid");
  double top = 0, top_return = 100;
  for (const Bucket& b : r.buckets) {
    top = std::max(top, b.v[static_cast<std::size_t>(si)]);
    if (b.v[static_cast<std::size_t>(si)] > 0)
      top_return = std::max(
          top_return, b.v[static_cast<std::size_t>(pi)] / b.v[static_cast<std::size_t>(si)] * 100);
  }
  if (top <= 0) top = 1;
  // Rounds the right scale up to a multiple of 25, from at least 100: a best return of 112% gives
  // 125.
  top_return = std::ceil(top_return / 25) * 25;
  std::ostringstream s;
  s << "<svg id=\"chart\" class=\"chart\" viewBox=\"0 0 " << W << ' ' << H
    << "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\""
    << esc(tr(lang, "Stakes and return over time")) << "\">";
  s << "<rect x=\"" << L << "\" y=\"" << T << "\" width=\"" << pw << "\" height=\"" << ph
    << "\" fill=\"#161b26\" stroke=\"#3a4356\"/>";
  for (int g = 0; g <= 4; ++g) {
    const double y = T + ph - ph * g / 4;
    s << "<line x1=\"" << L << "\" x2=\"" << L + pw << "\" y1=\"" << y << "\" y2=\"" << y
      << "\" stroke=\"#2c3344\"/><text x=\"" << L - 6 << "\" y=\"" << y + 4
      << "\" text-anchor=\"end\" font-size=\"12\" fill=\"#9cc3ff\">" << num(std::round(top * g / 4))
      << "</text><text x=\"" << L + pw + 6 << "\" y=\"" << y + 4
      << "\" font-size=\"12\" fill=\"#ffd24a\">" << num(top_return * g / 4) << "%</text>";
  }
  const std::size_t n = std::max<std::size_t>(r.buckets.size(), 1);
  const double bw = pw / static_cast<double>(n);
  std::string line;
  for (std::size_t i = 0; i < r.buckets.size(); ++i) {
    const Bucket& b = r.buckets[i];
    const double stakes = b.v[static_cast<std::size_t>(si)];
    const double x = L + bw * static_cast<double>(i), h = ph * stakes / top;
    s << "<rect class=\"bar\" x=\"" << x + bw * 0.15 << "\" y=\"" << T + ph - h << "\" width=\""
      << bw * 0.7 << "\" height=\"" << h << "\" fill=\"#4a7bd0\"><title>" << esc(b.label) << ": "
      << num(stakes) << "</title></rect>";
    if (n <= 12 || i % 2 == 0)
      s << "<text x=\"" << x + bw / 2 << "\" y=\"" << T + ph + 16
        << "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#ccc\">" << esc(b.label) << "</text>";
    // A step without stakes has no return, so it gets no point, and the line runs straight from
    // the point before it to the one after.
    if (stakes > 0) {
      const double ret = b.v[static_cast<std::size_t>(pi)] / stakes * 100;
      const double y = T + ph - ph * std::min(ret, top_return) / top_return;
      line += (line.empty() ? "M" : " L") + num(std::round((x + bw / 2) * 10) / 10) + " " +
              num(std::round(y * 10) / 10);
      // A path of a single M draws nothing, so the dot is what shows a lone point.
      s << "<circle cx=\"" << x + bw / 2 << "\" cy=\"" << y << "\" r=\"3.5\" fill=\"#ffd24a\"/>";
    }
  }
  if (!line.empty())
    s << "<path d=\"" << line << "\" fill=\"none\" stroke=\"#ffd24a\" stroke-width=\"2\"/>";
  s << "<rect x=\"" << L << "\" y=\"8\" width=\"12\" height=\"12\" fill=\"#4a7bd0\"/><text x=\""
    << L + 18 << "\" y=\"19\" font-size=\"13\" fill=\"#e8e8e8\">" << esc(tr(lang, "Stakes"))
    << "</text><line x1=\"" << L + 120 << "\" x2=\"" << L + 140
    << "\" y1=\"14\" y2=\"14\" stroke=\"#ffd24a\" stroke-width=\"2\"/><text x=\"" << L + 146
    << "\" y=\"19\" font-size=\"13\" fill=\"#e8e8e8\">" << esc(tr(lang, "Return"))
    << "</text></svg>";
  return s.str();
}

std::string form(const Report& r) {
  const Period& p = r.period;
  const Lang lang = p.lang;
  std::string h =
      "<form class=\"filters\" method=\"get\" action=\"/report\" id=\"report-form\">"
      "<label>" +
      esc(tr(lang, "Period")) + " <select name=\"period\" id=\"period\">";
  for (const char* k : {"shift", "day", "week"})
    h += std::string("<option value=\"") + k + "\"" + (p.kind == k ? " selected" : "") + ">" +
         esc(k == std::string("shift") ? tr(lang, "Shift")
             : k == std::string("day") ? tr(lang, "Day")
                                       : tr(lang, "Week")) +
         "</option>";
  h += "</select></label><label>" + esc(tr(lang, "Date")) +
       " <input type=\"date\" name=\"date\" id=\"date\" value=\"" + esc(p.date) +
       "\"></label><label>" + esc(tr(lang, "Shift")) + " <select name=\"shift\" id=\"shift\">";
  for (const Shift& s : p.shifts) {
    char hour[8];
    std::snprintf(hour, sizeof hour, "%02d:00", s.start);
    h += "<option value=\"" + esc(s.name) + "\"" + (s.name == p.shift ? " selected" : "") + ">" +
         esc(s.name) + " (" + hour + ")</option>";
  }
  h += "</select></label><label>" + esc(tr(lang, "Machine")) +
       " <input name=\"machine\" id=\"machine\" size=\"10\" value=\"" + esc(p.machine) +
       "\"></label><button id=\"show\">" + esc(tr(lang, "Show")) + "</button></form>";
  return h;
}

// page may be any number, as it is clamped once the row count is known. The export links leave it
// out, since the files hold all machines. The totals row appears on each page and covers the whole
// report, not just the rows shown.
std::string report_html(const Report& r, int page) {
  const Period& p = r.period;
  const Lang lang = p.lang;
  std::string h =
      "<h2 id=\"report-title\">" + esc(p.title) +
      (p.machine.empty() ? "" : " &middot; " + esc(tr(lang, "machine")) + " " + esc(p.machine)) +
      "</h2>" + form(r) + "<p class=\"exports\"><a id=\"csv\" href=\"/report.csv?" +
      esc(query_of(p)) + "\">CSV</a> <a id=\"pdf\" href=\"/report.pdf?" + esc(query_of(p)) +
      "\">PDF</a></p>" + chart_svg(r);
  h += "<table id=\"report\"><thead><tr><th>" + esc(tr(lang, "Machine")) + "</th>";
  for (const ReportColumn& c : kReportColumns) h += "<th>" + esc(tr(lang, c.label)) + "</th>";
  h += "</tr></thead><tbody><tr class=\"totals\" id=\"totals\"><td>" + esc(r.total.machine) +
       "</td>";
  for (const ReportColumn& c : kReportColumns)
    h += std::string("<td data-key=\"") + c.key + "\">" + cell(r.total.v, c) + "</td>";
  h += "</tr>";
  // Rounds up: 250 machines give (250 + 99) / 100 = 3 pages, and page 3 starts at row 200. An
  // empty report still has one page, which keeps the range given to clamp() valid.
  const int pages =
      std::max(1, (static_cast<int>(r.rows.size()) + kRowsPerPage - 1) / kRowsPerPage);
  page = std::clamp(page, 1, pages);
  const std::size_t first = static_cast<std::size_t>((page - 1) * kRowsPerPage);
  for (std::size_t i = first; i < r.rows.size() && i < first + kRowsPerPage; ++i) {
    const Row& row = r.rows[i];
    h += "<tr data-machine=\"" + esc(row.machine) + "\"><td><a href=\"/machine/" +
         esc(row.machine) + "\">" + esc(row.machine) + "</a></td>";
    for (const ReportColumn& c : kReportColumns)
      h += std::string("<td data-key=\"") + c.key + "\">" + cell(row.v, c) + "</td>";
    h += "</tr>";
  }
  h += "</tbody></table>";
  if (r.rows.empty()) h += "<p>" + esc(tr(lang, "Nothing was booked in this period.")) + "</p>";
  if (pages > 1) {
    h += "<p class=\"pager\">";
    if (page > 1)
      h += "<a rel=\"prev\" href=\"/report?" +
           esc(query_of(p, "&page=" + std::to_string(page - 1))) + "\">&larr;</a> ";
    h += esc(tr(lang, "Page")) + " " + std::to_string(page) + " / " + std::to_string(pages);
    if (page < pages)
      h += " <a rel=\"next\" href=\"/report?" +
           esc(query_of(p, "&page=" + std::to_string(page + 1))) + "\">&rarr;</a>";
    h += "</p>";
  }
  return h;
}

// PDF pages, A4 across, in points.
constexpr double kPdfW = 842, kPdfH = 595, kPdfMargin = 36;

// y is the baseline. With right set, x is the right edge and the text starts its own width to the
// left of it, which lines up numbers. The font size stays set on cr afterwards.
void pdf_text(cairo_t* cr, double x, double y, const std::string& s, double size,
              bool right = false) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, right ? x - e.x_advance : x, y);
  cairo_show_text(cr, s.c_str());
}

// The chart in the box (x, y, w, h): the stakes as bars, the return as a line.
void pdf_chart(cairo_t* cr, const Report& r, double cx, double cy, double cw, double ch) {
  const int si = col("stakes"), pi = col("paid");
  // Starting top at 1 keeps the bar heights defined when nothing was staked.
  double top = 1, top_return = 100;
  for (const Bucket& b : r.buckets) {
    top = std::max(top, b.v[static_cast<std::size_t>(si)]);
    if (b.v[static_cast<std::size_t>(si)] > 0)
      top_return = std::max(
          top_return, b.v[static_cast<std::size_t>(pi)] / b.v[static_cast<std::size_t>(si)] * 100);
  }
  top_return = std::ceil(top_return / 25) * 25;
  cairo_set_line_width(cr, 0.5);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_rectangle(cr, cx, cy, cw, ch);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pdf_text(cr, cx - 4, cy + 8, num(std::round(top)), 8, true);
  pdf_text(cr, cx - 4, cy + ch, "0", 8, true);
  pdf_text(cr, cx + cw + 4, cy + 8, num(top_return) + "%", 8);
  pdf_text(cr, cx + cw + 4, cy + ch, "0%", 8);
  const double bw = cw / static_cast<double>(std::max<std::size_t>(r.buckets.size(), 1));
  for (std::size_t i = 0; i < r.buckets.size(); ++i) {
    const Bucket& b = r.buckets[i];
    const double stakes = b.v[static_cast<std::size_t>(si)];
    const double x = cx + bw * static_cast<double>(i), h = ch * stakes / top;
    cairo_set_source_rgb(cr, 0.29, 0.48, 0.82);
    cairo_rectangle(cr, x + bw * 0.15, cy + ch - h, bw * 0.7, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (r.buckets.size() <= 12 || i % 2 == 0) pdf_text(cr, x + 1, cy + ch + 10, b.label, 7);
  }
  // A second pass puts the line over the bars and gathers it into one path for a single stroke.
  cairo_set_source_rgb(cr, 0.85, 0.55, 0);
  cairo_set_line_width(cr, 1.5);
  bool started = false;
  for (std::size_t i = 0; i < r.buckets.size(); ++i) {
    const double stakes = r.buckets[i].v[static_cast<std::size_t>(si)];
    if (stakes <= 0) continue;
    const double ret = r.buckets[i].v[static_cast<std::size_t>(pi)] / stakes * 100;
    const double x = cx + bw * (static_cast<double>(i) + 0.5),
                 y = cy + ch - ch * std::min(ret, top_return) / top_return;
    if (started)
      cairo_line_to(cr, x, y);
    else
      cairo_move_to(cr, x, y);
    started = true;
    cairo_arc(cr, x, y, 2, 0, 2 * M_PI);  // each point marked, also one alone
    // The arc leaves the current point at x + 2; going back to the centre makes the next segment
    // start from the point itself.
    cairo_move_to(cr, x, y);
  }
  cairo_stroke(cr);
  // pdf_table() sets no colour of its own, so black is put back for it.
  cairo_set_source_rgb(cr, 0, 0, 0);
}

// The table from y down, the totals row first, its heading again on every new page.
void pdf_table(cairo_t* cr, const Report& r, double y) {
  const Lang lang = r.period.lang;
  constexpr double M = kPdfMargin, tw = kPdfW - 2 * kPdfMargin, first_w = 90;
  // The first column takes 90 of the 770 points and the 12 others share the rest, about 56.7 each;
  // a new entry in kReportColumns narrows them all.
  const double cwid = (tw - first_w) / static_cast<double>(std::size(kReportColumns));
  // Both lambdas hold y by reference and move it on, so it is the one print position for the whole
  // table.
  auto heading = [&] {
    pdf_text(cr, M, y, tr(lang, "Machine"), 8);
    for (std::size_t i = 0; i < std::size(kReportColumns); ++i) {
      // A heading wider than its column takes two lines.
      const std::string label = tr(lang, kReportColumns[i].label);
      const double x = M + first_w + cwid * static_cast<double>(i + 1) - 2;
      cairo_text_extents_t e;
      cairo_set_font_size(cr, 7);
      cairo_text_extents(cr, label.c_str(), &e);
      const auto space = label.rfind(' ');
      // Splits at the last space, the first part 8 points above the baseline; a label without a
      // space stays on one line, however wide.
      if (e.x_advance > cwid - 6 && space != std::string::npos) {
        pdf_text(cr, x, y - 8, label.substr(0, space), 7, true);
        pdf_text(cr, x, y, label.substr(space + 1), 7, true);
      } else {
        pdf_text(cr, x, y, label, 7, true);
      }
    }
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, M, y + 3);
    cairo_line_to(cr, M + tw, y + 3);
    cairo_stroke(cr);
    y += 13;
  };
  auto line_of = [&](const Row& row) {
    // Checking before drawing begins a page only when a row needs it, so no empty one trails.
    // Baselines may go down to 559; a later page has its heading at 46 and its first row at 59,
    // which makes room for 42 rows.
    if (y > kPdfH - M) {
      cairo_show_page(cr);
      y = M + 10;
      heading();
    }
    pdf_text(cr, M, y, row.machine, 8);
    for (std::size_t i = 0; i < std::size(kReportColumns); ++i)
      pdf_text(cr, M + first_w + cwid * static_cast<double>(i + 1) - 2, y,
               cell(row.v, kReportColumns[i]), 8, true);
    y += 12;
  };
  heading();
  line_of(r.total);
  for (const Row& row : r.rows) line_of(row);
}

// The report as PDF: the title, the chart, then the table, as many pages as it takes.
std::string report_pdf(const Report& r) {
  const Lang lang = r.period.lang;
  std::string out;
  // cairo hands the file over in pieces, which the callback appends to out through the closure
  // pointer; out must therefore live until the surface is finished.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, kPdfW, kPdfH);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 0, 0, 0);
  constexpr double M = kPdfMargin;
  pdf_text(cr, M, M + 10,
           r.period.machine.empty()
               ? fill(tr(lang, "Floor report: {}"), {r.period.title})
               : fill(tr(lang, "Report of machine {}: {}"), {r.period.machine, r.period.title}),
           16);
  const double cy = M + 30, ch = 150;
  pdf_text(cr, M + 40, cy - 6, tr(lang, "bars: stakes (left scale); line: return (right scale)"),
           8);
  pdf_chart(cr, r, M + 40, cy, kPdfW - 2 * M - 80, ch);
  pdf_table(cr, r, cy + ch + 40);
  cairo_destroy(cr);
  // Finishing writes the last page and the file's end, so out is complete only after this call.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// Without a session it returns before any report is read. read_report() ends its transaction
// before f runs, so rendering holds none open. Only BadRequest is answered here, with an HTML page
// even for the CSV and PDF; other exceptions go on to the caller.
template <typename F>
void with_report(WebContext& ctx, const httplib::Request& req, httplib::Response& res, F&& f) {
  const auto s = page_session(ctx, req, res);
  if (!s) return;
  const Lang lang = request_lang(req);
  try {
    f(*s, read_report(ctx.db(), req));
  } catch (const BadRequest& e) {
    res.status = 400;
    res.set_content(
        page(lang, tr(lang, "Report"), "<p class=\"error\" id=\"error\">" + esc(e.why) + "</p>",
             s->name, s->csrf),
        "text/html");
  }
}

}  // namespace

std::vector<Shift> parse_shifts(const std::string& text, std::string& error) {
  std::vector<Shift> out;
  std::set<int> hours;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    std::istringstream p(part);
    Shift s;
    std::string hour, rest;
    // Exactly two words are accepted, and at most two digits for the hour, so stoi() below can
    // neither fail nor overflow; 06 is read as 6.
    if (!(p >> s.name >> hour) || (p >> rest) || !is_name(s.name, 32) || hour.size() > 2 ||
        hour.find_first_not_of("0123456789") != std::string::npos) {
      error = "each shift is a name and the hour it starts, e.g. \"early 6, late 14, night 22\"";
      return {};
    }
    s.start = std::stoi(hour);
    // With two starts on one hour, the first shift would end at its own start, which resolve()
    // would stretch to 24 hours.
    if (s.start > 23 || !hours.insert(s.start).second) {
      error = "each shift starts at a different hour from 0 to 23";
      return {};
    }
    for (const Shift& o : out)
      if (o.name == s.name) {
        error = "two shifts are named " + s.name;
        return {};
      }
    out.push_back(s);
  }
  if (out.empty()) error = "no shift given";
  // resolve() takes the next entry as a shift's end, and short_totals() takes the last entry as
  // the one running over midnight, so both need this order.
  std::sort(out.begin(), out.end(),
            [](const Shift& a, const Shift& b) { return a.start < b.start; });
  return out;
}

// An unset setting gives no shifts, and so does a stored text that does not parse, as the error is
// dropped here.
std::vector<Shift> floor_shifts(pqxx::transaction_base& t) {
  const auto r = t.exec("SELECT value FROM floor_settings WHERE key = 'shifts'");
  std::string error;
  return r.empty() ? std::vector<Shift>{} : parse_shifts(r[0][0].as<std::string>(), error);
}

// Parses before it touches the database, so a bad text leaves the stored shifts as they were. The
// stored text is rewritten from the parsed list: "night 22,early 06" becomes "early 6, night 22".
// It opens its own transaction, and pqxx allows one at a time on a connection, so the caller must
// have none open.
bool set_shifts(pqxx::connection& c, const std::string& text, std::string& error) {
  const auto shifts = parse_shifts(text, error);
  if (shifts.empty()) return false;
  std::string canonical;
  for (const Shift& s : shifts)
    canonical += (canonical.empty() ? "" : ", ") + s.name + " " + std::to_string(s.start);
  pqxx::work w(c);
  w.exec_params(
      "INSERT INTO floor_settings VALUES('shifts', $1) ON CONFLICT(key) DO UPDATE SET "
      "value = excluded.value",
      canonical);
  w.commit();
  return true;
}

ShortTotals short_totals(pqxx::transaction_base& t, const std::string& machine) {
  ShortTotals out;
  const auto shifts = floor_shifts(t);
  const auto now = t.exec1("SELECT extract(hour FROM now())::integer")[0].as<int>();
  // Assumes first that yesterday's last shift is still on: a start at 22 becomes -2, two hours
  // before today's midnight. The loop then replaces it with the last shift already begun today.
  // Without shifts start is 0, so the shift's sums equal today's.
  int start = shifts.empty() ? 0 : shifts.back().start - 24;
  out.shift = shifts.empty() ? "" : shifts.back().name;
  for (const Shift& s : shifts)
    if (s.start <= now) start = s.start, out.shift = s.name;
  // One pass serves both spans: the WHERE reads from the earlier of midnight and the shift's
  // start, and the filters pick each sum's part. At 03:00 with a night from 22, the shift counts
  // from 22:00 and today from 00:00. coalesce() is needed because a sum over no rows is null.
  const auto r = t.exec_params1(
      "SELECT coalesce(sum(stakes) FILTER (WHERE hour >= current_date::timestamptz), 0), "
      "coalesce(sum(paid) FILTER (WHERE hour >= current_date::timestamptz), 0), "
      "coalesce(sum(stakes) FILTER (WHERE hour >= lo), 0), "
      "coalesce(sum(paid) FILTER (WHERE hour >= lo), 0) FROM hourly, "
      "(SELECT (current_date + make_interval(hours => $2))::timestamptz AS lo) x "
      "WHERE ($1 = '' OR machine = $1) AND hour >= least(lo, current_date::timestamptz)",
      machine, start);
  out.stakes_today = r[0].as<double>();
  out.paid_today = r[1].as<double>();
  out.stakes_shift = r[2].as<double>();
  out.paid_shift = r[3].as<double>();
  return out;
}

void get_report(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  with_report(ctx, req, res, [&](const Session& s, const Report& r) {
    int page_no = 1;
    try {
      // stoi() throws for a missing, non-numeric or too large number, and page 1 then stands;
      // other numbers are clamped in report_html().
      page_no = std::stoi(req.get_param_value("page"));
    } catch (const std::exception&) {
    }
    res.set_content(
        page(r.period.lang, tr(r.period.lang, "Report"), report_html(r, page_no), s.name, s.csrf),
        "text/html");
  });
}

void get_report_csv(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  with_report(ctx, req, res, [&](const Session&, const Report& r) {
    std::string csv = "machine";
    for (const ReportColumn& c : kReportColumns) csv += std::string(",") + c.key;
    auto line = [&](const std::string& name, const Values& v) {
      csv += "\n" + csv_field(name);
      for (const ReportColumn& c : kReportColumns) {
        std::string x = cell(v, c);
        // Only a ratio whose divisor is not zero ends in %, so the division is defined, and a
        // blank cell stays blank. 95 paid over 100 staked is written as 0.95.
        if (!x.empty() && x.back() == '%') {
          // The file holds the ratio itself, as a spreadsheet takes it.
          const double b = v[static_cast<std::size_t>(c.over)];
          x = num(v[static_cast<std::size_t>(c.value)] / b);
        }
        csv += "," + x;
      }
    };
    line("total", r.total.v);
    for (const Row& row : r.rows) line(row.machine, row.v);
    // Both parts fit a quoted header value as they are: kind is a fixed word, and date passed
    // is_date() or came from the database.
    res.set_header("Content-Disposition", "attachment; filename=\"report-" + r.period.kind + "-" +
                                              r.period.date + ".csv\"");
    res.set_content(csv + "\n", "text/csv");
  });
}

void get_report_pdf(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  with_report(ctx, req, res, [&](const Session&, const Report& r) {
    res.set_header("Content-Disposition", "attachment; filename=\"report-" + r.period.kind + "-" +
                                              r.period.date + ".pdf\"");
    res.set_content(report_pdf(r), "application/pdf");
  });
}

}  // namespace fr::floor
