#include "core/settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "test_util.h"

namespace drovik {
namespace {

using Lines = std::vector<std::string>;

// The non-empty lines of an INI file without their line ends.
Lines LinesOf(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class SettingsTest : public testing::Test {
 protected:
  RunState Load() {
    RunState state;
    state.ProgramFolder = tmp.path();
    LoadSettings(state);
    return state;
  }
  testutil::TempFolder tmp;
};

TEST_F(SettingsTest, DefaultsWithoutAnyFile) {
  RunState state = Load();
  const Settings& s = state.Settings;
  EXPECT_EQ(state.SettingsFilePath, tmp / "drovikScan.ini");
  EXPECT_EQ(state.MainSettingsPath, tmp / "data/drovik.ini");
  EXPECT_EQ(s.PathFilePath, "./data/path");
  EXPECT_EQ(s.PriorityStockCount, 1000u);
  EXPECT_EQ(s.HashSize, 9973u);
  EXPECT_EQ(s.ProgressShow, 2);
  EXPECT_EQ(s.ProgressUpdatePer, 8);
  EXPECT_EQ(s.ProgressDialogPosX, 400);
  EXPECT_EQ(s.ProgressDialogPosY, 200);
  EXPECT_EQ(s.ProgressDialogWidth, 346);
  EXPECT_EQ(s.ProgressDialogHeight, 92);
  EXPECT_EQ(s.ProgressMax, 1000);
  EXPECT_EQ(s.DelimiterString, "./data/path");
  EXPECT_EQ(s.drovikCommandLine, "./drovik.exe");
}

TEST_F(SettingsTest, FirstRunWritesEveryKeyInOrder) {
  RunState state = Load();
  state.ScanCompleted = true;
  state.FoundCount = 234;
  SaveSettings(state);
  EXPECT_EQ(LinesOf(tmp.ReadFile("drovikScan.ini")),
            (Lines{"[GENERAL]", "PriorityStockCount=1000", "PathFilePath=./data/path",
                   "HashSize=9973", "ProgressShow=2", "ProgressUpdatePer=8", "ProgressMax=234",
                   "DelimiterString=./data/path", "drovikCommandLine=./drovik.exe",
                   "ProgressDialogPosX=400", "ProgressDialogPosY=200", "ProgressDialogWidth=346",
                   "ProgressDialogHeight=92"}));
}

TEST_F(SettingsTest, MainProgramStockCountIsTheDefaultUntilTheKeyExists) {
  tmp.WriteFile("data/drovik.ini", "[MAIN]\r\nPriorityStockCounts=30\r\n");
  tmp.WriteFile("drovikScan.ini", "[GENERAL]\r\nProgressShow=0\r\n");
  RunState state = Load();
  EXPECT_EQ(state.Settings.PriorityStockCount, 30u);
  SaveSettings(state);
  tmp.WriteFile("data/drovik.ini", "[MAIN]\r\nPriorityStockCounts=77\r\n");
  EXPECT_EQ(Load().Settings.PriorityStockCount, 30u);
}

// Outside dialog mode the dialog's keys are neither read nor written, even
// after a completed scan. ProgressMax follows the scan alone (only the dialog
// completes one, which the end-to-end rows in title and quiet mode check),
// and only a full run's: an addition run's one rule finds far less.
TEST_F(SettingsTest, WithoutTheDialogItsKeysAreLeftAloneAndProgressMaxOnlyAfterACompletedFullScan) {
  for (int show : {0, 1, 3}) {
    for (bool completed : {false, true}) {
      for (bool fullRun : {true, false}) {
        SCOPED_TRACE("ProgressShow=" + std::to_string(show) + (completed ? ", completed" : "") +
                     (fullRun ? ", full run" : ", addition run"));
        const std::string before = "[GENERAL]\r\nProgressShow=" + std::to_string(show) +
                                   "\r\nProgressDialogPosX=5\r\nProgressMax=77\r\n";
        tmp.WriteFile("drovikScan.ini", before);
        RunState state = Load();
        EXPECT_EQ(state.Settings.ProgressDialogPosX, 0);
        EXPECT_EQ(state.Settings.ProgressMax, 77);
        state.Settings.ProgressDialogPosX = 9;
        state.ScanCompleted = completed;
        state.FullRun = fullRun;
        state.FoundCount = 5;
        SaveSettings(state);
        Lines lines = LinesOf(tmp.ReadFile("drovikScan.ini"));
        const bool calibrated = completed && fullRun;
        EXPECT_EQ(lines, (Lines{"[GENERAL]", "ProgressShow=" + std::to_string(show),
                                "ProgressDialogPosX=5",
                                calibrated ? "ProgressMax=5" : "ProgressMax=77",
                                "PriorityStockCount=1000", "PathFilePath=./data/path",
                                "HashSize=9973", "ProgressUpdatePer=8",
                                "DelimiterString=./data/path", "drovikCommandLine=./drovik.exe"}));
      }
    }
  }
}

// What the reader cannot give back (quotes, a value past its buffer, another
// spelling of a number) stays as written unless the run changes the key.
TEST_F(SettingsTest, OnlyMissingAndChangedKeysAreWritten) {
  const std::string longValue = "./drovik.exe " + std::string(613, 'x');
  const std::string before =
      "[GENERAL]\r\nPriorityStockCount=0x10\r\nPathFilePath='./data/path'\r\nHashSize= 9973 \r\n"
      "ProgressShow=2\r\nProgressUpdatePer=8\r\nProgressMax=+12\r\nDelimiterString=\"a\" \"b\"\r\n"
      "drovikCommandLine=" + longValue + "\r\nProgressDialogPosX=400\r\nProgressDialogPosY=200\r\n"
      "ProgressDialogWidth=346\r\nProgressDialogHeight=92\r\n";
  tmp.WriteFile("drovikScan.ini", before);
  RunState state = Load();
  EXPECT_EQ(state.Settings.PriorityStockCount, 16u);
  EXPECT_EQ(state.Settings.DelimiterString, "a\" \"b");
  EXPECT_EQ(state.Settings.drovikCommandLine.size(), 519u);
  // A completed run that counted the same, with the dialog where it was.
  state.ScanCompleted = true;
  state.FoundCount = 12;
  SaveSettings(state);
  EXPECT_EQ(tmp.ReadFile("drovikScan.ini"), before);

  // A new count and a moved dialog are written; the rest stays as it was.
  state.FoundCount = 13;
  state.Settings.ProgressDialogPosX = 401;
  SaveSettings(state);
  std::string after = before;
  after.replace(after.find("ProgressMax=+12"), 15, "ProgressMax=13");
  after.replace(after.find("PosX=400"), 8, "PosX=401");
  EXPECT_EQ(tmp.ReadFile("drovikScan.ini"), after);
}

// Whether a key is missing is decided by the file as it is when the run
// saves: a key someone added meanwhile keeps its text, one taken out comes
// back with the value the run used.
TEST_F(SettingsTest, KeysAreWrittenByTheFileAsItIsAtTheSave) {
  const std::string quiet = "[GENERAL]\r\nProgressShow=0\r\n";
  const struct {
    const char* name;
    std::string atStart;
    std::string beforeSave;
    std::string saved;
  } cases[] = {
      {"keys added", quiet,
       quiet + "HashSize=777\r\ndrovikCommandLine=\"C:\\my\\drovik.exe\"\r\n",
       quiet + "HashSize=777\r\ndrovikCommandLine=\"C:\\my\\drovik.exe\"\r\n"
               "PriorityStockCount=1000\r\nPathFilePath=./data/path\r\nProgressUpdatePer=8\r\n"
               "DelimiterString=./data/path\r\n"},
      {"a key taken out", quiet + "HashSize=5\r\n", quiet,
       quiet + "PriorityStockCount=1000\r\nPathFilePath=./data/path\r\nHashSize=5\r\n"
               "ProgressUpdatePer=8\r\nDelimiterString=./data/path\r\ndrovikCommandLine=./drovik.exe\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tmp.WriteFile("drovikScan.ini", c.atStart);
    RunState state = Load();
    tmp.WriteFile("drovikScan.ini", c.beforeSave);
    SaveSettings(state);
    EXPECT_EQ(tmp.ReadFile("drovikScan.ini"), c.saved);
  }
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeReadIsNamed) {
  tmp.MakeFolder("drovikScan.ini");
  RunState state;
  state.ProgramFolder = tmp.path();
  std::string file, why;
  EXPECT_FALSE(LoadSettings(state, &file, &why));
  EXPECT_EQ(file, tmp / "drovikScan.ini");
  EXPECT_FALSE(why.empty());
}

// The mode decides whether the box about an unreadable file waits for OK:
// read from drovikScan.ini when only the launcher's file is unreadable; left
// at "nothing shown" when drovikScan.ini itself is, since nobody may watch.
TEST_F(SettingsTest, AnUnreadableFileLeavesTheModeAsFarAsItCanBeRead) {
  struct Case {
    const char* name;
    const char* settings;  // null: a folder in its place
    bool mainReadable;
    int32_t mode;
  } cases[] = {
      {"launcher's file unreadable, dialog mode", "[GENERAL]\r\nProgressShow=2\r\n", false, 2},
      {"launcher's file unreadable, title mode", "[GENERAL]\r\nProgressShow=1\r\n", false, 1},
      {"launcher's file unreadable, no key", "[GENERAL]\r\n", false, kProgressDialog},
      {"own file unreadable", nullptr, true, kProgressNone},
  };
  for (const Case& c : cases) {
    testutil::TempFolder folder;
    if (c.settings) {
      folder.WriteFile("drovikScan.ini", c.settings);
    } else {
      folder.MakeFolder("drovikScan.ini");
    }
    if (!c.mainReadable) folder.MakeFolder("data/drovik.ini");
    RunState state;
    state.ProgramFolder = folder.path();
    EXPECT_FALSE(LoadSettings(state)) << c.name;
    EXPECT_EQ(state.Settings.ProgressShow, c.mode) << c.name;
  }
}

TEST_F(SettingsTest, ValuesAreWrittenBackAsRead) {
  tmp.WriteFile("drovikScan.ini",
                "[GENERAL]\r\nHashSize=0\r\nPriorityStockCount=-1\r\nProgressUpdatePer=0\r\n"
                "ProgressShow=0\r\nPathFilePath=idx.txt\r\n");
  RunState state = Load();
  EXPECT_EQ(state.Settings.PriorityStockCount, 0xFFFFFFFFu);
  EXPECT_EQ(EffectiveUpdatePer(state.Settings), 1);
  EXPECT_EQ(EffectiveHashSize(state.Settings.HashSize), 9973u);
  SaveSettings(state);
  Lines lines = LinesOf(tmp.ReadFile("drovikScan.ini"));
  EXPECT_EQ(lines, (Lines{"[GENERAL]", "HashSize=0", "PriorityStockCount=-1",
                          "ProgressUpdatePer=0", "ProgressShow=0", "PathFilePath=idx.txt",
                          "DelimiterString=./data/path", "drovikCommandLine=./drovik.exe"}));
}

// ScanThreads is read and never written: a line the user added stays as
// written, a file without it gets none; what the walk uses is 1 to 64, and
// the default for anything else.
TEST_F(SettingsTest, ScanThreadsIsReadAndNeverWritten) {
  const struct {
    const char* line;
    uint32_t threads;
  } kCases[] = {{"", kDefaultScanThreads},         {"ScanThreads=1", 1},
                {"ScanThreads= 64", 64},           {"ScanThreads=0", kDefaultScanThreads},
                {"ScanThreads=-3", kDefaultScanThreads}, {"ScanThreads=65", kDefaultScanThreads},
                {"ScanThreads=many", kDefaultScanThreads}, {"scanthreads=7", 7}};
  for (const auto& c : kCases) {
    const std::string text = std::string("[GENERAL]\r\n") + c.line + (*c.line ? "\r\n" : "");
    tmp.WriteFile("drovikScan.ini", text);
    RunState state = Load();
    EXPECT_EQ(EffectiveScanThreads(state.Settings), c.threads) << c.line;
    state.ScanCompleted = true;
    SaveSettings(state);
    const std::string after = tmp.ReadFile("drovikScan.ini");
    if (*c.line) {
      EXPECT_NE(after.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << after;
    } else {
      EXPECT_EQ(after.find("ScanThreads"), std::string::npos) << after;
    }
  }
}

// The restart puts back only quotes the reader took off: those around the
// whole value as the file holds it.
TEST_F(SettingsTest, TheCommandKnowsWhetherTheReaderTookItsQuotesOff) {
  const struct {
    const char* line;
    const char* command;
    bool inQuotes;
  } kCases[] = {
      {"", "./drovik.exe", false},
      {"drovikCommandLine=./drovik.exe", "./drovik.exe", false},
      {"drovikCommandLine=\"./drovik.exe\"", "./drovik.exe", true},
      {"drovikCommandLine = \"./drovik.exe\" \"a b\"  ", "./drovik.exe\" \"a b", true},
      {"drovikCommandLine=./drovik.exe \"C:/My Lists/x.txt\"", "./drovik.exe \"C:/My Lists/x.txt\"", false},
      {"drovikCommandLine=\"./drovik.exe\" -min", "\"./drovik.exe\" -min", false},
      {"drovikCommandLine='./drovik.exe'", "./drovik.exe", false},
  };
  for (const auto& c : kCases) {
    tmp.WriteFile("drovikScan.ini", std::string("[GENERAL]\r\n") + c.line + "\r\n");
    const RunState state = Load();
    EXPECT_EQ(state.Settings.drovikCommandLine, c.command) << c.line;
    EXPECT_EQ(state.Settings.drovikCommandLineInQuotes, c.inQuotes) << c.line;
  }
}

}  // namespace
}  // namespace drovik
