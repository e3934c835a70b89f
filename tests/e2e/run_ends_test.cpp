// How a run starts and ends: the missing rule file, the settings file, the
// program folder as the current folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every file under a folder with its bytes, to show that a run wrote nothing.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    files[rel] = entry.is_directory() ? std::string("<folder>") : std::string();
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[rel].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

// Keys as the program writes them on a quiet run, after the ProgressShow=0
// line that was there before: write order, no ProgressMax, no dialog keys.
std::string QuietSettingsAfterRun(const Backend& b, const std::string& stock) {
  return std::string(kQuietSettings) + "PriorityStockCount=" + stock + "\r\nPathFilePath=" +
         b.DefaultIndexSetting() + "\r\nHashSize=9973\r\nProgressUpdatePer=8\r\nDelimiterString=" +
         b.DefaultIndexSetting() + "\r\ndrovikCommandLine=" + b.DefaultMainCommand() + "\r\n";
}

// The missing rule file --------------------------------------------------------------

// Who answers the box under Wine (natively a box is text and never waits).
enum class Answer {
  kPressed,          // the user presses OK
  kClosesByItself,   // nobody does: with ProgressShow=0 it closes after 60 s
  kWaitsForOk,       // nobody does for longer than that, where the user watches: it stays
};

struct MissingRuleCase {
  const char* name;
  const char* arguments;  // with placeholders
  const char* settings;   // the drovikScan.ini there before the run, or nullptr for none (dialog mode)
  const char* ruleFile;   // the ScanRule.ini there, or nullptr for none
  bool sample;            // the release's ScanRule.sample.ini lies beside the program
  // The box's line below "ScanRule.ini が見つかりませんでした", UTF-8 with
  // placeholders; "" for none.
  const char* secondLine;
  Answer answer;
};
void PrintTo(const MissingRuleCase& c, std::ostream* os) { *os << c.name; }

class MissingRuleFileTest
    : public ::testing::TestWithParam<std::tuple<std::string, MissingRuleCase>>,
      protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

// Box texts as UTF-8: under Wine's Japanese locale they are code page 932.
std::string Utf8(const Backend& b, const std::string& bytes) {
  return b.Name() == "Wine" ? FromCp932(bytes) : bytes;
}

// A box nobody answers is left for 60 s: far longer than a box takes to be
// found, even on a loaded machine.
constexpr int kUnansweredAtLeastMs = 50000;

