/*
 * Reads a scenario one line at a time and carries each line out on the attached machine, printing
 * results as JSON lines. run() hands a line to command(), which looks up its first word and calls
 * the handler; handlers that let time pass go through frame(), which builds the key edges and
 * steps the machine. Input persists between commands in input_, so a key set down stays down until
 * a later command lifts it. During a frame the machine calls back for prompt answers and trace
 * events. attach() must come before run(), since the handlers use the machine without a test.
 */
#include "scenario/scenario.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "board/board.h"
#include "operator/service_menu.h"
#include "state/machine.h"

namespace fr {
namespace {

using json = nlohmann::ordered_json;

// Thrown for whatever a scenario line gets wrong. It ends the scenario: run() turns it into a
// message and status 2.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whole values lose their fraction, so 3.0 prints as 3 while 2.5 stays 2.5. The bound keeps the
// cast inside the range where a double still holds every whole number; larger values and
// infinities stay doubles.
json number_json(double v) {
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<long long>(v);
  return v;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> w;
  for (std::string s; is >> s;) w.push_back(s);
  return w;
}

// The number must fill the whole word: "12x" fails because parsing stops at the x, and "+5" fails
// because from_chars takes no leading plus.
double parse_number(const std::string& s) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) throw Bad("bad number '" + s + "'");
  return v;
}

// Takes whole numbers from 0 up. "1.5" fails as parsing stops at the point, and a number too large
// for a long fails through ec.
long parse_count(const std::string& s) {
  long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size() || v < 0) throw Bad("bad count '" + s + "'");
  return v;
}

// "object29#3" -> ("object29", 3); "cl" -> ("cl", -1)
std::pair<std::string, int> object_ref(const std::string& s) {
  auto hash = s.find('#');
  if (hash == std::string::npos) return {s, -1};
  // An empty or non-numeric tag, as in "cl#", fails in parse_count instead of being read as no
  // tag.
  return {s.substr(0, hash), static_cast<int>(parse_count(s.substr(hash + 1)))};
}

}  // namespace

ScenarioPlayer::ScenarioPlayer(std::ostream& out) : out_(out) {}

void ScenarioPlayer::attach(Machine& m, std::function<void(const InputState&)> run_frame) {
  m_ = &m;
  run_frame_ = std::move(run_frame);
  input_ = m.engine.input();
  // Starting from the same keys means that a key already down at attach gives no edge in the first
  // frame.
  sent_ = input_.keys;
}

// Frame n of the scenario lasts from n to n + 1 frames' time at the settings' frame rate, in whole
// microseconds rounded down (exact for every whole number of milliseconds up to 1000 frames a
// second, so that a pulse train set in milliseconds falls into the same frames on every run).
std::int64_t ScenarioPlayer::frame_start_us(long n) const {
  // A rate of 0 or below counts as 30, which also keeps the division below from dividing by zero.
  const std::int64_t fps = m_->settings.frame_rate > 0 ? m_->settings.frame_rate : 30;
  // Multiplying before dividing keeps the rounding from adding up: at 30 frames a second frame 3
  // starts at 100000, not at three times 33333.
  return std::int64_t{n} * 1000000 / fps;
}

// Events sent while a frame runs are numbered one above the engine's count at that moment; without
// a machine the number is 0.
long ScenarioPlayer::event_frame() const {
  return m_ ? m_->engine.frame() + (in_frame_ ? 1 : 0) : 0;
}

