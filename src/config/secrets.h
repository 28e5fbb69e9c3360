#pragma once
// The operator's secrets (the statistics code, operator codes 1 to 5 and the reset password) are
// kept only as salted slow hashes. This is the checking of a typed answer and the command that
// sets a new secret.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/settings.h"

namespace fr {

// The secret column of state/settings.def: no (not a secret), a code (a number typed at a prompt)
// or a password.
enum class SecretKind : unsigned char { no, code, password };

struct SecretInfo {
  std::string_view name;  // as written in the settings file and given to --set-secret
  SecretKind kind;
};

// The settings that are secrets (statistics_code, operator_code_1 ... operator_code_5,
// reset_password), in the order of the table.
std::span<const SecretInfo> secret_names();
const SecretInfo* find_secret(std::string_view name);

// The hash held for a secret, by its name.
std::string& secret_hash(Settings& s, std::string_view name);

// A new salted hash of a value; nullopt when the library cannot make one (out of memory).
std::optional<std::string> hash_secret(std::string_view value);

// Constant-time check of a value against a hash; an empty hash matches nothing.
bool secret_matches(const std::string& hash, std::string_view value);

// A code is a number: the typed answer and the stored code are compared as numbers, so each is
// hashed in one spelling (the board's: 615253041, not 0615253041 or 615253041.0).
std::string code_text(double code);
bool code_matches(const std::string& hash, double answer);

// The secrets whose hash is still the shipped one (anyone who has the program knows them).
std::vector<std::string_view> shipped_secrets_in_use(const Settings& s);
// The warning for them, one line; empty when none is.
std::string shipped_secrets_warning(const Settings& s);

// Whether a text is a hash that secret_matches can use.
bool is_secret_hash(std::string_view text);

// Reads a line without showing it (the terminal's echo off while it is typed); nullopt at the end
// of input.
using HiddenReader = std::function<std::optional<std::string>(std::string_view prompt)>;
std::optional<std::string> read_hidden_line(std::string_view prompt);

// fruitring --set-secret NAME: asks for the new value twice without echo and writes its hash into
// the settings file (created readable by its owner only). Returns the exit status: 0, or 1 after a
// message on err. The value itself is never printed.
int set_secret_command(std::string_view name, const std::filesystem::path& settings_file,
                       const HiddenReader& read, std::ostream& out, std::ostream& err);

}  // namespace fr
