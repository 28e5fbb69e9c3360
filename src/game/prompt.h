#pragma once
// The modal prompt, drawn in the game's window over the standing board: the caption, a field with
// the default answer (selected, so that typing replaces it), Enter to confirm, Escape to cancel.

#include <functional>
#include <optional>
#include <string>

#include "game/prompt_field.h"
#include "game/screen.h"
#include "platform/services.h"

namespace fr::sdl {

class WindowPrompter final : public Prompter {
 public:
  // redraw paints the board as it stood when the prompt opened (without presenting it); closed
  // runs when the prompt has gone, so that the game's input can catch up with the keys and
  // buttons released while it was open.
  WindowPrompter(Screen& screen, std::function<void()> redraw, std::function<void()> closed,
                 bool quit_on_close)
      : screen_(screen),
        redraw_(std::move(redraw)),
        closed_(std::move(closed)),
        quit_on_close_(quit_on_close) {}

  std::optional<std::string> ask(const PromptRequest& request) override;

  // The cabinet behind the prompt: take is offered every event first and keeps a cabinet key's
  // (which then types nothing), behind runs every millisecond or two while the prompt is open;
  // a frame is presented only once stored says that what it shows is stored (a coin behind the
  // box), asked again every millisecond meanwhile.
  void set_cabinet(std::function<bool(const SDL_Event&)> take, std::function<void()> behind,
                   std::function<bool()> stored = {}) {
    take_ = std::move(take);
    behind_ = std::move(behind);
    stored_ = std::move(stored);
  }

  // The window was closed while a prompt was open.
  bool quit_requested() const { return quit_; }

 private:
  void draw(const PromptRequest& req, const PromptField& field, bool caret);

  Screen& screen_;
  std::function<void()> redraw_;
  std::function<void()> closed_;
  std::function<bool(const SDL_Event&)> take_;
  std::function<void()> behind_;
  std::function<bool()> stored_;
  bool quit_on_close_;
  bool quit_ = false;
};

}  // namespace fr::sdl
