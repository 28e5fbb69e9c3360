#include "books_db/machine_books.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "board/board.h"
#include "books/books.h"
#include "books_db/last_commit.h"
#include "books_db/seals.h"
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

// Whether a state file's text says it is one this machine sealed or one from before the key
// (versions 3 and 2): books go with such a file. A file that says nothing readable (a version 1
// file, a damaged one) is refused and kept aside by the resume.
bool claims_books(const std::string& text) {
  const std::string head = text.substr(0, 256);
  if (head.find("\"fruitring-state\"") == std::string::npos) return false;
  return head.find("\"version\": 3") != std::string::npos ||
         head.find("\"version\": 2") != std::string::npos;
}

}  // namespace

namespace {

const char* const kRecovery =
    "; play cannot go on. Recovery is an operator's action: see \"Recovering the books\" in the "
    "README";

// Opens the books of the machine's directory: missing books beside a state file of this
// machine's format are damage (whatever else is missing with them: the lock, the key), a key made
// at this start beside books bound to a key is a missing key, and every seal must hold.
std::string open_books(Machine& m, const std::string& sys1_text, MachineStore& out) {
  const std::filesystem::path dir = m.settings.state_dir;
  const std::string key_missing =
      std::string(
          "the machine's key is missing (a new one was made at this start) while its "
          "books are there") +
      kRecovery;
  if (m.settings.state_key_new && std::filesystem::exists(last_commit_path(dir)))
    return key_missing;
  AuditRecorder::Options opt;
  bool prev = false;
  opt.state_present =
      claims_books(sys1_text) || claims_books(file_text(previous_state_file_path(dir), prev));
  opt.key = m.settings.state_key;
  opt.last_commit_file = last_commit_path(dir);
  std::string refusal;
  out.recorder = AuditRecorder::open(dir, refusal, opt);
  if (!out.recorder) {
    if (m.settings.state_key_new && refusal.find("belong to another machine") != std::string::npos)
      return key_missing;
    return refusal;
  }
  if (std::string bad = out.recorder->verify(); !bad.empty())
    return "the books " + audit_db_path(dir).string() + " do not pass their seals (" + bad + ")" +
           kRecovery;
  return {};
}

// A database older than the state file beside it lost commits (its WAL removed, a copy put
// back): never played on. A state file that the books do not know and that does not pass its
// own checks is a damaged state file, not newer books: the books hold the state of their last
// commit, and the machine resumes from it; the file is kept aside.
std::string hold_to_state_file(Machine& m, const std::string& sys1_text, std::ostream& err,
                               MachineStore& out) {
  const AuditContents& c = out.recorder->contents();
  const std::filesystem::path dir = m.settings.state_dir;
  if (c.state_file_hashes.empty() ||
      std::find(c.state_file_hashes.begin(), c.state_file_hashes.end(), out.state_file_hash) !=
          c.state_file_hashes.end())
    return {};
  Snapshot probe;
  const bool damaged =
      !c.state_text.empty() && !read_state_text(sys1_text, m.engine.assets(), m.engine.kinds(),
                                                own_state_rules(m.settings), probe)
                                    .empty();
  if (!damaged)
    return "the books " + audit_db_path(dir).string() +
           " are older than the state file beside them (rolled back: their last commit is older "
           "than the state's)" +
           kRecovery;
  std::string why;
  const std::filesystem::path to = move_aside(state_file_path(dir), why);
  if (to.empty()) return why;
  err << "fruitring: the state file " << state_file_path(dir).string()
      << " is damaged; it is kept as " << to.string()
      << ", and the machine resumes from the books' last commit\n";
  out.state_file_hash.clear();
  out.damaged_state_file = to;
  return {};
}

// Resumes from the books' last commit (from the state file when the books hold none). When the
// machine does not go on from the books' state, last is its money, for the adjustment.
std::string resume_machine(Machine& m, bool resume, std::ostream& err, MachineStore& out,
                           std::optional<Money>& last) {
  const AuditContents& c = out.recorder->contents();
  const std::string db = audit_db_path(m.settings.state_dir).string();
  if (!c.state_text.empty()) {
    if (resume && m.settings.resume && !c.state_removed) {
      Snapshot snap;
      if (std::string why = read_state_text(c.state_text, m.engine.assets(), m.engine.kinds(),
                                            own_state_rules(m.settings), snap);
          !why.empty())
        return "the state kept in the books " + db + " is refused (" + why +
               "); see \"Recovering the books\" in the README";
      apply_snapshot(m, snap);
      out.resumed = true;
    } else {
      // Not resumed from: only its money is wanted, for the adjustment.
      last = money_in_state_text(c.state_text);
      if (!last)
        return "the state kept in the books " + db +
               " cannot be read; see \"Recovering the books\" in the README";
    }
  }
  if (resume && !out.resumed && c.state_text.empty()) {
    const Resume r = resume_if_asked(m, err);
    if (r == Resume::stopped) return "the saved state is there but cannot be read";
    out.resumed = r == Resume::resumed;
  }
  return {};
}

// The machine did not go on from the books' last state (the reset, resume turned off): the
// difference is booked, so that the identities still hold from the first start.
void book_start_difference(const Machine& m, Books& books, const Money& last) {
  const Money now = money_of(m.s);
  for (int seat = 1; seat <= 3; ++seat) {
    const auto i = static_cast<std::size_t>(seat - 1);
    if (now.seats[i] != last.seats[i])
      books.credit(seat, last.seats[i], now.seats[i], EventKind::start_adjustment);
  }
  if (now.reserve != last.reserve)
    books.reserve(last.reserve, now.reserve, EventKind::start_adjustment);
}

}  // namespace

