/*
 * Gets the machine's key from its file, or makes one when the file is missing.
 * load_or_make_state_key opens the file once and passes the descriptor to read_key, which checks
 * and decodes it. A new key is returned only after it has been written out, in the form read_key
 * accepts.
 */
#include "storage/state_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/durable_file.h"

namespace fr {
namespace {

constexpr std::size_t kKeyBytes = crypto_generichash_KEYBYTES;  // 32
constexpr std::size_t kHexChars = 2 * kKeyBytes;

// Call this straight after the failing system call, since later calls may overwrite errno.
std::string failed(const std::filesystem::path& file, std::string_view what) {
  return file.string() + ": " + std::string(what) + " (" + std::strerror(errno) + ")";
}

StateKeyResult read_key(const std::filesystem::path& file, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {{}, false, failed(file, "cannot be read")};
  if (!S_ISREG(st.st_mode)) return {{}, false, file.string() + ": is not a regular file"};
  // One byte for the newline and one to expose a longer file: 66 bytes read means too long.
  char hex[kHexChars + 2] = {};
  const ssize_t n = ::read(fd, hex, sizeof hex);
  if (n < 0) return {{}, false, failed(file, "cannot be read")};
  std::string key(kKeyBytes, '\0');
  std::size_t got = 0;
  const char* end = nullptr;
  const bool whole = static_cast<std::size_t>(n) >= kHexChars &&
                     (static_cast<std::size_t>(n) == kHexChars ||
                      (static_cast<std::size_t>(n) == kHexChars + 1 && hex[kHexChars] == '\n'));
  // Given an end pointer, sodium_hex2bin returns 0 even when it stops early at a non-hex
  // character, so got must be compared too.
  if (!whole ||
      sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex, kHexChars,
                     nullptr, &got, &end) != 0 ||
      got != kKeyBytes)
    return {{}, false, file.string() + ": does not hold a key of this machine"};
  return {key, false, {}};
}

}  // namespace

std::filesystem::path state_key_path(const std::filesystem::path& settings_file) {
  return settings_file.parent_path() / "state.key";
}

StateKeyResult load_or_make_state_key(const std::filesystem::path& file) {
  if (sodium_init() < 0) return {{}, false, "the crypto library cannot start"};
  // O_NONBLOCK keeps a FIFO from hanging the open before read_key can refuse it; a symbolic link
  // fails with ELOOP.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    StateKeyResult r = read_key(file, fd);
    ::close(fd);
    return r;
  }
  if (errno != ENOENT) return {{}, false, failed(file, "cannot be opened")};
  if (std::string why = make_private_dirs(file.parent_path()); !why.empty())
    return {{}, false, why};
  std::string key(kKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  char hex[kHexChars + 1];
  sodium_bin2hex(hex, sizeof hex, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  if (std::string why = replace_file_durably(file, std::string(hex, kHexChars) + "\n");
      !why.empty())
    return {{}, false, why};
  return {key, true, {}};
}

}  // namespace fr
