#pragma once
// Text with SDL_ttf: the fonts found through fontconfig, and a cache of rendered strings so that
// the board's texts, redrawn every frame, are rasterized only when they change.

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <string>
#include <unordered_map>

#include "platform/draw.h"

namespace fr::sdl {

// The file of a fontconfig pattern ("DejaVu Sans:bold"); throws when the family that fontconfig
// matched is not the one asked for, since SDL_ttf has no fallback between fonts.
std::string find_font_file(const std::string& family, bool bold);

// Board units of the three fonts of the draw list.
double font_size(Font f);

struct TextImage {
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0;  // pixels
  int pad = 0;       // pixels of outline around the glyphs
  int px = 0;        // the font's size in pixels
};

class TextCache {
 public:
  explicit TextCache(SDL_Renderer* r);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // Opens the fonts at `scale` pixels per board unit (again when the scale changes).
  void set_scale(double scale);
  double scale() const { return scale_; }

  // The text in the font and colour (blue in the top byte, red in the low byte), with a thin
  // contrasting outline so that it reads on any part of the board. `narrow`: the board font's
  // size in its narrower regular face (the statistics column's long numbers fit the deck).
  const TextImage& get(Font f, unsigned colour, const std::string& text, bool narrow = false);
  // Any text in the prompt font, at a size in pixels.
  TTF_Font* ui_font(int px);

  // Drops the strings that were not drawn for a while; call once per frame.
  void end_frame();

 private:
  void close_fonts();

  SDL_Renderer* r_;
  double scale_ = 0;
  std::string board_file_, popup_file_, second_file_, narrow_file_, ui_file_;
  // The three fonts of the draw list, then the narrow face, then the second font's size in the
  // popup's face, for a text the mono face cannot show whole (it lacks most of Vietnamese).
  static constexpr std::size_t kFaces = 5, kNarrow = 3, kSecondFallback = 4;
  std::array<TTF_Font*, kFaces> fonts_{};
  std::array<TTF_Font*, kFaces> outlined_{};
  std::array<int, kFaces> outline_px_{}, px_{};
  std::unordered_map<int, TTF_Font*> ui_fonts_;
  struct Entry {
    TextImage image;
    long used = 0;
  };
  std::unordered_map<std::string, Entry> cache_;
  long frame_ = 0;
};

}  // namespace fr::sdl
