// Painting what render() listed. On the software renderer the canvas (the window's own surface)
// keeps its pixels from frame to frame, so a frame repaints only the rectangles where its list
// differs from the painted one, and only those go to the display. Every copy is pixel for pixel
// (no scaling) and every op is clipped, so a rectangle repainted alone gets the very pixels that
// painting everything would give it.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/screen.h"

namespace fr::sdl {
namespace {

SDL_Rect intersect(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect r{};
  if (!SDL_IntersectRect(&a, &b, &r)) return {0, 0, 0, 0};
  return r;
}

long area(const SDL_Rect& r) { return static_cast<long>(r.w) * r.h; }

// Nearby rectangles are joined while that paints little more: fewer, larger updates.
void merge(std::vector<SDL_Rect>& rects) {
  bool joined = true;
  while (joined) {
    joined = false;
    for (std::size_t i = 0; i < rects.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        SDL_Rect u{};
        SDL_UnionRect(&rects[i], &rects[j], &u);
        if (area(u) <= (area(rects[i]) + area(rects[j])) * 5 / 4 + 4096) {
          rects[i] = u;
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          joined = true;
          break;
        }
      }
  }
}

}  // namespace

bool Screen::Op::operator==(const Op& o) const {
  auto same = [](const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
  };
  if (kind != o.kind || blend != o.blend || rgba != o.rgba) return false;
  if (kind == Kind::fill)
    return area.x == o.area.x && area.y == o.area.y && area.w == o.area.w && area.h == o.area.h;
  return texture == o.texture && content == o.content && whole_src == o.whole_src &&
         same(src, o.src) && same(dst, o.dst);
}

void Screen::add_copy(SDL_Texture* t, const SDL_Rect* src, const SDL_Rect& dst,
                      std::uint64_t content) {
  if (!t) return;
  Op op;
  op.kind = Op::Kind::copy;
  op.texture = t;
  op.whole_src = src == nullptr;
  if (src) op.src = *src;
  op.dst = dst;
  op.content = content;
  op.bounds = dst;
  ops_.push_back(op);
}

void Screen::add_fill(const SDL_FRect& r, SDL_BlendMode blend, std::uint32_t rgba) {
  Op op;
  op.kind = Op::Kind::fill;
  op.blend = blend;
  op.area = r;
  op.rgba = rgba;
  // A pixel more on each side than the renderer's rounding can reach.
  const int x0 = static_cast<int>(std::floor(r.x)) - 1, y0 = static_cast<int>(std::floor(r.y)) - 1;
  const int x1 = static_cast<int>(std::ceil(r.x + r.w)) + 1;
  const int y1 = static_cast<int>(std::ceil(r.y + r.h)) + 1;
  op.bounds = {x0, y0, x1 - x0, y1 - y0};
  ops_.push_back(op);
}

void Screen::paint_rect(const SDL_Rect& r) {
  SDL_RenderSetClipRect(renderer_, &r);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderFillRect(renderer_, &r);
  const SDL_Rect inside = intersect(r, clip_);
  if (inside.w <= 0 || inside.h <= 0) return;
  SDL_RenderSetClipRect(renderer_, &inside);
  for (const Op& op : ops_) {
    if (!SDL_HasIntersection(&op.bounds, &inside)) continue;
    if (op.kind == Op::Kind::copy) {
      SDL_RenderCopy(renderer_, op.texture, op.whole_src ? nullptr : &op.src, &op.dst);
    } else {
      SDL_SetRenderDrawBlendMode(renderer_, op.blend);
      SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(op.rgba >> 24),
                             static_cast<Uint8>(op.rgba >> 16), static_cast<Uint8>(op.rgba >> 8),
                             static_cast<Uint8>(op.rgba));
      SDL_RenderFillRectF(renderer_, &op.area);
    }
  }
}

void Screen::paint(bool changed_only) {
  pending_ = false;
  const SDL_Rect all{0, 0, out_w_, out_h_};
  std::vector<SDL_Rect> rects;
  bool whole = !changed_only;
  if (!whole) {
    // Where the lists differ: pairwise when they are as long, else between the common start and
    // the common end. Outside the changed ops' rectangles every pixel is painted by the same ops
    // in the same order as before.
    auto changed = [&](const Op& op) {
      const SDL_Rect b = intersect(op.bounds, all);
      if (b.w > 0 && b.h > 0) rects.push_back(b);
    };
    if (ops_.size() == painted_.size()) {
      for (std::size_t i = 0; i < ops_.size(); ++i)
        if (!(ops_[i] == painted_[i])) {
          changed(ops_[i]);
          changed(painted_[i]);
        }
    } else {
      std::size_t head = 0;
      const std::size_t n = std::min(ops_.size(), painted_.size());
      while (head < n && ops_[head] == painted_[head]) ++head;
      std::size_t tail = 0;
      while (tail < n - head &&
             ops_[ops_.size() - 1 - tail] == painted_[painted_.size() - 1 - tail])
        ++tail;
      for (std::size_t i = head; i < ops_.size() - tail; ++i) changed(ops_[i]);
      for (std::size_t i = head; i < painted_.size() - tail; ++i) changed(painted_[i]);
    }
    merge(rects);
    long total = 0;
    for (const SDL_Rect& r : rects) total += area(r);
    if (total * 2 > area(all) || rects.size() > 48) whole = true;
  }
  if (whole) rects.assign(1, all);
  for (const SDL_Rect& r : rects) paint_rect(r);
  SDL_RenderSetClipRect(renderer_, nullptr);
  if (whole) dirty_all_ = true;
  dirty_.insert(dirty_.end(), rects.begin(), rects.end());
  painted_ = ops_;
  canvas_known_ = true;
}

void Screen::present() {
  if (pending_) paint(incremental_ && canvas_known_);
  if (!software_) {
    SDL_RenderPresent(renderer_);
  } else if (dirty_all_ || !incremental_) {
    SDL_RenderPresent(renderer_);
  } else if (!dirty_.empty()) {
    // Only the repainted rectangles go to the display.
    SDL_RenderFlush(renderer_);
    SDL_UpdateWindowSurfaceRects(window_, dirty_.data(), static_cast<int>(dirty_.size()));
  }
  dirty_.clear();
  dirty_all_ = false;
  // The accelerated renderer's back buffer is undefined after a present.
  if (!software_) canvas_known_ = false;
}

SDL_Renderer* Screen::direct() {
  if (pending_) paint(incremental_ && canvas_known_);
  // What is drawn straight is not in the list: the next frame is painted whole.
  canvas_known_ = false;
  dirty_all_ = true;
  return renderer_;
}

std::uint64_t Screen::output_hash() {
  if (pending_) paint(incremental_ && canvas_known_);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(out_w_) * out_h_);
  if (pixels.empty() || SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                             pixels.data(), out_w_ * 4) != 0)
    return 0;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a, over the colour bytes
  for (std::uint32_t p : pixels) {
    h = (h ^ (p & 0xffffffu)) * 1099511628211ull;
  }
  return h;
}

}  // namespace fr::sdl
