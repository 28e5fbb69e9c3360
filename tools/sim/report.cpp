#include "sim/report.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "state/squares.h"

namespace fr::sim {
namespace {

constexpr double kZ99 = 2.5758293035489;  // two-sided 99%

// The percentile p (0 to 1) of a distribution of whole values, the lowest value at or above it.
long long percentile(const std::map<long long, long long>& counts, long long total, double p) {
  if (total == 0) return 0;
  const auto rank = static_cast<long long>(std::ceil(p * static_cast<double>(total)));
  long long seen = 0;
  for (const auto& [v, n] : counts) {
    seen += n;
    if (seen >= std::max<long long>(rank, 1)) return v;
  }
  return counts.rbegin()->first;
}

struct Totals {
  long long rounds = 0, unsettled = 0, stakes = 0, payouts = 0, credit_in = 0;
  long long reserve_start = 0, reserve_end = 0, fee = 0, overflow = 0;
  std::array<long long, 3> seat_stakes{}, seat_payouts{};
  std::array<long long, 24> hits{}, square_stakes{};
  std::array<long long, kKinds> kinds{};
  std::array<long long, kWinBins> wins{};
  Wide pp = 0, ss = 0, ps = 0;
  long long reserve_min = 0, reserve_max = 0, below_zero = 0;
  std::map<long long, long long> reserve_counts;
};

Totals totals(const ShardResult& r) {
  Totals t;
  bool first = true;
  for (const Tally& m : r.tallies) {
    t.rounds += m.rounds;
    t.unsettled += m.unsettled;
    t.stakes += m.stakes;
    t.payouts += m.payouts;
    t.credit_in += m.credit_in;
    t.reserve_start += m.reserve_start;
    t.reserve_end += m.reserve_end;
    t.fee += m.fee_end - m.fee_start;
    t.overflow += m.overflow_end - m.overflow_start;
    for (std::size_t i = 0; i < 3; ++i) {
      t.seat_stakes[i] += m.seat_stakes[i];
      t.seat_payouts[i] += m.seat_payouts[i];
    }
    for (std::size_t i = 0; i < 24; ++i) {
      t.hits[i] += m.square_hits[i];
      t.square_stakes[i] += m.square_stakes[i];
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(kKinds); ++i) t.kinds[i] += m.kinds[i];
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWinBins); ++i)
      t.wins[i] += m.win_histogram[i];
    t.pp += m.sum_pp;
    t.ss += m.sum_ss;
    t.ps += m.sum_ps;
    if (m.rounds > 0) {
      t.reserve_min = first ? m.reserve_min : std::min(t.reserve_min, m.reserve_min);
      t.reserve_max = first ? m.reserve_max : std::max(t.reserve_max, m.reserve_max);
      first = false;
    }
    t.below_zero += m.rounds_below_zero;
    for (const auto& [v, n] : m.reserve_counts) t.reserve_counts[v] += n;
  }
  return t;
}

double ratio(long long a, long long b) {
  return b == 0 ? 0 : static_cast<double>(a) / static_cast<double>(b);
}

// The 99% interval of payouts / stakes over rounds taken as independent (the ratio estimator's
// variance from the exact sums).
std::array<double, 2> rtp_interval(long long n, long long stakes, long long payouts, Wide pp,
                                   Wide ss, Wide ps) {
  if (n < 2 || stakes == 0) return {0, 0};
  const double rtp = ratio(payouts, stakes);
  const double sq = static_cast<double>(pp) - 2 * rtp * static_cast<double>(ps) +
                    rtp * rtp * static_cast<double>(ss);
  const double mean_stake = static_cast<double>(stakes) / static_cast<double>(n);
  const double var = std::max(0.0, sq) / static_cast<double>(n - 1) /
                     (static_cast<double>(n) * mean_stake * mean_stake);
  const double half = kZ99 * std::sqrt(var);
  return {rtp - half, rtp + half};
}

// Rounds a double to 9 significant decimals for the report, so that its text never depends on
// the last bit of a library's arithmetic.
double tidy(double v) {
  if (v == 0 || !std::isfinite(v)) return 0;
  const double scale = std::pow(10.0, 9 - std::ceil(std::log10(std::fabs(v))));
  return std::round(v * scale) / scale;
}

// ---- plots ----

