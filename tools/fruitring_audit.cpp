// fruitring-audit: reads the machine's books from the audit database of a state directory. The
// database is opened read-only, so that it can be read while the game plays.

#include <cstdio>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "assembly/program_check.h"
#include "board/board.h"
#include "books_db/audit_db.h"
#include "books_db/books_json.h"
#include "books_db/machine_books.h"
#include "books_db/seals.h"
#include "command_line/command_line.h"
#include "command_line/messages.h"
#include "config/language.h"
#include "config/settings_file.h"
#include "platform/said.h"
#include "storage/file_modes.h"
#include "storage/state_key.h"

namespace {

using json = nlohmann::ordered_json;

// The words of this program in the language of the settings (or of the locale); its output's
// names and values (JSON, file names, hashes, ok) stay as they are for the scripts that read them.
const char* tr(const char* english) { return fr::command_line::message(english); }

// Whole seconds go through gmtime_r and the remainder fills the three digits after the point, so
// 1500 gives 1970-01-01T00:00:01.500Z.
std::string iso_time(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

// "2026-01-01", "2026-01-01T10:00", "2026-01-01T10:00:05Z" (UTC) or milliseconds since the epoch.
std::optional<std::int64_t> parse_time(const std::string& text) {
  // Digits alone are tested first and count as milliseconds, so "2026" means 2026 ms after the
  // epoch and not the year.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
    return std::stoll(text);
  std::tm tm{};
  int n = 0;
  int sec = 0;
  // %n stores how many characters were read and is not counted in sscanf's result, hence 3 and not
  // 4. For "2026-01-01T10:00" n is 10 and the rest is "T10:00".
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &n) != 3)
    return std::nullopt;
  std::string rest = text.substr(static_cast<std::size_t>(n));
  if (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) {
    int used = 0;
    if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &tm.tm_hour, &tm.tm_min, &used) != 2)
      return std::nullopt;
    // used counts from behind the separator, so one more is cut to drop the separator too:
    // "T10:00:05Z" gives used 5 and leaves ":05Z".
    rest = rest.substr(static_cast<std::size_t>(used) + 1);
    if (!rest.empty() && rest[0] == ':') {
      if (std::sscanf(rest.c_str() + 1, "%2d%n", &sec, &used) != 1) return std::nullopt;
      // The same step for the colon: ":05Z" gives used 2 and leaves "Z".
      rest = rest.substr(static_cast<std::size_t>(used) + 1);
    }
  }
  // The Z may be left out, since the time is read as UTC either way. Whatever else remains, such
  // as an offset "+02:00", makes the whole text invalid.
  if (rest == "Z") rest.clear();
  if (!rest.empty()) return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so 2026-01 is stored as 126 and 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC whatever the local time zone, where mktime would shift them.
  // "1970-01-02" gives 86400000.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// Each file of the manifest with its hash and verdict, then the program's version and overall hash.
int verify_programs(const std::string& given) {
  std::filesystem::path manifest = given;
  if (given.empty()) {
    const fr::ProgramPlace place = fr::program_place();
    if (place.build_tree) {
      std::cerr << "fruitring-audit: "
                << tr("this program runs from a build tree, which has no program manifest: give "
                      "--manifest FILE")
                << '\n';
      return 2;
    }
    manifest = place.manifest;
  }
  const fr::ProgramCheck c = fr::check_programs(manifest);
  if (!c.error.empty()) {
    std::cerr << "fruitring-audit: " << c.error << '\n';
    return 1;
  }
  for (const fr::ProgramFile& f : c.files) {
    const char* verdict = f.ok() ? "ok" : f.actual.empty() ? "UNREADABLE" : "MISMATCH";
    std::cout << f.path << ' ' << (f.actual.empty() ? "-" : f.actual) << ' ' << verdict << '\n';
  }
  // The manifest's own hash, and what differs from it.
  const std::string verdict = c.verdict();
  std::cout << "version " FRUITRING_VERSION "\noverall " << c.overall << ' ' << verdict << '\n';
  return verdict == "ok" ? 0 : 1;
}