TEST_P(MissingRuleFileTest, ShowsTheBoxEndsWithZeroAndWritesNothing) {
  const MissingRuleCase& c = std::get<1>(GetParam());
  if (c.answer != Answer::kPressed && OneThreadRerun()) {
    GTEST_SKIP() << "it only waits, before any folder is read: the default threads' run covers it";
  }
  folder().MakeTree({"tree/tools/t.exe"});
  folder().Write("data/path", X("{T}{S}old.txt\r\n"));
  if (c.settings) folder().Write("drovikScan.ini", c.settings);
  if (c.ruleFile) folder().Write("ScanRule.ini", c.ruleFile);
  if (c.sample) folder().Write("ScanRule.sample.ini", "; the sample\r\n*%USERPROFILE%\\Desktop,*.lnk\r\n");
  const auto before = Snapshot(folder().root());

  RunOptions options;
  options.arguments = X(c.arguments);
  options.expectMessageBox = true;
  if (c.answer == Answer::kClosesByItself) options.boxWatchMs = 120000;
  if (c.answer == Answer::kWaitsForOk) options.boxWatchMs = 70000;
  const RunResult r = RunProgram(options);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, 0) << r.diagnostics;
  ASSERT_TRUE(r.boxShown) << r.diagnostics;
  // The words of old, exactly, on the first line; one more line only where
  // somebody watches.
  const std::string head = backend().RuleFileMissingText();
  if (*c.secondLine) {
    EXPECT_EQ(HexBytes(r.box.text.substr(0, head.size() + 1)), HexBytes(head + "\n")) << r.diagnostics;
    EXPECT_EQ(Utf8(backend(), r.box.text.substr(std::min(r.box.text.size(), head.size() + 1))), X(c.secondLine))
        << r.diagnostics;
  } else {
    EXPECT_EQ(HexBytes(r.box.text), HexBytes(head)) << r.diagnostics;
  }
  if (backend().Name() == "Wine") {
    EXPECT_EQ(r.box.buttons, std::vector<std::string>{"OK"}) << r.diagnostics;
    EXPECT_FALSE(r.box.icon) << r.diagnostics;
    // No caption of its own: the system's default for a box without one,
    // which is "エラー" (Error) under Wine's Japanese locale.
    EXPECT_EQ(HexBytes(r.box.caption), HexBytes("\x83\x47\x83\x89\x81\x5B")) << r.diagnostics;
    const std::string closedByItself = "nobody answered the box within 60 s; it closed by itself";
    switch (c.answer) {
      case Answer::kPressed:
        EXPECT_TRUE(r.box.answered) << r.diagnostics;
        break;
      case Answer::kClosesByItself:
        EXPECT_TRUE(r.box.goneByItself) << r.diagnostics;
        EXPECT_GE(r.box.shownMs, kUnansweredAtLeastMs) << r.diagnostics;
        EXPECT_NE(r.trace.find(closedByItself), std::string::npos) << r.diagnostics;
        break;
      case Answer::kWaitsForOk:
        EXPECT_FALSE(r.box.goneByItself) << r.diagnostics;
        EXPECT_TRUE(r.box.answered) << r.diagnostics;
        EXPECT_EQ(r.trace.find(closedByItself), std::string::npos) << r.diagnostics;
        break;
    }
  }
  EXPECT_EQ(Snapshot(folder().root()), before) << "the run changed the program folder";
  EXPECT_EQ(folder().Exists("drovikScan.ini"), c.settings != nullptr);
}

constexpr char kTitleMode[] = "[GENERAL]\r\nProgressShow=1\r\n";
constexpr char kNoRule[] = "{P}{S}ScanRule.ini に規則が 1 行もありません。";
constexpr char kCopyTheSample[] = "ScanRule.sample.ini をコピーして、{P}{S}ScanRule.ini を作ってください。";

const MissingRuleCase kMissingRuleCases[] = {
    {"NoArguments", "", nullptr, nullptr, false, "", Answer::kPressed},
    {"RuleOnTheCommandLine", "*{T}{S}tools,*.exe", nullptr, nullptr, false, "", Answer::kPressed},
    {"SettingsFileLeftAsItWas", "", kQuietSettings, nullptr, false, "", Answer::kPressed},
    // A rule file with no rule in it is taken for a missing one: an index
    // cut down to its head is no answer to an emptied file. Where somebody
    // watches, the box tells the two apart.
    {"EmptyRuleFile", "", kQuietSettings, "", false, "", Answer::kPressed},
    {"OnlyCommentsAndBlankLines", "", nullptr, "; nothing here yet\r\n\r\n \t\r\n;\r\n", false, kNoRule,
     Answer::kPressed},
    {"EmptyRuleFileInTitleMode", "", kTitleMode, "", false, kNoRule, Answer::kPressed},
    // Unzipped as it comes: the sample is to be copied, and the box says where to.
    {"BesideTheSample", "", nullptr, nullptr, true, kCopyTheSample, Answer::kPressed},
    {"BesideTheSampleInTitleMode", "", kTitleMode, nullptr, true, kCopyTheSample, Answer::kPressed},
    {"EmptyRuleFileBesideTheSample", "", nullptr, "", true, kNoRule, Answer::kPressed},
    // A scheduled run stops on no box for good; where the user watches, the box waits for OK.
    {"EmptyRuleFileNobodyAnswers", "", kQuietSettings, "", false, "", Answer::kClosesByItself},
    {"EmptyRuleFileInDialogModeNobodyAnswers", "", nullptr, "", false, kNoRule, Answer::kWaitsForOk},
};