// One JSON line in the runner's spacing: ", " between items and ": " after keys.
void write_json(std::string& out, const json& j) {
  if (j.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : j.items()) {
      if (!first) out += ", ";
      first = false;
      // Keys are dumped as JSON strings too, so that their quotes and escapes come out right.
      out += json(k).dump();
      out += ": ";
      write_json(out, v);
    }
    out += '}';
  } else if (j.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (i) out += ", ";
      write_json(out, j[i]);
    }
    out += ']';
  } else {
    // The replace handler puts a substitute character for bytes that are not UTF-8; the default
    // handler would throw.
    out += j.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

// The line is built whole before it is written. The ordered JSON type keeps keys as they were set,
// so "frame" leads.
void ScenarioPlayer::emit(const json& j) {
  std::string line;
  write_json(line, j);
  out_ << line << '\n';
}

// Each prompt uses up one queued answer, even an unsuitable one. A queued cancel and an empty
// queue both return nullopt.
std::optional<std::string> ScenarioPlayer::ask(const PromptRequest& req) {
  if (answers_.empty()) return std::nullopt;
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  if (a.text && req.kind == PromptKind::number && !is_number_answer(*a.text)) {
    // Noted here and thrown by frame() once the machine's step has returned, so no exception
    // passes through the machine's own code. The text names the line of the answer command, which
    // may lie well before the line now running.
    answer_error_ = "line " + std::to_string(a.line) + ": the prompt \"" +
                    std::string(req.caption) + "\" does not accept the answer '" + *a.text + "'";
    return std::nullopt;
  }
  return a.text;
}

void ScenarioPlayer::sound(std::string_view name, bool play) {
  if (!trace_sounds_) return;
  json j;
  j["frame"] = event_frame();
  j["sound"] = name;
  j["do"] = play ? "play" : "stop";
  emit(j);
}

void ScenarioPlayer::prompt(const PromptRequest& req, const std::optional<std::string>& answer) {
  if (!trace_prompts_) return;
  json j;
  j["frame"] = event_frame();
  j["prompt"] = req.caption;
  j["kind"] = req.kind == PromptKind::number ? "number" : "text";
  if (!req.message.empty()) j["message"] = req.message;  // opened again: why the last was refused
  // A masked prompt takes a secret: its answer is never printed.
  if (!answer)
    j["answer"] = nullptr;
  else if (req.masked)
    j["answer"] = "********";  // not even the length
  else
    j["answer"] = *answer;
  emit(j);
}

void ScenarioPlayer::save(bool ok, std::string_view why) {
  if (!trace_saves_) return;
  json j;
  j["frame"] = event_frame();
  j["save"] = ok ? "ok" : "failed";
  if (!ok) j["why"] = why;
  emit(j);
}

void ScenarioPlayer::created(std::string_view name) {
  if (!trace_objects_) return;
  json j;
  j["frame"] = event_frame();
  j["create"] = name;
  emit(j);
}

void ScenarioPlayer::removed(std::string_view name) {
  if (!trace_objects_) return;
  json j;
  j["frame"] = event_frame();
  j["remove"] = name;
  emit(j);
}

void ScenarioPlayer::frame() {
  // Timed input: the keys set since the last frame go down or up at its start, the pulses in it at
  // their own times; the held keys are as the frame leaves them.
  const long n = m_->engine.frame();
  // A frame ends exactly where the next one starts, so no pulse edge can fall between two frames
  // or into both.
  const std::int64_t start = frame_start_us(n), end = frame_start_us(n + 1);
  input_.edges.clear();
  // Only the net change since the last frame counts: a key set down and up again with no frame
  // between gives no edge.
  for (std::size_t k = 0; k < sent_.size(); ++k)
    if (input_.keys[k] != sent_[k])
      input_.edges.push_back({static_cast<Key>(k), input_.keys[k], start});
  // An edge exactly at end belongs to the next frame. At 30 frames a second, pulses of 20 ms on
  // and 20 ms off from frame 0 put the edges at 0 and 20000 into frame 0, which ends at 33333, and
  // the one at 40000 into frame 1.
  while (!pulses_.empty() && pulses_.front().at_us < end) {
    const KeyEdge e = pulses_.front();
    pulses_.pop_front();
    input_.edges.push_back(e);
    input_.keys[static_cast<std::size_t>(e.key)] = e.down;
  }
  // Taken after the pulses, so that the next frame does not report their edges a second time.
  sent_ = input_.keys;
  input_.time_us = end;
  in_frame_ = true;
  if (run_frame_)
    run_frame_(input_);
  else
    run_frame(*m_, input_);
  in_frame_ = false;
  if (answer_error_) throw Bad(*answer_error_);
  if (m_->engine.exit_requested()) {
    json j;
    j["frame"] = m_->engine.frame();
    j["exit"] = true;
    emit(j);
    exited_ = true;
  }
}

void ScenarioPlayer::frames(long n) {
  for (long i = 0; i < n && !exited_; ++i) frame();
}

// Lookups go from the most specific to the general: fixed names, machine values, the view, meter
// and sound prefixes, then an object's property. A view or meter name not settled by its own
// branch falls through to the object lookup and fails there unless an object fits.
double ScenarioPlayer::read_value(const std::string& name) const {
  Machine& m = *m_;
  if (name == "frame") return static_cast<double>(m.engine.frame());
  if (name == "attract") return m.inviting ? 1 : 0;  // INSERT COIN is shown
  if (auto ref = parse_value_ref(name)) return value_at(*ref, m.s, m.locals);
  if (name.starts_with("view.")) {
    const View& v = m.engine.view;
    const std::string f = name.substr(5);
    if (f == "x") return v.x;
    if (f == "y") return v.y;
    if (f == "w") return v.w;
    if (f == "h") return v.h;
  }
  if (name.starts_with("meter.") && extra_value) {
    if (const auto v = extra_value(name)) return *v;
    throw Bad("unknown meter '" + name.substr(6) + "'");
  }
  if (name.starts_with("sound.")) {
    const SoundId id = m.engine.assets().sound(name.substr(6));
    if (id < 0) throw Bad("unknown sound '" + name.substr(6) + "'");
    return m.engine.is_playing(id) ? 1 : 0;
  }
  // Splits at the last dot: "object29#3.x" asks for x of object29 with tag 3.
  if (auto dot = name.rfind('.'); dot != std::string::npos) {
    auto [obj, tag] = object_ref(name.substr(0, dot));
    const std::string prop = name.substr(dot + 1);
    const Object* o = m.engine.find(obj, tag);
    // A missing object is a valid answer here, 0, so that a scenario can wait for one to appear or
    // go; x, y and frame fail instead.
    if (prop == "exists") return o ? 1 : 0;
    // The count goes by name alone; a tag has no effect on it.
    if (prop == "count") return m.engine.count(obj);
    if (prop == "x" || prop == "y" || prop == "frame") {
      if (!o) throw Bad("no object '" + name.substr(0, dot) + "' on the board");
      return prop == "x" ? o->x : prop == "y" ? o->y : o->frame;
    }
  }
  throw Bad("unknown name '" + name + "'");
}

namespace {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF):
// names are printed in JSON, which holds nothing else.
bool is_utf8(std::string_view text) {
  // A lead byte's range, the bytes that follow it, and the range of the first of them.
  struct Lead {
    unsigned char from, to;
    std::size_t follow;
    unsigned char lo, hi;
  };
  // Lead bytes outside the table are refused: C0 and C1 could only start overlong forms, and F5
  // upwards would pass U+10FFFF. The narrowed second bytes do the rest: E0 and F0 bar overlong
  // forms, ED bars surrogates, F4 bars values above the limit.
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
      {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
      {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Lead* lead = nullptr;
    for (const Lead& l : kLeads)
      if (c >= l.from && c <= l.to) lead = &l;
    // The second test catches a sequence cut off by the end: with two bytes left and two to
    // follow, i + 2 reaches the size.
    if (!lead || i + lead->follow >= text.size()) return false;
    for (std::size_t k = 1; k <= lead->follow; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < (k == 1 ? lead->lo : 0x80) || b > (k == 1 ? lead->hi : 0xBF)) return false;
    }
    i += lead->follow + 1;
  }
  return true;
}

}  // namespace

