// The PAR sheet: A4 pages drawn with Cairo's PDF surface from summary.json's figures: the study
// and the machine, the returns, the win's spread, the win classes, the kinds, and the plots.

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "sim/report.h"
#include "sim/study.h"

namespace fr::sim {

// Cairo calls this back with each run of PDF bytes. The closure is the pointer given when the
// surface is made; write_par_sheet passes the address of a std::string.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length);

namespace {

constexpr double kPageW = 595, kPageH = 842;  // A4 in points
constexpr double kMargin = 42;

// The format must take exactly one double. The default keeps six significant digits, so 1234567
// comes out as 1.23457e+06; counts that must show in full go through std::to_string instead.
std::string num(double v, const char* format = "%.6g") {
  char b[64];
  std::snprintf(b, sizeof b, format, v);
  return b;
}
// Takes a fraction, not a percentage: 0.95 gives 95.0000%.
std::string pct(double v) { return num(100 * v, "%.4f") + "%"; }
// The interval is null or a pair of fractions, low end first.
std::string pct_interval(const nlohmann::ordered_json& ci) {
  if (ci.is_null()) return "no interval";
  return pct(ci[0].get<double>()) + " to " + pct(ci[1].get<double>());
}

// Lines of text down a page; a new page when it is full.
class Page {
 public:
  // The page borrows the context and neither destroys it nor emits the last page; write_par_sheet
  // does both after its last call here.
  explicit Page(cairo_t* cr) : cr_(cr) { start(); }
  void heading(const std::string& t) {
    // Room is asked for before y_ moves, so the 10 points above the title and the 22 below it land
    // on one page.
    room(40);
    y_ += 10;
    // The title font has to be set after room(), because a page break there runs body(), which
    // would put the small font back.
    cairo_set_font_size(cr_, 15);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    show(kMargin, t);
    y_ += 22;
    body();
  }
  void line(const std::string& label, const std::string& value) {
    // This keeps the label on the same page as the first piece of its value: the loop's first
    // room(15) sees the same y_ and so cannot break. Later pieces may run on to a new page without
    // the label.
    room(15);
    show(kMargin, label);
    std::string rest = value;
    // The body runs once even for an empty value, so a label alone, such as "warm-up", still moves
    // y_ down a line.
    do {  // a long value wraps in its column, at a space
      std::size_t cut = rest.size();
      if (cut > 60) {
        cut = rest.rfind(' ', 60);
        // Without this cut, a value with no space in reach would be drawn whole past the column,
        // and a space at index 0 would give an empty piece. A run of 130 characters without spaces
        // comes out as 60, 60 and 10.
        if (cut == std::string::npos || cut == 0) cut = 60;
      }
      room(15);
      show(kMargin + 230, rest.substr(0, cut));
      y_ += 14;
      // The space at the cut is dropped so that the next piece starts flush; after a cut inside a
      // word there is none to drop and every character is kept.
      rest = cut < rest.size() ? rest.substr(cut + (rest[cut] == ' ' ? 1 : 0)) : "";
    } while (!rest.empty());
  }
  void text(const std::string& t) {
    // Long texts wrap at about 95 characters, at a space.
    std::string rest = t;
    // Unlike line(), an empty text draws nothing and leaves y_ where it was.
    while (!rest.empty()) {
      std::size_t cut = rest.size();
      if (cut > 95) {
        cut = rest.rfind(' ', 95);
        if (cut == std::string::npos || cut == 0) cut = 95;
      }
      room(15);
      show(kMargin, rest.substr(0, cut));
      y_ += 14;
      rest = cut < rest.size() ? rest.substr(cut + (rest[cut] == ' ' ? 1 : 0)) : "";
    }
  }
  // The offsets count from the left margin and pair with the cells by index; the shorter list ends
  // the row. Cells are neither wrapped nor clipped, so the offsets must leave each one its width.
  void row(const std::vector<std::string>& cells, const std::vector<double>& at) {
    room(15);
    for (std::size_t i = 0; i < cells.size() && i < at.size(); ++i) show(kMargin + at[i], cells[i]);
    y_ += 13;
  }
  void plot(const Plot& p) {
    // The plot is 290 high and the other 10 points are the gap below it. From the top of a page y_
    // goes 42, 342, 642, and 642 + 300 is past the limit of 800, so two plots fit on a page.
    room(300);
    draw_plot(cr_, p, kMargin - 10, y_, kPageW - 2 * kMargin + 20, 290);
    // The text font and colour are set again, whatever draw_plot left in the shared context.
    body();
    y_ += 300;
  }
  void next() {
    cairo_show_page(cr_);
    start();
  }

