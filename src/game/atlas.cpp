/*
 * Turns Cairo drawings into SDL textures and keeps the drawn pixels on disk for later runs.
 * Atlas::build sizes a cell for each picture frame, packs the cells onto pages, then reads the
 * page pixels from the cache or draws and stores them, and uploads the result. Packing has to come
 * first, because the drawing step takes its positions from the cells. The disk cache is optional:
 * when a file is absent or does not match, the pixels are drawn again. Single pictures go through
 * the same file format by way of kept_picture.
 */
#include "game/atlas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>

#include "game/art.h"
#include "game/placement.h"

namespace fr::sdl {

// The caller owns the returned texture, or gets null when it cannot be created. The pixels in data
// may be rewritten in place, so they should not be reused as premultiplied afterwards.
SDL_Texture* texture_from_cairo(SDL_Renderer* r, unsigned char* data, int w, int h, int stride) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) return nullptr;
  // Cairo's pixels are premultiplied: blend them as such where the renderer allows it.
  const SDL_BlendMode premultiplied = SDL_ComposeCustomBlendMode(
      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
  if (SDL_SetTextureBlendMode(t, premultiplied) != 0) {
    // Every channel value under every alpha, divided once: a page has millions of pixels.
    static const std::vector<std::uint8_t> unpremultiplied = [] {
      // Indexed by alpha * 256 + channel. Adding a / 2 rounds to nearest: channel 64 under alpha
      // 128 gives (16320 + 64) / 128 = 128. The cap at 255 covers a channel larger than its alpha.
      std::vector<std::uint8_t> t(256 * 256, 0);
      for (std::uint32_t a = 1; a < 256; ++a)
        for (std::uint32_t c = 0; c < 256; ++c)
          t[a * 256 + c] =
              static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      return t;
    }();
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = row[x];
        const std::uint32_t a = p >> 24;
        // Opaque pixels are the same in both forms, and fully transparent ones have no colour to
        // recover.
        if (a == 0 || a == 255) continue;
        const std::uint8_t* un = &unpremultiplied[a * 256];
        row[x] = (a << 24) | (std::uint32_t{un[(p >> 16) & 255]} << 16) |
                 (std::uint32_t{un[(p >> 8) & 255]} << 8) | un[p & 255];
      }
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  }
  SDL_UpdateTexture(t, nullptr, data, stride);
  return t;
}

namespace {

// Drawing every frame with Cairo takes a few hundred milliseconds; the pages are kept on disk,
// one file per scale and version of the art code (a changed drawing gets a new file).
std::filesystem::path cache_file(std::uint64_t bits, int page_size, const char* kind) {
  namespace fs = std::filesystem;
  // XDG_CACHE_HOME counts only as an absolute path, then HOME is tried. With neither, the empty
  // path tells callers to go without a cache.
  fs::path dir;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/')
    dir = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    dir = fs::path(h) / ".cache";
  else
    return {};
  char name[96];
  // Kind, art hash, page size and key bits all go into the name, so a change in one of them leads
  // to another file instead of stale pixels.
  std::snprintf(name, sizeof name, "%s-%.16s-%d-%016llx.pages", kind, FRUITRING_ART_HASH, page_size,
                static_cast<unsigned long long>(bits));
  return dir / "fruitring" / name;
}

constexpr char kMagic[8] = {'f', 'r', 'a', 't', 'l', 'a', 's', '1'};

struct PageImage {
  int w = 0, h = 0;
  std::vector<unsigned char> pixels;  // Cairo's ARGB32, premultiplied, w * 4 bytes a row
};

// Layout: 8 magic bytes, a 32-bit page count, then for each page its width, height and raw pixels,
// with numbers in the machine's own byte order. On false, pages may be partly filled, and callers
// must discard it.
bool read_pages(const std::filesystem::path& file, const std::vector<int>& widths,
                const std::vector<int>& heights, std::vector<PageImage>& pages) {
  std::ifstream in(file, std::ios::binary);
  char magic[8];
  std::uint32_t count = 0;
  if (!in.read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return false;
  if (!in.read(reinterpret_cast<char*>(&count), 4) || count != widths.size()) return false;
  pages.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t wh[2];
    // Comparing the sizes before the resize keeps a damaged file from dictating how much memory is
    // allocated.
    if (!in.read(reinterpret_cast<char*>(wh), 8) || wh[0] != widths[i] || wh[1] != heights[i])
      return false;
    pages[i].w = wh[0];
    pages[i].h = wh[1];
    pages[i].pixels.resize(static_cast<std::size_t>(wh[0]) * static_cast<std::size_t>(wh[1]) * 4);
    if (!in.read(reinterpret_cast<char*>(pages[i].pixels.data()),
                 static_cast<std::streamsize>(pages[i].pixels.size())))
      return false;
  }
  return true;
}

void write_pages(const std::filesystem::path& file, const std::vector<PageImage>& pages) {
  namespace fs = std::filesystem;
  // The error_code overloads do not throw, so a directory that cannot be made only means that no
  // cache is kept.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Writing goes to a temporary name and the rename puts it in place, so a reader does not meet a
  // file still being written.
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    const auto count = static_cast<std::uint32_t>(pages.size());
    out.write(kMagic, 8);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const PageImage& p : pages) {
      const std::int32_t wh[2] = {p.w, p.h};
      out.write(reinterpret_cast<const char*>(wh), 8);
      out.write(reinterpret_cast<const char*>(p.pixels.data()),
                static_cast<std::streamsize>(p.pixels.size()));
    }
    if (!out) {
      fs::remove(tmp, ec);
      return;  // no cache: the next start draws again
    }
  }
  fs::rename(tmp, file, ec);
}

