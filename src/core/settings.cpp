#include "core/settings.h"

#include <cstdio>

#include "core/run_state.h"
#include "platform/platform.h"

namespace drovik {

namespace {

constexpr char kGeneral[] = "GENERAL";

std::string JoinPath(const std::string& folder, const char* rest) {
  std::string path = folder;
  // A folder ending in a character like 表 (95 5C) still needs its separator.
  if (!platform::EndsWithSeparator(path.c_str())) path += platform::kSeparator;
  path += rest;
  return path;
}

void WriteInt(const RunState& state, const char* key, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  platform::WriteIniString(state.SettingsFilePath.c_str(), kGeneral, key, text);
}

void WriteText(const RunState& state, const char* key, const std::string& value) {
  platform::WriteIniString(state.SettingsFilePath.c_str(), kGeneral, key, value.c_str());
}

}  // namespace

int32_t EffectiveUpdatePer(const Settings& settings) {
  return settings.ProgressUpdatePer == 0 ? 1 : settings.ProgressUpdatePer;
}

void LoadSettings(RunState& state) {
  const std::string& folder = state.ProgramFolder;
  state.SettingsFilePath = JoinPath(folder, "drovikScan.ini");
  const std::string dataFolder = JoinPath(folder, "data");
  state.MainSettingsPath = JoinPath(dataFolder, "drovik.ini");

  const char* file = state.SettingsFilePath.c_str();
  Settings& s = state.Settings;
  const uint32_t stockDefault = static_cast<uint32_t>(
      platform::ReadIniInt(state.MainSettingsPath.c_str(), "MAIN", "PriorityStockCounts", 1000));
  s.PathFilePath = platform::ReadIniString(file, kGeneral, "PathFilePath", platform::kDefaultIndexPath);
  s.PriorityStockCount = static_cast<uint32_t>(
      platform::ReadIniInt(file, kGeneral, "PriorityStockCount", static_cast<int32_t>(stockDefault)));
  s.HashSize = static_cast<uint32_t>(platform::ReadIniInt(file, kGeneral, "HashSize", 9973));
  s.ProgressShow = platform::ReadIniInt(file, kGeneral, "ProgressShow", 2);
  s.ProgressUpdatePer = platform::ReadIniInt(file, kGeneral, "ProgressUpdatePer", 8);
  if (s.ProgressShow == kProgressDialog) {
    s.ProgressDialogPosX = platform::ReadIniInt(file, kGeneral, "ProgressDialogPosX", 400);
    s.ProgressDialogPosY = platform::ReadIniInt(file, kGeneral, "ProgressDialogPosY", 200);
    s.ProgressDialogWidth = platform::ReadIniInt(file, kGeneral, "ProgressDialogWidth", 346);
    s.ProgressDialogHeight = platform::ReadIniInt(file, kGeneral, "ProgressDialogHeight", 92);
  }
  s.ProgressMax = platform::ReadIniInt(file, kGeneral, "ProgressMax", 1000);
  s.DelimiterString =
      platform::ReadIniString(file, kGeneral, "DelimiterString", platform::kDefaultIndexPath);
  s.drovikCommandLine =
      platform::ReadIniString(file, kGeneral, "drovikCommandLine", platform::kDefaultMainCommand);
}

void SaveSettings(const RunState& state) {
  const Settings& s = state.Settings;
  WriteInt(state, "PriorityStockCount", static_cast<int32_t>(s.PriorityStockCount));
  WriteText(state, "PathFilePath", s.PathFilePath);
  WriteInt(state, "HashSize", static_cast<int32_t>(s.HashSize));
  WriteInt(state, "ProgressShow", s.ProgressShow);
  WriteInt(state, "ProgressUpdatePer", s.ProgressUpdatePer);
  if (state.ScanCompleted) WriteInt(state, "ProgressMax", state.FoundCount);
  WriteText(state, "DelimiterString", s.DelimiterString);
  WriteText(state, "drovikCommandLine", s.drovikCommandLine);
  if (s.ProgressShow == kProgressDialog) {
    WriteInt(state, "ProgressDialogPosX", s.ProgressDialogPosX);
    WriteInt(state, "ProgressDialogPosY", s.ProgressDialogPosY);
    WriteInt(state, "ProgressDialogWidth", s.ProgressDialogWidth);
    WriteInt(state, "ProgressDialogHeight", s.ProgressDialogHeight);
  }
}

}  // namespace drovik
