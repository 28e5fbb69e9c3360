#pragma once
// Files that must never be left half-written, readable by their owner only.

#include <filesystem>
#include <string>
#include <string_view>

namespace fr {

// Creates the directory and every missing parent, each readable by its owner only. Returns an
// error text, or an empty string.
std::string make_private_dirs(const std::filesystem::path& dir);

// Replaces target with contents so that a crash or power cut leaves either the old or the new
// file: a temporary file beside it, flushed to disk, renamed over it, the directory flushed.
// The file is created readable and writable by its owner only. Returns an error text, or an empty
// string.
std::string replace_file_durably(const std::filesystem::path& target, std::string_view contents);

// The temporary file that replace_file_durably writes before the rename.
std::filesystem::path temporary_beside(const std::filesystem::path& target);

}  // namespace fr
