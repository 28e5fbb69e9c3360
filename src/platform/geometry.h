#pragma once
// A point on the logical board (768 units high).

namespace fr {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace fr
