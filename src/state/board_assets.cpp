/*
 * Builds the fixed tables of pictures and sounds and joins them with the board's paths into one
 * Assets object, which game_assets() hands out. The rows carry no id: a row's position is its
 * PictureId or SoundId, so the tables and the enums in the header must change together.
 */
#include "state/board_assets.h"

#include <array>

namespace fr {
namespace {

// Both size columns of the fruit and trophy buttons, which are square.
constexpr double kFruit = 52;

// Name, frame count, then size. The lamp's 49 frames are 1 dark, 8 lit and 8 groups of 5 flashing.
// A surplus row fails to compile, but a missing one leaves an empty last row and swapped rows go
// unnoticed. Numbers skipped in the names take no row: hinh10 is at square_picture0 + 9.
constexpr std::array<PictureInfo, pic::count> kPictures{{
    {"spr_bongden3", 49, 66, 62},
    {"spr_mattroi", 13, 84, 84},
    {"spr_bongden1", 9, 96, 26},
    {"spr_chuyentien", 2, 92, 56},
    {"cl", 2, 92, 56},
    {"thoatgame", 2, 64, 34},
    {"huongdan", 6, 64, 64},
    {"cangquet", 1, 80, 60},
    {"lavomin2", 1, 96, 96},
    {"tekomi2", 1, 96, 96},
    {"rubaxo2", 1, 96, 96},
    {"rong2", 1, 72, 40},
    {"tuong", 1, 360, 56},
    {"phong1", 1, 44, 56},
    {"object24", 1, 64, 32},
    {"buoi1", 2, kFruit, kFruit},
    {"buoi2", 2, kFruit, kFruit},
    {"chomchom1", 2, kFruit, kFruit},
    {"chomchom2", 2, kFruit, kFruit},
    {"chuoi1", 2, kFruit, kFruit},
    {"chuoi2", 2, kFruit, kFruit},
    {"duahau1", 2, kFruit, kFruit},
    {"duahau2", 2, kFruit, kFruit},
    {"khe1", 2, kFruit, kFruit},
    {"khe2", 2, kFruit, kFruit},
    {"mancau1", 2, kFruit, kFruit},
    {"mancau2", 2, kFruit, kFruit},
    {"mit1", 2, kFruit, kFruit},
    {"mit2", 2, kFruit, kFruit},
    {"nho1", 2, kFruit, kFruit},
    {"nho2", 2, kFruit, kFruit},
    {"tao1", 2, kFruit, kFruit},
    {"tao2", 2, kFruit, kFruit},
    {"xoai1", 2, kFruit, kFruit},
    {"xoai2", 2, kFruit, kFruit},
    {"cup1", 2, kFruit, kFruit},
    {"cup2", 2, kFruit, kFruit},
    {"hinh0", 1, 150, 110},
    {"hinh1", 1, 150, 110},
    {"hinh2", 1, 150, 110},
    {"hinh3", 1, 150, 110},
    {"hinh4", 1, 150, 110},
    {"hinh5", 1, 150, 110},
    {"hinh6", 1, 150, 110},
    {"hinh7", 1, 150, 110},
    {"hinh8", 1, 150, 110},
    {"hinh10", 1, 150, 110},
    {"hinh11", 1, 150, 110},
    {"hinh12", 1, 150, 110},
    {"hinh13", 1, 150, 110},
    {"hinh14", 1, 150, 110},
    {"hinh15", 1, 150, 110},
    {"hinh16", 1, 150, 110},
    {"hinh17", 1, 150, 110},
    {"hinh18", 1, 150, 110},
    {"hinh19", 1, 150, 110},
    {"hinh20", 1, 150, 110},
    {"hinh22", 1, 150, 110},
    {"hinh23", 1, 150, 110},
}};

// Lengths in frames at 30 frames per second; the synthesized sounds last exactly as long.
constexpr std::array<SoundInfo, snd::count> kSounds{{
    {"b1", 3},
    {"b2", 3},
    {"b3", 3},
    {"bip1", 3},
    {"bip2", 24},
    {"bip3", 24},
    {"bip4", 8},
    {"bip5", 30},
    {"win1", 45},
    {"canhsat", 60},
    {"coin", 5},
}};

}  // namespace

// Declared outside the unnamed namespace, since inside it this would name a separate function
// local to this file.
std::span<const PathInfo> game_paths();  // paths.cpp

const Assets& game_assets() {
  // Built on the first call, so game_paths() is not run during static initialization on this
  // table's account; later calls return the same object.
  static const Assets assets{kPictures, kSounds, game_paths()};
  return assets;
}

}  // namespace fr
