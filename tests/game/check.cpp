// Checks a screenshot of the game at known board points. The picture shows the 1024 by 768 board
// and a rim round it letterboxed in the window (the scenarios keep the display at 4:3).
//
//   game_test_check --audio FILE.raw PEAK   the mixed 16-bit samples reach PEAK somewhere
//   game_test_check --layout FILE [KIND...]  the named elements of a picture (as the game's
//                                            --layout writes them) lie inside the window, none
//                                            covers another, the controls lie inside the control
//                                            deck, the seats' texts inside their panels, the win
//                                            banner, the multiplier and the messages inside the
//                                            centre frame, the statistics column in the deck,
//                                            every text at least 11 pixels high; the KINDs given
//                                            must be among them
//   game_test_check SHOT.png CHECK...
//     notblank              the board is drawn: many colours, light and dark
//     lamp-lit S            the lamp of square S glows
//     lamp-dark S           the lamp of square S is dark
//     number-grew OLD.png S the number after square S's bet label has more red ink than in OLD
//     number-same OLD.png S the number after square S's bet label looks as in OLD
//     number-short OLD.png S the number has no more digits than in OLD
//     red X0 Y0 X1 Y1 N     at least N red pixels in the board rectangle
//     nored X0 Y0 X1 Y1     no red pixel there (what would draw red there is covered)
//     glow X Y HW HH        something glows (a near-white pixel) in the box around (X, Y)
//     noglow X Y HW HH      nothing there is brighter than a dark lamp
//     black-share PERCENT   at most PERCENT of the whole picture is black (nothing drawn)

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "game/placement.h"
#include "state/squares.h"

namespace {

struct Shot {
  cairo_surface_t* s = nullptr;
  int w = 0, h = 0, stride = 0;
  const unsigned char* data = nullptr;
  double scale = 1, ox = 0, oy = 0;

  explicit Shot(const std::string& file) {
    s = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      std::exit(2);
    }
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
    stride = cairo_image_surface_get_stride(s);
    data = cairo_image_surface_get_data(s);
    // the board and the rim round it, letterboxed
    const double rim = fr::sdl::kRim;
    scale = std::min(w / (1024 + 2 * rim), h / (768 + 2 * rim));
    ox = std::round((w - (1024 + 2 * rim) * scale) / 2 + rim * scale);
    oy = std::round((h - (768 + 2 * rim) * scale) / 2 + rim * scale);
  }
  ~Shot() { cairo_surface_destroy(s); }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;

  void rgb(int x, int y, int& r, int& g, int& b) const {
    const auto p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    r = (p >> 16) & 255;
    g = (p >> 8) & 255;
    b = p & 255;
  }
  // Visits the pixels of a board rectangle.
  template <class F>
  void each(double x0, double y0, double x1, double y1, F&& f) const {
    const int px0 = std::max(0, static_cast<int>(ox + x0 * scale));
    const int py0 = std::max(0, static_cast<int>(oy + y0 * scale));
    const int px1 = std::min(w, static_cast<int>(ox + x1 * scale));
    const int py1 = std::min(h, static_cast<int>(oy + y1 * scale));
    for (int y = py0; y < py1; ++y)
      for (int x = px0; x < px1; ++x) {
        int r, g, b;
        rgb(x, y, r, g, b);
        f(r, g, b);
      }
  }
  double brightness(double cx, double cy, double half) const {
    double sum = 0;
    long n = 0;
    each(cx - half, cy - half, cx + half, cy + half, [&](int r, int g, int b) {
      sum += std::max(r, std::max(g, b)) / 255.0;
      ++n;
    });
    return n ? sum / n : 0;
  }
  long red(double x0, double y0, double x1, double y1) const {
    long n = 0;
    each(x0, y0, x1, y1, [&](int r, int g, int b) { n += r > 170 && g < 90 && b < 90; });
    return n;
  }
};

// The number drawn after a bet label: the label and its number lie in this box.
long label_ink(const Shot& s, int sq) {
  const fr::Point at = fr::square(sq).label_at;
  return s.red(at.x, at.y, at.x + 78, at.y + 18);
}

int fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  return 1;
}

}  // namespace

int audio_check(const char* file, long want) {
  std::FILE* f = std::fopen(file, "rb");
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 2;
  }
  long peak = 0, samples = 0;
  std::int16_t buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, sizeof buf[0], 4096, f)) > 0) {
    samples += static_cast<long>(n);
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::labs(buf[i]));
  }
  std::fclose(f);
  std::printf("audio: %ld samples, peak %ld\n", samples, peak);
  return peak >= want ? 0 : fail("the sounds were silent");
}

struct Element {
  std::string kind, what;
  double x0, y0, x1, y1;
  double px;  // a text's font size in pixels, 0 for what is no text
};

bool is_picture_kind(const std::string& k) {
  return k == "lamp" || k == "badge" || k == "start" || k == "collect" || k == "exit" ||
         k == "seat-lamp";
}

bool inside(const Element& e, const Element& f) {
  return e.x0 >= f.x0 - 0.01 && e.y0 >= f.y0 - 0.01 && e.x1 <= f.x1 + 0.01 && e.y1 <= f.y1 + 0.01;
}

// Which overlaps are meant: the operator panel lies above what it covers, a backing lies under
// its line.
bool overlap_allowed(const Element& a, const Element& b) {
  if (a.kind == "panel" || b.kind == "panel") return true;
  // The message box lies over the centre, its lines above everything there.
  if (a.kind.rfind("message", 0) == 0 || b.kind.rfind("message", 0) == 0) return true;
  // The intro pointer's hint walks over the board with it.
  if (a.kind == "hint-text" || b.kind == "hint-text") return true;
  // A picture's own print (a control's label, the bonus lamp's "x2") lies on it.
  if (a.kind == "art-text" && is_picture_kind(b.kind) && inside(a, b)) return true;
  if (b.kind == "art-text" && is_picture_kind(a.kind) && inside(b, a)) return true;
  if (a.kind == "frame" || b.kind == "frame") return true;  // the cabinet's panels hold the rest
  if (a.kind == "panel-text" || b.kind == "panel-text") return true;  // drawn with the panel
  if (a.kind == "trim" && b.kind == "trim") return true;              // the frame's corners
  // The column's lines stand 15 units apart in a 15-unit font: their line boxes (with room for
  // descenders) touch, their ink does not. They read as one block on one backing.
  const bool column = a.kind.rfind("column-", 0) == 0 && b.kind.rfind("column-", 0) == 0;
  return column;
}

const Element* frame_named(const std::vector<Element>& es, const std::string& what) {
  for (const Element& e : es)
    if (e.kind == "frame" && e.what == what) return &e;
  return nullptr;
}

// Inside a frame's border (its 2-unit outline and a unit more).
bool within(const Element& e, const Element& f) {
  const double m = 3;
  return e.x0 >= f.x0 + m && e.y0 >= f.y0 + m && e.x1 <= f.x1 - m && e.y1 <= f.y1 - m;
}

// The elements of a layout file and the window's box in board units; false when unreadable.
bool read_layout(const char* file, std::vector<Element>& es, Element& shown, int& failures) {
  std::FILE* f = std::fopen(file, "r");
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return false;
  }
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    char kind[64] = "";
    double x0, y0, x1, y1, px = 0;
    int used = 0;
    if (std::sscanf(line, "%63s %lf %lf %lf %lf %n", kind, &x0, &y0, &x1, &y1, &used) < 5) continue;
    if (std::string(kind) == "shown") {
      shown = {kind, "", x0, y0, x1, y1, 0};
      continue;
    }
    int more = 0;
    if (std::sscanf(line + used, "%lf %n", &px, &more) < 1) {
      std::fprintf(stderr, "FAIL: a line without its text size: %s", line);
      ++failures;
      continue;
    }
    std::string what = line + used + more;
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
    es.push_back({kind, what, x0, y0, x1, y1, px});
  }
  std::fclose(f);
  return true;
}

