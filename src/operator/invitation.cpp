/*
 * Decides each frame whether the machine invites a coin, by counting frames since it was last in
 * use, out of credits or not.
 */
#include "operator/invitation.h"

#include <algorithm>

namespace fr {
namespace {

bool has_coin_slot(const Settings& st) {
  return std::any_of(st.coin_keys.begin(), st.coin_keys.end(),
                     [](const std::string& k) { return !k.empty(); });
}

bool no_credits(const Store& s) {
  return std::all_of(s.seats.begin(), s.seats.end(),
                     [](const Seat& seat) { return seat.credits <= 0 && seat.won_points <= 0; });
}

}  // namespace

// Whatever ends the idle time sets the start back to -1, so the full wait begins again. With
// attract_after_s 20 at 30 frames per second, inviting starts 600 frames after the first idle one.
void update_invitation(Machine& m, const InputState& in) {
  const long now = m.engine.frame();
  const bool touched = in.keys.any() || !in.edges.empty() ||
                       std::any_of(in.buttons.begin(), in.buttons.end(), [](bool b) { return b; });
  if (!has_coin_slot(m.settings) || !no_credits(m.s) || m.service.open || touched) {
    m.empty_since_frame = -1;
    m.inviting = false;
    return;
  }
  if (m.empty_since_frame < 0) m.empty_since_frame = now;
  const long fps = m.settings.frame_rate > 0 ? m.settings.frame_rate : 30;
  m.inviting = now - m.empty_since_frame >= long{m.settings.attract_after_s} * fps;
}

}  // namespace fr
