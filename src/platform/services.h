#pragma once
// The interfaces through which the core talks to the world. The headless runner and the tests use
// the quiet defaults; the game hands in its window, mixer and prompt dialog.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets.h"
#include "platform/said.h"

namespace fr {

enum class PromptKind : unsigned char { number, text };

struct PromptRequest {
  std::string_view caption;
  std::string_view default_answer;
  PromptKind kind = PromptKind::number;
  bool masked = false;  // show the typed characters as bullets
  // Why the last answer was refused, shown under the caption; empty for a prompt's first asking.
  std::string_view message;
  // The caption as words and values, when the core composed it of the program's words: the
  // prompt translates those; caption is then its English.
  const Said* said = nullptr;
};

// A modal prompt: the frame loop stands still until it returns. nullopt means cancelled.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual std::optional<std::string> ask(const PromptRequest& request) = 0;
};

// Where sounds go once the core has decided to play or stop them.
class SoundOut {
 public:
  virtual ~SoundOut() = default;
  virtual void play(SoundId id) = 0;
  virtual void stop(SoundId id) = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void set_size(int w, int h) = 0;
};

// The advertising service: takes the banner request and does nothing else.
class Advertising {
 public:
  virtual ~Advertising() = default;
  virtual void show_banner(double x, double y, int kind) = 0;
};

// What the runner's trace prints; every hook is optional.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void sound(std::string_view /*name*/, bool /*play*/) {}
  virtual void prompt(const PromptRequest& /*req*/, const std::optional<std::string>& /*answer*/) {}
  virtual void save(bool /*ok*/, std::string_view /*why*/) {}
  virtual void created(std::string_view /*name*/) {}
  virtual void removed(std::string_view /*name*/) {}
};

// The wall clock, for the times the books record; the core reads no clock of its own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() = 0;  // milliseconds since the epoch
  // The local time's offset east of UTC, for the operator's day (0: the day is UTC's).
  virtual int utc_offset_s() { return 0; }
};

// Where the service menu writes a setting that an operator changed: the settings file, replaced
// whole so that it is never half-written. Returns an error text, or an empty string.
class SettingsWriter {
 public:
  virtual ~SettingsWriter() = default;
  virtual std::string write(std::string_view key, std::string_view toml_value) = 0;
};

// Quiet stand-ins used wherever nothing else is given.
class CancelPrompter final : public Prompter {
 public:
  std::optional<std::string> ask(const PromptRequest&) override { return std::nullopt; }
};
class SilentSound final : public SoundOut {
 public:
  void play(SoundId) override {}
  void stop(SoundId) override {}
};
class NoWindow final : public Window {
 public:
  void set_size(int, int) override {}
};
class BannerLayer final : public Advertising {
 public:
  void show_banner(double x, double y, int kind) override {
    requested = true;
    bx = x;
    by = y;
    bkind = kind;
  }
  bool requested = false;
  double bx = 0, by = 0;
  int bkind = 0;
};

struct Services {
  Prompter* prompter = nullptr;
  SoundOut* sound = nullptr;
  Window* window = nullptr;
  Advertising* ads = nullptr;
  EventSink* events = nullptr;
  Clock* clock = nullptr;                     // none: the books count time in frames
  SettingsWriter* settings_writer = nullptr;  // none: the service menu cannot change a setting
};

}  // namespace fr
