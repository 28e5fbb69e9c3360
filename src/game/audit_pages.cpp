#include "game/audit_pages.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "books/books.h"
#include "books/events.h"
#include "books_db/books_json.h"
#include "game/art.h"
#include "game/language.h"
#include "game/screen.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr::sdl {
namespace {

constexpr double kW = 1024, kH = 768;  // the page's own units, scaled to the output

// A page as laid out on this output: its height in its units (768, or more on a tall display,
// where the page is as wide as the output and the lists go on downwards).
struct PageShape {
  double h = kH;
  bool tall() const { return h >= 1.3 * kH; }
  long events_per_page() const { return tall() ? static_cast<long>((h - 150) / 22.5) : 28; }
};

// Whole values print without decimals and others with two: 12 gives "12", 2.5 gives "2.50". Whole
// values of 1e15 or more also take the two-decimal form.
std::string num(double v) {
  char buf[64];
  if (std::trunc(v) == v && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Takes milliseconds since the Unix epoch and drops the fraction of a second: 1500 becomes
// 1970-01-01 00:00:01 UTC. gmtime_r keeps the result independent of the machine's time zone.
std::string when(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

struct Pen {
  cairo_t* cr;
  PageShape shape;
  double min_size = 0;  // the readable size in page units (art.h's minimum text height)
  void colour(double r, double g, double b) { cairo_set_source_rgb(cr, r, g, b); }
  void text(double x, double y, const std::string& s, double size = 15, bool bold = false) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, std::max(size, min_size));
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
  }
  void box(double x, double y, double w, double h, bool fill) {
    cairo_rectangle(cr, x, y, w, h);
    if (fill)
      cairo_fill(cr);
    else
      cairo_stroke(cr);
  }
};

void header(Pen& p, const std::string& title, const Books& books, const std::string& keys) {
  p.colour(0.95, 0.85, 0.3);
  p.text(30, 44, title, 26, true);
  p.colour(0.7, 0.7, 0.75);
  p.text(30, p.shape.h - 23, keys, 14);
  if (const std::string problem = books.problem(); !problem.empty()) {
    p.colour(1, 0.35, 0.3);
    p.text(30, 72, problem, 14, true);
  }
}

// A stored name in words: "lamp_bonus" as "lamp bonus".
std::string spaced(std::string_view stored) {
  std::string s(stored);
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

void meters_page(Pen& p, const Books& books, const std::string& version, const std::string& hash) {
  header(p, tr("Meters"), books, tr("F3 or Escape: close"));
  p.colour(0.7, 0.7, 0.75);
  p.text(420, 44, std::string(tr("version")) + " " + version, 13);
  p.text(420, 62, std::string(tr("program")) + " " + hash, 10);
  const Meters& m = books.meters();
  const Balance b = books.balance();
  double y = 110;
  p.colour(1, 1, 1);
  p.text(30, y, tr("Machine"), 18, true);
  for (const MeterInfo& e : kMeterTable) {
    if (!e.machine) continue;
    y += 21;
    p.colour(0.8, 0.85, 0.9);
    p.text(30, y, tr(e.label));
    p.colour(1, 1, 1);
    p.text(260, y, num(m.*e.machine));
  }
  const double machine_end = y;
  // The outcomes beside the machine's meters, or under them on a tall page.
  const double ox = p.shape.tall() ? 30 : 420;
  y = p.shape.tall() ? machine_end + 50 : 110;
  p.colour(1, 1, 1);
  p.text(ox, y, tr("Outcomes"), 18, true);
  for (std::size_t k = 0; k < kOutcomeKinds; ++k) {
    y += 21;
    p.colour(0.8, 0.85, 0.9);
    p.text(ox, y, spaced(outcome_kind_name(static_cast<OutcomeKind>(k))));
    p.colour(1, 1, 1);
    p.text(ox + 160, y, num(m.outcomes[k]));
  }
  // The seats, one column each, below the longer of the two lists above, as close as the
  // machine's rows so that every meter fits above the keys' line at 768 high.
  y = std::max(y, machine_end) + 32;
  p.colour(1, 1, 1);
  p.text(30, y, tr("Seats"), 18, true);
  std::vector<const MeterInfo*> rows;
  for (const MeterInfo& e : kMeterTable)
    if (e.seat) rows.push_back(&e);
  for (int s = 0; s < 3; ++s)
    p.text(260 + 160 * s, y, std::string(tr("seat")) + " " + std::to_string(s + 1), 16, true);
  for (std::size_t r = 0; r <= rows.size(); ++r) {
    const double ry = y + 22 * static_cast<double>(r + 1);
    p.colour(0.8, 0.85, 0.9);
    p.text(30, ry, r < rows.size() ? tr(rows[r]->label) : std::string(tr("reconciles")));
    for (int s = 0; s < 3; ++s) {
      const SeatMeters& sm = m.seats[static_cast<std::size_t>(s)];
      if (r < rows.size()) {
        p.colour(1, 1, 1);
        p.text(260 + 160 * s, ry, num(sm.*(rows[r]->seat)));
      } else {
        const double d = b.seat_diff[static_cast<std::size_t>(s)];
        d == 0 ? p.colour(0.4, 0.95, 0.4) : p.colour(1, 0.35, 0.3);
        p.text(260 + 160 * s, ry,
               d == 0 ? std::string(tr("balanced")) : std::string(tr("off by")) + " " + num(d), 15,
               true);
      }
    }
  }
  b.machine_diff == 0 ? p.colour(0.4, 0.95, 0.4) : p.colour(1, 0.35, 0.3);
  p.text(p.shape.tall() ? 30 : 420,
         p.shape.tall() ? y + 22.0 * static_cast<double>(rows.size() + 3) : 400,
         b.machine_diff == 0 ? std::string(tr("Reserve: balanced"))
                             : std::string(tr("Reserve: off by")) + " " + num(b.machine_diff),
         18, true);
}

// The seats' colours on the recall, as the stakes under each square are told apart by them.
constexpr double kSeatColour[3][3] = {{1, 0.45, 0.4}, {0.45, 0.95, 0.45}, {0.45, 0.7, 1}};

// The fruit a square's picture shows, in words, by its button's stored name without the variant
// digit; "bonus" on the two bonus squares.
std::string fruit_name(int k) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"buoi", N_("pomelo")},       {"chomchom", N_("rambutan")}, {"chuoi", N_("banana")},
      {"duahau", N_("watermelon")}, {"khe", N_("star fruit")},    {"mancau", N_("custard apple")},
      {"mit", N_("jackfruit")},     {"nho", N_("grape")},         {"tao", N_("apple")},
      {"xoai", N_("mango")},        {"cup", N_("trophy")}};
  const std::string_view b = square(k).button;
  if (b.empty()) return tr("bonus");
  for (const auto& [stored, words] : kWords)
    if (b.substr(0, b.size() - 1) == stored) return tr(words);
  return std::string(b);
}