// What the command line asks for.
struct AuditOptions {
  std::string state_dir, since, csv_dir, manifest;
  std::string period = "lifetime";
  long last = 100;
  bool force = false;
};

// The commands, each with its own options.
struct Commands {
  CLI::App *meters, *recall, *events, *exp, *check, *rebuild, *verify;
};

Commands add_commands(CLI::App& app, AuditOptions& o) {
  app.set_help_flag("-h,--help", tr("Print this help message and exit"));
  app.set_version_flag("--version", "fruitring-audit " FRUITRING_VERSION,
                       tr("Display program version information and exit"));
  for (const char* label : {W_("Usage"), W_("OPTIONS"), W_("SUBCOMMAND"), W_("REQUIRED")})
    app.get_formatter()->label(label, tr(label));
  app.require_subcommand(1);
  app.add_option("--state-dir", o.state_dir, tr("the state directory (default: the game's)"));
  Commands c{};
  c.meters = app.add_subcommand("meters", tr("the lifetime meters, as one JSON object"));
  c.meters
      ->add_option("--period", o.period,
                   tr("lifetime, shift (since the last end of shift) or day (since the day began)"))
      ->check(CLI::IsMember({"lifetime", "shift", "day"}));
  c.recall = app.add_subcommand("recall", tr("the last rounds, one JSON object a line"));
  c.recall->add_option("--last", o.last, tr("how many rounds (newest last)"))
      ->check(CLI::PositiveNumber);
  c.events = app.add_subcommand("events", tr("the event log, one JSON object a line"));
  c.events->add_option("--since", o.since, tr("from this time on (2026-01-31T08:00:00Z, UTC)"));
  c.exp = app.add_subcommand("export", tr("one CSV file per table"));
  c.exp->add_option("--csv,--out", o.csv_dir, tr("the directory for the CSV files"))->required();
  c.check = app.add_subcommand(
      "check", tr("the database's integrity and every lifetime identity; exit 1 when one fails"));
  c.rebuild = app.add_subcommand(
      "rebuild",
      tr("recovery: move missing or damaged books aside and begin new ones from their last "
         "commit or the state file, keeping the lifetime meters"));
  c.rebuild->add_flag("--force", o.force, tr("rebuild books that pass every check all the same"));
  c.verify = app.add_subcommand(
      "verify",
      tr("check the installed program files against their manifest: each file, its hash and the "
         "verdict (exit 1 on a mismatch)"));
  c.verify->add_option(
      "--manifest", o.manifest,
      tr("the manifest (default: the one of the installed tree this program is in)"));
  return c;
}

// The machine's key: the runner's in its state directory, else the game's beside the settings
// file; never made here. Empty (and no error) when there is none.
std::string machine_key(const std::string& state_dir, std::string& error,
                        std::filesystem::path* where = nullptr) {
  for (const std::filesystem::path& f : {std::filesystem::path(state_dir) / "state.key",
                                         fr::state_key_path(fr::default_settings_path())}) {
    std::error_code ec;
    if (!std::filesystem::exists(f, ec)) continue;
    fr::StateKeyResult k = fr::load_or_make_state_key(f);
    if (k.key.empty()) error = k.error;
    if (where) *where = f;
    return k.key;
  }
  return {};
}

// The operator's recovery: new books from the old books' last commit or the state file.
int rebuild(const std::string& state_dir, bool force) {
  std::string key_error;
  const std::string key = machine_key(state_dir, key_error);
  if (!key_error.empty()) {
    std::cerr << "fruitring-audit: " << key_error << '\n';
    return 1;
  }
  if (std::string why = fr::rebuild_books(state_dir, key, force, std::cerr); !why.empty()) {
    std::cerr << "fruitring-audit: " << why << '\n';
    return why.find("in use by another") != std::string::npos ? 2 : 1;
  }
  std::cout
      << tr("the books are rebuilt; the lifetime meters go on, the identities count from here")
      << '\n';
  return 0;
}