struct Series {
  std::vector<double> x, y;
  double r, g, b;
  bool bars = false;
};

struct Plot {
  std::string title, xlabel, ylabel;
  std::vector<Series> series;
  std::vector<std::pair<std::vector<double>, std::vector<double>>> band;  // x, (lo, hi) pairs
  std::vector<double> band_lo, band_hi, band_x;
};

void draw_plot(cairo_t* cr, const Plot& p, double w, double h) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const double l = 80, r = 20, t = 40, b = 50;
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  auto take = [&](double x, double y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  };
  for (const Series& s : p.series)
    for (std::size_t i = 0; i < s.x.size(); ++i) take(s.x[i], s.y[i]);
  for (std::size_t i = 0; i < p.band_x.size(); ++i) {
    take(p.band_x[i], p.band_lo[i]);
    take(p.band_x[i], p.band_hi[i]);
  }
  if (x0 > x1) x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  if (p.series.size() && p.series[0].bars) y0 = std::min(y0, 0.0);
  if (x1 == x0) x1 = x0 + 1;
  if (y1 == y0) y1 = y0 + 1, y0 -= 1;
  const double pad = (y1 - y0) * 0.05;
  y0 -= pad;
  y1 += pad;
  auto X = [&](double x) { return l + (x - x0) / (x1 - x0) * (w - l - r); };
  auto Y = [&](double y) { return h - b - (y - y0) / (y1 - y0) * (h - t - b); };
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, l, t, w - l - r, h - t - b);
  cairo_stroke(cr);
  for (int i = 0; i <= 4; ++i) {
    const double y_tick = y0 + (y1 - y0) * i / 4, x_tick = x0 + (x1 - x0) * i / 4;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", y_tick);
    cairo_move_to(cr, 5, Y(y_tick) + 4);
    cairo_show_text(cr, buf);
    std::snprintf(buf, sizeof buf, "%.4g", x_tick);
    cairo_move_to(cr, X(x_tick) - 15, h - b + 18);
    cairo_show_text(cr, buf);
  }
  cairo_set_font_size(cr, 15);
  cairo_move_to(cr, l, 25);
  cairo_show_text(cr, p.title.c_str());
  cairo_set_font_size(cr, 12);
  cairo_move_to(cr, w / 2 - 40, h - 10);
  cairo_show_text(cr, p.xlabel.c_str());
  cairo_move_to(cr, l + 5, t + 15);
  cairo_show_text(cr, p.ylabel.c_str());
  if (!p.band_x.empty()) {
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.9, 0.25);
    cairo_move_to(cr, X(p.band_x[0]), Y(p.band_hi[0]));
    for (std::size_t i = 1; i < p.band_x.size(); ++i)
      cairo_line_to(cr, X(p.band_x[i]), Y(p.band_hi[i]));
    for (std::size_t i = p.band_x.size(); i-- > 0;)
      cairo_line_to(cr, X(p.band_x[i]), Y(p.band_lo[i]));
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  for (const Series& s : p.series) {
    cairo_set_source_rgb(cr, s.r, s.g, s.b);
    if (s.bars) {
      const double bw = s.x.size() > 1 ? (X(s.x[1]) - X(s.x[0])) * 0.4 : 10;
      for (std::size_t i = 0; i < s.x.size(); ++i) {
        cairo_rectangle(cr, X(s.x[i]) - bw / 2, Y(s.y[i]), bw, Y(std::max(y0, 0.0)) - Y(s.y[i]));
        cairo_fill(cr);
      }
      continue;
    }
    cairo_set_line_width(cr, 2);
    for (std::size_t i = 0; i < s.x.size(); ++i)
      (i == 0 ? cairo_move_to : cairo_line_to)(cr, X(s.x[i]), Y(s.y[i]));
    cairo_stroke(cr);
  }
}