// n includes the command word, so need(2) reports "takes 1 argument(s)".
void ScenarioPlayer::Args::need(std::size_t n) const {
  if (w.size() != n) throw Bad("'" + w[0] + "' takes " + std::to_string(n - 1) + " argument(s)");
}

void ScenarioPlayer::command(const std::string& raw) {
  // The command words, each with its handler.
  static constexpr struct {
    std::string_view word;
    void (ScenarioPlayer::*run)(const Args&);
  } kCommands[] = {
      {"seed", &ScenarioPlayer::seed_command},     {"display", &ScenarioPlayer::display_command},
      {"set", &ScenarioPlayer::set_command},       {"key", &ScenarioPlayer::key_command},
      {"pulse", &ScenarioPlayer::pulse_command},   {"mouse", &ScenarioPlayer::mouse_command},
      {"point", &ScenarioPlayer::pointer_command}, {"click", &ScenarioPlayer::pointer_command},
      {"hold", &ScenarioPlayer::pointer_command},  {"frames", &ScenarioPlayer::frames_command},
      {"until", &ScenarioPlayer::until_command},   {"answer", &ScenarioPlayer::answer_command},
      {"trace", &ScenarioPlayer::trace_command},   {"dump", &ScenarioPlayer::dump_command},
  };
  if (!is_utf8(raw)) throw Bad("the line is not UTF-8 text");
  // '#' also picks an instance (object29#3): only a '#' at the start or after a space opens a
  // comment.
  std::string line = raw;
  // In "dump object29#3.x # note" the first '#' follows a digit and stays; the second follows a
  // space and cuts the line. Answer texts are cut by the same rule.
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
      line = raw.substr(0, i);
      break;
    }
  const std::vector<std::string> w = words(line);
  if (w.empty()) return;
  // Args only refers to w and line, which end with this call, so a handler must copy whatever it
  // keeps.
  for (const auto& c : kCommands)
    if (c.word == w[0]) return (this->*c.run)(Args{w, line});
  throw Bad("unknown command '" + w[0] + "'");
}

