/*
 * Draws a plot with Cairo into a given rectangle and saves it as a PNG and an SVG. The work runs
 * in a fixed order: the data's extents become a frame with rounded y limits, then come grid and
 * ticks, then bands, bars and lines, and last the reference lines, titles and legend. The drawing
 * steps share one frame, so a value lands on the same spot whichever step draws it. They also
 * share the Cairo context's font, colour, line width and dash, so each step depends on what was
 * set before it.
 */
#include "sim/plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "sim/report.h"

namespace fr::sim {
namespace {

// A tick step of 1, 2 or 5 times a power of ten giving about `want` steps over the range.
double nice_step(double range, int want, bool integer) {
  // A flat or inverted range has no usable logarithm below, so it gets a step of 1.
  if (range <= 0) return 1;
  const double raw = range / want;
  // p is the largest power of ten not above raw. For a range of 0.37 and want 5, raw is 0.074 and
  // p is 0.01; 1, 2 and 5 times p are too small, so the step becomes 0.1.
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  double step = p;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) {
      step = m * p;
      break;
    }
  // Rounding could turn a step below 0.5 into 0, which would stop a tick loop from advancing,
  // hence the floor of 1.
  return integer ? std::max(1.0, std::round(step)) : step;
}

constexpr double kBandAlpha = 0.3;

// A tick's text: as many decimals as the step needs, thousands grouped.
std::string tick_text(double v, double step, bool percent, bool log) {
  char buf[64];
  // On a log axis v is the exponent: 5 is shown as 100,000.
  if (log) {
    // Every power of ten written out, grouped: one style on the whole axis.
    return tick_text(std::pow(10.0, v), 1, false, false);
  }
  if (percent) {
    v *= 100;
    step *= 100;
  }
  // A step of 0.05 has a log of about -1.3, floored to -2, so two decimals. The 1e-9 keeps a step
  // such as 0.1 from gaining a decimal when its log comes out a hair under -1.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  // Ticks are reached by repeated addition, so zero may arrive as a tiny negative number and would
  // print as -0.
  if (std::fabs(v) < step * 1e-6) v = 0;
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (decimals == 0 && std::fabs(v) >= 1000) {  // 156,250
    const bool neg = s.starts_with('-');
    std::string digits = neg ? s.substr(1) : s, out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // A comma goes in where the digits left are a multiple of three: in 156250 that is at i = 3.
      // The test on i keeps one from leading the number.
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    s = (neg ? "-" : "") + out;
  }
  return percent ? s + "%" : s;
}

// The width is that of the context's current font and size, so both must be set before measuring.
double text_width(cairo_t* cr, const std::string& t) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  return e.x_advance;
}

// Shows t centred on cx, kept within [left, right].
void show_centred(cairo_t* cr, const std::string& t, double cx, double y, double left,
                  double right) {
  const double w = text_width(cr, t);
  // std::clamp needs its upper bound not below its lower one. Text wider than the space therefore
  // starts at left and runs over on the right.
  const double x = std::clamp(cx - w / 2, left, std::max(left, right - w));
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, t.c_str());
}

// The ends start inverted, so the first point taken sets all four, and x0 > x1 means that nothing
// was taken.
struct Range {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  void take(double x, double y) {
    // A point is dropped whole if either coordinate is not finite, as with a value of 0 on a log
    // axis.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
};

}  // namespace

std::string times(int multiplier) {
  std::string t = std::to_string(multiplier);
  t.insert(t.begin(), 'x');
  return t;
}

Series series(std::string label, double r, double g, double b, bool bars) {
  Series s;
  s.label = std::move(label);
  s.r = r;
  s.g = g;
  s.b = b;
  s.bars = bars;
  return s;
}

// Cairo may hand over its output in several pieces, so each is appended. The closure must be a
// std::string that outlives the surface's last write.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Where a plot's values go in its rectangle: the ranges, the y step, the inner frame.
struct Frame {
  // The x range is used as it stands here, but the y axis runs over y0 to y1 below, which are r's
  // y limits rounded outward to whole steps.
  Range r;
  bool any_bars = false, log_y = false;
  double ystep = 1, y0 = 0, y1 = 1, left = 0, right = 0, top = 0, bottom = 0;
  // Values go through this before Y. On a log axis zero and negative values become NAN, which the
  // callers skip.
  double yv(double v) const { return log_y ? (v > 0 ? std::log10(v) : NAN) : v; }
  double X(double x) const { return left + (x - r.x0) / (r.x1 - r.x0) * (right - left); }
  // Cairo's y grows downward, so the value y0 lands on bottom and y1 on top.
  double Y(double y) const { return bottom - (y - y0) / (y1 - y0) * (bottom - top); }
};

