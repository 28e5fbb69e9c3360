#pragma once
// The ring of lamp squares and the running light's schedule.

#include "state/machine.h"

namespace fr {

// The lamp point of square s into lamp_point_x, lamp_point_y; anything but a square index 0 to 23
// leaves them as they are.
void look_up_lamp_point(Machine& m, double s);

// The ring's step of the frame: the light's schedule once, then every lamp's picture, in the
// lamps' frame order. Nothing happens without a lamp on the board.
void run_ring(Machine& m);

// One frame of the light's schedule, shared by all the lamps: the slow-down square, the tests of
// the phase, the position update, and the all-flicker window. Returns the square under the light,
// or -1.
int run_light_schedule(Store& s);

// The schedule's tests of one frame without the light's position: every field that
// run_light_schedule sets but the position, the light point and the answer, set the same way. A
// cheap look ahead at when the run next changes its pace, stage or phase.
void run_light_tests(Store& s);

// The first frame clock value after the store's at which the schedule's tests can change anything
// (infinity: none while the clock only counts): the pace's end in the run's phase, or the next
// frame while the all-lamps window can open or close.
double next_light_test_clock(const Store& s);

// The square whose lamp point is exactly (x, y), or -1: the light's square from the light point.
int lamp_square_at(double x, double y);

// The trail length behind the light at a run stage: 0, 1, 2 or 3 lamps.
int trail_length(double stage);

}  // namespace fr
