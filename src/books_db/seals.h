#pragma once
// The books' seals: every journal, round and event row carries a hash keyed with the machine's
// key and chained to the row before it in its table (BLAKE2b-256), and the state of the last
// commit carries one over the last journal row's and the values the start trusts (the identities'
// starting values, the state files allowed, the machine's id). An edit, a deletion or a reordering
// of any row breaks a chain; without the key no row can be made that passes. The meters are held
// to the journal: each is its last value there and the sum of its changes there.

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fr {

// The chain's link for one row: keyed BLAKE2b-256 of the link before it (empty for the first) and
// the row's fields, in hex.
std::string seal(std::string_view key, std::string_view before,
                 std::initializer_list<std::string_view> fields);

// The machine's id as its books keep it: derived from its key, so that another machine's books are
// known by theirs (16 hex digits).
std::string machine_id_of_key(std::string_view key);

// The last links of each chain, as the recorder carries them on.
struct SealHeads {
  std::string journal, rounds, events;
  std::int64_t next_event_id = 1;
};
SealHeads read_seal_heads(sqlite3* db);

// Checks every chain, the state's seal and the meters against the journal: empty when all hold,
// else what is wrong, naming the table and the row ("the journal's row 17 was changed").
// rounding: how far a sum of the journal's changes may be off a meter from rounding alone.
std::string verify_seals(sqlite3* db, std::string_view key, double rounding);

// The meters as the sealed journal last says them: each meter's last value in the journal's rows
// that pass their seals, up to the first that does not. Nothing (nullopt) for books whose journal
// does not hold their whole history, or without the key. For the rebuild of damaged books: an
// edited meters table must not go on in the new books.
struct SealedMeter {
  std::string name;
  int seat = 0;
  double value = 0;
};
std::optional<std::vector<SealedMeter>> sealed_meters(sqlite3* db, std::string_view key);

// The seal of the state row: over the last link of each chain (so that no tail is cut unseen)
// and what the start trusts.
std::string state_seal(std::string_view key, const SealHeads& heads, std::int64_t seq,
                       std::string_view text, std::string_view baseline,
                       std::string_view state_file_hashes, std::string_view state_removed,
                       std::string_view machine_id);

}  // namespace fr