void save_plot(const Plot& p, const std::filesystem::path& base) {
  constexpr int w = 800, h = 480;
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(png);
  draw_plot(cr, p, w, h);
  cairo_destroy(cr);
  const std::string png_name = base.string() + ".png";
  if (cairo_surface_write_to_png(png, png_name.c_str()) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    throw std::runtime_error("cannot write " + png_name);
  }
  cairo_surface_destroy(png);
  const std::string svg_name = base.string() + ".svg";
  cairo_surface_t* svg = cairo_svg_surface_create(svg_name.c_str(), w, h);
  cr = cairo_create(svg);
  draw_plot(cr, p, w, h);
  cairo_destroy(cr);
  cairo_surface_finish(svg);
  const cairo_status_t st = cairo_surface_status(svg);
  cairo_surface_destroy(svg);
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + svg_name);
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Across the machines at each checkpoint: the sums of stakes and payouts, and the reserves.
struct CheckpointRow {
  long long round, stakes, payouts;
  std::vector<long long> reserves;
};
std::vector<CheckpointRow> checkpoint_rows(const ShardResult& r) {
  std::vector<CheckpointRow> rows;
  for (const Tally& t : r.tallies) {
    if (rows.empty())
      for (long long cp : t.cp_round) rows.push_back({cp, 0, 0, {}});
    for (std::size_t i = 0; i < rows.size() && i < t.cp_round.size(); ++i) {
      rows[i].stakes += t.cp_stakes[i];
      rows[i].payouts += t.cp_payouts[i];
      rows[i].reserves.push_back(t.cp_reserve[i]);
    }
  }
  for (CheckpointRow& row : rows) std::sort(row.reserves.begin(), row.reserves.end());
  return rows;
}

long long nth(const std::vector<long long>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
  return sorted[i];
}

}  // namespace

nlohmann::ordered_json summary(const ShardResult& r) {
  const Totals t = totals(r);
  nlohmann::ordered_json s;
  s["rounds"] = t.rounds;
  s["seed"] = r.identity.value("seed", std::uint64_t{0});
  s["machines"] = r.identity.value("machines", 0);
  s["policy"] = r.identity.value("policy", "");
  s["stakes"] = t.stakes;
  s["payouts"] = t.payouts;
  s["credit_in"] = t.credit_in;
  s["fee_revenue"] = t.fee;
  s["overflow_revenue"] = t.overflow;
  s["reserve_start"] = t.reserve_start;
  s["reserve_end"] = t.reserve_end;
  s["rtp"] = tidy(ratio(t.payouts, t.stakes));
  const auto ci = rtp_interval(t.rounds, t.stakes, t.payouts, t.pp, t.ss, t.ps);
  s["rtp_ci99"] = {tidy(ci[0]), tidy(ci[1])};
  nlohmann::ordered_json seats = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < 3; ++i)
    seats.push_back({{"stakes", t.seat_stakes[i]},
                     {"payouts", t.seat_payouts[i]},
                     {"rtp", tidy(ratio(t.seat_payouts[i], t.seat_stakes[i]))}});
  s["seats"] = seats;
  s["square_hits"] = t.hits;
  nlohmann::ordered_json kinds;
  for (int k = 0; k < kKinds; ++k)
    kinds[kind_name(kind_in_slot(k))] = t.kinds[static_cast<std::size_t>(k)];
  s["kinds"] = kinds;
  nlohmann::ordered_json wins = nlohmann::ordered_json::array();
  for (int b = 0; b < kWinBins; ++b) {
    const long long lo = b == 0 ? 0 : 1LL << (b - 1);
    const long long hi = b == 0 ? 0 : b == kWinBins - 1 ? -1 : (1LL << b) - 1;
    wins.push_back({{"from", lo}, {"to", hi}, {"rounds", t.wins[static_cast<std::size_t>(b)]}});
  }
  s["win_histogram"] = wins;
  s["reserve"] = {{"min", t.reserve_min},
                  {"max", t.reserve_max},
                  {"p1", percentile(t.reserve_counts, t.rounds, 0.01)},
                  {"p50", percentile(t.reserve_counts, t.rounds, 0.50)},
                  {"p99", percentile(t.reserve_counts, t.rounds, 0.99)},
                  {"rounds_below_zero", t.below_zero}};
  s["unsettled_rounds"] = t.unsettled;
  std::string why;
  s["conserved"] = conserved(r, why);
  return s;
}

bool conserved(const ShardResult& r, std::string& why) {
  for (const Tally& t : r.tallies) {
    const long long lhs = t.credit_in;
    const long long rhs = (t.credits_end - t.credits_start) + (t.reserve_end - t.reserve_start) +
                          (t.fee_end - t.fee_start) + (t.overflow_end - t.overflow_start);
    if (lhs != rhs) {
      why = "machine " + std::to_string(t.machine) + ": credit in " + std::to_string(lhs) +
            " but the money moved " + std::to_string(rhs);
      return false;
    }
  }
  return true;
}