 private:
  void start() {
    y_ = kMargin;
    body();
  }
  // The state that running text relies on. Whatever changes the font must call this afterwards, as
  // heading() and plot() do.
  void body() {
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 9.5);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }
  // The lowest allowed position is 842 - 42 = 800, and a block that ends exactly there still fits.
  // The page breaks at most once, so a block taller than the 758 usable points would still run
  // over.
  void room(double h) {
    if (y_ + h > kPageH - kMargin) next();
  }
  // x and y_ give the left end of the text's baseline, not its top. The position is set on each
  // call because cairo_show_text moves the current point.
  void show(double x, const std::string& t) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_move_to(cr_, x, y_);
    cairo_show_text(cr_, t.c_str());
  }
  cairo_t* cr_;
  // Baseline of the next text, in points from the top of the page. The drawing methods make room
  // first, draw at it, then move it down.
  double y_ = 0;
};

constexpr const char* kNone = "none (no machine finished its warm-up)";

// The null test comes first because get<double>() throws on a null.
std::string pct_or_none(const nlohmann::ordered_json& v) {
  return v.is_null() ? kNone : pct(v.get<double>());
}
std::string num_or_none(const nlohmann::ordered_json& v) {
  return v.is_null() ? kNone : num(v.get<double>());
}
// A figure may be there without its interval, which then reads "(99%: no interval)".
std::string with_interval(const nlohmann::ordered_json& v, const nlohmann::ordered_json& ci) {
  if (v.is_null()) return kNone;
  return pct(v.get<double>()) + "  (99%: " + pct_interval(ci) + ")";
}
std::string odds_text(const nlohmann::ordered_json& o) {
  if (o.is_null()) return "none";
  // Only the upper bound may be null: an estimate of 250 with the bounds 200 and null reads "1 in
  // 250 (99%: 200 to no bound)".
  const auto& ci = o["one_in_ci99"];
  return "1 in " + num(o["one_in"].get<double>()) + " (99%: " + num(ci[0].get<double>()) + " to " +
         (ci[1].is_null() ? std::string("no bound") : num(ci[1].get<double>())) + ")";
}
std::string date_text(long long t) {
  // Whole days; the time of day is dropped. The steps below are traced for t = 951782400, which is
  // day 11016: z = 730484 and era = 4.
  const auto days = t / 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  long long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  // doe is the day within the 400-year era, 0 to 146096, and yoe the year within it, 0 to 399; the
  // divisions take out the leap days before dividing by 365. In the example doe = 146096, the
  // era's last day, and yoe = 399.
  const long long doe = z - era * 146097,
                  yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Years here begin on 1 March, which puts the leap day last, so month lengths follow one
  // formula. The example has doy = 365 and mp = 11, where mp 0 is March.
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  // The example gives d = 365 - 337 + 1 = 29 and m = 2.
  const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the 1 added: 399 + 1600 + 1
  // = 2000, so the date is 2000-02-29.
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char b[80];
  std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld", y, m, d);
  return b;
}

// One seat of the bettors' canonical text ("fixed squares 0 3 stake 1 count 1-1 stakes 1-1
// top_up 1000") told in words.
std::string seat_words(const std::string& part) {
  // Fields are read by position: the key words go into word and are overwritten unchecked, so the
  // canonical text's order must match these reads. The example above becomes "1 point on each of
  // squares 0, 3; 1000 credits added whenever it runs short".
  std::istringstream in(part);
  std::string kind, word, squares, stake, count, stakes, top_up;
  in >> kind >> word;  // "squares"
  while (in >> word && word != "stake") squares += (squares.empty() ? "" : ", ") + word;
  in >> stake >> word >> count >> word >> stakes >> word >> top_up;
  // Equal ends collapse to one number: "1-1" gives "1", "2-5" gives "2 to 5", and a text without a
  // dash stays as it is.
  const auto range = [](std::string r) {
    const auto dash = r.find('-');
    if (dash != std::string::npos && r.substr(0, dash) == r.substr(dash + 1))
      return r.substr(0, dash);
    return dash == std::string::npos ? r : r.replace(dash, 1, " to ");
  };
  std::string text;
  // A kind not listed here is shown by its bare name, so a new kind needs its own branch to have
  // its stakes told.
  if (kind == "fixed")
    text = stake + (stake == "1" ? " point" : " points") + " on each of squares " + squares;
  else if (kind == "random")
    text = range(count) + " squares drawn each round, " + range(stakes) + " points each";
  else if (kind == "cheapest" || kind == "dearest")
    text = "the " + range(count) + " " + kind + " squares, " + stake + " points each";
  else
    text = kind;
  return text + (top_up == "0" ? "; stops when its credits run out"
                               : "; " + top_up + " credits added whenever it runs short");
}

