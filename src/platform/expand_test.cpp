// %NAME% in rule text, one table on both platforms: natively it checks our
// own expansion, under Wine the system's ExpandEnvironmentStringsA, so the
// two cannot drift apart. Beside it the conversion of UTF-16 rule text to
// the narrow code page.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

#include <string>

#include "platform/platform.h"
#include "platform/test_narrow.h"

namespace {

using testutil::SetVariable;
using testutil::UnsetVariable;

struct ExpandCase {
  const char* label;
  std::string text;
  std::string expanded;  // what comes back; the text itself when nothing expands
  bool expands;          // false: past the system's limit, the text comes back as written
};

const char kPathUtf8[] = "C:\\表\\ソ";  // 表 is 95 5C, ソ 83 5C in code page 932
const std::string kLong(600, 'x');       // past a path's 519 bytes
const std::string kHuge(20000, 'y');     // two of them pass the system's limit

class ExpandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::ToNarrow(kPathUtf8, &path_));
    SetVariable("DRVX_SET", "value");
    SetVariable("DRVX_A", "aa");
    SetVariable("DRVX_B", "bb");
    SetVariable("DRVX_EMPTY", "");
    SetVariable("DRVX_PATH", path_);
    SetVariable("DRVX_LONG", kLong);
    SetVariable("DRVX_HUGE", kHuge);
    UnsetVariable("DRVX_UNSET");
  }
  void TearDown() override {
    for (const char* name : {"DRVX_SET", "DRVX_A", "DRVX_B", "DRVX_EMPTY", "DRVX_PATH",
                             "DRVX_LONG", "DRVX_HUGE"}) {
      UnsetVariable(name);
    }
  }
  std::string path_;  // the path value in the narrow code page
};

TEST_F(ExpandTest, Table) {
  // At the limit: the value and the rest make exactly 32766 characters.
  const std::string rest(platform::kMaxExpansionUnits - kHuge.size(), 'q');
  const std::string unexpandable(platform::kMaxExpansionUnits + 1, 'q');
  const ExpandCase cases[] = {
      {"set", "%DRVX_SET%\\x", "value\\x", true},
      {"set twice", "%DRVX_SET%-%DRVX_SET%", "value-value", true},
      {"nothing to expand", "C:\\plain,*.exe", "C:\\plain,*.exe", true},
      {"empty text", "", "", true},
      {"unset stays as written", "%DRVX_UNSET%\\x", "%DRVX_UNSET%\\x", true},
      // The system holds a variable with an empty value: it expands to nothing.
      {"empty value", "a%DRVX_EMPTY%b", "ab", true},
      {"%%", "a%%b", "a%%b", true},
      {"%% then a name", "%%DRVX_SET%", "%%DRVX_SET%", true},
      {"lone %", "a%b", "a%b", true},
      {"% at the end", "ab%", "ab%", true},
      {"only %", "%", "%", true},
      {"two names back to back", "%DRVX_A%%DRVX_B%", "aabb", true},
      // An unset name is passed over whole, so its closing '%' opens nothing.
      {"unset then set", "%DRVX_UNSET%DRVX_SET%", "%DRVX_UNSET%DRVX_SET%", true},
      {"set then unset", "%DRVX_SET%DRVX_UNSET%", "valueDRVX_UNSET%", true},
      {"blank in the name", "% DRVX_SET%", "% DRVX_SET%", true},
      // Names compare without regard to case, as the system's do.
      {"name in lower case", "%drvx_set%\\x", "value\\x", true},
      {"name in mixed case", "%Drvx_A%%dRVX_b%", "aabb", true},
      {"'=' in the name", "%DRVX_SET=x%", "%DRVX_SET=x%", true},
      {"path with 5C trail bytes", "*%DRVX_PATH%\\y,*.txt", "*" + path_ + "\\y,*.txt", true},
      {"past a path, whole", "*%DRVX_LONG%,*.exe", "*" + kLong + ",*.exe", true},
      {"at the system's limit", "%DRVX_HUGE%" + rest, kHuge + rest, true},
      {"past the system's limit", "%DRVX_HUGE%" + rest + "q", "%DRVX_HUGE%" + rest + "q", false},
      {"value twice past the limit", "%DRVX_HUGE%%DRVX_HUGE%", "%DRVX_HUGE%%DRVX_HUGE%", false},
      {"text past the limit", "%" + unexpandable, "%" + unexpandable, false},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = "left over";
    EXPECT_EQ(platform::ExpandVariables(c.text.c_str(), &out), c.expands);
    EXPECT_EQ(out.size(), c.expanded.size());
    EXPECT_TRUE(out == c.expanded) << (out.size() > 80 ? out.substr(0, 80) + "..." : out);
  }
}

#ifndef _WIN32
// Natively two variables may differ in case alone, which the system's never
// do: the one spelled as the text spells it wins, else the first set.
TEST_F(ExpandTest, ANameSpelledExactlyWinsOverOnesInAnotherCase) {
  SetVariable("DRVX_TWIN", "upper");
  SetVariable("drvx_twin", "lower");
  std::string first;
  for (char** e = environ; *e && first.empty(); ++e) {
    const std::string entry = *e;
    if (entry.rfind("DRVX_TWIN=", 0) == 0 || entry.rfind("drvx_twin=", 0) == 0) first = entry.substr(10);
  }
  ASSERT_FALSE(first.empty());
  const struct {
    const char* text;
    std::string expanded;
  } cases[] = {
      {"%DRVX_TWIN%", "upper"},
      {"%drvx_twin%", "lower"},
      {"%Drvx_Twin%", first},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(platform::ExpandVariables(c.text, &out));
    EXPECT_EQ(out, c.expanded) << c.text;
  }
  UnsetVariable("DRVX_TWIN");
  UnsetVariable("drvx_twin");
}
#endif

struct NarrowCase {
  const char* label;
  std::u16string text;
  const char* utf8;   // the same text, when it is one; null for a lone surrogate
  const char* lossy;  // what comes back when the code page cannot hold it
};

// Rows the code page may not hold (natively it holds every character, under
// Wine 932 does not) come back exactly when it can and with '?' when not.
TEST(Utf16ToNarrowTest, Table) {
  const NarrowCase cases[] = {
      {"ASCII", u"C:\\Tools,*.exe", "C:\\Tools,*.exe", nullptr},
      {"Japanese with 5C trail bytes", u"C:\\資料\\表\\ソ", "C:\\資料\\表\\ソ", nullptr},
      {"half-width kana", u"ｿﾌﾄ", "ｿﾌﾄ", nullptr},
      {"Korean", u"a\uD55C\uAD6Db", "a한국b", "a??b"},
      // Best fit would make a separator of ¥ and "e" of é.
      {"yen sign", u"C:\u00A5x", "C:¥x", "C:?x"},
      {"accent", u"r\u00E9sum\u00E9", "résumé", "r?sum?"},
      {"pair past U+FFFF", u"a\U0001F600b", "a😀b", "a?b"},
      {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", nullptr, "a?b"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), nullptr, "?"},
      {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, nullptr, "??"},
      {"empty", u"", "", nullptr},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected;
    const bool holds = c.utf8 && testutil::ToNarrow(c.utf8, &expected);
    if (!holds) {
      ASSERT_NE(c.lossy, nullptr) << "the code page holds every row without a lossy form";
      expected = c.lossy;
    }
    std::string out = "left over";
    EXPECT_EQ(platform::Utf16ToNarrow(c.text.data(), c.text.size(), &out), holds);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
