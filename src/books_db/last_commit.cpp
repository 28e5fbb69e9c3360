#include "books_db/last_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "books_db/seals.h"

namespace fr {
namespace {

// A slot: "FRLC SEQ SEAL CHECK\n", padded with spaces to its size.
constexpr std::size_t kSlot = 192;

std::string slot_text(const LastCommit& c, const std::string& key) {
  const std::string seq = std::to_string(c.seq);
  std::string out =
      "FRLC " + seq + " " + c.seal + " " + seal(key, {}, {"last commit", seq, c.seal});
  out.resize(kSlot - 1, ' ');
  return out + "\n";
}

std::optional<LastCommit> parse_slot(const std::string& text, const std::string& key) {
  char seq[32] = {}, mac[80] = {}, check[80] = {};
  if (std::sscanf(text.c_str(), "FRLC %31s %79s %79s", seq, mac, check) != 3) return std::nullopt;
  LastCommit c;
  char* end = nullptr;
  c.seq = std::strtoll(seq, &end, 10);
  if (!end || *end != '\0' || c.seq < 0) return std::nullopt;
  c.seal = mac;
  if (seal(key, {}, {"last commit", seq, c.seal}) != check) return std::nullopt;
  return c;
}

}  // namespace

std::filesystem::path last_commit_path(const std::filesystem::path& state_dir) {
  return state_dir / "books.last";
}

LastCommitRecord::~LastCommitRecord() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<LastCommit> LastCommitRecord::read(const std::filesystem::path& file,
                                                 const std::string& key, bool& present,
                                                 std::string& why) {
  present = false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) why = file.string() + ": cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  present = true;
  std::string text(2 * kSlot, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  if (n < 0) {
    why = file.string() + ": cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(n));
  std::optional<LastCommit> best;
  for (std::size_t at = 0; at < text.size(); at += kSlot) {
    const auto c = parse_slot(text.substr(at, kSlot), key);
    if (c && (!best || c->seq > best->seq)) best = c;
  }
  return best;
}

std::string LastCommitRecord::open(const std::filesystem::path& file, const std::string& key,
                                   bool empty) {
  if (fd_ >= 0) ::close(fd_);
  fd_ =
      ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (empty ? O_TRUNC : 0), 0600);
  if (fd_ < 0) return file.string() + ": cannot be written (" + std::strerror(errno) + ")";
  key_ = key;
  file_ = file;
  // A record made now holds "no commit yet" in both slots, on disk before the first commit: from
  // then on a slot that passes is always there, however a write is cut short.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size < static_cast<off_t>(2 * kSlot)) {
    const std::string none = slot_text({0, "-"}, key_);
    const std::string both = none + none;
    if (::pwrite(fd_, both.data(), both.size(), 0) != static_cast<ssize_t>(both.size()) ||
        ::fdatasync(fd_) != 0)
      return file_.string() + ": cannot be written (" + std::strerror(errno) + ")";
  }
  return {};
}

std::string LastCommitRecord::write(const LastCommit& c) {
  if (fd_ < 0) return {};
  const std::string text = slot_text(c, key_);
  const auto at = static_cast<off_t>((c.seq % 2) * static_cast<std::int64_t>(kSlot));
  // Not flushed: a power cut can only leave the record behind the books, which is accepted; what it
  // guards against (books put back while the machine runs or after) finds it written.
  if (::pwrite(fd_, text.data(), text.size(), at) != static_cast<ssize_t>(text.size()))
    return file_.string() + ": cannot be written (" + std::strerror(errno) + ")";
  return {};
}

}  // namespace fr