void ScenarioPlayer::seed_command(const Args& a) {
  a.need(2);
  m_->rng.reseed(static_cast<std::uint64_t>(parse_count(a.w[1])));
}

void ScenarioPlayer::display_command(const Args& a) {
  a.need(3);
  const long dw = parse_count(a.w[1]), dh = parse_count(a.w[2]);
  if (dw == 0 || dh == 0) throw Bad("a display needs a width and a height above 0");
  input_.display_w = static_cast<int>(dw);
  input_.display_h = static_cast<int>(dh);
}

void ScenarioPlayer::set_command(const Args& a) {
  a.need(3);
  auto ref = parse_value_ref(a.w[1]);
  if (!ref) throw Bad("unknown name '" + a.w[1] + "'");
  double& v = value_at(*ref, m_->s, m_->locals);
  const double before = v;
  // A bad number throws before the assignment, so the old value stands and on_set is not told.
  v = parse_number(a.w[2]);
  if (on_set) on_set(a.w[1], before, v);
}

void ScenarioPlayer::key_command(const Args& a) {
  a.need(3);
  auto k = key_from_name(a.w[2]);
  if (!k) throw Bad("unknown key '" + a.w[2] + "'");
  if (a.w[1] != "down" && a.w[1] != "up") throw Bad("key takes down or up");
  // Nothing reaches the machine yet; the next frame makes the edge from this change.
  input_.keys[static_cast<std::size_t>(*k)] = a.w[1] == "down";
}