// The bettors' canonical text, told seat by seat.
std::vector<std::string> bettors_lines(const std::string& canonical) {
  std::vector<std::string> out;
  std::size_t from = 0;
  int seat = 1;
  while (from < canonical.size()) {
    std::size_t end = canonical.find(';', from);
    if (end == std::string::npos) end = canonical.size();
    const std::string part = canonical.substr(from, end - from);
    // Seats that do not bet are left out but still counted, so "none;fixed ..." is told as seat 2.
    // The word must follow the semicolon directly, as leading spaces are not skipped.
    if (!part.starts_with("none"))
      out.push_back("seat " + std::to_string(seat) + ": " + seat_words(part));
    ++seat;
    from = end + 1;
  }
  // The result is never empty, so the sheet has a bettors line in every case.
  if (out.empty()) out.push_back("no seat bets");
  return out;
}

// The JSON is const, and operator[] on a const object needs the key to exist. A figure that cannot
// be given must therefore be present as null, not left out.
void study_section(Page& pg, const nlohmann::ordered_json& s) {
  const auto& id = s["identity"];
  pg.heading("PAR sheet: fruitring, policy " + s["policy"].get<std::string>());
  pg.line("program, build", id["program"].get<std::string>());
  pg.text(id["build"].get<std::string>());
  pg.line("date", date_text(report_time()));
  pg.line("study (SHA-256 of its settings)", id["study_sha256"].get<std::string>().substr(0, 16));
  pg.line("seed, machines, rounds", std::to_string(s["seed"].get<std::uint64_t>()) + ", " +
                                        std::to_string(s["machines"].get<int>()) + ", " +
                                        std::to_string(s["rounds"].get<long long>()));
  const std::vector<std::string> bettors = bettors_lines(id["bettors"].get<std::string>());
  // Only the first seat carries the label; the rest line up under it in the value column.
  for (std::size_t i = 0; i < bettors.size(); ++i) pg.line(i == 0 ? "bettors" : "", bettors[i]);
  std::string sets;
  for (const auto& a : id["set"])
    sets += (sets.empty() ? "" : ", ") + a[0].get<std::string>() + "=" + num(a[1].get<double>());
  pg.line("--set", sets.empty() ? "none" : sets);
  pg.line("settings file", id["settings_file"].get<std::string>().empty()
                               ? "none (the built-in settings)"
                               : id["settings_file"].get<std::string>());
  const auto& w = s["warm_up"];
  pg.line("warm-up", "");
  pg.text(w["rule"].get<std::string>());
  const auto rounds = [](const nlohmann::ordered_json& v) {
    return v.is_null() ? std::string("none") : std::to_string(v.get<long long>());
  };
  pg.line("warm-up rounds per machine",
          rounds(w["rounds_min"]) + " to " + rounds(w["rounds_max"]) + ", " +
              std::to_string(w["machines_still_warming"].get<long long>()) +
              " machines never finished it");
  pg.line("totals", "stakes " + std::to_string(s["stakes"].get<long long>()) + ", payouts " +
                        std::to_string(s["payouts"].get<long long>()) + ", fee " +
                        std::to_string(s["fee_revenue"].get<long long>()) + ", overflow " +
                        std::to_string(s["overflow_revenue"].get<long long>()));
  pg.line("reserve as set, to overflow first",
          std::to_string(id["reserve_as_set"].get<long long>()) + ", " +
              std::to_string(id["reserve_to_overflow_before_round_1"].get<long long>()));
  pg.line("seats' credits at start, end",
          std::to_string(id["seat_credits_start"].get<long long>()) + ", " +
              std::to_string(id["seat_credits_end"].get<long long>()));
}

