/*
 * Replaces whole files by way of a temporary copy, moves files to unused names, and marks a
 * directory as taken by one process. Both replace functions share one path: the contents go to a
 * hidden file in the target's own directory and are flushed, renames put it in place, and then the
 * directory is flushed so that the renames last too. Errors travel back as text, empty for
 * success. The temporary name depends on the target alone, so two writers of one target must not
 * run at once.
 */
#include "storage/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace fr {
namespace {

std::string failure(std::string_view what, const std::filesystem::path& p) {
  // Reads errno, so it must run before any cleanup call that could change it: callers build the
  // text first, then unlink.
  return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// Closes the descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string make_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path so_far;
  for (const auto& part : dir) {
    so_far /= part;
    // For a/b/c this makes a, a/b and a/b/c in turn. EEXIST also comes back for a plain file,
    // which the stat below catches for the last part; a directory already there keeps its mode.
    if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST)
      return failure("cannot create the directory", so_far);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return failure("cannot reach the directory", dir);
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
  return {};
}

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  // state/sys1 gives state/.sys1.tmp.
  name.insert(0, 1, '.');
  name += ".tmp";
  return target.parent_path() / name;
}

namespace {

std::string flush_directory_of(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  // A bare name such as sys1 has an empty parent path, which open would refuse.
  if (dir.empty()) dir = ".";
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0 || ::fsync(d.fd) != 0) return failure("cannot flush the directory", dir);
  return {};
}

// Writes the temporary file beside target and flushes it; on failure nothing of it is left.
std::string write_temporary(const std::filesystem::path& tmp, std::string_view contents) {
  bool created = false;
  std::string why = [&]() -> std::string {
    // O_NOFOLLOW makes the open fail on a symbolic link, so the contents never go through it into
    // another file.
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (f.fd < 0) return failure("cannot create", tmp);
    created = true;
    // An old temporary file may have been left with other rights.
    if (::fchmod(f.fd, 0600) != 0) return failure("cannot restrict", tmp);
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
      // One write may take less than asked: if 4096 of 10000 bytes go out, the next turn starts
      // 4096 further on with 5904 left.
      const ssize_t n = ::write(f.fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure("cannot write", tmp);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::fsync(f.fd) != 0) return failure("cannot flush", tmp);
    const int fd = f.fd;
    // Given up before the close, so the destructor cannot close the same number again after
    // another thread has been handed it.
    f.fd = -1;
    if (::close(fd) != 0) return failure("cannot close", tmp);
    return {};
  }();
  // A half-written temporary file would only take the space a full disk lacks. One that could not
  // be created at all may be something else in its place: that stays.
  if (!why.empty() && created) ::unlink(tmp.c_str());
  return why;
}

}  // namespace

std::string replace_file_durably(const std::filesystem::path& target, std::string_view contents) {
  const std::filesystem::path tmp = temporary_beside(target);
  if (std::string why = write_temporary(tmp, contents); !why.empty()) return why;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    std::string why = failure("cannot rename over", target);
    ::unlink(tmp.c_str());
    return why;
  }
  return flush_directory_of(target);
}

std::string replace_file_keeping_previous(const std::filesystem::path& target,
                                          const std::filesystem::path& previous,
                                          std::string_view contents) {
  const std::filesystem::path tmp = temporary_beside(target);
  if (std::string why = write_temporary(tmp, contents); !why.empty()) return why;
  // ENOENT is the first save, with no target to keep yet. Until the second rename the old contents
  // are found under previous only.
  if (::rename(target.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
    std::string why = failure("cannot keep the previous file as", previous);
    ::unlink(tmp.c_str());
    return why;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    std::string why = failure("cannot rename over", target);
    ::unlink(tmp.c_str());
    return why;  // the previous file holds the last state written
  }
  return flush_directory_of(target);
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

std::string DirectoryLock::take(const std::filesystem::path& dir, DirectoryLock& out) {
  const std::filesystem::path file = dir / "lock";
  Fd f{::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) {
    // A directory nobody may write is no reason to play twice in it: a read-only lock file
    // still takes the lock.
    f.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f.fd < 0) return failure("cannot open the lock file", file);
  }
  // A flock belongs to the open file, not the process, so a second take within this process is
  // refused as well.
  if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return failure("cannot lock", file);
    char buf[32] = {};
    // The holder may have the lock but no number written yet; the empty file then reads as
    // "unknown".
    const ssize_t n = ::pread(f.fd, buf, sizeof buf - 1, 0);
    std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "unknown";
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return dir.string() + " is in use by another fruitring (process " + pid + ")";
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The flock is the lock and the number only information, so failure here is passed over. Without
  // the truncation, 987 written over 12345 would leave a stray 5 on a second line.
  if (::ftruncate(f.fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(f.fd, pid.data(), pid.size(), 0);
  }
  out = DirectoryLock();
  out.fd_ = f.fd;
  // The descriptor now belongs to out; closing it here would release the lock.
  f.fd = -1;
  return {};
}

std::filesystem::path move_aside(const std::filesystem::path& file, std::string& why) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = file.string() + ".damaged-" + stamp;
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path to = n == 1 ? base : base + "-" + std::to_string(n);
    // link and unlink would not move a directory; renameat2 refuses to replace what is there.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      flush_directory_of(file);
      return to;
    }
    if (errno != EEXIST) {
      why = failure("cannot move aside", file);
      return {};
    }
  }
  why = "cannot move aside " + file.string() + ": every name is taken";
  return {};
}

}  // namespace fr
