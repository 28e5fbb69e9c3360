// The game's words in the chosen language, from the catalogue the build made (locale/ beside the
// test program, found as the game finds its own).
#include "game/language.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using fr::sdl::set_language;
using fr::sdl::tr;

TEST(GameLanguage, VietnameseFromTheCatalogueAndTheBoardsOwnTextsAsTheyAre) {
  ASSERT_EQ(set_language("vi"), "vi") << "no catalogue in the build tree's locale/";
  EXPECT_EQ(std::string(tr("HOW TO PLAY")), "CÁCH CHƠI");
  EXPECT_EQ(std::string(tr("The books do not reconcile: play stopped.")),
            "Sổ sách không khớp: máy đã ngừng chơi.");
  EXPECT_EQ(std::string(tr("DOOR OPEN")), "CỬA ĐANG MỞ");
  // The rules' own texts and anything the catalogue does not hold come back as they are; an
  // empty text is not the catalogue's header.
  for (const char* own : {"PASS XOA:", "Nap tien 1:", "TDT:   ", "PHI GAME", "SD1:   ", ""})
    EXPECT_EQ(std::string(tr(own)), own);
  EXPECT_EQ(tr(std::string_view("key")), "phím");
  // A prompt's refusal, whole or with its amount after the words.
  EXPECT_EQ(fr::sdl::tr_refusal("must not be below 0"), "không được nhỏ hơn 0");
  EXPECT_EQ(fr::sdl::tr_refusal("is more than the reserve, 600000"), "lớn hơn tiền dự trữ, 600000");
  EXPECT_EQ(fr::sdl::tr_refusal("seat 2's credits would be out of range, 9e15"),
            "seat 2's credits would be out of range, 9e15");

  // Back to English at once, whatever the environment now says.
  EXPECT_EQ(set_language("en"), "en");
  EXPECT_EQ(std::string(tr("HOW TO PLAY")), "HOW TO PLAY");
  EXPECT_EQ(std::string(tr("DOOR OPEN")), "DOOR OPEN");
  EXPECT_EQ(fr::sdl::tr_refusal("is more than the reserve, 5"), "is more than the reserve, 5");
}

TEST(GameLanguage, CatalogueFoundUnderTheInstallPrefixOrBesideTheProgram) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::temp_directory_path() / ("fruitring-locale-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path installed = root / "usr" / "share" / "locale" / "vi" / "LC_MESSAGES";
  fs::create_directories(installed);
  std::ofstream(installed / "fruitring.mo") << "";
  fs::create_directories(root / "usr" / "bin");
  EXPECT_EQ(fr::sdl::locale_dir(root / "usr" / "bin" / "fruitring"),
            root / "usr" / "share" / "locale");
  const fs::path built = root / "build" / "locale" / "vi" / "LC_MESSAGES";
  fs::create_directories(built);
  std::ofstream(built / "fruitring.mo") << "";
  EXPECT_EQ(fr::sdl::locale_dir(root / "build" / "fruitring"), root / "build" / "locale");
  EXPECT_EQ(fr::sdl::locale_dir(root / "elsewhere" / "fruitring"), fs::path());
  fs::remove_all(root);
}

}  // namespace
