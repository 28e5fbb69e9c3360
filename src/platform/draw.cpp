#include "platform/draw.h"

#include <charconv>
#include <cmath>

namespace fr {

std::string format_number(double v) {
  if (v == 0) return "0";  // no "-0"
  char buf[64];
  if (std::trunc(v) == v && std::fabs(v) < 1e18) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return {buf, p};
  }
  // Shortest text that reads back as the same number; never an exponent for board values.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return {buf, p};
}

std::string text_of(const DrawCommand& c) {
  std::string s(c.label);
  if (c.has_value) s += format_number(c.value);
  return s;
}

}  // namespace fr