// Natively a box is its text on stderr and never waits: nobody needs to answer it.
std::vector<MissingRuleCase> MissingRuleCases(bool wine) {
  std::vector<MissingRuleCase> cases;
  for (const MissingRuleCase& c : kMissingRuleCases) {
    if (wine || c.answer == Answer::kPressed) cases.push_back(c);
  }
  return cases;
}

std::string MissingRuleCaseName(const ::testing::TestParamInfo<std::tuple<std::string, MissingRuleCase>>& info) {
  return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Native, MissingRuleFileTest,
                         ::testing::Combine(::testing::Values("Native"), ::testing::ValuesIn(MissingRuleCases(false))),
                         MissingRuleCaseName);
INSTANTIATE_TEST_SUITE_P(Wine, MissingRuleFileTest,
                         ::testing::Combine(::testing::Values("Wine"), ::testing::ValuesIn(MissingRuleCases(true))),
                         MissingRuleCaseName);

// The box speaks the user's language, and reads right whatever the code page:
// English for a user whose language is not Japanese; Japanese for a Japanese
// user even where the ANSI code page cannot hold it (Wine: the interface in
// Japanese, code page 1252; the prober reads the box as UTF-8 through the
// wide API). Natively the narrow text is UTF-8 in every row.
struct BoxLanguageCase {
  const char* name;
  const char* locale;          // LC_CTYPE and the rest
  const char* messagesLocale;  // the user interface language alone; "" for locale's
  bool utf8;                   // Wine: the box read through the wide API
  const char* nativeText;      // stderr
  const char* wineText;
  const char* wineCaption;     // the system's default caption, in the user's language
};
void PrintTo(const BoxLanguageCase& c, std::ostream* os) { *os << c.name; }

// "ScanRule.ini が見つかりませんでした" and "エラー" in UTF-8 and in CP932.
constexpr char kMissingUtf8[] =
    "ScanRule.ini \xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81"
    "\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F";
constexpr char kMissingCp932[] =
    "ScanRule.ini \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
    "\x82\xBD";
constexpr char kErrorUtf8[] = "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC";
constexpr char kErrorCp932[] = "\x83\x47\x83\x89\x81\x5B";

const BoxLanguageCase kBoxLanguageCases[] = {
    {"Japanese", "ja_JP.UTF-8", "", false, kMissingUtf8, kMissingCp932, kErrorCp932},
    {"English", "en_US.UTF-8", "", false, "ScanRule.ini was not found",
     "ScanRule.ini was not found", "Error"},
    // C.UTF-8: a code-page locale that every host has; one the C library
    // lacks would take LC_MESSAGES down with it.
    {"JapaneseOnWesternCodePage", "C.UTF-8", "ja_JP.UTF-8", true, kMissingUtf8, kMissingUtf8,
     kErrorUtf8},
};

class BoxLanguageTest
    : public ::testing::TestWithParam<std::tuple<std::string, BoxLanguageCase>>,
      protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

