#pragma once
// The round's timings in one table: the frames at which the rules act, one line on what each
// times. The round timer (Store::round_timer) counts the frames since the player's start; it
// stands still while the machine is paused. The empty-table counter (Store::empty_table_frames)
// counts the frames with no credits and nothing bet. The light's own schedule (its speeds and
// marks on the frame clock) is in round/lamps.cpp.

namespace fr {

// On the round timer.
inline constexpr int kShowStartFrame = 300;  // the all-lamps outcome settles; a lamp show's first
                                             // step fires; a lost table clears after it
inline constexpr int kShowStepFrames = 100;  // from one step of a lamp show to the next
inline constexpr int kShowEndSoundFrame = 500;  // a flight's paying lamp plays the show-end sound;
                                                // from here on the collect command releases it
inline constexpr int kSirenUntilFrame = 700;    // the siren show's siren sounds until here
inline constexpr int kCharacterPayFrame = 700;  // a character show pays
inline constexpr int kCharacterLeaveFrame = 750;  // the character figure leaves a paid round
inline constexpr int kCharacterEndFrame = 800;    // a character show ends and releases the board
// (Each lamp show ends at its own frame, 400 to 700: kLampShows in outcome/bonus.cpp.)

// On the empty-table counter.
inline constexpr int kAttractFlashAfter = 30;   // all lamps flash from the next frame
inline constexpr int kAttractFlashUntil = 80;   // and stop after it
inline constexpr int kAttractStartAfter = 100;  // the start button starts an attract run

// The light's start: at 6 frames a square, from the frame clock that puts the light on its
// position (1 to 24).
inline constexpr int kStartStepFrames = 6;
constexpr double start_clock(double position) { return 144 + 6 * (position - 1); }

}  // namespace fr