void write_report(const ShardResult& r, const std::filesystem::path& dir) {
  const nlohmann::ordered_json s = summary(r);
  write_file(dir / "summary.json", s.dump(2) + "\n");
  const Totals t = totals(r);

  std::string sq = "square,multiplier,stops,stop_share,stakes,stake_share\n";
  for (std::size_t i = 0; i < 24; ++i) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%zu,%d,%lld,%.9g,%lld,%.9g\n", i,
                  multiplier(static_cast<int>(i)), t.hits[i], tidy(ratio(t.hits[i], t.rounds)),
                  t.square_stakes[i], tidy(ratio(t.square_stakes[i], t.stakes)));
    sq += buf;
  }
  write_file(dir / "squares.csv", sq);

  const std::vector<CheckpointRow> rows = checkpoint_rows(r);
  std::string res =
      "round,stakes,payouts,rtp,rtp_low,rtp_high,reserve_min,reserve_p10,reserve_p50,reserve_p90,"
      "reserve_max\n";
  Plot rtp{
      "Return to player (99% band)", "rounds per machine", "payouts / stakes", {}, {}, {}, {}, {}};
  Plot reserve{"Reserve over the rounds (median, 10-90% of machines)",
               "rounds per machine",
               "reserve",
               {},
               {},
               {},
               {},
               {}};
  Series rtp_line{{}, {}, 0.1, 0.2, 0.7}, res_line{{}, {}, 0.1, 0.5, 0.2};
  // The band uses the whole study's per-round spread scaled to the rounds so far.
  const auto ci_all = rtp_interval(t.rounds, t.stakes, t.payouts, t.pp, t.ss, t.ps);
  const double half_all = (ci_all[1] - ci_all[0]) / 2;
  for (const CheckpointRow& row : rows) {
    const double v = ratio(row.payouts, row.stakes);
    const double n_so_far = static_cast<double>(row.round) * static_cast<double>(r.tallies.size());
    const double half =
        t.rounds > 0 ? half_all * std::sqrt(static_cast<double>(t.rounds) / n_so_far) : 0;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%lld,%lld,%lld,%.9g,%.9g,%.9g,%lld,%lld,%lld,%lld,%lld\n",
                  row.round, row.stakes, row.payouts, tidy(v), tidy(v - half), tidy(v + half),
                  nth(row.reserves, 0), nth(row.reserves, 0.1), nth(row.reserves, 0.5),
                  nth(row.reserves, 0.9), nth(row.reserves, 1));
    res += buf;
    rtp_line.x.push_back(static_cast<double>(row.round));
    rtp_line.y.push_back(v);
    rtp.band_x.push_back(static_cast<double>(row.round));
    rtp.band_lo.push_back(v - half);
    rtp.band_hi.push_back(v + half);
    res_line.x.push_back(static_cast<double>(row.round));
    res_line.y.push_back(static_cast<double>(nth(row.reserves, 0.5)));
    reserve.band_x.push_back(static_cast<double>(row.round));
    reserve.band_lo.push_back(static_cast<double>(nth(row.reserves, 0.1)));
    reserve.band_hi.push_back(static_cast<double>(nth(row.reserves, 0.9)));
  }
  write_file(dir / "reserve.csv", res);
  rtp.series.push_back(rtp_line);
  reserve.series.push_back(res_line);
  save_plot(rtp, dir / "rtp");
  save_plot(reserve, dir / "reserve");

  Plot squares{"Stops per square (bars) against the share of stakes (line)",
               "square",
               "share",
               {},
               {},
               {},
               {},
               {}};
  Series stops{{}, {}, 0.9, 0.5, 0.1, true}, shares{{}, {}, 0.1, 0.2, 0.7};
  for (std::size_t i = 0; i < 24; ++i) {
    stops.x.push_back(static_cast<double>(i));
    stops.y.push_back(ratio(t.hits[i], t.rounds));
    shares.x.push_back(static_cast<double>(i));
    shares.y.push_back(ratio(t.square_stakes[i], t.stakes));
  }
  squares.series = {stops, shares};
  save_plot(squares, dir / "squares");

  Plot wins{"Win sizes: rounds per payout class (log2 of points)",
            "payout class (0: nothing, k: 2^(k-1) to 2^k-1)",
            "rounds (log10)",
            {},
            {},
            {},
            {},
            {}};
  Series bars{{}, {}, 0.2, 0.6, 0.3, true};
  for (std::size_t b = 0; b < static_cast<std::size_t>(kWinBins); ++b) {
    bars.x.push_back(static_cast<double>(b));
    bars.y.push_back(std::log10(1.0 + static_cast<double>(t.wins[b])));
  }
  wins.series = {bars};
  save_plot(wins, dir / "wins");

  // The font caches that the plots' text filled are let go: nothing else draws text here.
  cairo_debug_reset_static_data();
  FcFini();

  std::ostringstream text;
  print_text_summary(s, text);
  write_file(dir / "summary.txt", text.str());
}

