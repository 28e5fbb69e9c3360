#pragma once
// Program verification: the installed program files checked against the manifest of their SHA-256
// made when they were installed (share/fruitring/programs.sha256 under the install prefix).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fr {

struct ProgramFile {
  std::string path;      // under the prefix, as the manifest names it ("bin/fruitring")
  std::string expected;  // the manifest's hash (64 hex digits)
  std::string actual;    // the file's hash now; empty when it cannot be read
  bool ok() const { return !actual.empty() && actual == expected; }
};

struct ProgramCheck {
  std::filesystem::path manifest;
  std::vector<ProgramFile> files;
  std::string error;    // the manifest cannot be read or is malformed
  std::string overall;  // SHA-256 of the manifest itself: the program's one hash
  // The first file that does not match, or the manifest's fault; empty when all match.
  std::string first_fault() const;
  // What differs, for the overall line: "ok", or how many files and which.
  std::string verdict() const;
};

// Where the running program (/proc/self/exe) lies: a build tree, known by the marker that the
// build writes beside its programs (kBuildTreeMarker) and never installs, runs unchecked; any
// other place is an installed tree, PREFIX/bin/PROGRAM, whose manifest must be there and match.
// A manifest that is missing is a fault like any other, never the sign of a build tree.
constexpr const char* kBuildTreeMarker = "fruitring-build-tree";
struct ProgramPlace {
  bool build_tree = false;
  std::filesystem::path manifest;  // PREFIX/share/fruitring/programs.sha256 (installed trees)
};
ProgramPlace program_place();

// Hashes every file of the manifest, from the prefix the manifest lies in.
ProgramCheck check_programs(const std::filesystem::path& manifest);

// The SHA-256 of a file in hex; empty when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

}  // namespace fr
