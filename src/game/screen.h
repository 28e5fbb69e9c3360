#pragma once
// The window and everything drawn in it: the cabinet, the draw list of a frame (pictures from the
// atlas, rectangles, texts), letterboxed so that the board is never cropped.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/art.h"
#include "game/atlas.h"
#include "game/placement.h"
#include "game/text.h"
#include "platform/draw.h"
#include "platform/engine.h"
#include "platform/services.h"

namespace fr::sdl {

struct ScreenOptions {
  bool windowed = false;
  bool kiosk = false;  // full screen without a frame, the keyboard grabbed
  bool vsync = true;
  int window_w = 1280, window_h = 960;
  // SDL's software renderer (renderer_choice.h) instead of the accelerated one.
  bool software = false;
  // On the software renderer: redraw and update only the rectangles that changed since the last
  // presented frame (false: every frame whole, as the accelerated renderer always does).
  bool incremental = true;
};

class Screen final : public Window {
 public:
  Screen(const ScreenOptions& opt, const Assets& assets);
  ~Screen() override;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The size that the screen object reads as the display's: the desktop in full screen, the
  // window's drawable area in a window.
  void display_size(int& w, int& h) const;
  // Window: full screen already covers the display, and a window keeps the size its user gave it.
  void set_size(int, int) override {}

  // Lists the cabinet and the commands seen through the view, then the overlay; what is listed is
  // painted by present() or direct(), the part that changed only where that is enough.
  void render(const std::vector<DrawCommand>& commands, const View& view);
  void present();
  // The renderer, for drawing straight onto what render() listed (the prompt, the audit pages):
  // everything is painted first, and the next frame is painted whole.
  SDL_Renderer* direct();
  // A hash of every pixel of the output as last painted (tests compare the two ways of redrawing).
  std::uint64_t output_hash();
  // Writes what was last rendered (the whole output) as a PNG; false with a message otherwise.
  bool screenshot(const std::string& file, std::string& error);

  // Window coordinates (as in mouse events) to board units, with the last layout.
  void to_board(int wx, int wy, double& bx, double& by) const;

  // The layout of the last render: pixels per board unit and the pixel of board point (0, 0).
  double scale() const { return scale_; }
  double origin_x() const { return ox_; }
  double origin_y() const { return oy_; }
  int output_w() const { return out_w_; }
  int output_h() const { return out_h_; }

  // Drawn after the draw list in every render: the front end's own layers (help, banners).
  void set_overlay(std::function<void()> f) { overlay_ = std::move(f); }
  // Drawn last, over the machine's message box too: a screen that covers the board (the service
  // menu), whose own lines the box would hide.
  void set_top(std::function<void()> f) { top_ = std::move(f); }
  // Painting in board units for those layers. Colours are 0xRRGGBB; alpha 0 to 255.
  void fill(const Box& b, unsigned rgb, int alpha);
  // A text in the prompt font, `size` board units high; its box. Centred on x when asked.
  Box ui_text(const std::string& s, double x, double y, double size, unsigned rgb,
              bool centred = false);
  // The pixels of a ui_text's font at `size` (never under the minimum text height).
  double ui_px(double size) const;
  // How wide ui_text would draw `s` at `size`, in board units.
  double ui_text_width(const std::string& s, double size);
  // A picture frame drawn `size` board units wide, centred on (x, y).
  void small_picture(PictureId p, int frame, double x, double y, double size);
  // The window in board units, as last rendered.
  Box shown() const;
  // On a tall display (portrait) the board leaves room below it for the history strip and the
  // pay table: the top of that room in board units, or 0 where there is too little.
  double room_below() const;

  // The named elements of the last render, each as its kind and box, for the layout check.
  struct Element {
    std::string kind, what;
    Box box;
    double px = 0;  // a text's font size in pixels (0: not a text)
  };
  const std::vector<Element>& elements() const { return elements_; }
  void note(std::string kind, std::string what, const Box& b) {
    elements_.push_back({std::move(kind), std::move(what), b});
  }
  void note_text(std::string kind, std::string what, const Box& b, double px) {
    elements_.push_back({std::move(kind), std::move(what), b, px});
  }
  // What the front end adds to the machine's messages (play stopped by the books): a heading and
  // a line under it, written with them in the centre's message box.
  struct Message {
    std::string heading, detail;
  };
  void set_notices(std::vector<Message> m) { notices_ = std::move(m); }
  // Whether the last render showed a centre picture (a stop's) or a message over the centre.
  bool centre_busy() const { return centre_busy_; }
  // Full screen on and off (F11, Alt+Enter).
  void toggle_full_screen();
  // After the window moved or changed size: one made smaller than the minimum where no manager
  // holds it gets the minimum back; one a manager left off the work area soon after the game
  // placed it (a late frame, the place it had before full screen) is placed again.
  void keep_on_screen();

