#pragma once
// The record of the books' last commit, kept in a file apart from the books: the
// journal's last row and its seal, sealed with the key. The books are written first and this
// after them, so the books are never behind it; books found behind it were put back or lost their
// newest commits (a copy put back, a WAL removed), whatever the round's phase. Two slots, written
// in turn with the commit's parity, so that a write cut short leaves the slot before it whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fr {

struct LastCommit {
  std::int64_t seq = 0;
  std::string seal;  // the journal row's seal
};

// "books.last" in the state directory: a file of its own, which a database put back does not
// bring back in step (the runner's key is there too; the game's is beside its settings).
std::filesystem::path last_commit_path(const std::filesystem::path& state_dir);

class LastCommitRecord {
 public:
  LastCommitRecord() = default;
  ~LastCommitRecord();
  LastCommitRecord(const LastCommitRecord&) = delete;
  LastCommitRecord& operator=(const LastCommitRecord&) = delete;

  // Reads the record (the newest slot that passes its seal). present: the file is there; nullopt
  // with present: it holds no slot that passes (damage). why: it cannot be read at all.
  static std::optional<LastCommit> read(const std::filesystem::path& file, const std::string& key,
                                        bool& present, std::string& why);
  // Opens it for writing (made 0600 when missing; never through a link), emptied first when
  // told (a record of books that are gone). The error, or empty.
  std::string open(const std::filesystem::path& file, const std::string& key, bool empty = false);
  bool is_open() const { return fd_ >= 0; }
  // Writes the commit into its slot. The error, or empty.
  std::string write(const LastCommit& c);

 private:
  int fd_ = -1;
  std::string key_;
  std::filesystem::path file_;
};

}  // namespace fr