std::string open_machine_store(Machine& m, Books& books, std::string_view program, bool resume,
                               std::ostream& err, MachineStore& out) {
  const std::filesystem::path dir = m.settings.state_dir;
  if (std::string why = make_private_dirs(dir); !why.empty()) return why;
  if (std::string why = DirectoryLock::take(dir, out.lock); !why.empty()) return why;
  books.keep_changes(true);  // the saving commits them
  bool sys1 = false;
  const std::string sys1_text = file_text(state_file_path(dir), sys1);
  if (std::string why = open_books(m, sys1_text, out); !why.empty()) return why;
  if (sys1) {
    out.state_file_hash = state_text_hash(sys1_text);
    if (std::string why = hold_to_state_file(m, sys1_text, err, out); !why.empty()) return why;
  }
  std::optional<Money> last;  // the money of the books' last state, when not resumed from
  if (std::string why = resume_machine(m, resume, err, out, last); !why.empty()) return why;
  out.recorder->attach(books, program);
  if (!out.damaged_state_file.empty())
    books.event(EventKind::state_file_damaged, {{"kept_as", out.damaged_state_file.string()}});
  books.begin(out.resumed ? "resumed" : "start values");
  if (last) book_start_difference(m, books, *last);
  if (!books.check_identities("start"))
    err << "fruitring: " << books.critical() << '\n' << std::flush;
  return {};
}

std::string lifetime_failures(const AuditContents& c) {
  std::string out;
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : "; ") + s; };
  if (!c.baseline) {
    // Books made, and nothing committed to them yet (a start cut short).
    if (c.last_seq == 0 && c.state_text.empty()) return {};
    return "the books hold no starting values (written before lifetime books)";
  }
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
    if (const double d = money - expected; std::fabs(d) > b.rounding) {
      std::snprintf(buf, sizeof buf, "%.17g", d);
      add("seat " + n + " is off by " + buf + " points");
    }
  }
  const double expected = b.reserve + (a.stakes - z.stakes) - (a.paid - z.paid) -
                          (a.fee_revenue - z.fee_revenue) -
                          (a.overflow_revenue - z.overflow_revenue) +
                          (a.reserve_in - z.reserve_in) - (a.reserve_out - z.reserve_out);
  if (const double d = value("tiendutru") - expected; std::fabs(d) > b.rounding) {
    std::snprintf(buf, sizeof buf, "%.17g", d);
    add(std::string("the reserve is off by ") + buf + " points");
  }
  // Rounds are numbered on from the games meter (books rebuilt with their meters kept hold no
  // rounds of before).
  const double last_round = c.rounds.empty() ? b.meters.games : c.rounds.back().round;
  if (a.games != last_round) {
    std::snprintf(buf, sizeof buf, "%.17g", a.games - last_round);
    add(std::string("the games meter is off by ") + buf + " against the rounds kept");
  }
  return out;
}

