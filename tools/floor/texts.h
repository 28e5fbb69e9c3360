#pragma once
// The words of the floor's report, table and machine pages go through T_, so that each is one
// string that the page's language can take.

#include <string>

namespace fr::floor {

inline std::string T_(const std::string& s) { return s; }

}  // namespace fr::floor
