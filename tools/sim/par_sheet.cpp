// The PAR sheet: A4 pages drawn with Cairo's PDF surface from summary.json's figures: the study
// and the machine, the returns, the win's spread, the win classes, the kinds, and the plots.

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <stdexcept>

#include "sim/report.h"

namespace fr::sim {

// Lays the summary's figures out as text, rows and plots on PDF pages, and writes the file only
// once the whole PDF has been gathered in memory. write_par_sheet makes the Cairo surface and
// hands its context to a Page, which keeps the height reached so far and breaks pages; study_page,
// table_page and the plots then fill it in that order. append_bytes has its body in plot.cpp, so
// its declaration must stay outside the unnamed namespace, or it would name a different function.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length);

namespace {

constexpr double kPageW = 595, kPageH = 842;  // A4 in points
constexpr double kMargin = 42;

// The format must take exactly one double. Text beyond 63 characters is cut off by the buffer.
std::string num(double v, const char* format = "%.6g") {
  char b[64];
  std::snprintf(b, sizeof b, format, v);
  return b;
}
// Takes a fraction, not a percentage: 0.956 gives "95.6000%".
std::string pct(double v) { return num(100 * v, "%.4f") + "%"; }
// A summary without an interval holds null here; otherwise ci is a pair of fractions, low end
// first.
std::string pct_interval(const nlohmann::ordered_json& ci) {
  if (ci.is_null()) return "no interval";
  return pct(ci[0].get<double>()) + " to " + pct(ci[1].get<double>());
}

// Lines of text down a page; a new page when it is full.
class Page {
 public:
  explicit Page(cairo_t* cr) : cr_(cr) { start(); }
  void heading(const std::string& t) {
    room(40);
    y_ += 10;
    cairo_set_font_size(cr_, 15);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    show(kMargin, t);
    y_ += 22;
    // Back to the body font, since the lines that follow set no font themselves.
    body();
  }
  void line(const std::string& label, const std::string& value) {
    // Breaks the page before the label is drawn. The height does not move until the first piece of
    // the value is shown, so the same request in the loop cannot part the label from its value.
    room(15);
    show(kMargin, label);
    std::string rest = value;
    do {  // a long value wraps in its column, at a space
      std::size_t cut = rest.size();
      if (cut > 60) {
        // Looks back from position 60 for a space. With spaces at 57 and 63, a value of 100
        // characters gives a piece of 57, and the other 42 follow once the space is skipped. With
        // no space, or only a leading one, it cuts at 60, so each pass takes something off and the
        // loop ends.
        cut = rest.rfind(' ', 60);
        if (cut == std::string::npos || cut == 0) cut = 60;
      }
      room(15);
      show(kMargin + 230, rest.substr(0, cut));
      y_ += 14;
      rest = cut < rest.size() ? rest.substr(cut + (rest[cut] == ' ' ? 1 : 0)) : "";
    } while (!rest.empty());
  }
  void text(const std::string& t) {
    // Long texts wrap at about 95 characters, at a space.
    std::string rest = t;
    // Unlike line(), an empty text draws nothing and takes no height.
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
  // The numbers in `at` are offsets from the left margin, not widths. Cells beyond the last offset
  // are dropped, and a long cell runs on into the next column because nothing wraps here.
  void row(const std::vector<std::string>& cells, const std::vector<double>& at) {
    room(15);
    for (std::size_t i = 0; i < cells.size() && i < at.size(); ++i) show(kMargin + at[i], cells[i]);
    y_ += 13;
  }
  void plot(const Plot& p) {
    // 290 points of plot and 10 of gap. From a fresh page at 42, two plots end at 642, and a third
    // would need 942, past the limit of 800, so it opens a new page.
    room(300);
    draw_plot(cr_, p, kMargin - 10, y_, kPageW - 2 * kMargin + 20, 290);
    body();
    y_ += 300;
  }
  // cairo_show_page puts out the finished page and leaves a blank one, so the height must go back
  // to the top with it.
  void next() {
    cairo_show_page(cr_);
    start();
  }

 private:
  void start() {
    y_ = kMargin;
    body();
  }
  void body() {
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 9.5);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }
  // The limit is 842 - 42 = 800: at height 790 a request for 15 starts a new page. Call it before
  // drawing, as whatever is already shown stays on the old page.
  void room(double h) {
    if (y_ + h > kPageH - kMargin) next();
  }
  // y_ is the text's baseline. It is not moved here: the callers advance it, which lets a label
  // and its value, or the cells of a row, share one height.
  void show(double x, const std::string& t) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_move_to(cr_, x, y_);
    cairo_show_text(cr_, t.c_str());
  }
  // Borrowed: write_par_sheet makes the context and destroys it after the Page is gone.
  cairo_t* cr_;
  double y_ = 0;
};

// The summary is const, so [] cannot add a missing key: every key read here and in table_page must
// be present and hold a value of the type asked for.
void study_page(Page& pg, const nlohmann::ordered_json& s) {
  const auto& id = s["identity"];
  pg.heading("PAR sheet: fruitring, policy " + s["policy"].get<std::string>());
  pg.line("program", id["program"].get<std::string>());
  pg.line("seed, machines, rounds", std::to_string(s["seed"].get<std::uint64_t>()) + ", " +
                                        std::to_string(s["machines"].get<int>()) + ", " +
                                        std::to_string(s["rounds"].get<long long>()));
  // The empty value still takes one line, so the long text starts below the label and has the full
  // width.
  pg.line("bettors", "");
  pg.text(id["bettors"].get<std::string>());
  std::string sets;
  // Each entry is a pair of name and number; they are joined as "a=1, b=2".
  for (const auto& a : id["set"])
    sets += (sets.empty() ? "" : ", ") + a[0].get<std::string>() + "=" + num(a[1].get<double>());
  pg.line("--set", sets.empty() ? "none" : sets);
  pg.line("settings file", id["settings_file"].get<std::string>().empty()
                               ? "none (the built-in settings)"
                               : id["settings_file"].get<std::string>());
  pg.line("warm-up", s["warm_up"]["rule"].get<std::string>());
  pg.line("reserve as set, to overflow first",
          std::to_string(id["reserve_as_set"].get<long long>()) + ", " +
              std::to_string(id["reserve_to_overflow_before_round_1"].get<long long>()));
  pg.line("seats' credits at start, end",
          std::to_string(id["seat_credits_start"].get<long long>()) + ", " +
              std::to_string(id["seat_credits_end"].get<long long>()));

  pg.heading("Returns");
  pg.line("overall return",
          pct(s["rtp"].get<double>()) + "  (99%: " + pct_interval(s["rtp_ci99"]) + ")");
  pg.line("long-run return", pct(s["rtp_long_run"].get<double>()) +
                                 "  (99%: " + pct_interval(s["rtp_long_run_ci99"]) + ")");
  pg.line("drawdown removed", pct(s["rtp_drawdown_removed"].get<double>()));
  pg.text(s["rtp_fee_formula"].get<std::string>() + " (stake per round " +
          num(s["stake_per_round"].get<double>()) + ", fee per round " +
          num(s["fee_per_round"].get<double>()) + ")");
  pg.line("intervals", "");
  pg.text(s["ci_method"].get<std::string>());

  pg.heading("The win per round");
  pg.line("hit frequency", pct(s["hit_frequency"].get<double>()) +
                               "  (99%: " + pct_interval(s["hit_frequency_ci99"]) + ")");
  pg.line("mean, standard deviation",
          num(s["win_mean"].get<double>()) + ", " + num(s["win_sd"].get<double>()) + " points");
  pg.line("per point staked", num(s["win_mean_per_point"].get<double>()) + ", " +
                                  num(s["win_sd_per_point"].get<double>()));
  pg.line("volatility index", num(s["volatility_index"].get<double>()) + " at " +
                                  num(100 * s["volatility_confidence"].get<double>(), "%.0f") +
                                  "% confidence");
  pg.line("largest win, its rounds", std::to_string(s["max_win"].get<long long>()) + " points, " +
                                         std::to_string(s["max_win_rounds"].get<long long>()) +
                                         " rounds (1 in " + num(s["max_win_odds"].get<double>()) +
                                         ")");
  pg.line("reserve", "min " + std::to_string(s["reserve"]["min"].get<long long>()) + ", max " +
                         std::to_string(s["reserve"]["max"].get<long long>()) + ", below zero " +
                         pct(s["reserve"]["share_below_zero"].get<double>()) + " of rounds");
}

void table_page(Page& pg, const nlohmann::ordered_json& s) {
  pg.heading("Pay table and stops per square");
  // The title row and the data rows share these offsets, which keeps the columns in line.
  const std::vector<double> sq_at = {0, 60, 140, 220, 320};
  pg.row({"square", "multiplier", "stops", "stop share", "stake share"}, sq_at);
  for (const auto& q : s["squares"])
    pg.row({std::to_string(q["square"].get<int>()), times(q["multiplier"].get<int>()),
            std::to_string(q["stops"].get<long long>()), pct(q["stop_share"].get<double>()),
            pct(q["stake_share"].get<double>())},
           sq_at);
  pg.heading("Return and frequency per outcome kind and bonus show");
  const std::vector<double> k_at = {0, 90, 170, 260, 400};
  pg.row({"kind", "payouts", "return", "99% interval", "frequency"}, k_at);
  // Both objects are read with the same key, so each kind in kind_returns needs its entry in
  // kind_payouts.
  for (const auto& [k, v] : s["kind_returns"].items())
    pg.row({k, std::to_string(s["kind_payouts"][k].get<long long>()), pct(v["rtp"].get<double>()),
            pct_interval(v["rtp_ci99"]), pct(v["frequency"].get<double>())},
           k_at);
  pg.heading("Wins in exact classes, up to the top award");
  const std::vector<double> w_at = {0, 90, 200};
  pg.row({"points", "rounds", "odds (1 in)"}, w_at);
  for (const auto& c : s["win_classes"])
    pg.row({std::to_string(c["points"].get<long long>()),
            std::to_string(c["rounds"].get<long long>()), num(c["odds"].get<double>())},
           w_at);
}

}  // namespace

void write_par_sheet(const nlohmann::ordered_json& s,
                     const std::vector<std::pair<std::string, Plot>>& plots,
                     const std::filesystem::path& file) {
  // Cairo keeps this string's address and appends to it until the surface is finished, so it must
  // outlive the surface.
  std::string bytes;
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, kPageW, kPageH);
  cairo_t* cr = cairo_create(pdf);
  {
    Page pg(cr);
    study_page(pg, s);
    pg.next();
    table_page(pg, s);
    pg.next();
    for (const auto& [name, plot] : plots) pg.plot(plot);
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing sends the rest of the PDF through append_bytes. The status is read after that, to
  // include errors from the last writes, and before the surface is destroyed.
  cairo_surface_finish(pdf);
  const cairo_status_t st = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  // Thrown after the Cairo objects are released and before write_file, so a failed drawing leaves
  // an existing file as it was.
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot draw " + file.string());
  write_file(file, bytes);
}

}  // namespace fr::sim