namespace {

// What can still be read of books about to be rebuilt.
struct OldBooks {
  bool readable = false, healthy = false;
  bool older_than_state = false;  // a state file that passes its seal is newer than their state
  Meters meters;
  std::string corrected;   // the meters whose table value the sealed journal did not bear out
  std::string state_text;  // the last commit's state, when the reset did not remove it
};

// Damaged books' meters as their sealed journal last says them, where it can say: an edit of the
// meters table is named, never carried on into new books.
void meters_from_journal(sqlite3* db, const std::string& key, OldBooks& out) {
  const auto sealed = sealed_meters(db, key);
  if (!sealed) return;
  Meters journal;
  for (const SealedMeter& v : *sealed) set_meter(journal, v.name, v.seat, v.value);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, seat, value FROM meters ORDER BY seat, name", -1, &st,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* n = sqlite3_column_text(st, 0);
      const std::string name = n ? reinterpret_cast<const char*>(n) : "";
      const int seat = sqlite3_column_int(st, 1);
      const double table = sqlite3_column_double(st, 2);
      double sealed_value = 0;
      for (const SealedMeter& v : *sealed)
        if (v.name == name && v.seat == seat) sealed_value = v.value;
      if (table == sealed_value) continue;
      std::ostringstream o;
      o << name << (seat == 0 ? std::string() : "." + std::to_string(seat)) << " " << table
        << " in the table, " << sealed_value << " in the journal";
      out.corrected += (out.corrected.empty() ? "" : "; ") + o.str();
    }
  }
  sqlite3_finalize(st);
  out.meters = journal;
}

// A machine with only the board, to read state files with the key.
void reader_machine(Machine& m, const std::filesystem::path& state_dir, const std::string& key) {
  m.settings.state_dir = state_dir;
  m.settings.resume = true;
  m.settings.state_key = key;
  build_board(m);
}

// The state file beside books that do not know it, when it passes its own checks (sealed with
// the key): then the books are older than it. A damaged one proves nothing of the books.
bool newer_state_file(const std::filesystem::path& state_dir, const std::string& key,
                      const AuditContents& c) {
  bool sys1 = false;
  const std::string text = file_text(state_file_path(state_dir), sys1);
  if (!sys1 || c.state_file_hashes.empty() ||
      std::find(c.state_file_hashes.begin(), c.state_file_hashes.end(), state_text_hash(text)) !=
          c.state_file_hashes.end())
    return false;
  Machine m{.settings = {}};
  reader_machine(m, state_dir, key);
  Snapshot probe;
  return read_state_text(text, m.engine.assets(), m.engine.kinds(), own_state_rules(m.settings),
                         probe)
      .empty();
}

// The journal row's seal at seq, or empty.
std::string journal_seal(sqlite3* db, std::int64_t seq) {
  std::string out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT mac FROM journal WHERE seq = ?", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_int64(st, 1, seq);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

// As the start holds the books to the record of their last commit and to the state file.
std::string out_of_step(sqlite3* db_handle, const std::filesystem::path& state_dir,
                        const std::string& key, const AuditContents& c, bool& older_than_state) {
  // Older than the state file, whatever the record says: the rebuild must know it.
  older_than_state = newer_state_file(state_dir, key, c);
  const std::string db = audit_db_path(state_dir).string();
  bool present = false;
  std::string why;
  const auto last = LastCommitRecord::read(last_commit_path(state_dir), key, present, why);
  if (!why.empty()) return why;
  if (present && !last && !c.last_seal.empty())
    return "the record of the books' last commit " + last_commit_path(state_dir).string() +
           " is damaged";
  if (!present && !c.last_seal.empty())
    return "the record of the books' last commit " + last_commit_path(state_dir).string() +
           " is missing while the books are sealed";
  if (last && last->seq > 0 && journal_seal(db_handle, last->seq) != last->seal)
    return "the books " + db + " are older than their last commit (rolled back: their journal " +
           "ends at row " + std::to_string(c.last_seq) + ", their last commit was row " +
           std::to_string(last->seq) + ")";
  if (older_than_state)
    return "the books " + db +
           " are older than the state file beside them (rolled back: their last commit is older "
           "than the state's)";
  return {};
}

// Healthy books pass every check and are where the machine left them: not behind the record of
// their last commit, nor older than the state file beside them.
OldBooks read_old_books(const std::filesystem::path& state_dir, const std::string& key) {
  const std::filesystem::path db = audit_db_path(state_dir);
  OldBooks out;
  std::string err;
  auto r = AuditReader::open(db, err);
  if (!r) return out;
  const bool whole = r->integrity() == "ok";
  AuditContents c;
  r->read(c, 1, 0);
  out.readable = true;
  out.meters = c.meters;
  if (!c.state_removed) out.state_text = c.state_text;
  const bool in_step =
      key.empty() || out_of_step(r->raw(), state_dir, key, c, out.older_than_state).empty();
  const bool sealed =
      !key.empty() && verify_seals(r->raw(), key, c.baseline ? c.baseline->rounding : 0).empty();
  out.healthy = whole && lifetime_failures(c).empty() && sealed && in_step;
  if (!sealed) meters_from_journal(r->raw(), key, out);
  return out;
}

}  // namespace