TEST_P(BoxLanguageTest, MissingRuleFileBoxReadsInTheUsersLanguage) {
  const BoxLanguageCase& c = std::get<1>(GetParam());
  RunOptions options;
  options.expectMessageBox = true;
  options.locale = c.locale;
  options.messagesLocale = c.messagesLocale;
  options.boxTextUtf8 = c.utf8;
  const RunResult r = RunProgram(options);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, 0) << r.diagnostics;
  ASSERT_TRUE(r.boxShown) << r.diagnostics;
  const bool wine = backend().Name() == "Wine";
  EXPECT_EQ(HexBytes(r.box.text), HexBytes(wine ? c.wineText : c.nativeText)) << r.diagnostics;
  if (wine) {
    EXPECT_EQ(HexBytes(r.box.caption), HexBytes(c.wineCaption)) << r.diagnostics;
    EXPECT_TRUE(r.box.answered) << r.diagnostics;
  }
  EXPECT_FALSE(folder().Exists("drovikScan.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BoxLanguageTest,
    ::testing::Combine(::testing::Values("Native", "Wine"), ::testing::ValuesIn(kBoxLanguageCases)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, BoxLanguageCase>>& info) {
      return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
    });

// Settings ---------------------------------------------------------------------------

class SettingsTest : public BackendTest {};

TEST_P(SettingsTest, FirstQuietRunWritesEveryKeyInOrderWithItsDefault) {
  folder().Write("ScanRule.ini", kRulesFindingNothing);
  folder().Write("drovikScan.ini", kQuietSettings);
  folder().MakeFolder("data");

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(folder().Read("drovikScan.ini"), QuietSettingsAfterRun(backend(), "1000"));
  // No rules and no previous index: an index of length 0.
  ASSERT_TRUE(folder().Exists("data/path"));
  EXPECT_EQ(folder().Read("data/path"), "");
  EXPECT_EQ(r.trace, "") << "no rule, no field to trace";
}

TEST_P(SettingsTest, MainProgramsStockCountBecomesOursAndStaysOurs) {
  folder().MakeTree({"tree/a.txt", "tree/b.txt", "tree/c.txt"});
  folder().Write("ScanRule.ini", kRulesFindingNothing);
  folder().Write("drovikScan.ini", kQuietSettings);
  folder().Write("data/drovik.ini", "[MAIN]\r\nPriorityStockCounts=30\r\n");
  const std::string oldIndex = CrLfLines(XLines({"{T}{S}a.txt", "{T}{S}b.txt", "{T}{S}c.txt"}));
  folder().Write("data/path", oldIndex);

  const RunResult first = RunProgram();
  EXPECT_NORMAL_END(first);
  EXPECT_EQ(folder().Read("drovikScan.ini"), QuietSettingsAfterRun(backend(), "30"));
  EXPECT_EQ(folder().Read("data/path"), oldIndex) << "30 lines of stock keep all three";

  // From now on our own key counts; the main program's no longer does.
  folder().Write("data/drovik.ini", "[MAIN]\r\nPriorityStockCounts=1\r\n");
  const RunResult second = RunProgram();
  EXPECT_NORMAL_END(second);
  EXPECT_EQ(folder().Read("drovikScan.ini"), QuietSettingsAfterRun(backend(), "30"));
  EXPECT_EQ(folder().Read("data/path"), oldIndex);
}

TEST_P(SettingsTest, MainProgramsStockCountLimitsTheStock) {
  folder().MakeTree({"tree/a.txt", "tree/b.txt", "tree/c.txt"});
  folder().Write("ScanRule.ini", kRulesFindingNothing);
  folder().Write("drovikScan.ini", kQuietSettings);
  folder().Write("data/drovik.ini", "[MAIN]\r\nPriorityStockCounts=2\r\n");
  folder().Write("data/path", CrLfLines(XLines({"{T}{S}a.txt", "{T}{S}b.txt", "{T}{S}c.txt"})));

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(folder().Read("drovikScan.ini"), QuietSettingsAfterRun(backend(), "2"));
  EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt", "{T}{S}b.txt"}));
}

// A value in quotes loses them when read, and a long one is read cut to its
// buffer; written back so, the command would no longer start the launcher.
// Keys the run did not change keep their text byte for byte; a changed one
// is written.
TEST_P(SettingsTest, KeysTheRunDidNotChangeKeepTheirText) {
  folder().Write("ScanRule.ini", kRulesFindingNothing);
  folder().MakeFolder("data");
  const std::string longCommand = "C:\\drovik\\drovik.exe " + std::string(600, 'a');
  const std::string settings =
      "; kept by hand\r\n"
      "[GENERAL]\r\n"
      "ProgressShow=0\r\n"
      "PriorityStockCount=0x10\r\n"
      "PathFilePath=\".\\data\\path\"\r\n"
      "HashSize=  9973\r\n"
      "ProgressUpdatePer=8\r\n"
      "DelimiterString=" + longCommand + "\r\n"
      "drovikCommandLine=\"C:\\Program Files\\drovik\\drovik.exe\" \"D:\\my list\"\r\n"
      "\r\n"
      "[OTHER]\r\n"
      "Untouched=yes\r\n";
  folder().Write("drovikScan.ini", settings);

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(folder().Read("drovikScan.ini"), settings);
}

INSTANTIATE_TEST_SUITE_P(Backends, SettingsTest, ::testing::Values("Native", "Wine"), BackendName);

// Without drovikScan.ini the progress mode is the dialog; natively, with
// stderr not a terminal, that mode shows nothing and completes, so the whole
// first-run file appears: every key in write order, the count of the
// completed scan as ProgressMax, and the dialog's rectangle.
class NativeSettingsTest : public ::testing::Test, protected BackendHolder {
 protected:
  void SetUp() override { Prepare("Native"); }
};

TEST_F(NativeSettingsTest, FirstRunWithoutSettingsFileWritesTheDialogKeysToo) {
  folder().MakeTree({"tree/a.txt", "tree/b.doc"});
  WriteRules({"{T},*.txt,*.*"});
  folder().MakeFolder("data");

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(folder().Read("drovikScan.ini"),
            "[GENERAL]\r\n"
            "PriorityStockCount=1000\r\n"
            "PathFilePath=./data/path\r\n"
            "HashSize=9973\r\n"
            "ProgressShow=2\r\n"
            "ProgressUpdatePer=8\r\n"
            "ProgressMax=3\r\n"  // a.txt twice (two patterns), b.doc once
            "DelimiterString=./data/path\r\n"
            "drovikCommandLine=./drovik.exe\r\n"
            "ProgressDialogPosX=400\r\n"
            "ProgressDialogPosY=200\r\n"
            "ProgressDialogWidth=346\r\n"
            "ProgressDialogHeight=92\r\n");
  EXPECT_EQ(r.trace, X("{T}\n*.txt\n*.*\n")) << "the dialog mode draws nothing off a terminal";
}

// A key someone adds to the settings file while the run works keeps its
// value: what is missing is decided when the run saves. Natively the run's
// pause for the main program adds it (run_shim.cpp); under Wine the stand-in
// main program does as it closes (handshake_test.cpp).
TEST_F(NativeSettingsTest, AKeyAddedDuringTheRunKeepsItsValue) {
  folder().MakeTree({"tree/a.txt", "data/"});
  WriteRules({"{T},*.txt"});
  folder().Write("drovikScan.ini", kQuietSettings);
  RunOptions options;
  options.environment["DROVIKSCAN_SHIM_PAUSE_APPEND_FILE"] = folder().Path("drovikScan.ini");
  options.environment["DROVIKSCAN_SHIM_PAUSE_APPEND_LINE"] = "HashSize=777";

  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(folder().Read("drovikScan.ini"),
            std::string(kQuietSettings) +
                "HashSize=777\r\n"
                "PriorityStockCount=1000\r\n"
                "PathFilePath=./data/path\r\n"
                "ProgressUpdatePer=8\r\n"
                "DelimiterString=./data/path\r\n"
                "drovikCommandLine=./drovik.exe\r\n");
}

// The program folder as the current folder -------------------------------------------

// The program folder's own name: plain, or one the code page cannot hold,
// which the program still enters (through its short name) rather than
// working in the caller's folder.
class CurrentFolderTest
    : public ::testing::TestWithParam<std::tuple<std::string, std::string>>,
      protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam()), std::get<1>(GetParam())); }
};

