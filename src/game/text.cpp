/*
 * Finds font files through fontconfig, opens them at the display's scale and turns strings into
 * outlined textures that are kept for later frames. The constructor only resolves file names;
 * set_scale must run with a non-zero scale before get, because it opens the faces get renders
 * with. From then on get serves a string from the cache or rasterizes it, stamping the entry with
 * the current frame number, and end_frame advances that number and discards entries whose stamp is
 * old. A change of scale empties everything, since both textures and font handles belong to one
 * pixel size.
 */
#include "game/text.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "game/art.h"

namespace fr::sdl {
namespace {

constexpr int kMinTextPx = static_cast<int>(art::kMinTextPx);

}  // namespace

// Fontconfig answers with its nearest font even when the family is absent, so a match alone proves
// nothing: the returned family names are compared with the requested one, and anything else
// throws.
std::string find_font_file(const std::string& family, bool bold) {
  // The current configuration, loaded once (the display's start does it beside its other work):
  // a configuration of its own for every font would read every font cache again.
  FcConfig* config = FcConfigReference(nullptr);
  if (!config) throw std::runtime_error("fontconfig cannot be initialised");
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pat, &result);
  std::string file, matched;
  if (match) {
    FcChar8* f = nullptr;
    FcChar8* fam = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch)
      file = reinterpret_cast<const char*>(f);
    // A font may list several family names ("DejaVu Sans", "DejaVu Sans Condensed").
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
      if (family == reinterpret_cast<const char*>(fam)) matched = family;
    // The prefix keeps a substitute's name from passing for the family while still putting it in
    // the error message.
    if (matched.empty() && FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
      matched = std::string("other: ") + reinterpret_cast<const char*>(fam);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  // Gives back only the reference taken at the top; the current configuration stays loaded for the
  // next lookup.
  FcConfigDestroy(config);
  if (file.empty() || matched != family) {
    // Debian keeps the condensed faces apart from the core set.
    const char* package =
        family.find("Condensed") != std::string::npos ? "fonts-dejavu-extra" : "fonts-dejavu-core";
    throw std::runtime_error("the font \"" + family + "\" is not installed (fontconfig offered " +
                             (matched.empty() ? std::string("nothing") : matched) +
                             "); install the package " + package);
  }
  return file;
}

double font_size(Font f) {
  switch (f) {
    case Font::board:
      return 15;
    case Font::popup:
      return 40;
    case Font::second:
      return 34;
  }
  return 15;
}

TextCache::TextCache(SDL_Renderer* r) : r_(r) {
  board_file_ = find_font_file("DejaVu Sans Condensed", true);
  popup_file_ = find_font_file("DejaVu Sans", true);
  second_file_ = find_font_file("DejaVu Sans Mono", true);
  narrow_file_ = find_font_file("DejaVu Sans Condensed", false);
  ui_file_ = find_font_file("DejaVu Sans", false);
}

// Must run while the renderer still exists, because destroying an SDL renderer also frees its
// textures.
TextCache::~TextCache() {
  for (auto& [k, e] : cache_) SDL_DestroyTexture(e.image.texture);
  close_fonts();
}

void TextCache::close_fonts() {
  // Slots are nulled so that a later close, such as the destructor's, does not release a font
  // twice.
  for (TTF_Font*& f : fonts_) {
    if (f) TTF_CloseFont(f);
    f = nullptr;
  }
  for (TTF_Font*& f : outlined_) {
    if (f) TTF_CloseFont(f);
    f = nullptr;
  }
  for (auto& [px, f] : ui_fonts_) TTF_CloseFont(f);
  ui_fonts_.clear();
}

void TextCache::set_scale(double scale) {
  if (scale == scale_) return;
  for (auto& [k, e] : cache_) SDL_DestroyTexture(e.image.texture);
  cache_.clear();
  close_fonts();
  scale_ = scale;
  // The order must follow the values of Font, then kNarrow and kSecondFallback, because get uses
  // the same indices.
  const std::string* files[kFaces] = {&board_file_, &popup_file_, &second_file_, &narrow_file_,
                                      &popup_file_};
  for (std::size_t i = 0; i < kFaces; ++i) {
    // The narrow face a unit smaller than the board font: the column's nine-digit marker fits.
    const double size = i == kNarrow           ? font_size(Font::board) - 1
                        : i == kSecondFallback ? font_size(Font::second)
                                               : font_size(static_cast<Font>(i));
    // At scale 2 the board font gets 30 px, the narrow face 28 and the popup 80, unless the
    // minimum is larger; their outlines are then 3, 3 and 9 px.
    const int px = std::max(kMinTextPx, static_cast<int>(std::lround(size * scale)));
    px_[i] = px;
    fonts_[i] = TTF_OpenFont(files[i]->c_str(), px);
    // The outline is a setting of the font handle, so the same file is opened twice: one handle
    // draws the halo, the other the plain glyphs.
    outlined_[i] = TTF_OpenFont(files[i]->c_str(), px);
    if (!fonts_[i] || !outlined_[i])
      throw std::runtime_error(std::string("cannot open font ") + *files[i] + ": " +
                               TTF_GetError());
    const int outline = std::max(1, static_cast<int>(std::lround(px / 9.0)));
    outline_px_[i] = outline;
    TTF_SetFontOutline(outlined_[i], outline);
    TTF_SetFontHinting(fonts_[i], TTF_HINTING_LIGHT);
    TTF_SetFontHinting(outlined_[i], TTF_HINTING_LIGHT);
  }
}

namespace {

// Whether the font has a glyph for every character of the UTF-8 text (SDL_ttf has no fallback
// between fonts: a missing one would show as a box or a bare letter).
bool shows_whole(TTF_Font* font, const std::string& text) {
  for (std::size_t k = 0; k < text.size();) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c < 0x80) {
      ++k;
      continue;
    }
    // The lead byte gives the sequence length and its own payload bits. For E1 BB 87, n is 3 and
    // the mask 0x0F leaves 1; the two following bytes make it 0x7B, then 0x1EC7.
    const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    Uint32 cp = c & (0x3F >> (n - 1));
    for (int j = 1; j < n && k + static_cast<std::size_t>(j) < text.size(); ++j)
      cp = (cp << 6) | (static_cast<unsigned char>(text[k + static_cast<std::size_t>(j)]) & 0x3F);
    if (!TTF_GlyphIsProvided32(font, cp)) return false;
    k += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The cache owns the returned font, which is closed when the scale changes, so callers should ask
// again instead of keeping it.
TTF_Font* TextCache::ui_font(int px) {
  auto it = ui_fonts_.find(px);
  if (it != ui_fonts_.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(ui_file_.c_str(), std::max(px, kMinTextPx));
  if (!f)
    throw std::runtime_error(std::string("cannot open font ") + ui_file_ + ": " + TTF_GetError());
  ui_fonts_[px] = f;
  return f;
}

// The reference lasts until end_frame drops the entry or set_scale clears the cache; adding other
// strings does not move it.
const TextImage& TextCache::get(Font f, unsigned colour, const std::string& text, bool narrow) {
  std::string key;
  key.reserve(text.size() + 6);
  // Face, colour bytes and text together identify an image. Narrow text uses 3, the value of
  // kNarrow, whatever f is. The fallback face needs no mark of its own, since the text decides it.
  key.push_back(static_cast<char>(narrow ? 3 : static_cast<int>(f)));
  key.append(reinterpret_cast<const char*>(&colour), sizeof colour);
  key += text;
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    it->second.used = frame_;
    return it->second.image;
  }
  Entry e;
  e.used = frame_;
  std::size_t i = narrow ? kNarrow : static_cast<std::size_t>(f);
  if (f == Font::second && !narrow && !shows_whole(fonts_[i], text)) i = kSecondFallback;
  const SDL_Color fg{static_cast<Uint8>(colour & 255), static_cast<Uint8>((colour >> 8) & 255),
                     static_cast<Uint8>((colour >> 16) & 255), 255};
  // Perceived brightness picks the halo: pure red gives 0.3 and a cream outline, pure green 0.59
  // and a dark one.
  const double lum = (0.3 * fg.r + 0.59 * fg.g + 0.11 * fg.b) / 255;
  const SDL_Color halo = lum < 0.45 ? SDL_Color{255, 250, 235, 235} : SDL_Color{10, 4, 20, 235};
  // SDL_ttf refuses text of zero width, so a space stands in for an empty string.
  const char* s = text.empty() ? " " : text.c_str();
  SDL_Surface* back = TTF_RenderUTF8_Blended(outlined_[i], s, halo);
  SDL_Surface* front = TTF_RenderUTF8_Blended(fonts_[i], s, fg);
  if (back && front) {
    const int pad = outline_px_[i];
    // The outlined surface extends beyond the plain one by the outline on each side, so this
    // offset centres the glyphs in their halo.
    SDL_Rect dst{pad, pad, front->w, front->h};
    SDL_SetSurfaceBlendMode(front, SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(front, nullptr, back, &dst);
    e.image.texture = SDL_CreateTextureFromSurface(r_, back);
    SDL_SetTextureBlendMode(e.image.texture, SDL_BLENDMODE_BLEND);
    e.image.w = back->w;
    e.image.h = back->h;
    e.image.pad = pad;
    e.image.px = px_[i];
  }
  if (back) SDL_FreeSurface(back);
  if (front) SDL_FreeSurface(front);
  return cache_.emplace(std::move(key), e).first->second.image;
}

// Sweeps every 64th frame only. An entry last used at frame 10 survives the sweeps at 64 and 128
// (118 frames old) and goes at 192.
void TextCache::end_frame() {
  ++frame_;
  if (frame_ % 64 != 0) return;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (frame_ - it->second.used > 120) {
      SDL_DestroyTexture(it->second.image.texture);
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace fr::sdl