void returns_section(Page& pg, const nlohmann::ordered_json& s) {
  pg.heading("Returns");
  pg.line("overall return", with_interval(s["rtp"], s["rtp_ci99"]));
  pg.line("long-run return", with_interval(s["rtp_long_run"], s["rtp_long_run_ci99"]));
  // contains() must come first, since "exact" is the optional key. Three cases follow: an exact
  // figure is printed, a null one gives its "why", and without the object there is no line at all.
  const bool exact =
      s.contains("exact") && s["exact"].is_object() && !s["exact"]["rtp_long_run"].is_null();
  if (exact)
    pg.line("long-run return, exact", s["exact"]["rtp_long_run"]["text"].get<std::string>() +
                                          " = " +
                                          pct(s["exact"]["rtp_long_run"]["value"].get<double>()));
  else if (s.contains("exact") && s["exact"].is_object())
    pg.line("long-run return, exact", "none: " + s["exact"]["why"].get<std::string>());
  pg.line("drawdown removed", pct(s["rtp_drawdown_removed"].get<double>()));
  if (s["rtp_fee_formula"].is_null())
    pg.line("fee formula", "none (the reserve does not settle)");
  else
    pg.text(s["rtp_fee_formula"].get<std::string>() + " (stake per round " +
            num_or_none(s["stake_per_round_long_run"]) + ")");
  pg.line("intervals", "");
  pg.text(s["ci_method"].get<std::string>());
}

void win_section(Page& pg, const nlohmann::ordered_json& s) {
  // The same test as in returns_section; the two must agree, or the sheet would show exact figures
  // in one section and not in the other.
  const bool exact =
      s.contains("exact") && s["exact"].is_object() && !s["exact"]["rtp_long_run"].is_null();
  pg.heading("The win per round: all rounds, long run" + std::string(exact ? ", exact" : ""));
  const std::vector<double> at = {0, 150, 300, 410};
  pg.row({"", "all rounds", "long run", exact ? "exact long run" : ""}, at);
  // Without exact figures e merely refers to s and is not read, because each use below is guarded
  // by exact.
  const auto& e = exact ? s["exact"] : s;
  pg.row(
      {"hit frequency", pct_or_none(s["hit_frequency"]), pct_or_none(s["hit_frequency_long_run"]),
       exact ? pct(e["hit_frequency_long_run"]["value"].get<double>()) : ""},
      at);
  pg.row({"win mean (points)", num_or_none(s["win_mean"]), num_or_none(s["win_mean_long_run"]),
          exact ? num(e["win_mean_long_run"].get<double>()) : ""},
         at);
  pg.row({"win sd (points)", num_or_none(s["win_sd"]), num_or_none(s["win_sd_long_run"]),
          exact ? num(e["win_sd_long_run"].get<double>()) : ""},
         at);
  pg.row({"volatility index (90%)", num_or_none(s["volatility_index"]),
          num_or_none(s["volatility_index_long_run"]),
          exact ? num(e["volatility_index_long_run"].get<double>()) : ""},
         at);
  pg.line("hit frequency, 99%", pct_interval(s["hit_frequency_ci99"]) + "; long run " +
                                    pct_interval(s["hit_frequency_long_run_ci99"]));
  pg.line("volatility class",
          (s["volatility_class"].is_null() ? std::string("none")
                                           : s["volatility_class"].get<std::string>()) +
              "; long run " +
              (s["volatility_class_long_run"].is_null()
                   ? std::string("none")
                   : s["volatility_class_long_run"].get<std::string>()));
  // The suffix picks one family of keys, "" for all rounds or "_long_run". Only max_win is tested
  // for null, so its rounds and odds must be there whenever it is.
  const auto largest = [&](const std::string& suffix) {
    if (s["max_win" + suffix].is_null()) return std::string(kNone);
    return std::to_string(s["max_win" + suffix].get<long long>()) + " points, " +
           std::to_string(s["max_win_rounds" + suffix].get<long long>()) + " rounds, " +
           odds_text(s["max_win_odds" + suffix]);
  };
  pg.line("largest win", largest(""));
  pg.line("largest win in the long run", largest("_long_run"));
  pg.line("reserve", "min " + std::to_string(s["reserve"]["min"].get<long long>()) + ", max " +
                         std::to_string(s["reserve"]["max"].get<long long>()) + ", below zero in " +
                         pct(s["reserve"]["share_below_zero"].get<double>()) + " of rounds");
  pg.line("reserve below zero, long run", pct_or_none(s["reserve_below_zero_long_run"]));
  for (const auto& warning : s["warnings"]) pg.line("warning", warning.get<std::string>());
}

void study_page(Page& pg, const nlohmann::ordered_json& s) {
  study_section(pg, s);
  returns_section(pg, s);
  win_section(pg, s);
}