// pulse KEY ON_MS OFF_MS [xN]: N pulses from the start of the next frame, each ON_MS down and
// OFF_MS up, as a coin acceptor gives them; the frames run until the last has ended.
void ScenarioPlayer::pulse_command(const Args& a) {
  const std::vector<std::string>& w = a.w;
  if (w.size() != 4 && w.size() != 5) throw Bad("pulse KEY ON_MS OFF_MS [xN]");
  auto k = key_from_name(w[1]);
  if (!k) throw Bad("unknown key '" + w[1] + "'");
  if (input_.key(*k)) throw Bad("the key '" + w[1] + "' is down: a pulse begins with the key up");
  const long on = parse_count(w[2]), off = parse_count(w[3]);
  long count = 1;
  if (w.size() == 5) {
    if (w[4].size() < 2 || w[4][0] != 'x') throw Bad("the count of pulses is written xN, as x20");
    count = parse_count(w[4].substr(1));
  }
  if (on == 0 || off == 0 || count == 0)
    throw Bad("a pulse lasts 1 ms or more, and there is one or more");
  constexpr long kLongest = 600000;  // ms: ten minutes of pulses in one command
  // The single bounds come first, so the product is only formed from values of at most 600000. As
  // an example, 50 on, 50 off, x20 lasts 2000 ms.
  if (on > kLongest || off > kLongest || count > kLongest || (on + off) * count > kLongest)
    throw Bad("a pulse train lasts at most 600000 ms");
  std::int64_t at = frame_start_us(m_->engine.frame());
  for (long i = 0; i < count; ++i) {
    pulses_.push_back({*k, true, at});
    at += on * 1000;
    pulses_.push_back({*k, false, at});
    // After the last pulse this moves nothing that matters: the frames below stop once the last up
    // edge is delivered, without waiting out its OFF_MS.
    at += off * 1000;
  }
  while (!pulses_.empty() && !exited_) frame();
  // Edges are left only when the exit cut the train short.
  pulses_.clear();
}

void ScenarioPlayer::mouse_command(const Args& a) {
  const std::vector<std::string>& w = a.w;
  if (w.size() >= 2 && w[1] == "move") {
    a.need(4);
    input_.mouse_x = parse_number(w[2]);
    input_.mouse_y = parse_number(w[3]);
  } else {
    a.need(3);
    auto b = mouse_button_from_name(w[2]);
    if (!b || (w[1] != "down" && w[1] != "up")) throw Bad("bad mouse command");
    input_.buttons[static_cast<std::size_t>(*b)] = w[1] == "down";
  }
}

// point moves the pointer onto an object; click also presses the left button for a frame, hold
// for N frames, each then letting go for a frame.
void ScenarioPlayer::pointer_command(const Args& a) {
  const std::string& c = a.w[0];
  a.need(c == "hold" ? 3 : 2);
  auto [obj, tag] = object_ref(a.w[1]);
  const Object* o = m_->engine.find(obj, tag);
  if (!o) throw Bad("no object '" + a.w[1] + "' on the board");
  // The position is read once, before any frame runs: the pointer does not follow an object that
  // moves during a hold, and o is not used again after the frames.
  input_.mouse_x = o->x;
  input_.mouse_y = o->y;
  if (c == "point") return;
  const long n = c == "hold" ? parse_count(a.w[2]) : 1;
  input_.buttons[0] = true;
  frames(n);
  input_.buttons[0] = false;
  // The frame with the button up separates two clicks in a row; without it the button would seem
  // held throughout.
  frames(1);
}

void ScenarioPlayer::frames_command(const Args& a) {
  a.need(2);
  frames(parse_count(a.w[1]));
}

void ScenarioPlayer::until_command(const Args& a) {
  const std::vector<std::string>& w = a.w;
  if (w.size() != 4 && !(w.size() == 6 && w[4] == "max")) throw Bad("until NAME OP VALUE [max N]");
  const std::string& op = w[2];
  const double value = parse_number(w[3]);
  const long max = w.size() == 6 ? parse_count(w[5]) : 10000;
  // The comparison is exact, with no tolerance for fractions. An unknown operator shows only when
  // this first runs, after one frame.
  auto holds = [&] {
    const double v = read_value(w[1]);
    if (op == "==") return v == value;
    if (op == "!=") return v != value;
    if (op == "<") return v < value;
    if (op == "<=") return v <= value;
    if (op == ">") return v > value;
    if (op == ">=") return v >= value;
    throw Bad("unknown operator '" + op + "'");
  };
  read_value(w[1]);  // an unknown name fails before any frame runs
  // The test follows the frame, so at least one frame runs even if the condition already holds,
  // unless max is 0.
  for (long i = 0; i < max && !exited_; ++i) {
    frame();
    if (holds()) return;
  }
  // An exit while waiting is a normal end, not a failure.
  if (!exited_)
    throw Bad("'" + w[1] + " " + op + " " + w[3] + "' did not hold within " + std::to_string(max) +
              " frames");
}

