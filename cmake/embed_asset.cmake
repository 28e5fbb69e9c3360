# Turns one file into a C++ source that defines it as bytes: the floor's CSS and JavaScript are
# kept as files and built into the program, so that nothing is read from disk at run time.
#   cmake -DIN=FILE -DOUT=FILE.cpp -DNAME=identifier -P embed_asset.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  "
  bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Made by cmake/embed_asset.cmake from ${NAME}'s file; edit that file, not this one.\n"
  "#include <cstddef>\n#include <string_view>\n\nnamespace fr::floor::assets {\n"
  "namespace {\nconstexpr unsigned char kBytes[] = {\n  ${bytes}0};\n}  // namespace\n"
  "extern const std::string_view ${NAME}(reinterpret_cast<const char*>(kBytes), ${size});\n"
  "}  // namespace fr::floor::assets\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
