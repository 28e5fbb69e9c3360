#pragma once
// Plays a scenario (the text format of fruitring-run) against a machine: commands set the input
// and run frames; dump and trace print JSON lines.

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/services.h"

namespace fr {

struct Machine;

class ScenarioPlayer final : public Prompter, public EventSink {
 public:
  explicit ScenarioPlayer(std::ostream& out);

  // The machine must be built with this player as its prompter and event sink. run_frame runs
  // one frame from the given input (the game also draws it); by default the machine steps alone.
  void attach(Machine& m, std::function<void(const InputState&)> run_frame = {});

  // Runs the scenario to its end, or to the exit button. Returns the exit status: 0, or 2 after
  // writing a message that names the line to err.
  int run(std::istream& in, std::ostream& err);

  bool exited() const { return exited_; }

  // Names that dump takes beyond the machine's own (the books' meter.NAME); nullopt: unknown.
  std::function<std::optional<double>(std::string_view)> extra_value;
  // What `dump screen` names: the front end's page on top when it has one (the help, an operator
  // page), otherwise the machine's (the board, the service menu).
  std::function<std::optional<std::string>()> front_screen;
  // Told of every `set`, with the value before and after.
  std::function<void(const std::string& name, double before, double after)> on_set;
  const InputState& input() const { return input_; }

  // Prompter: answers from the queue; an empty queue dismisses the prompt.
  std::optional<std::string> ask(const PromptRequest& request) override;

  // EventSink
  void sound(std::string_view name, bool play) override;
  void prompt(const PromptRequest& req, const std::optional<std::string>& answer) override;
  void save(bool ok, std::string_view why) override;
  void created(std::string_view name) override;
  void removed(std::string_view name) override;

 private:
  struct Failure {
    std::string message;
  };
  // One line's words, and the line itself (an answer keeps its spacing).
  struct Args {
    const std::vector<std::string>& w;
    const std::string& line;
    // Fails unless the command has n words, its own included.
    void need(std::size_t n) const;
  };
  void command(const std::string& line);
  // The commands, one a word (the table in command()).
  void seed_command(const Args& a);
  void display_command(const Args& a);
  void set_command(const Args& a);
  void key_command(const Args& a);
  void pulse_command(const Args& a);
  void mouse_command(const Args& a);
  void pointer_command(const Args& a);  // point, click and hold
  void frames_command(const Args& a);
  void until_command(const Args& a);
  void answer_command(const Args& a);
  void trace_command(const Args& a);
  void dump_command(const Args& a);
  void frames(long n);
  void frame();
  double read_value(const std::string& name) const;
  std::int64_t frame_start_us(long n) const;
  long event_frame() const;
  void emit(const nlohmann::ordered_json& j);

  std::ostream& out_;
  Machine* m_ = nullptr;
  std::function<void(const InputState&)> run_frame_;
  InputState input_;
  // The keys as the last frame left them, and the pulse edges not yet delivered (in time order,
  // microseconds of the frames' clock).
  std::bitset<kKeyCount> sent_;
  std::deque<KeyEdge> pulses_;
  struct Answer {
    std::optional<std::string> text;  // nullopt: cancel
    int line;
  };
  std::deque<Answer> answers_;
  std::optional<std::string> answer_error_;
  bool trace_sounds_ = false, trace_prompts_ = false, trace_saves_ = false, trace_objects_ = false;
  bool in_frame_ = false;
  bool exited_ = false;
  int line_no_ = 0;
};

}  // namespace fr