int layout_check(const char* file, const std::vector<std::string>& wanted) {
  std::vector<Element> es;
  Element shown{"shown", "", 0, 0, 0, 0, 0};
  int failures = 0;
  if (!read_layout(file, es, shown, failures)) return 2;
  const double sx0 = shown.x0, sy0 = shown.y0, sx1 = shown.x1, sy1 = shown.y1;
  std::set<std::string> kinds;
  for (const Element& e : es) {
    kinds.insert(e.kind);
    // Every text reads: its font at least 11 pixels (half a pixel of rounding allowed).
    if (e.px > 0 && e.px < 10.5) {
      std::fprintf(stderr, "FAIL: %s '%s' is written %.1f pixels high, under 11\n", e.kind.c_str(),
                   e.what.c_str(), e.px);
      ++failures;
    }
    // the trim is the window's own frame, partly beyond it at 4:3
    if (e.kind != "trim" &&
        (e.x0 < sx0 - 0.01 || e.y0 < sy0 - 0.01 || e.x1 > sx1 + 0.01 || e.y1 > sy1 + 0.01)) {
      std::fprintf(stderr, "FAIL: %s '%s' (%.1f %.1f %.1f %.1f) is cut by the window\n",
                   e.kind.c_str(), e.what.c_str(), e.x0, e.y0, e.x1, e.y1);
      ++failures;
    }
  }
  for (std::size_t i = 0; i < es.size(); ++i)
    for (std::size_t j = i + 1; j < es.size(); ++j) {
      const Element &a = es[i], &b = es[j];
      // half a unit of touching is no overlap: the boxes are the pictures' whole bounding boxes
      const bool over =
          a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5 && a.y0 < b.y1 - 0.5 && b.y0 < a.y1 - 0.5;
      if (over && !overlap_allowed(a, b)) {
        std::fprintf(stderr, "FAIL: %s '%s' overlaps %s '%s'\n", a.kind.c_str(), a.what.c_str(),
                     b.kind.c_str(), b.what.c_str());
        ++failures;
      }
    }
  // What must lie inside which of the cabinet's panels.
  const Element* deck = frame_named(es, "deck");
  const Element* centre = frame_named(es, "centre");
  for (const Element& e : es) {
    const Element* in = nullptr;
    if (e.kind == "start" || e.kind == "collect" || e.kind == "column-text" ||
        e.kind == "column-backing")
      in = deck;
    if (e.kind == "win-banner" || e.kind == "multiplier" || e.kind.rfind("message", 0) == 0)
      in = centre;
    if (const auto at = e.what.find_first_of("123");
        e.kind == "seat-text" && at != std::string::npos)
      in = frame_named(es, std::string("seat ") + e.what[at]);
    if (in && !within(e, *in)) {
      std::fprintf(stderr, "FAIL: %s '%s' (%.1f %.1f %.1f %.1f) is not inside the %s panel\n",
                   e.kind.c_str(), e.what.c_str(), e.x0, e.y0, e.x1, e.y1, in->what.c_str());
      ++failures;
    }
  }
  // The check must have seen the board: lamps, badges, labels, controls, the cabinet's panels.
  std::vector<std::string> need = {"lamp",    "badge",     "label", "start",
                                   "collect", "seat-text", "trim",  "frame"};
  need.insert(need.end(), wanted.begin(), wanted.end());
  for (const std::string& k : need)
    if (!kinds.count(k)) {
      std::fprintf(stderr, "FAIL: no %s in %s\n", k.c_str(), file);
      ++failures;
    }
  return failures ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--audio")
    return audio_check(argv[2], std::atol(argv[3]));
  if (argc >= 3 && std::string(argv[1]) == "--layout")
    return layout_check(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (argc < 3) {
    std::fprintf(stderr, "usage: game_test_check SHOT.png CHECK...\n");
    return 2;
  }
  const Shot shot(argv[1]);
  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string c = argv[i];
    auto arg = [&](int k) -> std::string {
      if (i + k >= argc) {
        std::fprintf(stderr, "%s: missing argument\n", c.c_str());
        std::exit(2);
      }
      return argv[i + k];
    };
    if (c == "notblank") {
      std::set<std::uint32_t> colours;
      double lo = 1, hi = 0;
      shot.each(0, 0, 1024, 768, [&](int r, int g, int b) {
        if (colours.size() < 5000) colours.insert(static_cast<std::uint32_t>(r << 16 | g << 8 | b));
        const double v = std::max(r, std::max(g, b)) / 255.0;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      });
      std::printf("notblank: %zu colours, brightness %.2f to %.2f\n", colours.size(), lo, hi);
      if (colours.size() < 1000 || hi - lo < 0.7) failures += fail("the board looks blank");
    } else if (c == "lamp-lit" || c == "lamp-dark") {
      const int sq = std::atoi(arg(1).c_str());
      ++i;
      fr::Point p = fr::square(sq).lamp;
      fr::sdl::drawn_lamp_point(p.x, p.y, p.x, p.y);
      const double v = shot.brightness(p.x, p.y, 12);
      std::printf("%s %d: brightness %.2f\n", c.c_str(), sq, v);
      if (c == "lamp-lit" ? v < 0.6 : v > 0.45)
        failures += fail(c + " " + std::to_string(sq) + ": brightness " + std::to_string(v));
    } else if (c == "number-grew" || c == "number-same" || c == "number-short") {
      const Shot old(arg(1));
      const int sq = std::atoi(arg(2).c_str());
      i += 2;
      const long a = label_ink(old, sq), b = label_ink(shot, sq);
      std::printf("%s %d: red ink %ld before, %ld now\n", c.c_str(), sq, a, b);
      const bool grew = b >= a + 20;  // at least one more digit
      const bool same = std::labs(b - a) <= a / 20 + 2;
      const bool short_ = b < a + 20;
      const bool ok = c == "number-grew" ? grew : c == "number-same" ? same : short_;
      if (!ok) failures += fail(c + " " + std::to_string(sq));
    } else if (c == "glow" || c == "noglow") {
      const double x = std::atof(arg(1).c_str()), y = std::atof(arg(2).c_str());
      const double hw = std::atof(arg(3).c_str()), hh = std::atof(arg(4).c_str());
      i += 4;
      double peak = 0;
      shot.each(x - hw, y - hh, x + hw, y + hh,
                [&](int r, int g, int b) { peak = std::max(peak, (r + g + b) / (3 * 255.0)); });
      std::printf("%s %g %g: peak %.2f\n", c.c_str(), x, y, peak);
      if (c == "glow" ? peak < 0.85 : peak > 0.6) failures += fail(c + " at a board point");
    } else if (c == "black-share") {
      const double most = std::atof(arg(1).c_str());
      ++i;
      long black = 0;
      for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x) {
          int r, g, b;
          shot.rgb(x, y, r, g, b);
          black += r <= 2 && g <= 2 && b <= 2;
        }
      const double share = 100.0 * static_cast<double>(black) / (double(shot.w) * shot.h);
      std::printf("black-share: %.2f %% of %dx%d\n", share, shot.w, shot.h);
      if (share > most) failures += fail("too much of the picture is black");
    } else if (c == "red") {
      const double x0 = std::atof(arg(1).c_str()), y0 = std::atof(arg(2).c_str());
      const double x1 = std::atof(arg(3).c_str()), y1 = std::atof(arg(4).c_str());
      const long want = std::atol(arg(5).c_str());
      i += 5;
      const long n = shot.red(x0, y0, x1, y1);
      std::printf("red %g %g %g %g: %ld pixels\n", x0, y0, x1, y1, n);
      if (n < want) failures += fail("too few red pixels");
    } else if (c == "nored") {
      const double x0 = std::atof(arg(1).c_str()), y0 = std::atof(arg(2).c_str());
      const double x1 = std::atof(arg(3).c_str()), y1 = std::atof(arg(4).c_str());
      i += 4;
      const long n = shot.red(x0, y0, x1, y1);
      std::printf("nored %g %g %g %g: %ld red pixels\n", x0, y0, x1, y1, n);
      if (n > 0) failures += fail("red pixels where nothing red should show");
    } else {
      std::fprintf(stderr, "unknown check %s\n", c.c_str());
      return 2;
    }
  }
  cairo_debug_reset_static_data();
  return failures ? 1 : 0;
}