void table_page(Page& pg, const nlohmann::ordered_json& s) {
  pg.heading("Pay table and stops per square");
  const std::vector<double> sq_at = {0, 45, 105, 170, 240, 310, 380};
  pg.row({"square", "pays", "stops", "stop share", "long run", "stake share",
          "single bet return, long run"},
         sq_at);
  for (const auto& q : s["squares"]) {
    // A multiplier of 0 marks a bonus square, which has no fixed pay to print.
    const int m = q["multiplier"].get<int>();
    // The long-run share is cut to 12 characters to hold the long text of kNone within its
    // 70-point column; a percentage such as 12.5000% is shorter and passes whole.
    pg.row(
        {std::to_string(q["square"].get<int>()), m == 0 ? "bonus" : times(m),
         std::to_string(q["stops"].get<long long>()), pct(q["stop_share"].get<double>()),
         pct_or_none(q["stop_share_long_run"]).substr(0, 12), pct(q["stake_share"].get<double>()),
         q["single_bet_rtp_long_run"].is_null() ? "no stakes"
                                                : pct(q["single_bet_rtp_long_run"].get<double>())},
        sq_at);
  }
  pg.heading("Return and frequency per outcome kind and bonus show");
  const std::vector<double> k_at = {0, 78, 136, 194, 330, 390};
  pg.row({"kind", "payouts", "return", "99% interval", "frequency", "long run: return, frequency"},
         k_at);
  // Rows follow the order of kind_returns. Each of its keys must also be in kind_returns_long_run
  // and kind_payouts, which are looked up by the same name.
  for (const auto& [k, v] : s["kind_returns"].items()) {
    const auto& l = s["kind_returns_long_run"][k];
    pg.row({k, std::to_string(s["kind_payouts"][k].get<long long>()), pct(v["rtp"].get<double>()),
            pct_interval(v["rtp_ci99"]), pct(v["frequency"].get<double>()),
            l["rtp"].is_null()
                ? "none"
                : pct(l["rtp"].get<double>()) + ", " + pct(l["frequency"].get<double>())},
           k_at);
  }
  pg.heading("Wins in exact classes, up to the top award: all rounds");
  const std::vector<double> w_at = {0, 70, 150};
  pg.row({"points", "rounds", "odds, 99% Clopper-Pearson interval"}, w_at);
  for (const auto& c : s["win_classes"])
    pg.row({std::to_string(c["points"].get<long long>()),
            std::to_string(c["rounds"].get<long long>()), odds_text(c["odds"])},
           w_at);
  pg.heading("Wins in exact classes: long run");
  pg.row({"points", "rounds", "odds, 99% Clopper-Pearson interval"}, w_at);
  // An empty list gets the reason in words, so the header row does not stand over nothing.
  if (s["win_classes_long_run"].empty()) pg.text(kNone);
  for (const auto& c : s["win_classes_long_run"])
    pg.row({std::to_string(c["points"].get<long long>()),
            std::to_string(c["rounds"].get<long long>()), odds_text(c["odds"])},
           w_at);
}

}  // namespace

void write_par_sheet(const nlohmann::ordered_json& s,
                     const std::vector<std::pair<std::string, Plot>>& plots,
                     const std::filesystem::path& file) {
  std::string bytes;
  // The PDF is gathered in memory, so bytes must outlive the surface, and the file is written only
  // once the drawing has succeeded.
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, kPageW, kPageH);
  // The study's date, not the clock's: one study makes one file.
  const std::string date = date_text(report_time()) + "T00:00:00Z";
  // Creation and modification dates are both set from report_time(), the source of the date
  // printed on the first page.
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATOR, "fruitring-sim");
  cairo_t* cr = cairo_create(pdf);
  {
    Page pg(cr);
    study_page(pg, s);
    // Forces the tables on to a fresh page, however much room the study's sections left; the plots
    // get the same below.
    pg.next();
    table_page(pg, s);
    pg.next();
    for (const auto& [name, plot] : plots) pg.plot(plot);
  }
  // Page emits a page only when it moves on to another, so the last one has to be emitted here.
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing sends the rest of the PDF through append_bytes; before this, bytes is incomplete.
  cairo_surface_finish(pdf);
  // The status is read after finishing, so that it covers the last writes too, and before the
  // surface is destroyed. On an error the throw comes ahead of write_file, and nothing is written
  // to the file.
  const cairo_status_t st = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot draw " + file.string());
  write_file(file, bytes);
}

}  // namespace fr::sim
