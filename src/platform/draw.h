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
  // The small fields first, so that a command packs into few bytes (the list grows by some
  // hundred commands a frame).
  enum class Kind : unsigned char { picture, rect, text } kind;
  // text: the font, and whether the number follows the label
  Font font = Font::board;
  bool has_value = false;
  // picture
  PictureId picture = kNoPicture;
  int frame = 0;
  // rect and text colour: blue in the top byte, red in the low byte
  unsigned colour = 0;
  // picture centre, rect top-left, text top-left
  double x = 0;
  double y = 0;
  // rect bottom-right
  double x2 = 0;
  double y2 = 0;
  // text: the label followed directly by the number, when has_value
  std::string_view label{};
  double value = 0;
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
        {.kind = DrawCommand::Kind::picture, .picture = p, .frame = frame, .x = x, .y = y});
  }
  void rect(double x1, double y1, double x2, double y2, unsigned colour) {
    commands_.push_back(
        {.kind = DrawCommand::Kind::rect, .colour = colour, .x = x1, .y = y1, .x2 = x2, .y2 = y2});
  }
  // The label must outlive the frame (a literal or a table entry).
  void text(Font f, double x, double y, unsigned colour, std::string_view label) {
    commands_.push_back({.kind = DrawCommand::Kind::text,
                         .font = f,
                         .colour = colour,
                         .x = x,
                         .y = y,
                         .label = label});
  }
  void text(Font f, double x, double y, unsigned colour, std::string_view label, double value) {
    commands_.push_back({.kind = DrawCommand::Kind::text,
                         .font = f,
                         .has_value = true,
                         .colour = colour,
                         .x = x,
                         .y = y,
                         .label = label,
                         .value = value});
  }
  const std::vector<DrawCommand>& commands() const { return commands_; }

 private:
  std::vector<DrawCommand> commands_;
};

}  // namespace fr
