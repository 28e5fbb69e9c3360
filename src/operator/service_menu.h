#pragma once
// The service menu of the owner and the attendant: opened by the service button while the door is
// open (or, on a machine without a door switch, by the statistics code typed at F6 while the
// statistics panel is already shown), closed by what opened it. Its pages are the input test, the
// sound, screen and lamp tests, the settings, the lifetime, shift and day meters, the pay-out and
// its receipt, and what the machine is. The logic is here, deterministic; the game draws the view.
// While it is open play is held (the play gate) and the board gets no keys or buttons.

#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/said.h"
#include "state/machine.h"

namespace fr {

// The frame's look at the menu, before the board's input: opens or closes it, and acts on its keys
// and the pointer while it is open. Returns true when the menu takes the frame's input; the board
// then gets board_input (the pointer and the display, no keys, buttons or edges). Keys still held
// when the menu closes reach the board only once released.
bool service_menu_frame(Machine& m, const InputState& in, InputState& board_input);

void open_service_menu(Machine& m, ServiceOpener how);
void close_service_menu(Machine& m);

// What is on top, for `dump screen`: "board", or "service" and "service/PAGE" for the menu.
std::string service_screen_name(const Machine& m);

// What the game draws for the menu: the page's title, its lines (the chosen one is cursor; a tab
// begins a column), the first line shown (the page scrolls with the cursor), a message under them
// (a newline begins its next line) and the keys' hint. Each is the program's words and values, in
// English: the game translates the words as it draws them.
struct ServiceView {
  Said title;
  std::vector<Said> lines;
  int cursor = 0;
  int first = 0;
  Said message;
  Said hint;
  ServicePage page = ServicePage::main;
  int lamp = -1;  // the lamp test: the square lit now
};
ServiceView service_view(const Machine& m);

// The box of the k-th line shown (0 the first on screen), in board units: the mouse chooses a line
// by pressing inside it, and the game draws it there.
inline constexpr int kServiceLinesShown = 14;
struct ServiceBox {
  double x = 0, y = 0, w = 0, h = 0;
  bool contains(double px, double py) const {
    return px >= x && px < x + w && py >= y && py < y + h;
  }
};
ServiceBox service_line_box(int shown_index);

}  // namespace fr
