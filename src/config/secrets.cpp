#include "config/secrets.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <type_traits>

#include "config/settings_file.h"
#include "platform/draw.h"
#include "state/machine.h"

namespace fr {
namespace {

// Argon2id with 19 MiB and two passes: one check takes about 20 ms here, so the five operator
// codes are judged in about a tenth of a second.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u << 20;
// The parameters a hash in the settings may have.
constexpr unsigned long kMinPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE;  // 2
constexpr unsigned long kMaxPasses = 4;
constexpr std::size_t kMaxMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;  // 64 MiB

// The secrets are the rows of the settings table with a secret kind.
constexpr std::size_t kSecretCount = 0
#define SETTING(member, key, type, value, allowed, secret, meaning) \
  +(SecretKind::secret != SecretKind::no)
#include "state/settings.def"
#undef SETTING
    ;

constexpr std::array<SecretInfo, kSecretCount> kSecrets = [] {
  std::array<SecretInfo, kSecretCount> out{};
  std::size_t n = 0;
#define SETTING(member, key, type, value, allowed, secret, meaning) \
  if (SecretKind::secret != SecretKind::no) out[n++] = {key, SecretKind::secret};
#include "state/settings.def"
#undef SETTING
  return out;
}();

// The field that holds a secret's hash; nullptr for a setting that is not a secret.
template <SecretKind kind, class T>
std::string* hash_field(T& field) {
  if constexpr (kind != SecretKind::no && std::is_same_v<T, std::string>)
    return &field;
  else
    return nullptr;
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::span<const SecretInfo> secret_names() { return kSecrets; }

const SecretInfo* find_secret(std::string_view name) {
  for (const SecretInfo& s : kSecrets)
    if (s.name == name) return &s;
  return nullptr;
}

std::string& secret_hash(Settings& s, std::string_view name) {
#define SETTING(member, key, type, value, allowed, secret, meaning) \
  if (name == key)                                                  \
    if (std::string* h = hash_field<SecretKind::secret>(s.member)) return *h;
#include "state/settings.def"
#undef SETTING
  throw std::invalid_argument("no secret named " + std::string(name));
}

std::vector<std::string_view> shipped_secrets_in_use(const Settings& s) {
  Settings shipped, now = s;  // secret_hash reaches into a settings it may change
  std::vector<std::string_view> out;
  for (const SecretInfo& i : kSecrets) {
    const std::string& h = secret_hash(now, i.name);
    if (!h.empty() && h == secret_hash(shipped, i.name)) out.push_back(i.name);
  }
  return out;
}

std::string shipped_secrets_warning(const Settings& s) {
  const std::vector<std::string_view> names = shipped_secrets_in_use(s);
  if (names.empty()) return {};
  std::string w = "fruitring: warning: the shipped value is still in use for";
  for (std::string_view n : names) (w += ' ') += n;
  return w + "; set each with fruitring --set-secret NAME";
}

std::optional<std::string> hash_secret(std::string_view value) {
  if (!sodium_ready()) return std::nullopt;
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), value.data(), value.size(), kOpsLimit, kMemLimit) != 0)
    return std::nullopt;
  return std::string(out.data());
}

bool secret_matches(const std::string& hash, std::string_view value) {
  if (hash.empty() || !sodium_ready()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), value.data(), value.size()) == 0;
}

std::string code_text(double code) { return format_number(code); }

bool code_matches(const std::string& hash, double answer) {
  return secret_matches(hash, code_text(answer));
}

namespace {

// A hash's parameters, from its text "$argon2id$v=19$m=KIB,t=PASSES,p=LANES$...".
bool hash_parameters(std::string_view text, unsigned long& kib, unsigned long& passes,
                     unsigned long& lanes) {
  const std::string s(text);
  char tail = 0;
  return std::sscanf(s.c_str(), "$argon2id$v=19$m=%lu,t=%lu,p=%lu%c", &kib, &passes, &lanes,
                     &tail) == 4 &&
         tail == '$';
}

}  // namespace

bool is_secret_hash(std::string_view text) {
  if (!sodium_ready() || !text.starts_with(crypto_pwhash_argon2id_STRPREFIX) ||
      text.size() >= crypto_pwhash_STRBYTES)
    return false;
  // Parameters within bounds: never weaker than the machine's own hashes (two passes, as the
  // library's interactive limit, and 19 MiB), never so costly that one code check stalls the
  // machine (64 MiB, the library's interactive memory, and four passes).
  unsigned long kib = 0, passes = 0, lanes = 0;
  if (!hash_parameters(text, kib, passes, lanes) || lanes != 1 || passes < kMinPasses ||
      passes > kMaxPasses || kib < kMemLimit / 1024 || kib > kMaxMemory / 1024)
    return false;
  const std::string s(text);
  return crypto_pwhash_str_needs_rehash(s.c_str(), kOpsLimit, kMemLimit) != -1;
}

std::optional<std::string> read_hidden_line(std::string_view prompt) {
  std::cerr << prompt << std::flush;
  termios old{};
  const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  if (!tty) std::cerr << '\n';
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int set_secret_command(std::string_view name, const std::filesystem::path& settings_file,
                       const HiddenReader& read, std::ostream& out, std::ostream& err) {
  const SecretInfo* info = find_secret(name);
  if (!info) {
    err << "fruitring: there is no secret named '" << name << "'; the secrets are:";
    for (const SecretInfo& s : kSecrets) err << ' ' << s.name;
    err << '\n';
    return 1;
  }
  const std::optional<std::string> first = read("New value of " + std::string(name) + ": ");
  if (!first) {
    err << "fruitring: no value given; nothing changed\n";
    return 1;
  }
  const std::optional<std::string> second = read("The same again: ");
  if (!second || *second != *first) {
    err << "fruitring: the two values differ; nothing changed\n";
    return 1;
  }
  std::string value = *first;
  if (info->kind == SecretKind::code) {
    // The prompts take numbers: a code that cannot be typed there could never match.
    if (value.empty() || !is_number_answer(value) || value == "-" || value == "." ||
        value == "-.") {
      err << "fruitring: " << name << " must be a number of at most 15 digits; nothing changed\n";
      return 1;
    }
    value = code_text(std::stod(value));
  } else if (value.empty()) {
    err << "fruitring: the password must not be empty; nothing changed\n";
    return 1;
  }
  const std::optional<std::string> hash = hash_secret(value);
  if (!hash) {
    err << "fruitring: the value could not be hashed; nothing changed\n";
    return 1;
  }
  if (std::string why = write_setting(settings_file, name, "\"" + *hash + "\""); !why.empty()) {
    err << "fruitring: " << why << '\n';
    return 1;
  }
  out << "fruitring: " << name << " set in " << settings_file.string() << '\n';
  return 0;
}

}  // namespace fr