std::string books_out_of_step(const std::filesystem::path& state_dir, const std::string& key) {
  std::string err;
  auto r = AuditReader::open(audit_db_path(state_dir), err);
  if (!r || key.empty()) return {};
  AuditContents c;
  r->read(c, 1, 0);
  bool older = false;
  return out_of_step(r->raw(), state_dir, key, c, older);
}

std::string rebuild_books(const std::filesystem::path& state_dir, const std::string& state_key,
                          bool force, std::ostream& err) {
  DirectoryLock lock;
  if (std::string why = DirectoryLock::take(state_dir, lock); !why.empty()) return why;
  const std::filesystem::path db = audit_db_path(state_dir);
  // Books that a running machine holds are never moved from under it, whatever became of the lock
  // file.
  if (const int fd = ::open(db.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (held) return "the books " + db.string() + " are in use by another fruitring";
  }
  const OldBooks old = read_old_books(state_dir, state_key);
  if (old.healthy && !force)
    return "the books " + db.string() +
           " pass every check (integrity, identities, seals): they are not rebuilt (give --force "
           "to rebuild them all the same)";
  std::vector<std::filesystem::path> aside;
  for (const char* tail : {"", "-wal", "-shm"}) aside.push_back(db.string() + tail);
  aside.push_back(last_commit_path(state_dir));
  for (const std::filesystem::path& f : aside) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(f, ec))) continue;
    std::string why;
    const std::filesystem::path to = move_aside(f, why);
    if (to.empty()) return why;
    err << "fruitring-audit: " << f.string() << " is kept as " << to.string() << '\n';
  }
  Machine m{.settings = {}};
  reader_machine(m, state_dir, state_key);
  // The old books' last state first, unless a state file newer than it is there (books put back):
  // what the machine did since is in that file only.
  bool from_books = false;
  if (!old.state_text.empty() && !old.older_than_state) {
    Snapshot snap;
    if (read_state_text(old.state_text, m.engine.assets(), m.engine.kinds(),
                        own_state_rules(m.settings), snap)
            .empty()) {
      apply_snapshot(m, snap);
      from_books = true;
    }
  }
  if (!from_books && resume_if_asked(m, err) != Resume::resumed)
    return "there is no state file to rebuild the books from";
  Books books(m);
  books.keep_changes(true);
  std::string refusal;
  AuditRecorder::Options opt;
  opt.key = state_key;
  opt.last_commit_file = last_commit_path(state_dir);
  auto recorder = AuditRecorder::open(state_dir, refusal, opt);
  if (!recorder) return refusal;
  recorder->attach(books, "fruitring-audit rebuild");
  // The lifetime meters go on: booked as the new books' first change, so that the journal holds
  // them.
  if (old.readable) books.carry(old.meters);
  books.begin(from_books ? "rebuilt from the books' last commit" : "rebuilt from the state file");
  EventDetails details{{"from", from_books ? db.string() : state_file_path(state_dir).string()},
                       {"meters_kept", old.readable}};
  if (!old.corrected.empty()) {
    details.emplace_back("meters_from_journal", old.corrected);
    err << "fruitring-audit: the meters table was not what the sealed journal says ("
        << old.corrected << "): the journal's values go on\n";
  }
  books.event(EventKind::books_rebuilt, std::move(details));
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
