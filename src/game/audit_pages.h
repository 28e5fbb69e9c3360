#pragma once
// The operator's audit pages: F3 the meters, F4 the game recall, F5 the event log. They open only
// while an operator display mode is on, cover the window, and close with the same key or Escape.
// While a page is open the board gets no input, so that nothing under it changes.

#include <SDL.h>

#include <string>
#include <utility>

#include "books/books.h"
#include "platform/input.h"

namespace fr::sdl {

class Screen;

class AuditPages {
 public:
  ~AuditPages();

  // Takes the keys of this frame; returns the input the board is to see.
  InputState filter(const InputState& in, double display_mode);
  bool open() const { return page_ != Page::none; }
  // The open page's name for `dump screen`: meters, recall or events ("" when none is open).
  std::string_view page_name() const {
    return page_ == Page::meters   ? "meters"
           : page_ == Page::recall ? "recall"
           : page_ == Page::events ? "events"
                                   : "";
  }
  // Draws the open page over the whole output (after the board, before present).
  void draw(Screen& screen, const Books& books);
  // The program's version and overall hash (of its install manifest; "not an installed tree"
  // without one), shown on the meters page as an inspector checks them.
  void set_program(std::string version, std::string hash) {
    version_ = std::move(version);
    hash_ = std::move(hash);
  }

 private:
  enum class Page { none, meters, recall, events };
  bool pressed(const InputState& in, Key k) const;

  Page page_ = Page::none;
  long index_ = 0;  // the recall's round (0 newest) or the event log's page
  InputState last_;
  bool last_open_ = false;
  bool details_ = false;  // the recall shows the random draws
  std::string version_, hash_;
  SDL_Texture* texture_ = nullptr;
  int tw_ = 0, th_ = 0;
};

}  // namespace fr::sdl
