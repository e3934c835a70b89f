// What the user reads: the language the seam reports, and narrow text
// (paths, the system's reasons) brought to UTF-8 for a message box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/test_narrow.h"

namespace {

#ifndef _WIN32

// The language comes from the environment; each row sets it and the
// fixture puts back what was there.
struct LanguageCase {
  const char* name;
  const char* lcAll;       // null: not set
  const char* lcMessages;
  const char* lang;
  bool japanese;
};

const LanguageCase kLanguageCases[] = {
    {"NothingSet", nullptr, nullptr, nullptr, false},
    {"LangJapanese", nullptr, nullptr, "ja_JP.UTF-8", true},
    {"LangBareJa", nullptr, nullptr, "ja", true},
    {"LangEnglish", nullptr, nullptr, "en_US.UTF-8", false},
    {"LangC", nullptr, nullptr, "C.UTF-8", false},
    {"MessagesBeforeLang", nullptr, "ja_JP.UTF-8", "en_US.UTF-8", true},
    {"MessagesEnglishOverLangJapanese", nullptr, "en_US.UTF-8", "ja_JP.UTF-8", false},
    {"AllBeforeMessages", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", false},
    {"AllJapaneseOverEnglish", "ja_JP.eucJP", "C", "en_US.UTF-8", true},
    {"EmptyAllIsPassedOver", "", "ja_JP.UTF-8", "en_US.UTF-8", true},
    {"EmptyAllAndMessagesFallToLang", "", "", "ja_JP.UTF-8", true},
    {"AllEmpty", "", "", "", false},
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class UserLanguageTest : public testing::TestWithParam<LanguageCase> {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      saved_[i].set = value != nullptr;
      if (value) saved_[i].value = value;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) Put(kNames[i], saved_[i].set ? saved_[i].value.c_str() : nullptr);
  }
  static void Put(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  Saved saved_[3];
};

TEST_P(UserLanguageTest, FirstVariableSetAndNotEmptyDecides) {
  const LanguageCase& c = GetParam();
  Put("LC_ALL", c.lcAll);
  Put("LC_MESSAGES", c.lcMessages);
  Put("LANG", c.lang);
  EXPECT_EQ(platform::UserLanguageIsJapanese(), c.japanese);
}

INSTANTIATE_TEST_SUITE_P(Variables, UserLanguageTest, testing::ValuesIn(kLanguageCases),
                         [](const testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.name);
                         });

#endif  // !_WIN32

// Narrow text from the system comes back as the characters it held: under
// Windows from the ANSI code page (932 in the tests: 表 and ソ end in the
// separator's byte), natively from UTF-8, which it already is.
TEST(NarrowToUtf8Test, GivesBackTheCharacters) {
  const char* const kTexts[] = {
      "",
      "C:\\Tools\\a.txt",
      "D:\\\xE8\xA1\xA8\\\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt",  // D:\表\ソフト.txt
      "\xE3\x82\xA2\xE3\x82\xAF\xE3\x82\xBB\xE3\x82\xB9\xE3\x81\x8C\xE6\x8B\x92\xE5\x90\xA6"
      "\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82",  // アクセスが拒否されました。
      ".\\drovik.exe /min",
  };
  for (const char* utf8 : kTexts) {
    std::string narrow;
    ASSERT_TRUE(testutil::ToNarrow(utf8, &narrow)) << utf8;
    EXPECT_EQ(platform::NarrowToUtf8(narrow), utf8);
  }
}

}  // namespace
