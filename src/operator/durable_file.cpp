/*
 * Creates private directories and replaces files by way of a temporary file and a rename. Each
 * step returns at the first failure with a text naming the path and the system's reason; an empty
 * text means that all steps succeeded.
 */
#include "operator/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fr {
namespace {

// Reads errno, so it must be called before anything else can change it.
std::string failure(std::string_view what, const std::filesystem::path& p) {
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
  // Goes down from the top: for /a/b it tries /, /a and /a/b. A part that exists is accepted here
  // whatever it is, and keeps its rights; the stat below rejects a path that does not end in a
  // directory.
  for (const auto& part : dir) {
    so_far /= part;
    if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST)
      return failure("cannot create the directory", so_far);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return failure("cannot reach the directory", dir);
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
  return {};
}

// "sys1" becomes ".sys1.tmp" in the same directory, so that the rename stays within one file
// system.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  name.insert(0, 1, '.');
  name += ".tmp";
  return target.parent_path() / name;
}

std::string replace_file_durably(const std::filesystem::path& target, std::string_view contents) {
  const std::filesystem::path tmp = temporary_beside(target);
  {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (f.fd < 0) return failure("cannot create", tmp);
    // An old temporary file may have been left with other rights.
    if (::fchmod(f.fd, 0600) != 0) return failure("cannot restrict", tmp);
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
      // A write may take only part of the bytes; the loop goes on from where it stopped.
      const ssize_t n = ::write(f.fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure("cannot write", tmp);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::fsync(f.fd) != 0) return failure("cannot flush", tmp);
    // The descriptor is taken from f before closing, so that its destructor does not close it
    // again.
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return failure("cannot close", tmp);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // The text is made before unlink, which may overwrite errno.
    std::string why = failure("cannot rename over", target);
    ::unlink(tmp.c_str());
    return why;
  }
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // Until the directory is flushed, a power cut may undo the rename. A failure here is reported
  // although the new file is already in place.
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0 || ::fsync(d.fd) != 0) return failure("cannot flush the directory", dir);
  return {};
}

}  // namespace fr
