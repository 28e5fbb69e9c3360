// fruitring-run: the headless scenario runner. Builds the board as the game does, then plays a
// scenario of commands and prints JSON lines.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "operator/durable_file.h"
#include "operator/persistence.h"
#include "operator/settings_file.h"
#include "scenario/scenario.h"
#include "state/machine.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  CLI::App app{"fruitring-run: plays a scenario against the machine without a window"};
  app.set_version_flag("--version", "fruitring-run " FRUITRING_VERSION);
  std::string state_dir, settings_file, scenario;
  std::uint64_t seed = 1;
  app.add_option("--state-dir", state_dir, "where the state file and the reset files live");
  app.add_option("--settings", settings_file, "a settings file, as the game reads it");
  app.add_option("--seed", seed, "seeds the random source");
  bool glossary = false;
  app.add_flag("--glossary", glossary, "prints the glossary of the machine's fields (docs/state.md)");
  app.add_option("SCENARIO", scenario, "the scenario file, or - for standard input");
  CLI11_PARSE(app, argc, argv);
  if (glossary) {
    std::cout << fr::field_glossary();
    return 0;
  }
  if (scenario.empty()) {
    std::cerr << "fruitring-run: SCENARIO is required (a file, or - for standard input)\n";
    return 2;
  }

  fr::Settings settings;
  if (!settings_file.empty()) {
    fr::SettingsResult r = fr::load_settings(settings_file, true);
    if (!r.settings) {
      std::cerr << "fruitring-run: " << r.error << '\n';
      return 2;
    }
    settings = std::move(*r.settings);
  }
  // The runner keeps its saves apart from the game's unless told where they go.
  bool temporary = false;
  if (state_dir.empty()) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("fruitring-run-" + std::to_string(rd()));
    state_dir = dir.string();
    temporary = true;
  }
  if (std::string why = fr::make_private_dirs(state_dir); !why.empty()) {
    std::cerr << "fruitring-run: " << why << '\n';
    return 2;
  }
  settings.state_dir = state_dir;

  std::ifstream file;
  std::istream* in = &std::cin;
  if (scenario != "-") {
    file.open(scenario);
    if (!file) {
      std::cerr << "fruitring-run: cannot open " << scenario << '\n';
      return 2;
    }
    in = &file;
  }

  int status = 0;
  {
    fr::ScenarioPlayer player(std::cout);
    fr::Services services;
    services.prompter = &player;
    services.events = &player;
    fr::Machine machine(settings, seed, services);
    player.attach(machine);
    machine.build_board();
    fr::resume_if_asked(machine, std::cerr);
    // Saves are written in the frame that asks for them, so that a trace of saves is the same in
    // every run; the destructor finishes the exit button's save.
    fr::Persistence persistence(machine, fr::Persistence::Writing::in_frame);
    status = player.run(*in, std::cerr);
  }
  std::cout.flush();
  if (temporary) {
    std::error_code ec;
    fs::remove_all(state_dir, ec);
  }
  return status;
}
