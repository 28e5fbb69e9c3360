/*
 * Finds the manifest from the running program's own path, hashes the files it names and compares
 * them with the hashes written there. Reading stops at the first malformed line. A fault of the
 * manifest itself goes into error, which both summaries report ahead of any file. A file that
 * cannot be read leaves an empty hash, which never counts as a match.
 */
#include "assembly/program_check.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fr {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifest = "share/fruitring/programs.sha256";

std::string hex(const unsigned char* d, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // The high half of the byte goes first, so 0x3a becomes "3a".
    out += kDigits[d[i] >> 4];
    out += kDigits[d[i] & 15];
  }
  return out;
}

// Lowercase only, as hex() writes it: the hashes are compared as text, so an uppercase digit could
// never match.
bool is_hash(const std::string& h) {
  if (h.size() != 64) return false;
  for (char c : h)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A manifest's path stays under its prefix: no absolute paths, no "..".
bool is_inside(const std::string& p) {
  // Joining an absolute path to the prefix would replace the prefix.
  if (p.empty() || p.front() == '/') return false;
  for (const auto& part : fs::path(p))
    if (part == "..") return false;
  return true;
}

}  // namespace

std::string file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in || sodium_init() < 0) return {};
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::array<char, 1 << 16> buf;
  while (in) {
    in.read(buf.data(), buf.size());
    // The last read is usually short and ends the loop, so its bytes are counted here first.
    if (in.gcount() > 0)
      crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(in.gcount()));
  }
  // Reaching the end sets the fail bit too; only the bad bit tells a read error.
  if (in.bad()) return {};
  std::array<unsigned char, crypto_hash_sha256_BYTES> out;
  crypto_hash_sha256_final(&st, out.data());
  return hex(out.data(), out.size());
}

std::string ProgramCheck::first_fault() const {
  if (!error.empty()) return error;
  for (const ProgramFile& f : files)
    if (!f.ok()) return f.path;
  return {};
}

ProgramPlace program_place() {
  ProgramPlace place;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return place;  // nowhere known: checked, and the manifest's absence says so
  if (fs::is_regular_file(exe.parent_path() / kBuildTreeMarker, ec)) {
    place.build_tree = true;
    return place;
  }
  // PREFIX/bin/PROGRAM: the manifest is PREFIX/share/fruitring/programs.sha256.
  place.manifest = exe.parent_path().parent_path() / kManifest;
  return place;
}

std::string ProgramCheck::verdict() const {
  if (!error.empty()) return error;
  std::string which;
  std::size_t differ = 0;
  for (const ProgramFile& f : files)
    if (!f.ok()) {
      // The count before the increment picks the separator, so the first name has no comma: "2 of
      // 3 files differ: a, b (unreadable)".
      which += (differ++ ? ", " : "") + f.path + (f.actual.empty() ? " (unreadable)" : "");
    }
  if (differ == 0) return "ok";
  return std::to_string(differ) + " of " + std::to_string(files.size()) +
         (files.size() == 1 ? " file differs: " : " files differ: ") + which;
}

ProgramCheck check_programs(const fs::path& manifest) {
  ProgramCheck c;
  c.manifest = manifest;
  // Three levels up from PREFIX/share/fruitring/programs.sha256 is PREFIX.
  const fs::path prefix = manifest.parent_path().parent_path().parent_path();
  std::error_code ec;
  if (manifest.empty() || !fs::exists(manifest, ec)) {
    c.error =
        (manifest.empty() ? std::string("the program manifest") : manifest.string()) + ": missing";
    return c;
  }
  std::ifstream in(manifest);
  if (!in) {
    c.error = manifest.string() + ": cannot be read";
    return c;
  }
  c.overall = file_sha256(manifest);
  std::string line;
  for (long n = 1; std::getline(in, line); ++n) {
    std::istringstream words(line);
    ProgramFile f;
    if (!(words >> f.expected >> f.path) || !is_hash(f.expected) || !is_inside(f.path)) {
      c.error = manifest.string() + ":" + std::to_string(n) + ": not a line of the manifest";
      return c;
    }
    f.actual = file_sha256(prefix / f.path);
    c.files.push_back(std::move(f));
  }
  // Without this, a manifest with no lines would have nothing that differs and pass as "ok".
  if (c.files.empty()) c.error = manifest.string() + ": names no program";
  return c;
}

}  // namespace fr
