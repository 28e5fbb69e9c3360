// fruitring-run: the headless scenario runner. Builds the board as the game does, then plays a
// scenario of commands and prints JSON lines.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>

#include "board/frame.h"
#include "books/books.h"
#include "books_db/audit_db.h"
#include "books_db/books_json.h"
#include "books_db/machine_books.h"
#include "command_line/command_line.h"
#if FRUITRING_FLOOR
#include "floor_link/machine_floor.h"
#endif
#include "assembly/assembly.h"
#include "config/settings_file.h"
#include "scenario/scenario.h"
#include "state/machine.h"
#include "storage/durable_file.h"
#include "storage/file_modes.h"
#include "storage/persistence.h"
#include "storage/state_key.h"

namespace fs = std::filesystem;

namespace {

// Every lifetime identity holds, and the database holds the meters that the books hold; 1 (a
// failure of the run) when not.
int check(const fr::Books& books, const fs::path& dir) {
  const fr::Balance b = books.balance();
  if (!b.balanced()) {
    std::cerr << "fruitring-run: the books do not reconcile: " << b.failures() << '\n';
    return 1;
  }
  std::string err;
  auto reader = fr::AuditReader::open(fr::audit_db_path(dir), err);
  if (!reader) {
    std::cerr << "fruitring-run: " << err << '\n';
    return 1;
  }
  if (fr::meters_json(reader->meters()) != fr::meters_json(books.meters())) {
    std::cerr << "fruitring-run: the audit database's meters differ from the books'\n";
    return 1;
  }
  fr::AuditContents c;
  reader->read(c, 1, 0);
  if (const std::string why = fr::lifetime_failures(c); !why.empty()) {
    std::cerr << "fruitring-run: the audit database does not reconcile: " << why << '\n';
    return 1;
  }
  return 0;
}

// What the command line asks for.
struct RunOptions {
  std::string state_dir, settings_file, scenario, import_v1;
  std::uint64_t seed = 1;
  bool check_books = false, glossary = false;
  int floor_wait_ms = 5000, floor_settle_ms = 0;
};

void add_options(CLI::App& app, RunOptions& o) {
  app.set_version_flag("--version", "fruitring-run " FRUITRING_VERSION);
  app.add_option("--state-dir", o.state_dir, "where the state file and the reset files live");
  app.add_option("--settings", o.settings_file, "a settings file, as the game reads it");
  app.add_option("--seed", o.seed, "seeds the random source");
  app.add_flag("--glossary", o.glossary,
               "prints the glossary of the machine's fields (docs/state.md)");
  app.add_flag("--check-books", o.check_books,
               "at the end, check that the books reconcile and are all in the audit database");
  app.add_option("--import-v1", o.import_v1,
                 "an operator's import of a version 1 state file (it has no checksum), booked as "
                 "an adjustment");
  app.add_option("--floor-settle", o.floor_settle_ms,
                 "with a floor, how long the start waits for the broker (ms), so that commands "
                 "waiting there apply before the first frame");
  app.add_option("--floor-wait", o.floor_wait_ms,
                 "with a floor, how long the end waits for the floor to store every record (ms)");
  app.add_option("SCENARIO", o.scenario, "the scenario file, or - for standard input");
}

// The settings, the state directory (a temporary one unless given) and the machine's key; the
// reason the run cannot start, or empty.
std::string prepare(RunOptions& o, fr::Settings& settings, bool& temporary,
                    std::vector<std::string>& loose) {
  if (!o.settings_file.empty()) {
    fr::SettingsResult r = fr::load_settings(o.settings_file, true);
    if (!r.settings) return r.error;
    settings = std::move(*r.settings);
  }
  // The runner keeps its saves apart from the game's unless told where they go.
  if (o.state_dir.empty()) {
    std::random_device rd;
    o.state_dir = (fs::temp_directory_path() / ("fruitring-run-" + std::to_string(rd()))).string();
    temporary = true;
  }
  if (std::string why = fr::make_private_dirs(o.state_dir); !why.empty()) return why;
  settings.state_dir = o.state_dir;
  // The runner's machine key lives in its state directory: the settings files it is given are
  // often fixtures that nothing should be written beside.
  fr::StateKeyResult key = fr::load_or_make_state_key(fs::path(o.state_dir) / "state.key");
  if (key.key.empty()) return key.error;
  settings.state_key = std::move(key.key);
  settings.state_key_new = key.made;
  settings.state_key_file = fs::path(o.state_dir) / "state.key";
  loose = fr::loose_modes(o.settings_file, o.state_dir);
  for (const std::string& l : loose) std::cerr << "fruitring-run: warning: " << l << '\n';
  settings.warn_loose_modes = !loose.empty();
  return {};
}

#if FRUITRING_FLOOR
// The machine's link to the floor, when the settings name a broker; every frame then takes the
// floor's commands first. The reason it cannot start, or empty.
std::string start_floor(const RunOptions& o, const fr::Settings& settings, fr::Machine& machine,
                        fr::ScenarioPlayer& player, std::unique_ptr<fr::FloorLink>& floor) {
  if (settings.floor_broker.empty()) return {};
  fr::FloorOptions fo{settings.floor_broker,         settings.floor_machine_id,
                      settings.floor_username,       settings.floor_password,
                      settings.floor_ca_file,        settings.floor_command_key,
                      fr::audit_db_path(o.state_dir)};
  std::string why;
  floor = fr::FloorLink::start(fo, why);
  if (!floor) return why;
  // Commands that waited at the broker for this machine apply before the first frame.
  if (o.floor_settle_ms > 0) floor->settle(o.floor_settle_ms);
  fr::floor_start(*floor, machine);
  player.attach(machine, [&floor, &machine](const fr::InputState& input) {
    fr::floor_frame(*floor, machine);
    fr::run_frame(machine, input);
  });
  return {};
}
#endif

// The machine assembled as the game assembles it, the scenario played, the books' last record
// committed; the run's exit status.
class WallClock final : public fr::Clock {
 public:
  std::int64_t now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

int play(const RunOptions& o, const fr::Settings& settings, bool temporary,
         const std::vector<std::string>& loose, std::istream& in) {
  fr::ScenarioPlayer player(std::cout);
  fr::Services services;
  services.prompter = &player;
  services.events = &player;
  // On a floor the records carry the time they were made, as a cabinet's do (the floor refuses
  // times from the future); without one, the frame count keeps every run the same.
  WallClock wall;
  if (!settings.floor_broker.empty()) services.clock = &wall;
  // The service menu writes its settings into the file the run was given (none: it cannot).
  std::optional<fr::SettingsFileWriter> writer;
  if (!o.settings_file.empty()) {
    writer.emplace(o.settings_file);
    services.settings_writer = &*writer;
  }
  fr::Assembly assembly(settings, o.seed, services);
  fr::Machine& machine = assembly.machine;
  player.attach(machine);
  // A state directory of its own is new and empty: nothing to resume, nothing to say. The books
  // take their times from the frame count (no clock is handed in), so that a scenario's books
  // are the same on every run; saves are written in the frame that asks for them, so that a
  // trace of saves is the same in every run (the destructor finishes the exit button's save).
  fr::AssemblyStart how;
  how.program = "fruitring-run";
  how.resume = !temporary;
  how.writing = fr::Persistence::Writing::in_frame;
  how.import_v1 = o.import_v1;
  how.warnings = loose;
  if (std::string refusal = assembly.start(how, std::cerr); !refusal.empty()) {
    std::cerr << "fruitring-run: " << refusal << '\n';
    return 2;
  }
  fr::Books& books = *assembly.books;
#if FRUITRING_FLOOR
  std::unique_ptr<fr::FloorLink> floor;
  if (std::string why = start_floor(o, settings, machine, player, floor); !why.empty()) {
    std::cerr << "fruitring-run: " << why << '\n';
    return 2;
  }
#else
  if (!settings.floor_broker.empty()) {
    std::cerr << "fruitring-run: this build has no floor link (libmosquitto was missing)\n";
    return 2;
  }
#endif
  player.extra_value = [&books](std::string_view name) { return books.meter(name.substr(6)); };
  player.on_set = [&books](const std::string& name, double before, double after) {
    books.adjusted(name, before, after);
  };
  int status = player.run(in, std::cerr);
  books.event(fr::EventKind::exit, {{"status", status}});
  assembly.persistence->commit_books();
#if FRUITRING_FLOOR
  // The records stay in the journal when the broker is away; the next run sends them.
  if (floor && !floor->drain(o.floor_wait_ms)) {
    const std::string why = fr::refusal_text(floor->refused());
    std::cerr << "fruitring-run: the floor has not taken every record yet"
              << (why.empty() ? "" : " (" + why + ")") << "; they wait in the books\n";
  }
  floor.reset();
#endif
  if (o.check_books && status == 0) status = check(books, o.state_dir);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  fr::private_file_modes();  // every file it writes 0600, every directory 0700
  CLI::App app{"fruitring-run: plays a scenario against the machine without a window",
               "fruitring-run"};
  RunOptions o;
  add_options(app, o);
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;
  if (o.glossary) {
    std::cout << fr::field_glossary();
    return 0;
  }
  if (o.scenario.empty()) {
    std::cerr << "fruitring-run: SCENARIO is required (a file, or - for standard input)\n";
    return 2;
  }
  fr::Settings settings;
  bool temporary = false;
  std::vector<std::string> loose;
  if (std::string why = prepare(o, settings, temporary, loose); !why.empty()) {
    std::cerr << "fruitring-run: " << why << '\n';
    return 2;
  }
  std::ifstream file;
  std::istream* in = &std::cin;
  if (o.scenario != "-") {
    file.open(o.scenario);
    if (!file) {
      std::cerr << "fruitring-run: cannot open " << o.scenario << '\n';
      return 2;
    }
    in = &file;
  }
  const int status = play(o, settings, temporary, loose, *in);
  std::cout.flush();
  if (temporary) {
    std::error_code ec;
    fs::remove_all(o.state_dir, ec);
  }
  return status;
}
