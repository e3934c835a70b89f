// Folder names whose last character ends in the separator's byte. In code
// page 932 ソ is 83 5C, 表 95 5C and 能 94 5C: a byte test takes that second
// byte for a separator. Natively the same names are UTF-8, where no byte of a
// character is '/', so both builds must give the same result.
//
// Texts are written in UTF-8 with placeholders and reach the program in its
// code page (CP932 under Wine); Linux holds every name in UTF-8.
#include <iconv.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// UTF-8 text as the program under test reads and writes it.
std::string InCodePage(const Backend& backend, const std::string& utf8) {
  if (backend.Name() != "Wine") return utf8;
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP932 converter>";
  std::string out(utf8.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* to = &out[0];
  size_t outLeft = out.size();
  const size_t r = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<not in CP932: " + utf8 + ">";
  out.resize(out.size() - outLeft);
  return out;
}

class CodePageHolder : protected BackendHolder {
 protected:
  // Placeholders expanded, then in the program's code page. Besides {T}, {P}
  // and {S}: {R} a drive root without its separator ("Z:" under Wine, "" for
  // the Linux root) and {top} the first folder below it on the way to the tree.
  std::string C(const std::string& text) const {
    std::string t = text;
    Replace(&t, "{R}", backend().Name() == "Wine" ? "Z:" : "");
    Replace(&t, "{top}", TopFolder());
    return InCodePage(backend(), X(t));
  }
  std::vector<std::string> CLines(const std::vector<std::string>& texts) const {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(C(t));
    return out;
  }

 private:
  static void Replace(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size()) {
      text->replace(at, from.size(), to);
    }
  }
  std::string TopFolder() const {
    const std::string& root = folder().root();
    return root.substr(1, root.find('/', 1) - 1);
  }
};

// Rules on such folders ------------------------------------------------------------------