// The database's integrity, every lifetime identity, then the seals (with the machine's key):
// every row, the state and the meters against the journal.
int check(fr::AuditReader& db, const std::string& state_dir) {
  const std::string integrity = db.integrity();
  if (integrity != "ok") {
    std::cout << "integrity: " << integrity << '\n';
    return 1;
  }
  std::cout << "integrity: ok\n";
  fr::AuditContents c;
  db.read(c, 1, 0);
  const std::string failures = fr::lifetime_failures(c);
  std::cout << "identities: " << (failures.empty() ? "ok" : failures) << '\n';
  std::string key_error;
  const std::string key = machine_key(state_dir, key_error);
  std::string seals = key_error;
  if (seals.empty() && key.empty()) seals = tr("not checked: the machine's key is not here");
  if (seals.empty()) seals = fr::verify_seals(db.raw(), key, c.baseline ? c.baseline->rounding : 0);
  std::cout << "seals: " << (seals.empty() ? "ok" : seals) << '\n';
  return failures.empty() && seals.empty() ? 0 : 1;
}

int events(fr::AuditReader& db, const std::string& since) {
  std::int64_t from = 0;
  if (!since.empty()) {
    const auto t = parse_time(since);
    if (!t) {
      std::cerr << "fruitring-audit: " << tr("--since takes a time such as 2026-01-31T08:00:00Z")
                << '\n';
      return 2;
    }
    from = *t;
  }
  for (const fr::EventRecord& e : db.events(from)) {
    json j;
    j["time"] = iso_time(e.time);
    j["kind"] = e.kind;
    const json details = fr::details_json(e.details);
    for (const auto& [k, v] : details.items()) j[k] = v;
    std::cout << j.dump() << '\n';
  }
  return 0;
}

// The commands that read the books.
int read_books(const Commands& c, const AuditOptions& o) {
  std::string error;
  auto db = fr::AuditReader::open(fr::audit_db_path(o.state_dir), error);
  if (!db) {
    std::cerr << "fruitring-audit: " << error << '\n';
    return 1;
  }
  if (*c.check) return check(*db, o.state_dir);
  if (*c.events) return events(*db, o.since);
  if (*c.meters) {
    const fr::Period p = o.period == "shift" ? fr::Period::shift
                         : o.period == "day" ? fr::Period::day
                                             : fr::Period::lifetime;
    std::cout << fr::meters_json(db->meters(p)).dump() << '\n';
  } else if (*c.recall) {
    for (const fr::RoundRecord& r : db->rounds(o.last)) {
      json j = fr::round_json(r);
      j["time"] = iso_time(r.time);
      std::cout << j.dump() << '\n';
    }
  } else if (*c.exp) {
    if (std::string why = db->export_csv(o.csv_dir); !why.empty()) {
      std::cerr << "fruitring-audit: " << why << '\n';
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fr::private_file_modes();  // an export is the machine's user's alone, as every file it writes
  // The game's settings give the language (and the state directory when none is given).
  const fr::SettingsResult settings = fr::load_settings(fr::default_settings_path(), false);
  fr::command_line::use_language(
      fr::choose_language(settings.settings ? settings.settings->language : "auto",
                          [](const char* n) { return std::getenv(n); }));
  CLI::App app{
      std::string("fruitring-audit: ") + tr("the machine's meters, game recall and event log"),
      "fruitring-audit"};
  AuditOptions o;
  const Commands c = add_commands(app, o);
  if (const std::optional<int> done = fr::command_line::parse(app, argc, argv)) return *done;

  if (*c.verify) return verify_programs(o.manifest);
  if (o.state_dir.empty()) {
    if (settings.settings) o.state_dir = settings.settings->state_dir.string();
    if (o.state_dir.empty()) {
      std::cerr << "fruitring-audit: " << tr("no state directory: give --state-dir DIR") << '\n';
      return 2;
    }
  }
  if (*c.rebuild) return rebuild(o.state_dir, o.force);
  return read_books(c, o);
}
