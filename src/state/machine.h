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
#include "state/board_assets.h"
#include "state/cabinet.h"
#include "state/outcome_kind.h"
#include "state/service_state.h"
#include "state/settings.h"
#include "state/store.h"

namespace fr {

class Saver;  // the state save (operator/)
class Books;  // the meters, recall and event log (books/)

// A source of outcome draws other than the machine's stream (Machine::outcome_source).
struct OutcomeDrawSource {
  virtual ~OutcomeDrawSource() = default;
  virtual int draw(int lo, int hi) = 0;
};

// A plain aggregate, made by naming what differs from the defaults:
//   Machine m{.settings = settings, .rng = RandomStreams(seed), .services = services};
// then built and stepped by the board (board/board.h: build_board, run_frame).
struct Machine {
  Settings settings{};
  RandomStreams rng{};
  // What the core talks to the world through; those not given get the engine's quiet stand-ins.
  Services services{};
  Saver* saver = nullptr;
  Books* books = nullptr;
  Store s{};
  ControllerLocals locals{};
  Engine engine{*this, game_assets(), services};
  // Disabled from the floor: no bets and no starts (a running round still finishes and settles).
  bool out_of_service = false;
  // The coin slots and the door switch as the last frames saw them (not part of the saved state:
  // after a restart the switches are read afresh).
  CabinetInputs cabinet{};
  // The service menu (operator/service_menu.h): while it is open, play is held.
  ServiceState service{};
  // Attract mode: the frame since which every seat has had no credits while the machine stood idle
  // (-1: not idle and empty), and whether INSERT COIN is shown. Only what is drawn depends on it.
  long empty_since_frame = -1;
  bool inviting = false;
  // A program file that failed its check against the install manifest at start, named on the board
  // while the machine is locked for it (until an operator clears it; the name stays, for the
  // pictures already drawn).
  std::string program_fault{};
  bool program_locked = false;

  // What the exposure tables (outcome/exposure.cpp) were last built from and left, so that they
  // are built again only when one of those fields changed; empty until the first build. Not part
  // of the saved state: a restored store differs from it and has them built again.
  std::vector<double> exposure_seen{};
  // Builds the tables every frame, as a check that the kept ones are right.
  bool rebuild_exposure_always = false;
  // The kind of the last settlement (outcome/settle.cpp), as the books record it; not saved.
  OutcomeKind settled_kind = OutcomeKind::loss;

  // Where the outcome draws come from instead of the stream, when set: the simulator's exact
  // long-run figures take every value of every draw of a round in turn through it.
  OutcomeDrawSource* outcome_source = nullptr;

  // Draws for the outcome (latched draws, the start's stop square) and for the picture only.
  int draw_outcome(int lo, int hi) {
    return outcome_source ? outcome_source->draw(lo, hi) : rng.outcome.uniform(lo, hi);
  }
  int draw_presentation(int lo, int hi) { return rng.presentation.uniform(lo, hi); }

  // Modal prompts. A number prompt gives nullopt when cancelled or left empty. message says why
  // the prompt opens again (an answer refused).
  std::optional<double> ask_number(std::string_view caption, std::string_view default_answer = {},
                                   bool masked = false, std::string_view message = {});
  std::optional<std::string> ask_text(std::string_view caption,
                                      std::string_view default_answer = {}, bool masked = false);
  // The same with a caption of the program's words, which the prompt shows translated.
  std::optional<double> ask_number(const Said& caption, std::string_view default_answer = {},
                                   bool masked = false, std::string_view message = {});
  std::optional<std::string> ask_text(const Said& caption, std::string_view default_answer = {},
                                      bool masked = false);
};

// A number as typed into a number prompt: digits, one leading minus and one decimal point, at most
// 15 digits. Empty text is accepted (it means "no answer").
bool is_number_answer(std::string_view text);

}  // namespace fr
