#pragma once
// A contact sheet of every picture frame, for checking the art by eye.

#include <string>

namespace fr::sdl {

bool write_art_sheet(const std::string& file, std::string& error);

}  // namespace fr::sdl
