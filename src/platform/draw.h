#pragma once
// The draw list of one frame: what the front end paints, in order. Texts keep their label and
// number apart so that the core never formats numbers on the frame path.

#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"

namespace fr {

enum class Font : unsigned char { board, popup, second };

struct DrawCommand {
  enum class Kind : unsigned char { picture, rect, text } kind;
  // picture
  PictureId picture = kNoPicture;
  int frame = 0;
  // picture centre, rect top-left, text top-left
  double x = 0;
  double y = 0;
  // rect bottom-right
  double x2 = 0;
  double y2 = 0;
  // rect and text colour: blue in the top byte, red in the low byte
  unsigned colour = 0;
  // text: the label followed directly by the number, when has_value
  Font font = Font::board;
  std::string_view label;
  double value = 0;
  bool has_value = false;
};

// A number as the board shows it: whole numbers without a decimal point, fractions without
// trailing zeros.
std::string format_number(double v);
std::string text_of(const DrawCommand& c);

class DrawList {
 public:
  void clear() { commands_.clear(); }
  void picture(PictureId p, int frame, double x, double y) {
    commands_.push_back(
        {DrawCommand::Kind::picture, p, frame, x, y, 0, 0, 0, Font::board, {}, 0, false});
  }
  void rect(double x1, double y1, double x2, double y2, unsigned colour) {
    commands_.push_back({DrawCommand::Kind::rect,
                         kNoPicture,
                         0,
                         x1,
                         y1,
                         x2,
                         y2,
                         colour,
                         Font::board,
                         {},
                         0,
                         false});
  }
  // The label must outlive the frame (a literal or a table entry).
  void text(Font f, double x, double y, unsigned colour, std::string_view label) {
    commands_.push_back(
        {DrawCommand::Kind::text, kNoPicture, 0, x, y, 0, 0, colour, f, label, 0, false});
  }
  void text(Font f, double x, double y, unsigned colour, std::string_view label, double value) {
    commands_.push_back(
        {DrawCommand::Kind::text, kNoPicture, 0, x, y, 0, 0, colour, f, label, value, true});
  }
  const std::vector<DrawCommand>& commands() const { return commands_; }

 private:
  std::vector<DrawCommand> commands_;
};

}  // namespace fr
