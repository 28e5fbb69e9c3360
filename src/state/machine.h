#pragma once
// One whole machine: the store, the controller's own values, the settings, the random streams and
// the engine with its board objects. Nothing here is global: two machines can live side by side.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/random.h"
#include "platform/services.h"
#include "state/cabinet.h"
#include "state/settings.h"
#include "state/store.h"

namespace fr {

class Saver;  // the state save (operator/)
class Books;  // the meters, recall and event log (books/)

struct Machine {
 private:
  // The fallbacks behind services that were not given.
  CancelPrompter cancel_prompter_;
  SilentSound silent_sound_;
  NoWindow no_window_;
  BannerLayer banner_;

 public:
  explicit Machine(Settings settings = {}, std::uint64_t seed = 1, Services services = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Store s;
  ControllerLocals locals;
  Settings settings;
  RandomStreams rng;
  Services services;
  Saver* saver = nullptr;
  Books* books = nullptr;
  Engine engine;
  // The coin slots and the door switch as the last frames saw them (not part of the saved state:
  // after a restart the switches are read afresh).
  CabinetInputs cabinet;

  // What the exposure tables (outcome/exposure.cpp) were last built from and left, so that they
  // are built again only when one of those fields changed; empty until the first build. Not part
  // of the saved state: a restored store differs from it and has them built again.
  std::vector<double> exposure_seen;
  // Builds the tables every frame, as a check that the kept ones are right.
  bool rebuild_exposure_always = false;

  // Builds the board: the start-up object and every object that exists from the start.
  void build_board();
  // Runs one frame: the board's steps (board/frame.cpp).
  void step(const InputState& in);

  // Draws for the outcome (latched draws, the start's stop square) and for the picture only.
  int draw_outcome(int lo, int hi) { return rng.outcome.uniform(lo, hi); }
  int draw_presentation(int lo, int hi) { return rng.presentation.uniform(lo, hi); }

  // Modal prompts. A number prompt gives nullopt when cancelled or left empty.
  std::optional<double> ask_number(std::string_view caption, std::string_view default_answer = {},
                                   bool masked = false);
  std::optional<std::string> ask_text(std::string_view caption,
                                      std::string_view default_answer = {}, bool masked = false);
};

// A number as typed into a number prompt: digits, one leading minus and one decimal point, at most
// 15 digits. Empty text is accepted (it means "no answer").
bool is_number_answer(std::string_view text);

}  // namespace fr
