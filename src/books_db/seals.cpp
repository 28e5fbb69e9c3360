/*
 * Recomputes keyed hashes over the rows of the books' database and compares them with the stored
 * ones, so that changed, moved or missing rows show. seal() makes one link from the link before
 * and a row's fields, and Chain carries that link from row to row. verify_seals() walks the
 * journal, rounds and events first, because the state's seal is made over the ends of these
 * chains. The journal walk also gathers the meter values that the meters table is compared with
 * last. Failures travel as text: an empty string means the check held, and the first non-empty one
 * ends the run.
 */
#include "books_db/seals.h"

#include <sodium.h>

#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "books/journal.h"

namespace fr {
namespace {

std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // The high half of the byte goes first: 0x3f gives "3f". Stored seals are compared as text, so
    // the digit order and the lower case are part of the format.
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

std::string text(sqlite3_stmt* st, int c) {
  // The text is fetched before its byte count, since the fetch may convert the column and the
  // count then belongs to the converted text. An integer column comes back as its decimal digits,
  // and NULL as an empty string; is_null() tells those two apart.
  const auto* p = sqlite3_column_text(st, c);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
           : std::string();
}

bool is_null(sqlite3_stmt* st, int c) { return sqlite3_column_type(st, c) == SQLITE_NULL; }

// A key that is absent, or a table that can't be read, gives an empty string, the same as an empty
// value.
std::string meta(sqlite3* db, const char* key) {
  sqlite3_stmt* st = nullptr;
  std::string v;
  if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = ?", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) v = text(st, 0);
  }
  // Finalizing a null statement does nothing, so the path of a failed prepare needs no branch of
  // its own.
  sqlite3_finalize(st);
  return v;
}

// One chain: rows in their order, each sealed over the one before. Rows from before the seals
// (no seal, and none sealed before them) are taken as they are; after the first sealed row every
// row must carry its seal.
class Chain {
 public:
  // The key is kept as a view, so its owner must outlive the chain. The anchor stands in for the
  // link before the first row: empty for a table kept whole.
  Chain(std::string_view key, std::string table, std::string anchor)
      : key_(key), table_(std::move(table)), last_(std::move(anchor)) {}
  // The row's seal as stored (null: none) and its fields; false with why when it breaks.
  bool next(std::int64_t row, const std::optional<std::string>& stored,
            std::initializer_list<std::string_view> fields, std::string& why) {
    if (!stored) {
      if (sealed_) return (why = table_ + "'s row " + std::to_string(row) + " has no seal", false);
      return true;
    }
    // The link is recomputed from the last accepted one, so with row 5 deleted, row 6 is hashed
    // over row 4's link and no longer matches what is stored.
    const std::string want = seal(key_, last_, fields);
    // The lengths are compared first because sodium_memcmp reads the same number of bytes from
    // both sides.
    if (want.size() != stored->size() ||
        sodium_memcmp(want.data(), stored->data(), want.size()) != 0)
      return (why = table_ + "'s row " + std::to_string(row) +
                    " was changed, moved or has lost the row before it",
              false);
    // Reached only by a row that passed: a failing row leaves the link and the flag as they were.
    sealed_ = true;
    last_ = *stored;
    return true;
  }
  const std::string& last() const { return last_; }

 private:
  std::string_view key_;
  std::string table_;
  std::string last_;
  bool sealed_ = false;
};

std::optional<std::string> seal_of(sqlite3_stmt* st, int c) {
  if (is_null(st, c)) return std::nullopt;
  return text(st, c);
}

// Each meter's last value and the sum of its changes in the journal.
struct JournalMeters {
  // Keyed by meter name and seat; the pair holds the last value, then the running sum. A new entry
  // starts at zero for both, and the sum is a long double to lose less in long additions.
  std::map<std::pair<std::string, int>, std::pair<double, long double>> values;
  std::size_t rows = 0;
};

}  // namespace