// Collects the extents of the points, bands and references, widens the ranges that would be empty,
// then rounds the y limits to tick steps. X and Y divide by these ranges, so neither may be left
// at zero width.
Frame frame_of(const Plot& p, double ox, double oy, double w, double h) {
  Frame f;
  f.log_y = p.log_y;
  const auto yv = [&](double v) { return f.yv(v); };
  Range& r = f.r;
  bool& any_bars = f.any_bars;
  for (const Series& s : p.series) {
    any_bars = any_bars || s.bars;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      r.take(s.x[i], yv(s.y[i]));
      if (i < s.lo.size()) r.take(s.x[i], yv(s.lo[i]));
      if (i < s.hi.size()) r.take(s.x[i], yv(s.hi[i]));
    }
  }
  // A reference widens the y range alone: it is taken at an x already in the range, and not at all
  // when there is no data.
  for (const auto& [v, name] : p.references)
    if (r.x0 <= r.x1) r.take(r.x0, yv(v));
  if (r.x0 > r.x1) r = {0, 1, 0, 1};
  if ((any_bars || p.percent) && !p.log_y && r.y0 > 0) r.y0 = 0;  // shares and counts from 0
  // The log axis starts at 10^0 = 1 or lower, even if the smallest count is 50.
  if (p.log_y) r.y0 = std::min(r.y0, 0.0);
  // Equal y values get some height: all at 20 gives 20 to 22, all at 0 gives 0 to 1.
  if (r.y1 <= r.y0) r.y1 = r.y0 + (r.y0 == 0 ? 1 : std::fabs(r.y0) * 0.1);
  if (p.integer_x || any_bars) {
    // A bar group is 0.8 wide, 0.4 on each side of its x, so 0.6 leaves the outer bars clear of
    // the frame. It also gives a single x a width of 1.2.
    r.x0 -= 0.6;
    r.x1 += 0.6;
  } else if (r.x1 == r.x0) {
    r.x1 = r.x0 + 1;
  }
  f.ystep = p.log_y ? 1 : nice_step(r.y1 - r.y0, 5, false);
  // Limits of 0.93 and 1.0 give a step of 0.02 and an axis from 0.92 to 1.0. The 1e-9 keeps a
  // limit that already lies on a tick from moving out a whole step.
  f.y0 = std::floor(r.y0 / f.ystep + 1e-9) * f.ystep;
  f.y1 = std::ceil(r.y1 / f.ystep - 1e-9) * f.ystep;
  f.left = ox + 88;
  f.right = ox + w - 24;
  f.top = oy + 56;
  // The bottom margin follows the label rows that draw_axes puts below the frame, at 17, 31 and 44
  // units, and leaves room for the x axis name; change them together.
  f.bottom = oy + h - (p.x_names.empty() ? 52 : p.names_only ? 68 : 82);

  return f;
}