void ScenarioPlayer::answer_command(const Args& a) {
  if (a.w.size() < 2) throw Bad("answer TEXT or answer cancel");
  // Only the single word cancel dismisses the prompt; "answer cancel it" is an ordinary text.
  if (a.w.size() == 2 && a.w[1] == "cancel") {
    answers_.push_back({std::nullopt, line_no_});
    return;
  }
  // Skips the six letters and one separator. Further spaces belong to the text: two spaces before
  // 7 give " 7".
  const std::size_t start = a.line.find("answer") + 7;
  std::string text = a.line.substr(start);
  // The carriage return is there when the scenario has Windows line ends.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.pop_back();
  answers_.push_back({text, line_no_});
}

// Kinds are only ever switched on, and stay on to the end of the scenario.
void ScenarioPlayer::trace_command(const Args& a) {
  const std::vector<std::string>& w = a.w;
  if (w.size() < 2) throw Bad("trace takes at least one kind");
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (w[i] == "sounds")
      trace_sounds_ = true;
    else if (w[i] == "prompts")
      trace_prompts_ = true;
    else if (w[i] == "saves")
      trace_saves_ = true;
    else if (w[i] == "objects")
      trace_objects_ = true;
    else
      throw Bad("unknown trace kind '" + w[i] + "'");
  }
}

// All names go into one JSON line, printed at the end, so an unknown name among them prints
// nothing of the dump.
void ScenarioPlayer::dump_command(const Args& a) {
  const std::vector<std::string>& w = a.w;
  if (w.size() < 2) throw Bad("dump takes at least one name");
  Machine& m = *m_;
  json j;
  j["frame"] = m.engine.frame();
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string& n = w[i];
    if (n == "texts") {
      // Each text is an array of x, y, colour and the string, in the order of the draw list.
      json arr = json::array();
      for (const DrawCommand& d : m.engine.draw().commands())
        if (d.kind == DrawCommand::Kind::text)
          arr.push_back(json::array({number_json(d.x), number_json(d.y), d.colour, text_of(d)}));
      j[n] = arr;
    } else if (n == "screen") {
      std::optional<std::string> front = front_screen ? front_screen() : std::nullopt;
      j[n] = front ? *front : service_screen_name(m);
    } else if (const FieldInfo* f = find_field(n); f && f->is_array) {
      json arr = json::array();
      for (double v : field_values(*f, m.s, m.locals)) arr.push_back(number_json(v));
      j[n] = arr;
    } else {
      j[n] = number_json(read_value(n));
    }
  }
  emit(j);
}

int ScenarioPlayer::run(std::istream& in, std::ostream& err) {
  std::string line;
  try {
    // After an exit the remaining lines are not read, and the status is 0.
    while (!exited_ && std::getline(in, line)) {
      ++line_no_;
      command(line);
    }
  } catch (const Bad& e) {
    // Flushed first, so that the output of the earlier lines comes out before the message.
    out_.flush();
    const std::string msg = e.what();
    // A refused answer already names its own line; every other message gets the line now running.
    if (msg.starts_with("line "))
      err << "fruitring-run: " << msg << '\n';
    else
      err << "fruitring-run: line " << line_no_ << ": " << msg << '\n';
    return 2;
  } catch (const std::exception& e) {  // nothing a scenario holds may abort the runner
    out_.flush();
    err << "fruitring-run: line " << line_no_ << ": " << e.what() << '\n';
    return 2;
  }
  return 0;
}

}  // namespace fr