std::string seal(std::string_view key, std::string_view before,
                 std::initializer_list<std::string_view> fields) {
  crypto_generichash_state h;
  crypto_generichash_init(&h, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                          crypto_generichash_BYTES);
  auto add = [&](std::string_view s) {
    // Each field with its length first, so that no two rows of fields hash alike.
    const std::string len = std::to_string(s.size()) + ":";
    // The fields "ab", "c" are fed as "2:ab1:c" and "a", "bc" as "1:a2:bc", so text can't slide
    // from one field to its neighbour unnoticed.
    crypto_generichash_update(&h, reinterpret_cast<const unsigned char*>(len.data()), len.size());
    crypto_generichash_update(&h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  add(before);
  for (std::string_view f : fields) add(f);
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash_final(&h, out, sizeof out);
  return hex(out, sizeof out);
}

std::string machine_id_of_key(std::string_view key) {
  // Hashes a fixed text with no link before it and keeps 16 of the 64 hex digits. Changing the
  // text or the length would give every machine a new id.
  return seal(key, {}, {"fruitring machine id"}).substr(0, 16);
}

std::string state_seal(std::string_view key, const SealHeads& heads, std::int64_t seq,
                       std::string_view text, std::string_view baseline,
                       std::string_view state_file_hashes, std::string_view state_removed,
                       std::string_view machine_id) {
  const std::string s = std::to_string(seq);
  // The journal's last link takes the place of the link before, and the word "state" sets this
  // seal apart from a row's. The order of the fields is part of the format: verify_state() must
  // arrive at the same hash through this function.
  return seal(key, heads.journal,
              {"state", heads.rounds, heads.events, s, text, baseline, state_file_hashes,
               state_removed, machine_id});
}

SealHeads read_seal_heads(sqlite3* db) {
  SealHeads h;
  auto last = [&](const char* sql, std::string& out) {
    sqlite3_stmt* st = nullptr;
    // An empty table, or a last row without a seal, leaves the head empty.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && !is_null(st, 0))
      out = text(st, 0);
    sqlite3_finalize(st);
  };
  last("SELECT mac FROM journal ORDER BY seq DESC LIMIT 1", h.journal);
  last("SELECT mac FROM rounds ORDER BY round DESC LIMIT 1", h.rounds);
  last("SELECT mac FROM events ORDER BY id DESC LIMIT 1", h.events);
  sqlite3_stmt* st = nullptr;
  // An empty table gives 0 and so a next id of 1. The id is one of an event's sealed fields, so it
  // has to be known when the seal is made.
  if (sqlite3_prepare_v2(db, "SELECT coalesce(max(id), 0) FROM events", -1, &st, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    h.next_event_id = sqlite3_column_int64(st, 0) + 1;
  sqlite3_finalize(st);
  return h;
}

namespace {

// A statement's rows, one call per row; the error, or empty.
template <class Row>
std::string each_row(sqlite3* db, const char* sql, const char* what, const Row& row) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    // The message is copied before the finalize, which may change the connection's last error.
    std::string why = std::string(what) + " cannot be read: " + sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return why;
  }
  // The walk ends at the first row whose callback returns text, so what a callback gathers covers
  // only the rows before that one.
  std::string why;
  while (why.empty() && sqlite3_step(st) == SQLITE_ROW) why = row(st);
  sqlite3_finalize(st);
  return why;
}

// The journal: gapless, every row sealed on the one before, and what its rows say of the meters.
std::string verify_journal(sqlite3* db, Chain& journal, JournalMeters& jm) {
  // Zero means no row seen yet, so the journal may begin at any number. After row 16 the next must
  // be 17; if 19 comes instead, rows 17 to 18 are reported missing.
  std::int64_t expect_seq = 0;
  return each_row(db, "SELECT seq, time, type, body, mac FROM journal ORDER BY seq", "the journal",
                  [&](sqlite3_stmt* st) -> std::string {
                    const std::int64_t seq = sqlite3_column_int64(st, 0);
                    if (expect_seq != 0 && seq != expect_seq)
                      return "the journal's rows " + std::to_string(expect_seq) + " to " +
                             std::to_string(seq - 1) + " are missing";
                    expect_seq = seq + 1;
                    const std::string body = text(st, 3);
                    std::string why;
                    if (!journal.next(seq, seal_of(st, 4),
                                      {std::to_string(seq), text(st, 1), text(st, 2), body}, why))
                      return why;
                    // The body is parsed only once its seal holds, and the meters are touched only
                    // after both succeed, so a failing row adds nothing to jm.
                    const std::optional<JournalBody> b = read_journal(body, why);
                    if (!b)
                      return "the journal's row " + std::to_string(seq) + " is not a record (" +
                             why + ")";
                    ++jm.rows;
                    for (const JournalMeter& v : b->meters)
                      jm.values[{v.name, v.seat}].first = v.amount;
                    for (const JournalMeter& d : b->delta)
                      jm.values[{d.name, d.seat}].second += d.amount;
                    return {};
                  });
}

// The state of the last commit, sealed over the end of every chain and what the start trusts.
std::string verify_state(sqlite3* db, std::string_view key, const SealHeads& heads) {
  bool found = false;
  std::string why = each_row(
      db, "SELECT seq, text, mac FROM state WHERE id = 1", "the state",
      [&](sqlite3_stmt* st) -> std::string {
        // A state without a seal is left to the check after the walk: it passes only when the
        // journal has no sealed row either.
        if (is_null(st, 2)) return {};
        found = true;
        // The heads catch a cut tail: with the last of five journal rows deleted, rows 1 to 4
        // still chain, but this seal was made over row 5's link.
        const std::string want = state_seal(key, heads, sqlite3_column_int64(st, 0), text(st, 1),
                                            meta(db, "baseline"), meta(db, "state_file_hashes"),
                                            meta(db, "state_removed"), meta(db, "machine_id"));
        return want == text(st, 2) ? std::string() : "the state of the last commit was changed";
      });
  if (why.empty() && !found && !heads.journal.empty())
    why = "the state of the last commit has no seal";
  return why;
}

// The meters: each its last value in the journal, and the sum of its changes there (books whose
// journal holds their whole history).
std::string verify_meters(sqlite3* db, const JournalMeters& jm, double rounding) {
  // With earlier history absent from the journal, its changes can't add up to the meter, so the
  // comparison is left out.
  if (meta(db, "journal_from_start") != "1") return {};
  return each_row(db, "SELECT name, seat, value FROM meters", "the meters",
                  [&](sqlite3_stmt* st) -> std::string {
                    const std::string name = text(st, 0);
                    const int seat = sqlite3_column_int(st, 1);
                    const double value = sqlite3_column_double(st, 2);
                    const auto it = jm.values.find({name, seat});
                    // A meter the journal doesn't mention counts as 0, so its stored value must be
                    // 0 too.
                    const double last = it == jm.values.end() ? 0 : it->second.first;
                    const long double sum = it == jm.values.end() ? 0 : it->second.second;
                    const std::string which =
                        "the meter " + name + " of " +
                        (seat == 0 ? std::string("the machine") : "seat " + std::to_string(seat));
                    // Compared exactly, since a last value is copied and not computed; only the
                    // sum below is given slack.
                    if (value != last) return which + " is not what the journal last says it is";
                    // The allowance grows with the rows added and the meter's size: for a value of
                    // 1023 and 1000 rows it is 1000 * 1024 * 2^-52, about 2.3e-10, on top of
                    // rounding.
                    const double slack = rounding + static_cast<double>(jm.rows) *
                                                        std::ldexp(std::fabs(value) + 1, -52);
                    if (std::fabs(static_cast<double>(sum - value)) > slack)
                      return which + " is not the sum of its changes in the journal";
                    return {};
                  });
}

}  // namespace

std::optional<std::vector<SealedMeter>> sealed_meters(sqlite3* db, std::string_view key) {
  // No value means the journal can't answer; an empty list means it could, but no meter was found
  // in the rows that passed.
  if (key.empty() || meta(db, "journal_from_start") != "1") return std::nullopt;
  JournalMeters jm;
  Chain journal(key, "the journal", {});
  verify_journal(db, journal, jm);  // stops at the first row that fails: the rows before count
  std::vector<SealedMeter> out;
  for (const auto& [which, v] : jm.values) out.push_back({which.first, which.second, v.first});
  return out;
}

std::string verify_seals(sqlite3* db, std::string_view key, double rounding) {
  // Links can't be recomputed without the key, so nothing is checked then.
  if (key.empty()) return {};
  JournalMeters jm;
  Chain journal(key, "the journal", {});
  if (std::string why = verify_journal(db, journal, jm); !why.empty()) return why;
  // The rounds (the oldest trimmed: the chain goes on from the link of the last one trimmed).
  Chain rounds(key, "the rounds", meta(db, "rounds_anchor"));
  if (std::string why = each_row(
          db, "SELECT round, time, seat, stop, kind, record, mac FROM rounds ORDER BY round",
          "the rounds",
          [&](sqlite3_stmt* st) -> std::string {
            const std::int64_t round = sqlite3_column_int64(st, 0);
            std::string w;
            // The returned flag isn't needed: w is filled exactly when the row fails, and
            // each_row() stops on it.
            rounds.next(round, seal_of(st, 6),
                        {std::to_string(round), text(st, 1), text(st, 2), text(st, 3), text(st, 4),
                         text(st, 5)},
                        w);
            return w;
          });
      !why.empty())
    return why;
  Chain events(key, "the events", {});
  if (std::string why =
          each_row(db, "SELECT id, time, kind, details, mac FROM events ORDER BY id", "the events",
                   [&](sqlite3_stmt* st) -> std::string {
                     const std::int64_t id = sqlite3_column_int64(st, 0);
                     std::string w;
                     events.next(id, seal_of(st, 4),
                                 {std::to_string(id), text(st, 1), text(st, 2), text(st, 3)}, w);
                     return w;
                   });
      !why.empty())
    return why;
  SealHeads heads;
  // Taken from the chains just walked, so the state is checked against links that have been
  // recomputed. With no rounds left, the rounds' head is the anchor itself.
  heads.journal = journal.last();
  heads.rounds = rounds.last();
  heads.events = events.last();
  if (std::string why = verify_state(db, key, heads); !why.empty()) return why;
  // Left until last, because jm is worth comparing with only once the journal it came from has
  // passed.
  return verify_meters(db, jm, rounding);
}

}  // namespace fr