void print_text_summary(const nlohmann::ordered_json& s, std::ostream& out) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "rounds %lld on %d machines, seed %llu, policy %s\n"
                "stakes %lld, payouts %lld: return to player %.4f%% (99%%: %.4f%% to %.4f%%)\n"
                "fee revenue %lld, overflow revenue %lld, credit in %lld\n"
                "reserve summed over the machines: %lld at the start, %lld at the end; per round "
                "min %lld, p1 %lld, median %lld, p99 %lld, max %lld, below zero in %lld rounds\n",
                s["rounds"].get<long long>(), s["machines"].get<int>(),
                static_cast<unsigned long long>(s["seed"].get<std::uint64_t>()),
                s["policy"].get<std::string>().c_str(), s["stakes"].get<long long>(),
                s["payouts"].get<long long>(), 100 * s["rtp"].get<double>(),
                100 * s["rtp_ci99"][0].get<double>(), 100 * s["rtp_ci99"][1].get<double>(),
                s["fee_revenue"].get<long long>(), s["overflow_revenue"].get<long long>(),
                s["credit_in"].get<long long>(), s["reserve_start"].get<long long>(),
                s["reserve_end"].get<long long>(), s["reserve"]["min"].get<long long>(),
                s["reserve"]["p1"].get<long long>(), s["reserve"]["p50"].get<long long>(),
                s["reserve"]["p99"].get<long long>(), s["reserve"]["max"].get<long long>(),
                s["reserve"]["rounds_below_zero"].get<long long>());
  out << buf << "outcomes:";
  for (const auto& [k, v] : s["kinds"].items()) out << ' ' << k << ' ' << v.get<long long>();
  out << "\nmoney conserved: " << (s["conserved"].get<bool>() ? "yes" : "NO") << '\n';
}

void write_sweep(const std::string& name, const std::vector<SweepRow>& rows,
                 const std::filesystem::path& dir) {
  std::string csv =
      name +
      ",rounds,stakes,payouts,rtp,rtp_low,rtp_high,fee_revenue,overflow_revenue,reserve_end\n";
  Plot p{"Return to player (line) and revenue per stake (bars) against " + name,
         name,
         "share of stakes",
         {},
         {},
         {},
         {},
         {}};
  Series rtp{{}, {}, 0.1, 0.2, 0.7}, rev{{}, {}, 0.9, 0.5, 0.1, true};
  for (const SweepRow& r : rows) {
    const auto& s = r.summary;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.17g,%lld,%lld,%lld,%.9g,%.9g,%.9g,%lld,%lld,%lld\n", r.value,
                  s["rounds"].get<long long>(), s["stakes"].get<long long>(),
                  s["payouts"].get<long long>(), s["rtp"].get<double>(),
                  s["rtp_ci99"][0].get<double>(), s["rtp_ci99"][1].get<double>(),
                  s["fee_revenue"].get<long long>(), s["overflow_revenue"].get<long long>(),
                  s["reserve_end"].get<long long>());
    csv += buf;
    rtp.x.push_back(r.value);
    rtp.y.push_back(s["rtp"].get<double>());
    rev.x.push_back(r.value);
    const double st = static_cast<double>(s["stakes"].get<long long>());
    rev.y.push_back(st > 0 ? static_cast<double>(s["fee_revenue"].get<long long>() +
                                                 s["overflow_revenue"].get<long long>()) /
                                 st
                           : 0);
  }
  write_file(dir / "sweep.csv", csv);
  p.series = {rev, rtp};
  save_plot(p, dir / "sweep");
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace fr::sim
