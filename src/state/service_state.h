#pragma once
// What the service menu remembers from frame to frame: whether it is open, the page on top, the
// line chosen and what each page is in the middle of. Not part of the saved state: after a restart
// the menu is closed.

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/input.h"
#include "platform/said.h"

namespace fr {

// The pages of the menu; each names itself in `dump screen` as service/NAME (service_pages in
// operator/service_menu.cpp gives the names and titles).
enum class ServicePage : unsigned char {
  main,
  inputs,
  sounds,
  screen,
  lamps,
  settings,
  meters,
  payout,
  receipt,
  about,
};

// How the menu was opened, and so what closes it.
enum class ServiceOpener : unsigned char { service_key, statistics_code };

// The receipt of the last pay-out, shown until the attendant confirms it.
struct PayoutReceipt {
  std::int64_t time_ms = 0;
  int seat = 0;
  double amount = 0;
  double number = 0;  // the pay-out's sequence number (the payouts meter after it)
};

struct ServiceState {
  bool open = false;
  ServiceOpener opener = ServiceOpener::service_key;
  ServicePage page = ServicePage::main;
  int cursor = 0;       // the chosen line of the page
  int main_cursor = 0;  // the main page's line, kept while a page is open
  int payout_seat = 1;
  PayoutReceipt receipt;
  Said message;  // the last refusal or confirmation, under the page's lines
  long opened_frame = 0;
  // The keys and the left button as the last frame left them (so that a press acts once) and each
  // key's last edge, microseconds on the input's clock (-1: none since the start).
  std::bitset<kKeyCount> keys_before;
  std::bitset<kKeyCount> inputs_down;  // each key as its last edge left it (the input test)
  bool left_before = false;
  std::array<std::int64_t, kKeyCount> last_edge_us = [] {
    std::array<std::int64_t, kKeyCount> a{};
    a.fill(-1);
    return a;
  }();
  // Settings changed here that take effect at the next start: key and new value, as written.
  std::vector<std::pair<std::string, std::string>> pending;
  // The about page's facts that the core cannot know: set by the game and the floor link.
  // floor_link is one of the floor link's fixed words, which the menu shows translated.
  std::string version, program_hash, floor_link = W_("no floor configured");
  // Keys held when the menu closed: the board sees them only once they are released.
  std::bitset<kKeyCount> swallowed;
  bool left_swallowed = false;
  bool fresh = false;     // opened in this frame's input: its keys are not yet the menu's
  int confirm_line = -1;  // the line whose action waits for a second select
  // The service key's presses seen by the cabinet since the menu last looked.
  int service_presses = 0;
  bool service_down = false;
};

}  // namespace fr
