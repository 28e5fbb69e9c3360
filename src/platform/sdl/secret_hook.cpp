// `fruitring --set-secret NAME`: stores an operator secret (a code or the reset password) in the
// settings file as a password hash, read from the terminal without echo. The operator functions
// provide the real command; until they land this entry point says so.

#include <filesystem>
#include <iostream>
#include <string>

namespace fr::sdl {

int set_secret_command(const std::string& name, const std::filesystem::path& settings_file) {
  std::cerr << "fruitring: --set-secret " << name << " (" << settings_file.string()
            << "): storing operator secrets is not available in this build yet\n";
  return 2;
}

}  // namespace fr::sdl
