/*
 * Runs a modal text prompt in an event loop of its own and returns the typed answer, or nothing
 * when the prompt is cancelled. ask feeds SDL's events into a PromptField, offering them to the
 * cabinet's callback first, and lets the cabinet's other work run between event batches. At most
 * once in 16 ms it has the board repainted, lays the dialog over it with draw and presents the
 * result. The dialog is drawn with Cairo into a texture that lives for one frame, so a changed
 * answer or caret needs no cache to be updated.
 */
#include "game/prompt.h"

#include <cairo.h>

#include <cmath>

#include "game/art.h"
#include "game/atlas.h"
#include "game/language.h"
#include "game/signals.h"

namespace fr::sdl {

namespace {}  // namespace

// The result is filled by Enter alone, so an empty answer that was confirmed differs from a
// cancelled prompt. Every way out of the loop passes the lines below it, which stop text input and
// call closed_.
std::optional<std::string> WindowPrompter::ask(const PromptRequest& request) {
  PromptField field{std::string(request.default_answer), true, request.kind};
  SDL_StartTextInput();
  std::optional<std::string> result;
  bool done = false;
  const Uint32 opened = SDL_GetTicks();
  Uint32 drawn = 0;
  bool first = true;
  // The text that a cabinet key's press would type follows it: it is not the field's.
  bool cabinet_text = false;
  while (!done) {
    SDL_Event e;
    if (ending_signal_received()) {  // the game is ending: the prompt is cancelled
      quit_ = true;
      break;
    }
    // Testing done here leaves whatever follows the deciding key in SDL's queue, for the game to
    // read afterwards.
    while (!done && SDL_PollEvent(&e)) {
      if (take_ && take_(e)) {
        if (e.type == SDL_KEYDOWN) cabinet_text = true;
        continue;
      }
      if (e.type == SDL_TEXTINPUT && cabinet_text) {
        cabinet_text = false;
        continue;
      }
      // A key the cabinet did not take ends the wait: a cabinet key that typed nothing must not
      // swallow this key's text.
      if (e.type == SDL_KEYDOWN) cabinet_text = false;
      switch (e.type) {
        case SDL_QUIT:
          // Without quit_on_close_ a request to close the window is ignored and the prompt stays
          // open.
          if (quit_on_close_) {
            quit_ = true;
            done = true;
          }
          break;
        case SDL_KEYDOWN:
          switch (e.key.keysym.scancode) {
            case SDL_SCANCODE_ESCAPE:
              done = true;
              break;
            case SDL_SCANCODE_RETURN:
            case SDL_SCANCODE_KP_ENTER:
              result = field.text;
              done = true;
              break;
            case SDL_SCANCODE_BACKSPACE:
              field.backspace();
              break;
            default:
              break;
          }
          break;
        case SDL_TEXTINPUT:
          for (const char* p = e.text.text; *p; ++p) field.type(*p);
          break;
        default:
          break;
      }
    }
    // Runs before the test of done, so the cabinet gets its turn on the closing pass too.
    if (behind_) behind_();
    if (done) break;
    // Drawn about 60 times a second; the events and the cabinet are looked at every millisecond.
    const Uint32 now = SDL_GetTicks();
    // The unsigned difference stays right when SDL's 32-bit tick counter wraps round.
    if (first || now - drawn >= 16) {
      first = false;
      drawn = now;
      // Half a second on, half a second off: at 1200 ms the quotient is 2 and the caret shows, at
      // 1700 ms it is 3 and it does not.
      const bool caret = ((now - opened) / 500) % 2 == 0;
      // The board must be repainted before draw, which darkens whatever is there: without it the
      // dimming would add up from frame to frame.
      redraw_();
      draw(request, field, caret);
      screen_.present();
    }
    SDL_Delay(1);
  }
  SDL_StopTextInput();
  if (closed_) closed_();
  return result;
}

namespace {

// The answer field of a dialog bw wide: the answer typed so far (marked while a first key would
// replace it) and the caret.
void draw_answer_field(cairo_t* cr, const PromptRequest& req, const PromptField& field, bool caret,
                       double bw) {
  art::rounded_rect(cr, 40, 78, bw - 80, 52, 8);
  cairo_set_source_rgb(cr, 0.99, 0.97, 0.9);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.4, 0.3, 0.1);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  cairo_select_font_face(cr, req.kind == PromptKind::number ? "DejaVu Sans Mono" : "DejaVu Sans",
                         CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 26);
  const std::string shown = field.shown(req.masked);
  // Positions use x_advance, not the ink's width, so a trailing space moves the caret as well.
  cairo_text_extents_t e;
  cairo_text_extents(cr, shown.c_str(), &e);
  const double tx = 54, ty = 114;
  if (field.fresh && !shown.empty()) {
    cairo_rectangle(cr, tx - 3, 86, e.x_advance + 6, 36);
    cairo_set_source_rgb(cr, 0.55, 0.75, 1.0);
    cairo_fill(cr);
  }
  cairo_move_to(cr, tx, ty);
  cairo_set_source_rgb(cr, 0.1, 0.05, 0.2);
  cairo_show_text(cr, shown.c_str());
  if (caret) {
    // The marking ends 3 units past the text, so the caret stands at 4 to clear it; unmarked text
    // has it at 2.
    const double cx = tx + (field.fresh ? e.x_advance + 4 : e.x_advance + 2);
    cairo_rectangle(cr, cx, 88, 2.5, 32);
    cairo_fill(cr);
  }
}

}  // namespace