TEST_P(CurrentFolderTest, StartedFromElsewhereTheProgramWorksInItsOwnFolder) {
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  // Relative paths resolve against the program folder, not the start folder.
  WriteRules({".{S}tree,*.txt", "+{P}{S}literal"});

  // A start folder that looks like a program folder of its own.
  const std::string elsewhere = folder().Beside("elsewhere");
  fs::create_directories(elsewhere + "/data");
  fs::create_directories(elsewhere + "/tree");
  { std::ofstream(elsewhere + "/tree/wrong.txt"); }
  { std::ofstream(elsewhere + "/ScanRule.ini", std::ios::binary) << "+wrong\r\n"; }
  { std::ofstream(elsewhere + "/data/path", std::ios::binary) << "the caller's\r\n"; }
  { std::ofstream(elsewhere + "/drovikScan.ini", std::ios::binary) << kQuietSettings; }
  const auto elsewhereBefore = Snapshot(elsewhere);

  RunOptions options;
  options.currentFolder = elsewhere;
  const RunResult r = RunProgram(options);

  EXPECT_NORMAL_END(r);
  // The rule file holds the folder's name as Linux writes it, in UTF-8: a
  // name the code page cannot hold passes that line over, traced, and the
  // rest of the file is read.
  const bool nameFits = backend().Name() == "Native" || std::get<1>(GetParam()) == "app";
  if (nameFits) {
    EXPECT_INDEX(folder(), XLines({"{P}{S}literal", ".{S}tree{S}a.txt"}));
  } else {
    EXPECT_INDEX(folder(), XLines({".{S}tree{S}a.txt"}));
    EXPECT_NE(r.trace.find("drovikScan: rule line 2 passed over, it holds a character the code "
                           "page cannot: +"),
              std::string::npos)
        << r.diagnostics;
  }
  EXPECT_EQ(folder().Read("drovikScan.ini"), QuietSettingsAfterRun(backend(), "1000"));
  EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore) << "the start folder was read or written";
}

