#pragma once
// Files that must never be left half-written, readable by their owner only.

#include <filesystem>
#include <string>
#include <string_view>

namespace fr {

// Creates the directory and every missing parent, each readable by its owner only. Returns an
// error text, or an empty string.
std::string make_private_dirs(const std::filesystem::path& dir);

// Replaces target with contents so that a crash or power cut leaves either the old or the new
// file: a temporary file beside it, flushed to disk, renamed over it, the directory flushed.
// The file is created readable and writable by its owner only. Returns an error text, or an empty
// string.
// On failure the temporary file is removed.
std::string replace_file_durably(const std::filesystem::path& target, std::string_view contents);

// The same, and the file it replaces (when there is one) is kept as previous: the new contents are
// flushed to disk first, then the old file is renamed to previous and the new one to target. At
// every moment target or previous holds a whole file.
std::string replace_file_keeping_previous(const std::filesystem::path& target,
                                          const std::filesystem::path& previous,
                                          std::string_view contents);

// Renames a file (or anything else in its place) to a free name beside it that carries the time,
// "NAME.damaged-20261224T123456Z" (with "-2", "-3" ... when taken); never replaces anything.
// Returns the new path, or empty and sets why.
std::filesystem::path move_aside(const std::filesystem::path& file, std::string& why);

// One machine per data directory: an exclusive lock (flock) on DIR/lock, held while the object
// lives. The file says which process holds it.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirectoryLock& operator=(DirectoryLock&& o) noexcept;
  // Takes the lock, or says why not: "DIR is in use by another fruitring (process N)".
  static std::string take(const std::filesystem::path& dir, DirectoryLock& out);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The temporary file that replace_file_durably writes before the rename.
std::filesystem::path temporary_beside(const std::filesystem::path& target);

}  // namespace fr
