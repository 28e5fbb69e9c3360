/*
 * Narrows the modes of what this process creates from now on, and lists given paths whose mode
 * lets the group or others write.
 */
#include "storage/file_modes.h"

#include <sys/stat.h>

#include <cstdio>

namespace fr {

// The mask only takes rights away: a file asked for with 0666 becomes 0600, while files already
// there keep their modes.
void private_file_modes() { ::umask(077); }

std::vector<std::string> loose_modes(const std::filesystem::path& settings_file,
                                     const std::filesystem::path& state_dir) {
  std::vector<std::string> out;
  auto check = [&](const std::filesystem::path& p, const char* what) {
    struct stat st {};
    if (p.empty() || ::lstat(p.c_str(), &st) != 0) return;
    // A directory with the sticky bit (/tmp) lets nobody replace another's files.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
      return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    // Mode 0664 has the group's write bit and is listed.
    out.push_back(std::string(what) + " " + p.string() + " may be written by others (mode " + mode +
                  ")");
  };
  check(settings_file, "the settings file");
  check(settings_file.parent_path(), "the settings directory");
  check(state_dir, "the state directory");
  return out;
}

}  // namespace fr
