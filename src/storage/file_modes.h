#pragma once
// The machine's files are its user's alone: the process makes every file 0600 and every directory
// 0700 (private_file_modes), and a settings file or a state directory that others may write is
// said at start (loose_modes), since whoever can write there can change the codes or the money.

#include <filesystem>
#include <string>
#include <vector>

namespace fr {

// Sets the process's file mode mask to 077, before anything is written.
void private_file_modes();

// One line per settings file or state directory (and the directories holding them) that the group
// or others may write; a path that does not exist is passed over.
std::vector<std::string> loose_modes(const std::filesystem::path& settings_file,
                                     const std::filesystem::path& state_dir);

}  // namespace fr
