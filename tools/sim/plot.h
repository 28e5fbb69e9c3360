#pragma once
// Plots of a study drawn with Cairo, the same on a PNG, an SVG and a page of the PAR sheet: nice
// ticks whose labels are never cut, integer ticks for squares and classes, percent for shares,
// reference lines, intervals as bands, bars for discrete values.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;

namespace fr::sim {

struct Series {
  std::string label;
  std::vector<double> x, y;
  double r = 0, g = 0, b = 0;
  bool bars = false;
  std::vector<double> lo, hi;  // a band around the line, when given (as many as x)
  std::string band_label;      // the band's name in the legend

  void point(double px, double py) {
    x.push_back(px);
    y.push_back(py);
  }
  void point(double px, double py, double low, double high) {
    point(px, py);
    lo.push_back(low);
    hi.push_back(high);
  }
};
// A multiplier's label: x5, x20.
std::string times(int multiplier);

Series series(std::string label, double r, double g, double b, bool bars = false);

struct Plot {
  std::string title, xlabel, ylabel;
  std::vector<Series> series;
  bool percent = false;              // y values are shares, labelled in percent
  bool log_y = false;                // y on a log10 scale (values of 0 are left out)
  bool integer_x = false;            // x are whole numbers: squares, classes
  std::vector<std::string> x_names;  // with integer_x: a second label line per x
  bool names_only = false;           // x_names stand instead of the numbers
  std::vector<std::pair<double, std::string>> references;  // horizontal lines with a name
};

// Draws p into the rectangle (x, y, w, h) of cr.
void draw_plot(cairo_t* cr, const Plot& p, double x, double y, double w, double h);

// Writes base.png and base.svg.
void save_plot(const Plot& p, const std::filesystem::path& base);

}  // namespace fr::sim
