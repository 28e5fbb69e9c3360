#include "books_db/machine_books.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "board/board.h"
#include "storage/persistence.h"
#include "storage/state_file.h"

namespace fr {
namespace {

std::string file_text(const std::filesystem::path& f, bool& present) {
  std::error_code ec;
  present = std::filesystem::is_regular_file(f, ec);
  if (!present) return {};
  std::ifstream in(f, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Seat money (credits plus won points) and the reserve of a store.
struct Money {
  std::array<double, 3> seats{};
  double reserve = 0;
};
Money money_of(const Store& s) {
  Money out;
  for (std::size_t i = 0; i < 3; ++i) out.seats[i] = s.seats[i].credits + s.seats[i].won_points;
  out.reserve = s.reserve;
  return out;
}

// The seats' money and the reserve of a state text, read as JSON (the seal is not checked: the
// text is the books' own).
std::optional<Money> money_in_state_text(const std::string& text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("store") || !j["store"].is_object()) return std::nullopt;
  const auto& store = j["store"];
  auto value = [&](const std::string& name) {
    return store.contains(name) && store[name].is_number() ? store[name].get<double>() : 0.0;
  };
  Money out;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    out.seats[i] = value("sotien" + n) + value("diemtrung" + n);
  }
  out.reserve = value("tiendutru");
  return out;
}

}  // namespace

std::string open_machine_store(Machine& m, Books& books, std::string_view program, bool resume,
                               std::ostream& err, MachineStore& out) {
  const std::filesystem::path dir = m.settings.state_dir;
  // The lock file marks a directory that has had books: books missing there are damage. A state
  // directory from before (a state file and no lock) begins its books.
  if (std::string why = make_private_dirs(dir); !why.empty()) return why;
  std::error_code ec;
  const bool had_books = std::filesystem::exists(dir / "lock", ec);
  if (std::string why = DirectoryLock::take(dir, out.lock); !why.empty()) return why;
  books.keep_changes(true);  // the saving commits them
  bool sys1 = false, prev = false;
  const std::string sys1_text = file_text(state_file_path(dir), sys1);
  file_text(previous_state_file_path(dir), prev);
  std::string refusal;
  AuditRecorder::Options opt;
  opt.state_present = had_books && (sys1 || prev);
  out.recorder = AuditRecorder::open(dir, refusal, opt);
  if (!out.recorder) return refusal;
  const AuditContents& c = out.recorder->contents();
  if (sys1) out.state_file_hash = state_text_hash(sys1_text);

  // A database older than the state file beside it lost commits (its WAL removed, a copy put
  // back): never played on.
  if (sys1 && !c.state_file_hashes.empty() &&
      std::find(c.state_file_hashes.begin(), c.state_file_hashes.end(), out.state_file_hash) ==
          c.state_file_hashes.end())
    return "the books " + audit_db_path(dir).string() +
           " are older than the state file beside them (rolled back: their last commit is older "
           "than the state's); play cannot go on. Recovery is an operator's action: see "
           "\"Recovering the books\" in the README";

  std::optional<Money> last;  // the money of the books' last state
  if (!c.state_text.empty()) {
    if (resume && m.settings.resume && !c.state_removed) {
      Snapshot snap;
      if (std::string why = read_state_text(c.state_text, m.engine.assets(), m.engine.kinds(),
                                            own_state_rules(m.settings), snap);
          !why.empty())
        return "the state kept in the books " + audit_db_path(dir).string() + " is refused (" +
               why + "); see \"Recovering the books\" in the README";
      apply_snapshot(m, snap);
      out.resumed = true;
    } else {
      // Not resumed from: only its money is wanted, for the adjustment below.
      last = money_in_state_text(c.state_text);
      if (!last)
        return "the state kept in the books " + audit_db_path(dir).string() +
               " cannot be read; see \"Recovering the books\" in the README";
    }
  }
  if (resume && !out.resumed && c.state_text.empty()) {
    const Resume r = resume_if_asked(m, err);
    if (r == Resume::stopped) return "the saved state is there but cannot be read";
    out.resumed = r == Resume::resumed;
  }
  out.recorder->attach(books, program);
  books.begin(out.resumed ? "resumed" : "start values");
  // The machine did not go on from the books' last state (the reset, resume turned off): the
  // difference is booked, so that the identities still hold from the first start.
  if (last) {
    const Money now = money_of(m.s);
    for (int seat = 1; seat <= 3; ++seat) {
      const auto i = static_cast<std::size_t>(seat - 1);
      if (now.seats[i] != last->seats[i])
        books.credit(seat, last->seats[i], now.seats[i], EventKind::start_adjustment);
    }
    if (now.reserve != last->reserve)
      books.reserve(last->reserve, now.reserve, EventKind::start_adjustment);
  }
  if (!books.check_identities("start"))
    err << "fruitring: " << books.critical() << '\n' << std::flush;
  return {};
}

std::string lifetime_failures(const AuditContents& c) {
  std::string out;
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : "; ") + s; };
  if (!c.baseline) return "the books hold no starting values (written before lifetime books)";
  if (c.state_text.empty()) return {};
  // The money of the state the books committed last (the database is its own witness here: it
  // is read, not resumed, so the machine's key is not needed).
  const auto j = nlohmann::json::parse(c.state_text, nullptr, false);
  if (j.is_discarded() || !j.contains("store") || !j["store"].is_object())
    return "the state kept in the books cannot be read";
  const auto& store = j["store"];
  auto value = [&](const char* name) {
    return store.contains(name) && store[name].is_number() ? store[name].get<double>() : 0.0;
  };
  const Baseline& b = *c.baseline;
  const Meters& a = c.meters;
  const Meters& z = b.meters;
  char buf[64];
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    const double money = value(("sotien" + n).c_str()) + value(("diemtrung" + n).c_str());
    const double expected = b.seat_money[i] + (a.seats[i].credit_in - z.seats[i].credit_in) -
                            (a.seats[i].credit_out - z.seats[i].credit_out) -
                            (a.seats[i].bet - z.seats[i].bet) + (a.seats[i].won - z.seats[i].won);
    if (const double d = money - expected; d != 0) {
      std::snprintf(buf, sizeof buf, "%.17g", d);
      add("seat " + n + " is off by " + buf + " points");
    }
  }
  const double expected = b.reserve + (a.stakes - z.stakes) - (a.paid - z.paid) -
                          (a.fee_revenue - z.fee_revenue) -
                          (a.overflow_revenue - z.overflow_revenue) +
                          (a.reserve_in - z.reserve_in) - (a.reserve_out - z.reserve_out);
  if (const double d = value("tiendutru") - expected; d != 0) {
    std::snprintf(buf, sizeof buf, "%.17g", d);
    add(std::string("the reserve is off by ") + buf + " points");
  }
  const double last_round = c.rounds.empty() ? 0 : c.rounds.back().round;
  if (a.games != last_round) {
    std::snprintf(buf, sizeof buf, "%.17g", a.games - last_round);
    add(std::string("the games meter is off by ") + buf + " against the rounds kept");
  }
  return out;
}