struct RuleCase {
  const char* name;
  std::vector<std::string> tree;   // Linux, UTF-8
  std::vector<std::string> rules;
  std::vector<std::string> index;
  std::vector<std::string> trace;  // every field as written, before the strip
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleOnNameTest : public ::testing::TestWithParam<std::tuple<std::string, RuleCase>>,
                       protected CodePageHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

TEST_P(RuleOnNameTest, GivesTheIndexAndTracesTheFieldsAsWritten) {
  const RuleCase& c = std::get<1>(GetParam());
  folder().MakeTree(c.tree);
  folder().MakeFolder("data");
  folder().Write("drovikScan.ini", kQuietSettings);
  folder().Write("ScanRule.ini", CrLfLines(CLines(c.rules)));

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  const std::string index = folder().Read("data/path");
  EXPECT_EQ(index, CrLfLines(CLines(c.index))) << "index bytes: " << HexBytes(index);
  std::vector<std::string> traceHex;
  for (const std::string& e : r.traceEvents) traceHex.push_back(HexBytes(e));
  std::vector<std::string> expectedHex;
  for (const std::string& e : CLines(c.trace)) expectedHex.push_back(HexBytes(e));
  EXPECT_EQ(traceHex, expectedHex) << r.diagnostics;
}

const RuleCase kRuleCases[] = {
    // Each rule finds its file; the folder rule's finds come first.
    {"RootFolderAndRootRulesOnSoHyoNouryoku",
     {"tree/ソ/a.txt", "tree/表/b.txt", "tree/能力/c.txt"},
     {"{T}{S}ソ,*.txt", "*{T}{S}表,*.txt", "{T}{S}能力,*.txt"},
     {"{T}{S}表{S}b.txt", "{T}{S}ソ{S}a.txt", "{T}{S}能力{S}c.txt"},
     {"{T}{S}表\n", "*.txt\n", "{T}{S}ソ\n", "*.txt\n", "{T}{S}能力\n", "*.txt\n"}},
    {"RootRuleOnSoWalksBelowIt",
     {"tree/ソ/sub/a.txt"},
     {"{T}{S}ソ,*.txt"},
     {"{T}{S}ソ{S}sub{S}a.txt"},
     {"{T}{S}ソ\n", "*.txt\n"}},
    {"FolderRuleOnHyoKeepsTheRootWalkOut",
     {"tree/表/b.txt", "tree/表/t.exe", "tree/x.txt"},
     {"{T},*.txt", "*{T}{S}表,*.exe"},
     {"{T}{S}表{S}t.exe", "{T}{S}x.txt"},
     {"{T}{S}表\n", "*.exe\n", "{T}\n", "*.txt\n"}},
    {"SkipLineOnHyoKeepsTheRootWalkOut",
     {"tree/表/b.txt", "tree/x.txt"},
     {"{T},*.txt", "-{T}{S}表"},
     {"{T}{S}x.txt"},
     {"{T}\n", "*.txt\n"}},
    // A separator after 表 is a character of its own: it goes, 表 stays.
    {"RootRuleOnHyoWithTrailingSeparator",
     {"tree/表/b.txt"},
     {"{T}{S}表{S},*.txt"},
     {"{T}{S}表{S}b.txt"},
     {"{T}{S}表{S}\n", "*.txt\n"}},
    // As for any folder: the skip text loses its separator, never the 5C
    // that ends 表, and keeps the root walk out.
    {"FolderRuleOnHyoWithTrailingSeparatorKeepsTheRootWalkOut",
     {"tree/表/b.txt", "tree/表/t.exe"},
     {"{T},*.txt", "*{T}{S}表{S},*.exe"},
     {"{T}{S}表{S}t.exe"},
     {"{T}{S}表{S}\n", "*.exe\n", "{T}\n", "*.txt\n"}},
    {"AsciiFolderWithTrailingSeparator",
     {"tree/docs/a.txt"},
     {"{T}{S}docs{S},*.txt"},
     {"{T}{S}docs{S}a.txt"},
     {"{T}{S}docs{S}\n", "*.txt\n"}},
    // A drive root loses its separator and is still listed as the root.
    {"FolderRuleOnADriveRoot",
     {},
     {"*{R}{S},{top}"},
     {"{R}{S}{top}"},
     {"{R}{S}\n", "{top}\n"}},
};

INSTANTIATE_TEST_SUITE_P(
    Backends, RuleOnNameTest,
    ::testing::Combine(::testing::Values("Native", "Wine"), ::testing::ValuesIn(kRuleCases)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, RuleCase>>& info) {
      return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
    });

// Files named from such folders -------------------------------------------------------------

class NamedFileTest : public ::testing::TestWithParam<std::string>, protected CodePageHolder {
 protected:
  void SetUp() override { Prepare(GetParam()); }
};

// The index goes to a temporary file in the index's own folder first, found
// by its last separator character.
TEST_P(NamedFileTest, IndexNamedWithHyoIsWrittenInItsFolder) {
  struct Case {
    const char* setting;
    const char* file;  // Linux, relative to the program folder
  } cases[] = {
      {".{S}表", "表"},
      {".{S}data{S}表", "data/表"},
      {".{S}表{S}path", "表/path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    fs::remove_all(folder().Path("表"));
    fs::remove_all(folder().Path("data"));
    folder().MakeTree({"tree/docs/a.txt", "data/"});
    folder().Write(c.file, "stale\r\n");
    folder().Write("drovikScan.ini",
                   C(std::string(kQuietSettings) + "PathFilePath=" + c.setting + "\r\n"));
    folder().Write("ScanRule.ini", CrLfLines(CLines({"{T}{S}docs,*.txt"})));

    const RunResult r = RunProgram();

    EXPECT_NORMAL_END(r);
    EXPECT_EQ(folder().Read(c.file), CrLfLines(CLines({"{T}{S}docs{S}a.txt"})));
    // Nothing else is left beside it.
    const fs::path where = fs::path(folder().Path(c.file)).parent_path();
    for (const auto& entry : fs::directory_iterator(where)) {
      const std::string name = entry.path().filename().string();
      const std::string own = fs::path(c.file).filename().string();
      EXPECT_TRUE(name == own || name == own + ".bak" || name == "drovikScan.ini" ||
                  name == "drovikScan-report.txt" ||
                  name == "ScanRule.ini" || name == "tree" || name == "data" ||
                  name == backend().ProgramFileName())
          << "left behind: " << name;
    }
  }
}

// The settings files are named from the program folder.
TEST_P(NamedFileTest, ProgramFolderNamedHyoKeepsItsSettingsInside) {
  ProgramFolder program(backend(), "表");
  program.Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=0\r\nHashSize=101\r\n");
  program.Write("data/drovik.ini", "[MAIN]\r\nPriorityStockCounts=7\r\n");
  program.Write("ScanRule.ini", kRulesFindingNothing);

  const RunResult r = backend().Run(program, RunOptions());

  EXPECT_NORMAL_END(r);
  const std::string index = backend().DefaultIndexSetting();
  EXPECT_EQ(program.Read("drovikScan.ini"),
            "[GENERAL]\r\nProgressShow=0\r\nHashSize=101\r\nPriorityStockCount=7\r\nPathFilePath=" +
                index + "\r\nProgressUpdatePer=8\r\nDelimiterString=" + index +
                "\r\ndrovikCommandLine=" + backend().DefaultMainCommand() + "\r\n");
  EXPECT_TRUE(program.Exists("data/path"));
  EXPECT_FALSE(fs::exists(program.Path("../表drovikScan.ini")));
}

INSTANTIATE_TEST_SUITE_P(Backends, NamedFileTest, ::testing::Values("Native", "Wine"),
                         BackendName);

}  // namespace
}  // namespace e2e
