// Rules as users write them, end to end: a rule file saved by an editor in
// UTF-8 with its mark or in UTF-16, a command-line rule in quotes, %NAME% in
// a rule, and an addition run that leaves the bar's calibration alone.
#include "e2e_fixture.h"

namespace e2e {
namespace {

// The value of key in a settings file's text; empty when it is not there.
std::string Setting(const std::string& ini, const std::string& key) {
  const std::string tag = key + "=";
  size_t at = ini.find("\r\n" + tag);
  if (at == std::string::npos) return "";
  at += 2 + tag.size();
  return ini.substr(at, ini.find("\r\n", at) - at);
}

// UTF-8 text as UTF-16 LE bytes.
std::string Utf16Le(const std::string& utf8) {
  std::string out;
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
    i += n;
  }
  return out;
}

struct EncodingCase {
  const char* name;
  std::string (*bytes)(const std::string& utf8Lines);  // the lines, LF after each
};

std::string Utf8WithMark(const std::string& lines) {
  std::string crlf;
  for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return "\xEF\xBB\xBF" + crlf;
}
std::string Utf16LeLf(const std::string& lines) { return "\xFF\xFE" + Utf16Le(lines); }
// What a script that writes "\r\n" through a Windows text-mode stream saves.
std::string CrCrLf(const std::string& lines) {
  std::string out;
  for (char c : lines) out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  return out;
}
std::string Utf8WithMarkCrCrLf(const std::string& lines) { return "\xEF\xBB\xBF" + CrCrLf(lines); }
std::string Utf16LeCrCrLf(const std::string& lines) { return "\xFF\xFE" + Utf16Le(CrCrLf(lines)); }
// A tool that adds a mark to a file that has one.
std::string Utf8WithTwoMarks(const std::string& lines) { return "\xEF\xBB\xBF" + Utf8WithMark(lines); }
std::string Utf16LeWithTwoMarks(const std::string& lines) { return "\xFF\xFE" + Utf16LeLf(lines); }

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

const EncodingCase kEncodings[] = {
    {"Utf8WithMark", Utf8WithMark},
    {"Utf16LeLf", Utf16LeLf},
    {"Utf8WithMarkCrCrLf", Utf8WithMarkCrCrLf},
    {"Utf16LeCrCrLf", Utf16LeCrCrLf},
    {"Utf8WithTwoMarks", Utf8WithTwoMarks},
    {"Utf16LeWithTwoMarks", Utf16LeWithTwoMarks},
};

class RuleEncodingTest
    : public ::testing::TestWithParam<std::tuple<std::string, EncodingCase>>,
      protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

// The first line is a rule: with the mark taken for text it would be none.
// Names reach the index and the trace in the program's code page. Every
// file gives the index that CR LF lines give: the last pattern of a walk
// matches, the skip skips, the literal is the path alone.
TEST_P(RuleEncodingTest, EditorsFileFindsItsFilesFromTheFirstLine) {
  const bool wine = backend().Name() == "Wine";
  const std::string shiryo = wine ? "\x8E\x91\x97\xBF" : "資料";
  const std::string hyo = wine ? "\x95\x5C" : "表";  // its second byte is the separator's
  folder().MakeTree(
      {"tree/資料/a.txt", "tree/資料/b.doc", "tree/資料/skip/s.txt", "tree/表/t.exe", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  const std::string lines =
      X("{T}{S}資料,*.txt\n;comment\n*{T}{S}表,*.exe\n-{T}{S}資料{S}skip\n+{T}{S}lit.txt\n");
  folder().Write("ScanRule.ini", std::get<1>(GetParam()).bytes(lines));

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(),
               XLines({"{T}{S}lit.txt", "{T}{S}" + hyo + "{S}t.exe", "{T}{S}" + shiryo + "{S}a.txt"}));
  EXPECT_EQ(r.traceEvents,
            XLines({"{T}{S}" + hyo + "\n", "*.exe\n", "{T}{S}" + shiryo + "\n", "*.txt\n"}))
      << r.diagnostics;
}

INSTANTIATE_TEST_SUITE_P(
    Backends, RuleEncodingTest,
    ::testing::Combine(::testing::Values("Native", "Wine"), ::testing::ValuesIn(kEncodings)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, EncodingCase>>& info) {
      return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
    });

class RuleTextTest : public BackendTest {};

// A folder with a blank in its name, quoted as a shell would want it: the
// quotes go, the rule is a folder rule.
TEST_P(RuleTextTest, QuotedCommandLineRuleFindsItsFiles) {
  folder().MakeTree({"tree/my tools/t.exe", "tree/my tools/u.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*.txt"});  // an addition run does not read it
  folder().Write("data/path", X("{T}{S}old.exe\r\n"));

  RunOptions options;
  options.arguments = X("\"*{T}{S}my tools,*.exe\"");
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}old.exe", "{T}{S}my tools{S}t.exe"}));
  EXPECT_EQ(r.traceEvents, XLines({"{T}{S}my tools\n", "*.exe\n"})) << r.diagnostics;
}

// A rule that names its folder through the environment finds it; the
// change is on the debugger output, before the rule's fields. A '+' line
// whose variable is not set names no path and writes nothing.
TEST_P(RuleTextTest, VariablesInRulesAreExpandedAndTraced) {
  folder().MakeTree({"tree/docs/a.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"%DROVIK_E2E_TREE%{S}docs,*.txt", "+%DROVIK_E2E_UNSET%"});

  RunOptions options;
  options.environment["DROVIK_E2E_TREE"] = X("{T}");
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}docs{S}a.txt"}));
  EXPECT_EQ(r.traceEvents,
            XLines({"drovikScan: rule line 1: %DROVIK_E2E_TREE%{S}docs,*.txt -> {T}{S}docs,*.txt\n",
                    "{T}{S}docs\n", "*.txt\n"}))
      << r.diagnostics;
}

// The dialog mode (the default) completes its scan in both runs; only the
// full run, which counts what the whole rule file finds, sets ProgressMax.
TEST_P(RuleTextTest, AnAdditionRunLeavesProgressMaxAndAFullRunSetsIt) {
  folder().MakeTree({"tree/docs/a.txt", "tree/docs/b.txt", "tree/tools/t.exe", "data/"});
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressMax=77\r\n");
  WriteRules({"{T},*.txt,*.exe"});

  RunOptions addition;
  addition.arguments = X("*{T}{S}tools,*.exe");
  const RunResult added = RunProgram(addition);

  EXPECT_NORMAL_END(added);
  EXPECT_INDEX(folder(), XLines({"{T}{S}tools{S}t.exe"}));
  EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), "77")
      << folder().Read("drovikScan.ini");

  const RunResult full = RunProgram();

  EXPECT_NORMAL_END(full);
  EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), "3")
      << folder().Read("drovikScan.ini");
}

INSTANTIATE_TEST_SUITE_P(Backends, RuleTextTest, ::testing::Values("Native", "Wine"), BackendName);

// A variable's name matches in any case, as Windows has always matched it
// (under Wine the same rule finds the same file).
class NativeRuleTextTest : public ::testing::Test, protected BackendHolder {
 protected:
  void SetUp() override { Prepare("Native"); }
};

TEST_F(NativeRuleTextTest, VariableNamesMatchInAnyCase) {
  folder().MakeTree({"tree/docs/a.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"%drovik_e2e_tree%{S}docs,*.txt"});

  RunOptions options;
  options.environment["DROVIK_E2E_TREE"] = X("{T}");
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}docs{S}a.txt"}));
}

}  // namespace
}  // namespace e2e