std::string rebuild_books(const std::filesystem::path& state_dir, const std::string& state_key,
                          std::ostream& err) {
  DirectoryLock lock;
  if (std::string why = DirectoryLock::take(state_dir, lock); !why.empty()) return why;
  const std::filesystem::path db = audit_db_path(state_dir);
  for (const char* tail : {"", "-wal", "-shm"}) {
    const std::filesystem::path f = db.string() + tail;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(f, ec))) continue;
    std::string why;
    const std::filesystem::path to = move_aside(f, why);
    if (to.empty()) return why;
    err << "fruitring-audit: " << f.string() << " is kept as " << to.string() << '\n';
  }
  Machine m{.settings = {}};
  m.settings.state_dir = state_dir;
  m.settings.resume = true;
  m.settings.state_key = state_key;
  build_board(m);
  if (resume_if_asked(m, err) != Resume::resumed)
    return "there is no state file to rebuild the books from";
  Books books(m);
  books.keep_changes(true);
  std::string refusal;
  auto recorder = AuditRecorder::open(state_dir, refusal);
  if (!recorder) return refusal;
  recorder->attach(books, "fruitring-audit rebuild");
  books.begin("rebuilt from the state file");
  books.event(EventKind::books_rebuilt, {{"from", state_file_path(state_dir).string()}});
  bool present = false;
  const std::string text = file_text(state_file_path(state_dir), present);
  {
    Persistence p(m, Persistence::Writing::in_frame, &err, recorder.get(),
                  present ? state_text_hash(text) : std::string());
    p.save_step();
    if (p.waiting() != 0) return "the new books cannot be written: " + recorder->problem();
  }
  return {};
}

}  // namespace fr
