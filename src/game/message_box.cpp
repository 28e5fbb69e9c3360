// The machine's messages (coin jam, door open, program check, out of service, play stopped) in one
// box inside the centre frame, over what the centre shows: each a heading with its detail under
// it, wrapped to the box, as large as they fit and never under the readable size.

#include <functional>
#include <string>
#include <vector>

#include "game/art.h"
#include "game/screen.h"

namespace fr::sdl {
namespace {

using Line = MessageLine;
using Measure = std::function<double(const std::string&)>;

// Words to lines no wider than `width`; a word wider than the line (a path) is cut where it must.
void wrap(const std::string& text, bool heading, double width, const Measure& measure,
          std::vector<Line>& out) {
  std::string line;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && measure(line + " " + word) <= width) {
      line += " " + word;
      continue;
    }
    if (!line.empty()) out.push_back({line, heading});
    line.clear();
    while (word.size() > 1 && measure(word) > width) {
      std::size_t cut = word.size() - 1;
      while (cut > 1 && measure(word.substr(0, cut)) > width) --cut;
      out.push_back({word.substr(0, cut), heading});
      word = word.substr(cut);
    }
    line = word;
  }
  if (!line.empty()) out.push_back({line, heading});
}

}  // namespace

std::vector<MessageLine> message_lines(const std::vector<Screen::Message>& messages, double width,
                                       const Measure& measure) {
  std::vector<Line> lines;
  for (const Screen::Message& m : messages) {
    wrap(m.heading, true, width, measure, lines);
    if (!m.detail.empty()) wrap(m.detail, false, width, measure, lines);
  }
  return lines;
}

void Screen::draw_messages(const std::vector<Message>& messages) {
  const Box box = kMessageBox;
  constexpr double kPad = 6, kLine = 1.25;
  const double width = box.w() - 2 * kPad;
  // The largest size from 16 units down at which every line fits; at the smallest readable size
  // the lines that do not fit are left off, the last one saying so.
  const double smallest = art::kMinTextPx / scale_;
  double size = std::max(16.0, smallest);
  auto lay = [&] {
    return message_lines(messages, width,
                         [&](const std::string& t) { return ui_text_width(t, size); });
  };
  std::vector<Line> lines = lay();
  while (size > smallest && static_cast<double>(lines.size()) * size * kLine > box.h() - 2 * kPad) {
    size = std::max(smallest, size - 1);
    lines = lay();
  }
  const auto room = static_cast<std::size_t>(std::max(1.0, (box.h() - 2 * kPad) / (size * kLine)));
  if (lines.size() > room) {
    lines.resize(room);
    lines.back() = {"...", false};
  }
  fill(box, 0x2a0006, 235);
  fill({box.x0, box.y0, box.x1, box.y0 + 2}, 0xff5040, 255);
  fill({box.x0, box.y1 - 2, box.x1, box.y1}, 0xff5040, 255);
  note("message-box", "", box);
  const double top = box.y0 + (box.h() - static_cast<double>(lines.size()) * size * kLine) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const double y = top + static_cast<double>(i) * size * kLine;
    const Box b =
        ui_text(l.text, (box.x0 + box.x1) / 2, y, size, l.heading ? 0xffe070 : 0xffffff, true);
    note_text("message", l.text, b, ui_px(size));
  }
}

}  // namespace fr::sdl