  SDL_Renderer* renderer() const { return renderer_; }
  SDL_Window* window() const { return window_; }
  TextCache& text() { return *text_; }
  const char* renderer_name() const { return renderer_name_.c_str(); }

 private:
  void rebuild_background(double rx, double ry, double rw, double rh);
  // The steps of render(): the scale and origin for the view, the cabinet behind it all, the
  // cabinet's named parts, one command of each kind, the message box.
  void lay_out(const View& view);
  void list_background();
  void note_cabinet();
  void list_picture(const DrawCommand& c, const std::string& kind);
  void list_rect(const DrawCommand& c, const std::string& kind);
  void list_text(const DrawCommand& c, const std::string& kind);
  void draw_messages(const std::vector<Message>& messages);

  // One painting call as the renderer gets it; two equal ops paint the same pixels.
  struct Op {
    enum class Kind : unsigned char { copy, fill } kind = Kind::copy;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    bool whole_src = true;
    SDL_Texture* texture = nullptr;
    SDL_Rect src{}, dst{};
    SDL_FRect area{};
    std::uint32_t rgba = 0;
    std::uint64_t content = 0;  // what the texture shows, where a texture may be made again
    SDL_Rect bounds{};          // the pixels it may touch
    bool operator==(const Op& o) const;
  };
  void add_copy(SDL_Texture* t, const SDL_Rect* src, const SDL_Rect& dst, std::uint64_t content);
  void add_fill(const SDL_FRect& r, SDL_BlendMode blend, std::uint32_t rgba);
  // Paints the listed ops: only where they differ from the painted ones when `changed_only`.
  void paint(bool changed_only);
  void paint_rect(const SDL_Rect& r);

  bool software_ = false, incremental_ = true;
  std::vector<Op> ops_, painted_;  // listed for the coming frame; on the canvas now
  bool pending_ = false;           // ops_ listed but not yet painted
  bool canvas_known_ = false;      // painted_ is what the canvas shows
  std::vector<SDL_Rect> dirty_;    // painted since the last present (empty: nothing changed)
  bool dirty_all_ = false;
  int painted_w_ = 0, painted_h_ = 0;
  struct UiText {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    long used = 0;
  };
  std::map<std::tuple<int, unsigned, std::string>, UiText> ui_texts_;
  long renders_ = 0;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::string renderer_name_;
  bool windowed_ = false;
  bool window_manager_ = true;
  int want_w_ = 1280, want_h_ = 960;  // the window's size out of full screen
  std::uint64_t placed_at_ = 0;       // when the game last placed the window (SDL ticks)
  const Assets& assets_;
  std::unique_ptr<Atlas> atlas_;
  std::unique_ptr<TextCache> text_;
  SDL_Texture* background_ = nullptr;
  double bg_key_[5] = {};
  double scale_ = 1, ox_ = 0, oy_ = 0;
  int out_w_ = 0, out_h_ = 0;
  SDL_Rect clip_{};
  std::function<void()> overlay_, top_;
  std::vector<Element> elements_;
  std::vector<Message> notices_;
  // The art's texts at the last scale: the cabinet's and each picture frame's.
  double labels_scale_ = 0;
  std::vector<art::Label> cabinet_labels_;
  std::map<std::pair<PictureId, int>, std::vector<art::Label>> labels_;
  bool centre_busy_ = false;
  std::map<std::tuple<PictureId, int, int>, SDL_Texture*> small_;
  double small_scale_ = 0;
};

// The message box's lines: each message's heading, then its detail, wrapped to `width` as
// `measure` finds a line's width.
struct MessageLine {
  std::string text;
  bool heading;
};
std::vector<MessageLine> message_lines(const std::vector<Screen::Message>& messages, double width,
                                       const std::function<double(const std::string&)>& measure);

}  // namespace fr::sdl
