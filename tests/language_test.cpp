// The language chosen from the setting and, for `auto`, from the locale's variables.
#include "config/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Case {
  const char* setting;
  std::map<std::string, std::string> env;
  const char* expected;
};

TEST(Language, SettingThenLocale) {
  const Case cases[] = {
      {"en", {{"LANG", "vi_VN.UTF-8"}}, "en"},  // the setting wins over the locale
      {"vi", {{"LANG", "C"}}, "vi"},
      {"auto", {}, "en"},  // nothing set: the program's own words
      {"auto", {{"LANG", "vi_VN.UTF-8"}}, "vi"},
      {"auto", {{"LANG", "vi"}}, "vi"},
      {"auto", {{"LANG", "C.UTF-8"}}, "en"},
      {"auto", {{"LANG", "vi_VN"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "en"},
      {"auto", {{"LC_MESSAGES", "vi_VN.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, "en"},
      {"auto", {{"LC_ALL", "vi_VN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "vi"},
      {"auto", {{"LANGUAGE", "vi:en"}, {"LANG", "en_US.UTF-8"}}, "vi"},
      {"auto", {{"LANGUAGE", "en:vi"}, {"LANG", "vi_VN.UTF-8"}}, "en"},
      {"auto", {{"LANGUAGE", ""}, {"LANG", "vi_VN.UTF-8"}}, "vi"},  // empty is unset
      {"auto", {{"LANG", "vietnamese"}}, "en"},                     // not the code vi
  };
  for (const Case& c : cases) {
    auto env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string where = std::string(c.setting);
    for (const auto& [k, v] : c.env) where += " " + k + "=" + v;
    EXPECT_EQ(fr::choose_language(c.setting, env), c.expected) << where;
  }
}

}  // namespace
