// The settings file, the hashed secrets and the command that sets a secret.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>

#include "config/secrets.h"
#include "config/settings_file.h"
#include "config/settings_text.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

// Checks the settings from the file to the screen: how load_settings reads or refuses a file, how
// set_secret_command puts a hash into one, and how print_settings and the generated tables show
// the result. The fixture gives each test a directory of its own, with write to make the file and
// slurp to read it back. A secret is followed through the whole path, and it may appear as a hash
// in the file but not in any printed text. The last two tests leave the fixture and compare the
// settings tables in the documentation with those made from the code.
class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test processes that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() /
           ("fruitring-settings-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary and closes at the end of its statement, so the file is complete when
  // the path is returned. The name is the same at each call: a second write replaces the first
  // file, which must have been loaded by then.
  fs::path write(const std::string& text) {
    const fs::path p = dir_ / "settings.toml";
    std::ofstream(p) << text;
    return p;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

// The second argument of load_settings says whether the operator named the file. A missing file is
// normal when he did not and an error when he did.
TEST_F(SettingsFile, AbsentFileGivesTheDefaultsUnlessItWasNamed) {
  const SettingsResult r = load_settings(dir_ / "none.toml", false);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_EQ(r.settings->fee_key_base, 1);
  EXPECT_EQ(r.settings->frame_rate, 30);
  EXPECT_TRUE(r.settings->resume);  // money comes back after a restart
  EXPECT_EQ(r.settings->state_dir, default_state_dir());
  EXPECT_EQ(r.settings->state_dir.filename(), "fruitring");
  const SettingsResult named = load_settings(dir_ / "none.toml", true);
  EXPECT_FALSE(named.settings);
  EXPECT_NE(named.error.find("none.toml"), std::string::npos);
  // Something that is there but cannot be read as a file is an error even when it was not named;
  // falling back to the defaults would hide it.
  fs::create_directories(dir_ / "dir.toml");
  EXPECT_FALSE(load_settings(dir_ / "dir.toml", false).settings);
}

TEST_F(SettingsFile, ShippedSecretsAreTheHashesOfTheDefaultCodes) {
  Settings s;
  EXPECT_TRUE(code_matches(s.statistics_code_hash, 51603917));
  // The five operator codes are consecutive numbers, so code i + 1 is the first one plus i. The
  // statistics code must not open any of them.
  for (int i = 0; i < 5; ++i) {
    const std::string& code = secret_hash(s, "operator_code_" + std::to_string(i + 1));
    EXPECT_TRUE(code_matches(code, 615253041 + i));
    EXPECT_FALSE(code_matches(code, 51603917));
  }
  EXPECT_TRUE(secret_matches(s.reset_password_hash, "tikatakolupa7351"));
  // Near misses: nothing at all, the last character missing, another case of the first letter, and
  // a space at the end. The password is compared exactly, without trimming.
  for (const char* wrong : {"", "tikatakolupa735", "Tikatakolupa7351", "tikatakolupa7351 "})
    EXPECT_FALSE(secret_matches(s.reset_password_hash, wrong)) << wrong;
  EXPECT_FALSE(code_matches("", 0));  // an unset code matches nothing
  // A hash never holds the value it hides.
  EXPECT_EQ(s.statistics_code_hash.find("51603917"), std::string::npos);
}

TEST_F(SettingsFile, EverySettingIsRead) {
  // The hash is made here, so the test reads a code that differs from the shipped one and can tell
  // a hash that was read from the default.
  const std::string hash = *hash_secret("4242");
  // The values are chosen to differ from the defaults, such as 60 frames against 30 and resume
  // false against true, so that a line passed over by the reader shows up below.
  const fs::path p = write(
      "# operator settings\n"
      "phigamed = 2.5\n"
      "frame_rate = 60\n"
      "state_dir = \"/var/lib/fruitring\"\n"
      "resume = false\n"
      "volume = 35\n"
      "muted = true\n"
      "renderer = \"software\"\n"
      "access_sequence = [\"right\", \"left\", \"middle\", \"right\", \"left\", \"middle\", "
      "\"left\", \"right\"]\n"
      "statistics_code = \"" +
      hash +
      "\"\n"
      "operator_code_3 = \"\"\n"
      "coin_keys = [\"5\", \"\", \"7\"]\n"
      "credits_per_coin = 5\n"
      "coin_pulse_min_ms = 40\n"
      "coin_jam_ms = 1500\n"
      "door_key = \"0\"\n");
  const SettingsResult r = load_settings(p, true);
  ASSERT_TRUE(r.settings) << r.error;
  const Settings& s = *r.settings;
  // The file calls this setting phigamed, while the field that takes it is fee_key_base.
  EXPECT_EQ(s.fee_key_base, 2.5);
  EXPECT_EQ(s.frame_rate, 60);
  EXPECT_EQ(s.state_dir, "/var/lib/fruitring");
  EXPECT_FALSE(s.resume);
  EXPECT_EQ(s.volume, 35);
  EXPECT_TRUE(s.muted);
  EXPECT_EQ(s.renderer, "software");
  EXPECT_EQ(s.access_sequence[0], MouseButton::right);
  EXPECT_EQ(s.access_sequence[2], MouseButton::middle);
  EXPECT_TRUE(code_matches(s.statistics_code_hash, 4242));
  EXPECT_FALSE(code_matches(s.statistics_code_hash, 51603917));
  // An empty string and a missing line are different things: the empty one switches the code off,
  // so not even its shipped value matches, while the missing one leaves the default in force.
  EXPECT_FALSE(code_matches(s.operator_code_3_hash, 615253043));  // switched off
  EXPECT_TRUE(code_matches(s.operator_code_1_hash, 615253041));   // absent: the default
  EXPECT_EQ(s.coin_keys, (TextList{"5", "", "7"}));               // seat 2 has no slot
  EXPECT_EQ(s.credits_per_coin, (CoinValues{{5}}));
  EXPECT_EQ(s.coin_pulse_min_ms, 40);
  EXPECT_EQ(s.coin_jam_ms, 1500);
  EXPECT_EQ(s.door_key, "0");
}

// A list shorter than the seats goes on with its last value: [10, 20] gives 10 for seat 1 and 20
// for seats 2 and 3. A single number is the same rule with one value.
TEST_F(SettingsFile, CoinValuesAreOneForAllOrOnePerSlot) {
  const SettingsResult one = load_settings(write("credits_per_coin = 5\n"), true);
  ASSERT_TRUE(one.settings) << one.error;
  const SettingsResult each = load_settings(write("credits_per_coin = [1, 2, 5]\n"), true);
  ASSERT_TRUE(each.settings) << each.error;
  const SettingsResult two = load_settings(write("credits_per_coin = [10, 20]\n"), true);
  ASSERT_TRUE(two.settings) << two.error;
  for (int seat = 1; seat <= 3; ++seat) {
    EXPECT_EQ(one.settings->credits_per_coin.for_seat(seat), 5);
    EXPECT_EQ(each.settings->credits_per_coin.for_seat(seat), seat == 3 ? 5 : seat);
    EXPECT_EQ(two.settings->credits_per_coin.for_seat(seat), seat == 1 ? 10 : 20);
  }
}

// With no keys set, a game without the cabinet's wiring takes no key for a coin, a door or a
// service button. The timing and coin values still have usable defaults.
TEST_F(SettingsFile, CabinetInputsAreOffByDefault) {
  const Settings s;
  EXPECT_TRUE(s.coin_keys.empty());
  EXPECT_EQ(s.door_key, "");
  EXPECT_EQ(s.credits_per_coin, (CoinValues{{1}}));
  EXPECT_EQ(s.service_key, "");
  EXPECT_EQ(s.coin_pulse_min_ms, 30);
  EXPECT_EQ(s.coin_jam_ms, 2000);
}

TEST_F(SettingsFile, BadFilesStopWithFileLineAndSetting) {
  struct Case {
    std::string text;
    std::string expected;  // after the file name
  };
  // The line number is that of the offending setting, so two blank lines before resume give :3:.
  // When two settings use one key, the later line is blamed. nan and inf are numbers to the file
  // format, so the range check has to refuse them. Broken syntax is reported with the setting it
  // stands in.
  const Case cases[] = {
      {"phigamed = 1\nframe_rate = 0\n", ":2: setting 'frame_rate' must be a whole number"},
      {"frame_rate = 30.5\n", ":1: setting 'frame_rate' must be a whole number"},
      {"phigamed = \"one\"\n", ":1: setting 'phigamed' must be a number"},
      {"phigamed = nan\n", ":1: setting 'phigamed' must be a number"},
      // The fee keys take up to 9 times the base fee: it must stay an amount a save can write.
      {"phigamed = 1e308\n", ":1: setting 'phigamed' must be a number from 0 to 1000000000"},
      {"phigamed = -1\n", ":1: setting 'phigamed' must be a number from 0 to 1000000000"},
      {"phigamed = inf\n", ":1: setting 'phigamed' must be a number"},
      {"\n\nresume = 1\n", ":3: setting 'resume' must be true or false"},
      {"state_dir = \"relative/dir\"\n", ":1: setting 'state_dir' must be an absolute path"},
      {"reset_password = \"tikatakolupa7351\"\n",
       ":1: setting 'reset_password' must be a password hash"},
      {"operator_code_1 = 615253041\n", ":1: setting 'operator_code_1' must be a quoted"},
      {"access_sequence = [\"left\", \"right\"]\n",
       ":1: setting 'access_sequence' must be a list of 8"},
      {"access_sequence = [\"left\", \"left\", \"middle\", \"left\", \"middle\", \"right\", "
       "\"left\", \"right\"]\n",
       ":1: setting 'access_sequence' press 2 repeats the button before it"},
      {"access_sequence = [\"left\", \"up\", \"middle\", \"left\", \"middle\", \"right\", "
       "\"left\", \"right\"]\n",
       ":1: setting 'access_sequence' press 2 must be"},
      {"volume = 101\n", ":1: setting 'volume' must be a whole number from 0 to 100"},
      {"muted = \"yes\"\n", ":1: setting 'muted' must be true or false"},
      {"renderer = \"opengl\"\n", ":1: setting 'renderer' must be \"auto\", \"gpu\" or"},
      {"renderer = 1\n", ":1: setting 'renderer' must be \"auto\""},
      {"frame_rte = 30\n", ":1: setting 'frame_rte' is not a setting"},
      {"coin_keys = [\"5\", \"6\", \"7\", \"8\"]\n",
       ":1: setting 'coin_keys' must be a list of up to 3 keys"},
      // A key the game reads is refused by its name and use; any other key is an encoder's.
      {"coin_keys = [\"Q\"]\n",
       ":1: setting 'coin_keys' item 1 cannot be \"Q\": it is a bet key of the game"},
      {"coin_keys = [\"KP5\", \"F8\"]\n",
       ":1: setting 'coin_keys' item 2 cannot be \"F8\": it is the mute key"},
      {"coin_keys = [\"Shift\"]\n",
       ":1: setting 'coin_keys' item 1 cannot be \"Shift\": no such key"},
      {"coin_keys = [5]\n", ":1: setting 'coin_keys' item 1 must be a key in quotes"},
      {"coin_keys = \"5\"\n", ":1: setting 'coin_keys' must be a list"},
      {"coin_keys = [\"5\", \"5\"]\n", ":1: setting 'coin_keys' uses the key \"5\" for two"},
      {"coin_keys = [\"5\"]\ndoor_key = \"5\"\n", ":2: setting 'door_key' uses the key \"5\""},
      {"door_key = \"Up\"\n", ":1: setting 'door_key' cannot be \"Up\": it is the collect key"},
      {"door_key = \"F1\"\n", ":1: setting 'door_key' cannot be \"F1\": it is an operator code"},
      {"credits_per_coin = 0\n", ":1: setting 'credits_per_coin' must be a whole number"},
      {"credits_per_coin = []\n", ":1: setting 'credits_per_coin' must be a whole number"},
      {"credits_per_coin = [1, 2, 3, 4]\n", ":1: setting 'credits_per_coin' must be a whole"},
      {"credits_per_coin = [1, 0]\n", ":1: setting 'credits_per_coin' item 2 must be a whole"},
      {"credits_per_coin = [1, \"2\"]\n", ":1: setting 'credits_per_coin' item 2 must be"},
      {"credits_per_coin = 2.5\n", ":1: setting 'credits_per_coin' must be a whole number"},
      {"coin_keys = [\"5\"]\nservice_key = \"5\"\n", ":2: setting 'service_key' uses the key"},
      {"service_key = \"Right\"\n", ":1: setting 'service_key' cannot be \"Right\": it is the"},
      {"day_starts_at = 24\n", ":1: setting 'day_starts_at' must be a whole number of hours"},
      {"attract_after_s = 0\n", ":1: setting 'attract_after_s' must be a whole number"},
      {"coin_jam_ms = 0\n", ":1: setting 'coin_jam_ms' must be a whole number of milliseconds"},
      {"coin_pulse_min_ms = 2.5\n", ":1: setting 'coin_pulse_min_ms' must be a whole number"},
      {"resume = true\nframe_rate = = 3\n", ":2: setting 'frame_rate': "},
  };
  for (const Case& c : cases) {
    const fs::path p = write(c.text);
    const SettingsResult r = load_settings(p, true);
    EXPECT_FALSE(r.settings) << c.text;
    // rfind with position 0 looks at the start alone, so this asks whether the message begins with
    // the path and the expected text. The expected texts may therefore stop early.
    EXPECT_EQ(r.error.rfind(p.string() + c.expected, 0), 0u) << r.error;
  }
}

// Plays the person at the hidden prompt: it hands out the lines in order and notes each prompt.
// Once the lines run out it returns nullopt, which the command takes as the end of input.
struct Typed {
  std::deque<std::string> lines;
  std::vector<std::string> prompts;
  HiddenReader reader() {
    // The reader holds a pointer to this object, so the Typed must outlive the command that uses
    // the reader.
    return [this](std::string_view prompt) -> std::optional<std::string> {
      prompts.emplace_back(prompt);
      if (lines.empty()) return std::nullopt;
      std::string l = lines.front();
      lines.pop_front();
      return l;
    };
  }
};

TEST_F(SettingsFile, SetSecretWritesOnlyAHashAndKeepsTheRest) {
  const fs::path p = write("# keep me\nframe_rate = 25\nreset_password = \"\"\n");
  Typed t{{"new password 9", "new password 9"}, {}};
  std::ostringstream out, err;
  ASSERT_EQ(set_secret_command("reset_password", p, t.reader(), out, err), 0) << err.str();
  // Two prompts, since a secret is typed twice to catch a slip that the hidden input would not
  // show.
  EXPECT_EQ(t.prompts.size(), 2u);
  const std::string text = slurp(p);
  EXPECT_EQ(text.find("new password 9"), std::string::npos);
  EXPECT_EQ(out.str().find("new password 9"), std::string::npos);
  // The new hash takes the place of the empty value on its own line, and the comment and the
  // setting before it are unchanged. The text is checked only up to the name of the hash, as the
  // rest cannot be known in advance.
  EXPECT_EQ(text.rfind("# keep me\nframe_rate = 25\nreset_password = \"$argon2id$", 0), 0u) << text;
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask leaves the permission bits, which must let the owner alone read and write the file,
  // although write() made it with ordinary permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const SettingsResult r = load_settings(p, true);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_EQ(r.settings->frame_rate, 25);
  EXPECT_TRUE(secret_matches(r.settings->reset_password_hash, "new password 9"));

  // A code is written in the spelling the prompts compare: 0042 is the code 42.
  Typed code{{"0042", "0042"}, {}};
  ASSERT_EQ(set_secret_command("operator_code_2", p, code.reader(), out, err), 0) << err.str();
  const SettingsResult r2 = load_settings(p, true);
  ASSERT_TRUE(r2.settings) << r2.error;
  EXPECT_TRUE(code_matches(r2.settings->operator_code_2_hash, 42));
  // The second secret was written into the same file and must not disturb the first.
  EXPECT_TRUE(secret_matches(r2.settings->reset_password_hash, "new password 9"));
}

TEST_F(SettingsFile, SetSecretCreatesAPrivateFileAndRefusesBadInput) {
  // Neither the file nor its directory exists yet, so a refused command that left something behind
  // would be seen.
  const fs::path p = dir_ / "new" / "settings.toml";
  struct Case {
    std::string name;
    std::deque<std::string> lines;
  };
  // The two last cases differ: two empty lines are a complete but empty answer, while a single
  // line means the input ended before the repeat.
  const Case refused[] = {
      {"no_such_secret", {"1", "1"}},      {"statistics_code", {"123", "124"}},  // the two differ
      {"statistics_code", {"12a", "12a"}},                                       // not a number
      {"statistics_code", {"", ""}},                                             // empty
      {"reset_password", {"", ""}},                                              // empty
      {"reset_password", {"only once"}},                                         // input ended
  };
  for (const Case& c : refused) {
    Typed t{c.lines, {}};
    std::ostringstream out, err;
    EXPECT_EQ(set_secret_command(c.name, p, t.reader(), out, err), 1) << c.name;
    EXPECT_FALSE(err.str().empty());
    EXPECT_FALSE(fs::exists(p)) << c.name;
    // The message must not repeat what was typed. Entries of one or two characters are left out,
    // because they could occur in an ordinary message by chance.
    for (const std::string& l : c.lines)
      if (l.size() > 2) {
        EXPECT_EQ(err.str().find(l), std::string::npos);
      }
  }
  Typed t{{"777", "777"}, {}};
  std::ostringstream out, err;
  ASSERT_EQ(set_secret_command("statistics_code", p, t.reader(), out, err), 0) << err.str();
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(p.parent_path().c_str(), &st), 0);
  // The directory the command had to make is closed to others as well, not just the file in it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const SettingsResult r = load_settings(p, true);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_TRUE(code_matches(r.settings->statistics_code_hash, 777));
}

// The typed code is acceptable, so the refusal comes from the file: a line that cannot be parsed
// leaves no sure place to put the hash. The file must stay as it was, to the byte, so the operator
// can mend it.
TEST_F(SettingsFile, SetSecretLeavesAFileThatDoesNotParseAlone) {
  const fs::path p = write("frame_rate = = 3\n");
  Typed t{{"5", "5"}, {}};
  std::ostringstream out, err;
  EXPECT_EQ(set_secret_command("statistics_code", p, t.reader(), out, err), 1);
  EXPECT_EQ(slurp(p), "frame_rate = = 3\n");
}

// What --print-settings prints: every setting, a secret never by its value; and the values it
// prints read back as the same settings.
TEST_F(SettingsFile, PrintedSettingsShowNoSecretAndReadBack) {
  const std::string hash = *hash_secret("4242");
  // The directory name has quotes in it, to see that printing escapes them again. One secret is
  // set, one is switched off and the password is not mentioned, which gives the three words looked
  // for below.
  const fs::path p = write(
      "frame_rate = 60\nstate_dir = \"/var/lib/a \\\"b\\\"\"\noperator_code_3 = \"\"\n"
      "renderer = \"gpu\"\nstatistics_code = \"" +
      hash +
      "\"\n"
      "access_sequence = [\"right\", \"left\", \"middle\", \"right\", \"left\", "
      "\"middle\", \"left\", \"right\"]\nphigamed = 2.5\n");
  const SettingsResult r = load_settings(p, true);
  ASSERT_TRUE(r.settings) << r.error;
  std::ostringstream out;
  print_settings(*r.settings, default_settings(), p.string(), out);
  const std::string text = out.str();
  EXPECT_EQ(text.find("$argon2"), std::string::npos) << text;
  // Each text begins with a line break, so it matches at the start of a line and not inside
  // another. The one for state_dir stops after the opening quote of the default, which depends on
  // the user's environment.
  for (const char* line :
       {"\nstatistics_code = set  # default: shipped\n",
        "\noperator_code_3 = off  # default: shipped\n",
        "\nreset_password = shipped  # default: shipped\n", "\nframe_rate = 60  # default: 30\n",
        "\nstate_dir = \"/var/lib/a \\\"b\\\"\"  # default: \"",
        "\nphigamed = 2.5  # default: 1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  const std::vector<SettingText> rows = settings_text(*r.settings, default_settings());
  // One line for each setting and one more for the heading.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(rows.size()) + 1);

  // Every value but the secrets', written as printed, reads back to the same value.
  std::string again;
  // Secrets are left out because they are printed as a word such as set or off, which is no value
  // the file could hold.
  for (const SettingText& t : rows)
    if (t.secret == SecretKind::no) again += std::string(t.key) + " = " + t.value + "\n";
  const SettingsResult back = load_settings(write(again), true);
  ASSERT_TRUE(back.settings) << back.error << "\n" << again;
  const std::vector<SettingText> rows_back = settings_text(*back.settings, default_settings());
  // Both lists come from the same table in the same order, so equal indexes mean the same setting.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].secret == SecretKind::no) {
      EXPECT_EQ(rows_back[i].value, rows[i].value);
    }
}

// The settings tables of README.md and the manual page are made from the table; a stale copy
// fails here.
TEST(SettingsTables, CheckedInCopiesAreMadeFromTheTable) {
  const fs::path root = FRUITRING_SOURCE_DIR;
  for (const auto& [file, format] : {std::pair{"README.md", TableFormat::markdown},
                                     std::pair{"docs/man/fruitring.6", TableFormat::man}}) {
    // Read as binary so that the comparison is of the exact bytes, line ends included.
    std::ifstream in(root / file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::optional<std::string> made = with_settings_table(text.str(), format);
    ASSERT_TRUE(made) << file << " has no settings table markers";
    // Compared inside EXPECT_TRUE so that a failure prints the advice below and not two whole
    // documents.
    EXPECT_TRUE(*made == text.str())
        << "the settings table of " << file
        << " is stale: run settings-tables --write in the source tree (it is built beside "
           "fruitring-run)";
  }
}

TEST(SettingsTables, OnlyTheLinesBetweenTheMarkersAreMadeAnew) {
  const std::string table = settings_table(TableFormat::markdown);
  const std::string begin =
      "<!-- settings table begin: made from src/state/settings.def by settings-tables -->\n";
  const std::string end = "<!-- settings table end -->\n";
  EXPECT_EQ(with_settings_table("before\n" + begin + "old row\n" + end + "after\n",
                                TableFormat::markdown),
            "before\n" + begin + table + end + "after\n");
  // Markers with nothing between them are enough to start a new table.
  EXPECT_EQ(with_settings_table(begin + end, TableFormat::markdown), begin + table + end);
  // Without the end marker there is no telling where the old table stops, so nothing is returned
  // rather than cutting off the rest of the text.
  EXPECT_FALSE(with_settings_table("before\n" + begin + "old row\n", TableFormat::markdown));
  // Each format has its own markers: those of the markdown file are not found when the manual
  // page's format is asked for.
  EXPECT_FALSE(with_settings_table(begin + end, TableFormat::man));
  // Every setting has its row; no secret's hash is in a table.
  for (const TableFormat f : {TableFormat::markdown, TableFormat::man}) {
    const std::string t = settings_table(f);
    // The defaults of the secrets are hashes, so a table that printed its defaults plainly would
    // give them away here.
    EXPECT_EQ(t.find("$argon2"), std::string::npos);
    for (const char* key : {"statistics_code", "operator_code_5", "phigamed", "resume"})
      EXPECT_NE(t.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace fr