INSTANTIATE_TEST_SUITE_P(
    Backends, CurrentFolderTest,
    ::testing::Combine(::testing::Values("Native", "Wine"),
                       ::testing::Values("app", "app-\xC3\xA9\xE2\x98\x83")),  // app-é☃
    [](const ::testing::TestParamInfo<CurrentFolderTest::ParamType>& i) {
      const std::string name = std::get<1>(i.param) == "app" ? "PlainName" : "NameOutsideTheCodePage";
      return name + "_" + std::get<0>(i.param);
    });

// Started by a shortcut or a scheduler as «C:\My Tools\drovikScan.exe»
// without quotes: the whole name is the program's, there is no argument,
// and the run is a full one from the rule file.
class WineUnquotedStartTest : public ::testing::Test, protected BackendHolder {
 protected:
  void SetUp() override { Prepare("Wine", "app dir"); }
};

TEST_F(WineUnquotedStartTest, TheWholeNameIsTheProgramsAndTheRulesComeFromTheFile) {
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("drovikScan.ini", kQuietSettings);
  folder().Write("data/path", "old\r\n");
  WriteRules({"{T},*.txt"});
  const std::string starter =
      fs::path(backend().ProgramSource()).parent_path().string() + "/tests/win32/starter.exe";
  const std::string exe = backend().ProgramPath(folder().exePath());
  const std::string work = folder().Beside("starter");
  for (const std::string& line : {exe, exe.substr(0, exe.size() - 4)}) {  // with and without .exe
    folder().Write("data/path", "old\r\n");
    const pid_t pid = Spawn({SourceDir() + "/scripts/wine-run", starter, "--app", exe, "--cmdline", line},
                            work, {}, work + "/out", work + "/err");
    int code = -1;
    ASSERT_TRUE(WaitFor(pid, 60000, &code)) << line;
    EXPECT_EQ(code, 0) << line << "\n" << ReadFileBytes(work + "/err");
    // A full run: the old line is no file, so only the find stays.
    EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt"}));
  }
}

}  // namespace
}  // namespace e2e