// A picture frame's place to be: its size on the page, with a pixel around it.
struct Item {
  PictureId p;
  int frame;
  int w, h;
};

// Page pg, w by h (as far as its cells reach), with its pictures drawn into their cells.
PageImage draw_page(const std::vector<Item>& items,
                    const std::vector<std::vector<Atlas::Cell>>& cells, const Assets& assets,
                    double scale, int pg, int w, int h) {
  PageImage img;
  img.w = w;
  img.h = h;
  // Zeroed pixels are fully transparent. Cairo draws straight into this buffer, so it must not be
  // resized while the surface exists.
  img.pixels.assign(static_cast<std::size_t>(img.w) * static_cast<std::size_t>(img.h) * 4, 0);
  cairo_surface_t* s = cairo_image_surface_create_for_data(img.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                           img.w, img.h, img.w * 4);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  for (const Item& it : items) {
    const Atlas::Cell& c =
        cells[static_cast<std::size_t>(it.p)][static_cast<std::size_t>(it.frame)];
    if (c.page != pg) continue;
    const PictureInfo& pi = assets.pictures[static_cast<std::size_t>(it.p)];
    cairo_save(cr);
    // The clip keeps a drawing that overshoots its margin out of the neighbouring cells.
    cairo_rectangle(cr, c.src.x, c.src.y, c.src.w, c.src.h);
    cairo_clip(cr);
    cairo_translate(cr, c.src.x, c.src.y);
    cairo_scale(cr, scale * picture_factor(it.p), scale * picture_factor(it.p));
    // Puts the origin at the picture's centre, where draw_frame expects it. With a width of 20, a
    // margin of 3 and a combined scale of 2, that is 26 pixels right of the cell's left edge.
    cairo_translate(cr, c.margin + pi.w / 2, c.margin + pi.h / 2);
    art::draw_frame(cr, it.p, it.frame);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // Cairo must finish its pending drawing before the pixels are read directly.
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  return img;
}

}  // namespace

// Neither the renderer nor the assets are owned, and both must outlive the atlas, whose destructor
// still frees textures of that renderer.
Atlas::Atlas(SDL_Renderer* r, const Assets& assets) : r_(r), assets_(assets) {}

Atlas::~Atlas() { free_pages(); }

void Atlas::free_pages() {
  for (SDL_Texture* t : pages_) SDL_DestroyTexture(t);
  pages_.clear();
}

// Gives null for an unknown picture or frame, and for everything before the first build. The
// pointer is good only until the next build, which replaces the cells.
const Atlas::Cell* Atlas::cell(PictureId p, int frame) const {
  if (p < 0 || static_cast<std::size_t>(p) >= cells_.size()) return nullptr;
  const auto& frames = cells_[static_cast<std::size_t>(p)];
  if (frame < 0 || static_cast<std::size_t>(frame) >= frames.size()) return nullptr;
  return &frames[static_cast<std::size_t>(frame)];
}