// The square's number, its fruit and, when the multiplier is not zero, the multiplier: a square 7
// showing grapes with multiplier 10 would read "7 grape x10".
std::string square_words(int k) {
  const SquareInfo& q = square(k);
  return std::to_string(k) + " " + fruit_name(k) +
         (q.multiplier ? " x" + std::to_string(q.multiplier) : std::string());
}

// One square of the recall's small board: its picture as the centre screen shows it, the stop
// lamp or the show's step on it, and every seat's stake under it.
void recall_square(Pen& p, const RoundRecord& r, int k, double cx, double cy) {
  constexpr double w = 84, h = 78, pic_scale = 0.5;
  cairo_t* cr = p.cr;
  const bool stop = k == r.stop;
  // Finds the first time the show lit this square, so a square lit more than once carries the
  // number of its first step.
  const auto step = std::find(r.lit.begin(), r.lit.end(), k);
  const bool lit = step != r.lit.end();
  const double top = cy - h / 2;
  p.colour(0.12, 0.13, 0.19);
  p.box(cx - w / 2, top, w, h, true);
  // The middle of the picture area: top + 3 + 27 = top + 30, which is also the middle of the
  // 54-unit box drawn for a bonus square.
  const double py = top + 3 + 54 * pic_scale;
  if (is_bettable_square(k)) {
    cairo_save(cr);
    cairo_translate(cr, cx, py);
    cairo_scale(cr, pic_scale, pic_scale);
    // Picture numbers run on without a gap for squares 9 and 21: square 8 uses offset 8, square 10
    // offset 9 and square 22 offset 20. Squares 9 and 10 would share an offset, as would 21 and
    // 22, so this relies on 9 and 21 not being bettable. The save and restore around it keep the
    // shift and scale off the rest of the square.
    art::draw_frame(cr, pic::square_picture0 + k - (k > 9) - (k > 21), 0);
    cairo_restore(cr);
  } else {
    p.colour(0.35, 0.25, 0.05);
    p.box(cx - 37, top + 3, 74, 54, true);
    p.colour(1, 0.85, 0.3);
    p.text(cx - 27, py + 6, "BONUS", 14, true);
  }
  // Each seat's stake in its own column and colour; a dot where the seat staked nothing.
  for (int s = 0; s < 3; ++s) {
    const double bet = r.bets[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
    const double* c = kSeatColour[s];
    bet == 0 ? p.colour(0.4, 0.4, 0.45) : p.colour(c[0], c[1], c[2]);
    // The three columns start at cx - 38, cx - 11 and cx + 16, inside the square's half width of
    // 42.
    p.text(cx - 38 + 27 * s, top + h - 5, bet == 0 ? "\xc2\xb7" : num(bet), 12, bet != 0);
  }
  if (lit || stop) {
    // The stop wins over the show: a square that is both gets the thick yellow frame, and still
    // its step number below.
    stop ? p.colour(1, 0.9, 0.1) : p.colour(1, 0.55, 0.1);
    cairo_set_line_width(cr, stop ? 5 : 3);
    p.box(cx - w / 2, top, w, h, false);
  }
  if (lit) {
    const std::string n = std::to_string(step - r.lit.begin() + 1);
    p.colour(1, 0.55, 0.1);
    // Stroking the frame above emptied the path. With a current point left over from text,
    // cairo_arc would first draw a line from there to the circle.
    cairo_arc(cr, cx + w / 2 - 9, top + 9, 10, 0, 2 * M_PI);
    cairo_fill(cr);
    p.colour(0, 0, 0);
    p.text(cx + w / 2 - (n.size() > 1 ? 16 : 13), top + 14, n, 12, true);
  }
  if (stop) {
    p.colour(1, 0.9, 0.1);
    p.box(cx - w / 2, top, 36, 14, true);
    p.colour(0, 0, 0);
    p.text(cx - w / 2 + 3, top + 11, "STOP", 10, true);
  }
}

// The recall's right column: each seat's stakes, win, credits and won points before and after,
// the reserve and the fee, and with details the round's random draws.
void recall_seats(Pen& p, const RoundRecord& r, bool details) {
  // Beside the small board, or under it on a tall page.
  const double sx = p.shape.tall() ? 60 : 660;
  double y = p.shape.tall() ? 760 : 120;
  for (int s = 0; s < 3; ++s) {
    const auto i = static_cast<std::size_t>(s);
    double stakes = 0;
    for (double v : r.bets[i]) stakes += v;
    const double* c = kSeatColour[s];
    p.colour(c[0], c[1], c[2]);
    p.text(sx, y += 30,
           std::string(tr("Seat")) + " " + std::to_string(s + 1) +
               (s + 1 == r.seat ? std::string("  ") + tr("(active)") : std::string()),
           17, true);
    p.colour(0.9, 0.9, 0.95);
    p.text(sx, y += 22,
           std::string(tr("stakes")) + " " + num(stakes) + "     " + tr("win") + " " +
               num(r.payouts[i]),
           15, r.payouts[i] != 0);
    p.text(sx, y += 20,
           std::string(tr("credits")) + " " + num(r.credits_before[i]) + " \xe2\x86\x92 " +
               num(r.credits_after[i]),
           15);
    p.text(sx, y += 20,
           std::string(tr("won points")) + " " + num(r.won_before[i]) + " \xe2\x86\x92 " +
               num(r.won_after[i]),
           15);
  }
  p.colour(0.85, 0.85, 0.9);
  p.text(sx, y += 34,
         std::string(tr("reserve")) + " " + num(r.reserve_before) + " \xe2\x86\x92 " +
             num(r.reserve_after),
         15);
  p.text(sx, y += 20, std::string(tr("fee")) + " " + num(r.fee), 15);
  if (!details) return;
  p.colour(1, 1, 1);
  p.text(sx, y += 32, tr("Random draws"), 15, true);
  p.colour(0.85, 0.85, 0.9);
  int n = 0;
  y += 4;
  for (const auto& [k, v] : r.draws) {
    if (y + 18 * (n / 2 + 1) > p.shape.h - 43) break;
    p.text(sx + 175 * (n % 2), y + 18 * (n / 2 + 1), k + " " + json_number(v).dump(), 12);
    ++n;
  }
}

void recall_page(Pen& p, const Books& books, long index, bool details) {
  header(p, tr("Game recall"), books,
         std::string(tr("F4 or Escape: close    Left / Right: older / newer round")) + "    " +
             (details ? tr("D: hide the random draws") : tr("D: show the random draws")));
  // RECALL stamped on the page, so that nobody takes it for the round being played.
  p.colour(0.85, 0.1, 0.1);
  p.box(836, 14, 170, 44, true);
  p.colour(1, 1, 1);
  p.text(851, 48, "RECALL", 32, true);
  const auto& rounds = books.recall();
  if (rounds.empty()) {
    p.colour(1, 1, 1);
    p.text(30, 120, tr("No round has been settled yet."), 18);
    return;
  }
  const RoundRecord& r = rounds[rounds.size() - 1 - static_cast<std::size_t>(index)];
  p.colour(0.7, 0.7, 0.75);
  p.text(600, 44,
         std::to_string(index + 1) + " " + tr("of") + " " + std::to_string(rounds.size()) + " " +
             tr("(newest first)"),
         14);
  p.colour(1, 1, 1);
  p.text(30, 100, std::string(tr("Round")) + " " + num(r.round) + "    " + when(r.time), 18, true);

  // The small board: the ring at the board's own lamp points, a little larger.
  constexpr double kRing = 1.1;
  auto at = [&](int k) {
    const SquareInfo& q = square(k);
    return std::pair{66 + (q.lamp.x - 270) * kRing, 172 + (q.lamp.y - 200) * kRing};
  };
  for (int k = 0; k < kSquares; ++k) {
    const auto [x, y] = at(k);
    recall_square(p, r, k, x, y);
  }
  // Inside the ring: the stop, the outcome and the show's steps in order.
  double y = 240;
  p.colour(1, 0.9, 0.1);
  p.text(130, y, std::string(tr("Stop: square")) + " " + square_words(r.stop), 17, true);
  p.colour(1, 1, 1);
  p.text(130, y += 28, std::string(tr("Outcome:")) + " " + spaced(outcome_kind_name(r.kind)), 16,
         true);
  p.colour(0.85, 0.85, 0.9);
  p.text(130, y += 26,
         std::string(tr("Paid square:")) + " " +
             (r.paid_square >= 0 ? square_words(r.paid_square) : std::string(tr("none"))),
         15);
  p.colour(1, 0.55, 0.1);
  p.text(130, y += 34, r.lit.empty() ? tr("No bonus show") : tr("Bonus show, in order:"), 15, true);
  p.colour(0.9, 0.9, 0.9);
  for (std::size_t i = 0; i < r.lit.size() && i < 14; ++i) {
    const double ry = y + 22 + 20 * static_cast<double>(i % 7);
    p.text(130 + 210 * static_cast<double>(i / 7), ry,
           std::to_string(i + 1) + ". " + square_words(r.lit[i]), 13);
  }
  p.colour(0.7, 0.7, 0.75);
  p.text(30, 724, tr("Under each square: the stakes of seats 1, 2 and 3, in the seats' colours"),
         13);
  p.colour(0.9, 0.9, 0.9);
  if (r.lit.size() > 14)
    p.text(130, y + 22 + 20 * 7,
           std::string(tr("and")) + " " + num(r.lit.size() - 14.0) + " " + tr("more"), 13);

  recall_seats(p, r, details);
}

// An event's details as "name value, name value", strings without their quotes.
std::string details_words(const nlohmann::ordered_json& d) {
  // Null details give an empty string, and other values that are not objects their JSON text.
  if (!d.is_object()) return d.is_null() ? "" : d.dump();
  std::string out;
  for (const auto& [k, v] : d.items()) {
    // Only the names lose their underscores; string values stay as stored and other values are
    // written as JSON. {"old_value": 5, "by": "a_b"} becomes "old value 5, by a_b".
    out += (out.empty() ? "" : ", ") + spaced(k) + " " +
           (v.is_string() ? v.get<std::string>() : v.dump());
  }
  return out;
}

void events_page(Pen& p, const Books& books, long page) {
  header(p, tr("Event log"), books, tr("F5 or Escape: close    Left / Right: older / newer page"));
  const auto& ev = books.events();
  const long per_page = p.shape.events_per_page();
  const long pages = std::max<long>(1, (static_cast<long>(ev.size()) + per_page - 1) / per_page);
  p.colour(0.7, 0.7, 0.75);
  p.text(760, 44,
         std::string(tr("page")) + " " + std::to_string(page + 1) + " " + tr("of") + " " +
             std::to_string(pages) + " " + tr("(newest first)"),
         14);
  double y = 104;
  for (long i = page * per_page; i < (page + 1) * per_page && i < static_cast<long>(ev.size());
       ++i) {
    const EventRecord& e = ev[ev.size() - 1 - static_cast<std::size_t>(i)];
    // A kind an older program booked shows by its stored name; alerts show in red.
    const EventInfo* w = find_event(e.kind);
    const std::string sentence = w ? tr(w->sentence) : spaced(e.kind) + ".";
    p.colour(0.7, 0.75, 0.8);
    p.text(30, y, when(e.time), 13);
    w && w->alert != EventAlert::no ? p.colour(1, 0.45, 0.35) : p.colour(1, 1, 1);
    p.text(220, y, sentence, 14, true);
    // The details follow the sentence, cut short where the page ends.
    cairo_text_extents_t ext;
    cairo_text_extents(p.cr, sentence.c_str(), &ext);
    const double dx = 220 + ext.x_advance + 14;
    std::string d = details_words(details_json(e.details));
    const std::size_t room = dx < 1000 ? static_cast<std::size_t>((1000 - dx) / 6.6) : 0;
    if (d.size() > room) {
      std::size_t cut = room > 3 ? room - 3 : 0;
      while (cut > 0 && (static_cast<unsigned char>(d[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8
      d = cut > 0 ? d.substr(0, cut) + "..." : "";
    }
    p.colour(0.8, 0.8, 0.85);
    p.text(dx, y, d, 13);
    y += 22.5;
  }
}

}  // namespace

AuditPages::~AuditPages() {
  // SDL_DestroyRenderer also frees the renderer's textures, so this object has to be destroyed
  // before the renderer.
  if (texture_) SDL_DestroyTexture(texture_);
}

// True only in the call where the key goes down, so holding it does not repeat. It compares with
// last_, which filter must therefore replace after its last key test.
bool AuditPages::pressed(const InputState& in, Key k) const { return in.key(k) && !last_.key(k); }

InputState AuditPages::filter(const InputState& in, double display_mode) {
  const bool operator_on = display_mode >= 1 && display_mode <= 4;
  auto toggle = [&](Key k, Page p) {
    if (!pressed(in, k)) return;
    if (page_ == p) {
      page_ = Page::none;
    } else if (operator_on) {
      page_ = p;
      index_ = 0;
      details_ = false;
    }
  };
  toggle(Key::F3, Page::meters);
  toggle(Key::F4, Page::recall);
  toggle(Key::F5, Page::events);
  if (pressed(in, Key::Escape)) page_ = Page::none;
  if (!operator_on) page_ = Page::none;
  if (pressed(in, Key::Left)) ++index_;
  if (pressed(in, Key::Right) && index_ > 0) --index_;
  if (page_ == Page::recall && pressed(in, Key::D)) details_ = !details_;
  const bool was_open = last_open_;
  last_ = in;
  last_open_ = open();
  if (!open() && !was_open) return in;
  // The board sees nothing while a page is open, and nothing of the key that closed it; the
  // cabinet's edges still reach it.
  InputState quiet;
  quiet.edges = in.edges;
  quiet.time_us = in.time_us;
  quiet.mouse_x = in.mouse_x;
  quiet.mouse_y = in.mouse_y;
  quiet.display_w = in.display_w;
  quiet.display_h = in.display_h;
  return quiet;
}

void AuditPages::draw(Screen& screen, const Books& books) {
  if (!open()) return;
  const int w = screen.output_w(), h = screen.output_h();
  if (w <= 0 || h <= 0) return;
  SDL_Renderer* r = screen.direct();
  if (!texture_ || tw_ != w || th_ != h) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    tw_ = w;
    th_ = h;
    if (!texture_) return;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.06, 0.07, 0.11);
  cairo_paint(cr);
  const double scale = std::min(w / kW, h / kH);
  // A tall output has the page at the top, as long as the output; any other has it centred.
  PageShape shape;
  if (const double long_h = h / scale; long_h >= 1.3 * kH) shape.h = long_h;
  cairo_translate(cr, (w - kW * scale) / 2, shape.tall() ? 0 : (h - kH * scale) / 2);
  cairo_scale(cr, scale, scale);
  Pen p{cr, shape, art::kMinTextPx / scale};
  if (page_ == Page::meters) meters_page(p, books, version_, hash_);
  if (page_ == Page::recall) {
    const long n = static_cast<long>(books.recall().size());
    index_ = std::clamp(index_, 0L, std::max(0L, n - 1));
    recall_page(p, books, index_, details_);
  }
  if (page_ == Page::events) {
    const long per_page = shape.events_per_page();
    const long pages =
        std::max<long>(1, (static_cast<long>(books.events().size()) + per_page - 1) / per_page);
    index_ = std::clamp(index_, 0L, pages - 1);
    events_page(p, books, index_);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  SDL_UpdateTexture(texture_, nullptr, cairo_image_surface_get_data(s),
                    cairo_image_surface_get_stride(s));
  cairo_surface_destroy(s);
  SDL_RenderSetClipRect(r, nullptr);
  SDL_RenderCopy(r, texture_, nullptr, nullptr);
}

}  // namespace fr::sdl
