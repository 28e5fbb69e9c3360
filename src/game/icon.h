#pragma once
// The game's icon for desktops and menus: a ring of lamps around a fruit button on the cabinet's
// lacquer, drawn by the same art as the board at any size.

#include <cairo.h>

#include <array>
#include <string>

namespace fr::sdl {

// The sizes that desktop icon themes look up.
inline constexpr std::array<int, 6> kIconSizes{16, 32, 48, 64, 128, 256};

// A new size by size ARGB surface with the icon on a transparent ground; the caller destroys it.
cairo_surface_t* draw_icon(int size);

// Writes dir/NxN/apps/fruitring.png for every size in kIconSizes, making the folders; false with
// the reason in error.
bool write_icons(const std::string& dir, std::string& error);

}  // namespace fr::sdl