void Atlas::build(double scale) {
  free_pages();
  scale_ = scale;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(r_, &info);
  int page_size = 4096;
  // A reported limit of 0 means that none is known, so the 4096 stands.
  if (info.max_texture_width > 0) page_size = std::min(page_size, info.max_texture_width);
  if (info.max_texture_height > 0) page_size = std::min(page_size, info.max_texture_height);

  std::vector<Item> items;
  cells_.assign(assets_.pictures.size(), {});
  for (std::size_t i = 0; i < assets_.pictures.size(); ++i) {
    const PictureInfo& pi = assets_.pictures[i];
    const auto p = static_cast<PictureId>(i);
    const double m = art::margin(p);
    const double k = picture_factor(p) * scale;
    // The extra 2 is one spare pixel on each side. A width of 20 with margin 3 at k = 1.5 gives 39
    // + 2 = 41.
    const int w = static_cast<int>(std::ceil((pi.w + 2 * m) * k)) + 2;
    const int h = static_cast<int>(std::ceil((pi.h + 2 * m) * k)) + 2;
    cells_[i].resize(static_cast<std::size_t>(pi.frames));
    for (int f = 0; f < pi.frames; ++f) items.push_back({p, f, w, h});
  }
  // Tallest first, so that frames on a shelf have similar heights and waste little. The stable
  // order also makes the layout repeatable, which matters because a cache file stores page sizes
  // but no cell positions.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.h > b.h; });

  // Shelf packing, then one Cairo surface per page (or the pages as kept on disk).
  int page = 0, x = 0, y = 0, shelf = 0;
  std::vector<int> page_h(1, 0), page_w(1, 0);
  for (const Item& it : items) {
    // On a page 100 wide holding frames of 60 and 30, a frame of 20 would reach 110, so it opens a
    // new shelf below the tallest frame of the current one.
    if (x + it.w > page_size) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    if (y + it.h > page_size) {
      ++page;
      page_h.push_back(0);
      page_w.push_back(0);
      x = y = shelf = 0;
    }
    Cell& c = cells_[static_cast<std::size_t>(it.p)][static_cast<std::size_t>(it.frame)];
    c.page = page;
    // Insetting by the spare pixel leaves a transparent border, so filtered scaling does not pick
    // up a neighbouring frame.
    c.src = {x + 1, y + 1, it.w - 2, it.h - 2};
    c.margin = art::margin(it.p);
    x += it.w;
    shelf = std::max(shelf, it.h);
    // Tracks how far the cells reach, so a partly filled page gets a smaller texture.
    page_h.back() = std::max(page_h.back(), y + it.h);
    page_w.back() = std::max(page_w.back(), x);
  }

  std::vector<int> widths, heights;
  for (int pg = 0; pg <= page; ++pg) {
    // With no frames at all the first page would be 0 by 0, a size SDL refuses for a texture.
    widths.push_back(std::max(1, page_w[static_cast<std::size_t>(pg)]));
    heights.push_back(std::max(1, page_h[static_cast<std::size_t>(pg)]));
  }
  std::uint64_t bits = 0;
  // Uses the exact bits of the scale: two scales that differ only in the last digit get separate
  // files.
  std::memcpy(&bits, &scale, sizeof bits);
  const std::filesystem::path file = cache_file(bits, page_size, "atlas");
  std::vector<PageImage> images;
  if (file.empty() || !read_pages(file, widths, heights, images)) {
    images.clear();
    for (int pg = 0; pg <= page; ++pg)
      images.push_back(draw_page(items, cells_, assets_, scale, pg,
                                 widths[static_cast<std::size_t>(pg)],
                                 heights[static_cast<std::size_t>(pg)]));
    if (!file.empty()) write_pages(file, images);
  }
  for (PageImage& img : images) {
    // Pushed in page order, even when null, so that a cell's page number stays a valid index into
    // pages_.
    pages_.push_back(texture_from_cairo(r_, img.pixels.data(), img.w, img.h, img.w * 4));
    std::vector<unsigned char>().swap(img.pixels);  // uploaded: the pixels live in the texture
  }
}

std::vector<unsigned char> kept_picture(const char* kind, const double (&key)[5], int w, int h,
                                        const std::function<void(unsigned char*)>& draw) {
  // The key's bits hashed (FNV-1a) into the file's name; the file itself also checks the size.
  std::uint64_t hash = 14695981039346656037ull;
  unsigned char bytes[sizeof key];
  std::memcpy(bytes, key, sizeof key);
  // The hash covers the raw bytes of the five numbers, so equal keys must be equal bit for bit;
  // 0.0 and -0.0 name different files.
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  const std::filesystem::path file = cache_file(hash, w, kind);
  std::vector<PageImage> images;
  // The width is already part of the file name; the height is checked only here, against the size
  // stored in the file.
  if (!file.empty() && read_pages(file, {w}, {h}, images) && images.size() == 1)
    return std::move(images[0].pixels);
  // Replaces whatever a failed read left behind with one blank picture for draw to fill.
  images.assign(
      1, PageImage{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 4, 0)});
  draw(images[0].pixels.data());
  if (!file.empty()) write_pages(file, images);
  return std::move(images[0].pixels);
}

}  // namespace fr::sdl