void draw_axes(cairo_t* cr, const Plot& p, const Frame& f, double ox, double w) {
  const auto X = [&](double x) { return f.X(x); };
  const auto Y = [&](double y) { return f.Y(y); };
  const Range& r = f.r;
  const double y0 = f.y0, y1 = f.y1, ystep = f.ystep, left = f.left, right = f.right,
               bottom = f.bottom;
  const bool any_bars = f.any_bars;
  // Grid and y ticks.
  for (double v = y0; v <= y1 + ystep * 1e-6; v += ystep) {
    // The loop's slack of a millionth of a step keeps the top line when the repeated additions
    // overshoot y1 slightly.
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, left, Y(v));
    cairo_line_to(cr, right, Y(v));
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    const std::string t = tick_text(v, ystep, p.percent, p.log_y);
    cairo_move_to(cr, left - 6 - text_width(cr, t), Y(v) + 4);
    cairo_show_text(cr, t.c_str());
  }
  // X ticks.
  const bool whole = p.integer_x || any_bars;
  // Whole values get a tick each up to a span of 32: 24 squares span 23 + 1.2 = 24.2. Wider ones
  // get about 24 whole steps.
  const double xstep =
      whole && r.x1 - r.x0 <= 32 ? 1 : nice_step(r.x1 - r.x0, whole ? 24 : 6, whole);
  // Adding 0.6 takes back the padding from frame_of, so that the first tick is sought from the
  // first data value and not from the margin.
  const double first = std::ceil((whole ? r.x0 + 0.6 : r.x0) / xstep - 1e-9) * xstep;
  for (double v = first; v <= r.x1 + xstep * 1e-6; v += xstep) {
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, X(v), bottom);
    cairo_line_to(cr, X(v), bottom + 4);
    cairo_stroke(cr);
    const auto i = static_cast<std::size_t>(std::lround(v));
    const bool named = p.integer_x && v >= 0 && i < p.x_names.size();
    // With names_only a number gives way only where a name exists for it; ticks past the end of
    // x_names keep their number.
    if (!(named && p.names_only))
      show_centred(cr, tick_text(v, xstep, false, false), X(v), bottom + 17, ox + 2, ox + w - 2);
    // Names under the numbers, every other one a line lower when they would run together.
    const bool crowded = !p.names_only && p.x_names.size() > 12;
    if (named)
      show_centred(cr, p.x_names[i], X(v),
                   bottom + (p.names_only            ? 17
                             : crowded && i % 2 == 1 ? 44
                                                     : 31),
                   ox + 2, ox + w - 2);
  }
}