void WindowPrompter::draw(const PromptRequest& req, const PromptField& field, bool caret) {
  SDL_Renderer* r = screen_.direct();
  // Dim the board behind the dialog.
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 150);
  SDL_RenderFillRect(r, nullptr);

  const double s = screen_.scale();
  const double bw = 560, bh = 210;
  // Whole pixels, rounded up so that no edge is cut: at scale 1.5 the dialog is 840 by 315. The
  // drawing below stays in board units.
  const int w = static_cast<int>(std::ceil(bw * s)), h = static_cast<int>(std::ceil(bh * s));
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surf);
  cairo_scale(cr, s, s);
  art::rounded_rect(cr, 2, 2, bw - 4, bh - 4, 16);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, bh);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.24, 0.10, 0.36);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.07, 0.02, 0.12);
  cairo_set_source(cr, bg);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(bg);
  cairo_set_source_rgb(cr, 0.83, 0.63, 0.09);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);

  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 24);
  // A caption the core made of its words is shown in the language; a board prompt's as it is.
  const std::string caption = req.said ? tr(*req.said) : std::string(req.caption);
  cairo_text_extents_t e;
  cairo_text_extents(cr, caption.c_str(), &e);
  cairo_move_to(cr, bw / 2 - e.width / 2 - e.x_bearing, 52);
  cairo_set_source_rgb(cr, 1, 0.93, 0.6);
  cairo_show_text(cr, caption.c_str());

  draw_answer_field(cr, req, field, caret, bw);

  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 15);
  // An answer refused: why, in place of the key hint, so that the operator can type another.
  const std::string message = tr_refusal(req.message);
  // hint may point into message's own buffer, so message has to live until the text is shown.
  const char* hint = message.empty() ? tr("Enter: OK      Esc: Cancel") : message.c_str();
  cairo_text_extents(cr, hint, &e);
  cairo_move_to(cr, bw / 2 - e.width / 2 - e.x_bearing, 172);
  if (message.empty())
    cairo_set_source_rgb(cr, 0.85, 0.8, 0.95);
  else
    cairo_set_source_rgb(cr, 1, 0.45, 0.4);
  cairo_show_text(cr, hint);
  cairo_destroy(cr);
  cairo_surface_flush(surf);
  SDL_Texture* t = texture_from_cairo(r, cairo_image_surface_get_data(surf), w, h,
                                      cairo_image_surface_get_stride(surf));
  cairo_surface_destroy(surf);
  // A failed texture costs this frame its dialog; ask goes on taking keys.
  if (!t) return;
  // Centred on board point (512, 384): at scale 1 the dialog's corner is 232, 279 from the board's
  // origin.
  const SDL_Rect dst{static_cast<int>(std::round(screen_.origin_x() + (512 - bw / 2) * s)),
                     static_cast<int>(std::round(screen_.origin_y() + (384 - bh / 2) * s)), w, h};
  SDL_RenderCopy(r, t, nullptr, &dst);
  SDL_DestroyTexture(t);
}

}  // namespace fr::sdl
