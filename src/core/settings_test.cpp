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

TEST_F(SettingsTest, WithoutTheDialogItsKeysAndProgressMaxAreLeftAlone) {
  for (int show : {0, 1, 3}) {
    const std::string before = "[GENERAL]\r\nProgressShow=" + std::to_string(show) +
                               "\r\nProgressDialogPosX=5\r\nProgressMax=77\r\n";
    tmp.WriteFile("drovikScan.ini", before);
    RunState state = Load();
    EXPECT_EQ(state.Settings.ProgressDialogPosX, 0) << show;
    EXPECT_EQ(state.Settings.ProgressMax, 77) << show;
    state.FoundCount = 5;
    SaveSettings(state);
    Lines lines = LinesOf(tmp.ReadFile("drovikScan.ini"));
    EXPECT_EQ(lines, (Lines{"[GENERAL]", "ProgressShow=" + std::to_string(show),
                            "ProgressDialogPosX=5", "ProgressMax=77", "PriorityStockCount=1000",
                            "PathFilePath=./data/path", "HashSize=9973", "ProgressUpdatePer=8",
                            "DelimiterString=./data/path", "drovikCommandLine=./drovik.exe"}))
        << show;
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

}  // namespace
}  // namespace drovik