void draw_series(cairo_t* cr, const Plot& p, const Frame& f) {
  const auto yv = [&](double v) { return f.yv(v); };
  const auto X = [&](double x) { return f.X(x); };
  const auto Y = [&](double y) { return f.Y(y); };
  const double y0 = f.y0;
  // Bands, then bars and lines.
  for (const Series& s : p.series) {
    // The loops below index lo and hi by x, so a band needs exactly as many of each as there are
    // points.
    if (s.lo.size() != s.x.size() || s.hi.size() != s.x.size() || s.x.empty() || s.bars) continue;
    cairo_set_source_rgba(cr, s.r, s.g, s.b, kBandAlpha);
    cairo_move_to(cr, X(s.x[0]), Y(yv(s.hi[0])));
    for (std::size_t i = 1; i < s.x.size(); ++i) cairo_line_to(cr, X(s.x[i]), Y(yv(s.hi[i])));
    // The outline runs forward along the upper bounds and back along the lower ones, which closes
    // it into one filled shape.
    for (std::size_t i = s.x.size(); i-- > 0;) cairo_line_to(cr, X(s.x[i]), Y(yv(s.lo[i])));
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  std::size_t bar_series = 0, bar_index = 0;
  for (const Series& s : p.series) bar_series += s.bars ? 1 : 0;
  for (const Series& s : p.series) {
    cairo_set_source_rgb(cr, s.r, s.g, s.b);
    if (s.bars) {
      // X(1) - X(0) is the width of one unit of x. Two bar series share 0.8 of it, 0.4 each, in
      // the order of p.series.
      const double slot = (X(1) - X(0)) * 0.8;
      const double bw = slot / static_cast<double>(bar_series);
      // Bars stand on zero, or on the axis' bottom when that is higher. On a log axis zero means a
      // count of 1.
      const double base = Y(std::max(y0, 0.0));
      for (std::size_t i = 0; i < s.x.size(); ++i) {
        const double v = yv(s.y[i]);
        if (!std::isfinite(v)) continue;
        const double x = X(s.x[i]) - slot / 2 + bw * static_cast<double>(bar_index);
        cairo_rectangle(cr, x, std::min(Y(v), base), bw * 0.92, std::fabs(base - Y(v)));
        cairo_fill(cr);
      }
      ++bar_index;
      continue;
    }
    cairo_set_line_width(cr, 2);
    // A value that can't be drawn lifts the pen, so the line shows a gap there instead of bridging
    // it.
    bool pen = false;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      const double v = yv(s.y[i]);
      if (!std::isfinite(v)) {
        pen = false;
        continue;
      }
      (pen ? cairo_line_to : cairo_move_to)(cr, X(s.x[i]), Y(v));
      pen = true;
    }
    cairo_stroke(cr);
    // A lone point is a move without a line and strokes nothing, so it gets a dot.
    if (s.x.size() == 1) {
      cairo_arc(cr, X(s.x[0]), Y(yv(s.y[0])), 3, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
}

void draw_labels(cairo_t* cr, const Plot& p, const Frame& f, double ox, double oy, double w,
                 double h) {
  const auto yv = [&](double v) { return f.yv(v); };
  const auto Y = [&](double y) { return f.Y(y); };
  const double left = f.left, right = f.right, top = f.top, bottom = f.bottom;
  // Reference lines.
  static const double dash[] = {6, 4};
  for (const auto& [v, name] : p.references) {
    const double y = Y(yv(v));
    // The slack of one unit keeps a line that lies on the frame's edge.
    if (!std::isfinite(y) || y < top - 1 || y > bottom + 1) continue;
    cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
    cairo_set_line_width(cr, 1.2);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, left, y);
    cairo_line_to(cr, right, y);
    cairo_stroke(cr);
    // Without this reset the frame drawn next would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_move_to(cr, right - text_width(cr, name) - 4, y - 4);
    cairo_show_text(cr, name.c_str());
  }
  // Frame, title, axis names, legend.
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_size(cr, 15);
  cairo_move_to(cr, ox + 12, oy + 22);
  cairo_show_text(cr, p.title.c_str());
  cairo_set_font_size(cr, 12);
  show_centred(cr, p.xlabel, (left + right) / 2, oy + h - 8, ox, ox + w);
  cairo_move_to(cr, ox + 12, oy + 42);
  cairo_show_text(cr, p.ylabel.c_str());
  // The legend grows leftward from the frame's right edge, so the series are walked backwards to
  // read in order. Each series' band entry is placed first and so ends up to the right of its
  // label.
  double lx = right;
  cairo_set_font_size(cr, 11);
  // Each series, and its band where it has one, named in the legend.
  const auto entry = [&](const std::string& label, const Series& s, double alpha) {
    lx -= text_width(cr, label) + 30;
    cairo_set_source_rgba(cr, s.r, s.g, s.b, alpha);
    cairo_rectangle(cr, lx, oy + 33, 12, 10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, lx + 16, oy + 42);
    cairo_show_text(cr, label.c_str());
  };
  for (std::size_t i = p.series.size(); i-- > 0;) {
    const Series& s = p.series[i];
    if (!s.band_label.empty() && !s.lo.empty()) entry(s.band_label, s, kBandAlpha);
    if (!s.label.empty()) entry(s.label, s, 1);
  }
}

// The save and restore keep the font, colour and widths set here from leaking to the caller. The
// font must be chosen before draw_axes, which measures its labels.
void draw_plot(cairo_t* cr, const Plot& p, double ox, double oy, double w, double h) {
  const Frame f = frame_of(p, ox, oy, w, h);
  cairo_save(cr);
  cairo_rectangle(cr, ox, oy, w, h);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_set_line_width(cr, 1);
  draw_axes(cr, p, f, ox, w);
  draw_series(cr, p, f);
  draw_labels(cr, p, f, ox, oy, w, h);
  cairo_restore(cr);
}

void save_plot(const Plot& p, const std::filesystem::path& base) {
  constexpr int w = 900, h = 520;
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(png);
  draw_plot(cr, p, 0, 0, w, h);
  cairo_destroy(cr);
  std::string bytes;
  // The image is encoded into memory first, so write_file runs only once the encoding has
  // succeeded.
  const cairo_status_t png_status = cairo_surface_write_to_png_stream(png, append_bytes, &bytes);
  cairo_surface_destroy(png);
  if (png_status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot draw " + base.string() + ".png");
  write_file(base.string() + ".png", bytes);
  bytes.clear();
  cairo_surface_t* svg = cairo_svg_surface_create_for_stream(append_bytes, &bytes, w, h);
  cr = cairo_create(svg);
  draw_plot(cr, p, 0, 0, w, h);
  cairo_destroy(cr);
  // Finishing the surface flushes the rest of the SVG into bytes, so it must come before the
  // status check and the write.
  cairo_surface_finish(svg);
  const cairo_status_t st = cairo_surface_status(svg);
  cairo_surface_destroy(svg);
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot draw " + base.string() + ".svg");
  write_file(base.string() + ".svg", bytes);
}

}  // namespace fr::sim
