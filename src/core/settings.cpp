/*
 * Loads the run's settings from drovikScan.ini and the main program's data\drovik.ini, and later
 * saves them back. While loading, it records which GENERAL keys the file held and keeps a copy of
 * the values read. SaveSettings compares against that copy and writes a key only when its value
 * changed or the file no longer holds it. LoadSettings must run before SaveSettings, because the
 * save depends on Stored.
 */
#include "core/settings.h"

#include <cstdio>

#include "core/run_state.h"
#include "platform/platform.h"

namespace drovik {

namespace {

constexpr char kGeneral[] = "GENERAL";

int32_t ReadInt(RunState& state, const platform::SettingsFile& file, const char* key,
                int32_t fallback) {
  // Noting the key's presence lets the save tell a value the file holds from one taken as the
  // fallback.
  if (file.HasKey(kGeneral, key)) state.Stored.keys.insert(key);
  return file.ReadInt(kGeneral, key, fallback);
}

std::string ReadText(RunState& state, const platform::SettingsFile& file, const char* key,
                     const char* fallback) {
  if (file.HasKey(kGeneral, key)) state.Stored.keys.insert(key);
  return file.ReadString(kGeneral, key, fallback);
}

// What the save looks at: the file as it is when the run saves, so that a
// key someone added while the run worked keeps its text; the keys it held at
// the start when it cannot be read now.
struct Saving {
  const RunState& state;
  platform::SettingsFile now;
  explicit Saving(const RunState& s) : state(s), now(s.SettingsFilePath.c_str()) {}
  bool Holds(const char* key) const {
    // When the file cannot be reread at save time, the answer falls back to the keys the file held
    // at load.
    return now.Failed() ? state.Stored.keys.count(key) > 0 : now.HasKey(kGeneral, key);
  }
};

// A key is written when the file lacks it or the run changed its value.
template <typename T>
bool NeedsWrite(const Saving& save, const char* key, const T& value, const T& stored) {
  // A value equal to the one loaded is still written when the key is missing. For example,
  // HashSize 9973 taken as the fallback is written into a file that lacked it.
  return value != stored || !save.Holds(key);
}

void WriteInt(const Saving& save, const char* key, int32_t value, int32_t stored) {
  if (!NeedsWrite(save, key, value, stored)) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  platform::WriteIniString(save.state.SettingsFilePath.c_str(), kGeneral, key, text);
}

void WriteText(const Saving& save, const char* key, const std::string& value,
               const std::string& stored) {
  if (!NeedsWrite(save, key, value, stored)) return;
  platform::WriteIniString(save.state.SettingsFilePath.c_str(), kGeneral, key, value.c_str());
}

}  // namespace

std::string JoinPath(const std::string& folder, const char* rest) {
  std::string path = folder;
  // A folder ending in a character like 表 (95 5C) still needs its separator.
  if (!platform::EndsWithSeparator(path.c_str())) path += platform::kSeparator;
  path += rest;
  return path;
}

std::string StoredCommandLine(const Settings& settings) {
  const std::string& command = settings.drovikCommandLine;
  // With the quotes flag set, a stored C:\x y\a.exe comes back as "C:\x y\a.exe", so the quoting
  // is kept.
  return settings.drovikCommandLineInQuotes ? "\"" + command + "\"" : command;
}

uint32_t EffectiveScanThreads(const Settings& settings) {
  const int32_t n = settings.ScanThreads;
  // A value of 0, a negative, or one above kMaxScanThreads falls back to kDefaultScanThreads.
  return static_cast<uint32_t>(n >= 1 && n <= kMaxScanThreads ? n : kDefaultScanThreads);
}

int32_t EffectiveUpdatePer(const Settings& settings) {
  // Only 0 is replaced, by 1; any other value, negatives included, passes through unchanged.
  return settings.ProgressUpdatePer == 0 ? 1 : settings.ProgressUpdatePer;
}

bool LoadSettings(RunState& state, std::string* unreadable, std::string* why, bool* locked) {
  const std::string& folder = state.ProgramFolder;
  state.SettingsFilePath = JoinPath(folder, "drovikScan.ini");
  const std::string dataFolder = JoinPath(folder, "data");
  state.MainSettingsPath = JoinPath(dataFolder, "drovik.ini");

  const platform::SettingsFile main(state.MainSettingsPath.c_str());
  const platform::SettingsFile file(state.SettingsFilePath.c_str());
  // The program's own file is checked first, so when both files are unreadable, the report names
  // drovikScan.ini.
  for (const auto* f : {&file, &main}) {
    if (!f->Failed()) continue;
    // The box that says so waits for a user only in a mode somebody watches.
    if (f == &main) state.Settings.ProgressShow = file.ReadInt(kGeneral, "ProgressShow", 2);
    if (unreadable) *unreadable = f == &file ? state.SettingsFilePath : state.MainSettingsPath;
    if (why) *why = f->FailureText();
    if (locked) *locked = f->Locked();
    return false;
  }
  Settings& s = state.Settings;
  state.Stored.keys.clear();
  // The stock count's fallback comes from the main program's MAIN section, or 1000 when that key
  // is absent.
  const uint32_t stockDefault = static_cast<uint32_t>(main.ReadInt("MAIN", "PriorityStockCounts", 1000));
  s.PathFilePath = ReadText(state, file, "PathFilePath", platform::kDefaultIndexPath);
  s.PriorityStockCount = static_cast<uint32_t>(
      ReadInt(state, file, "PriorityStockCount", static_cast<int32_t>(stockDefault)));
  s.HashSize = static_cast<uint32_t>(ReadInt(state, file, "HashSize", 9973));
  s.ProgressShow = ReadInt(state, file, "ProgressShow", 2);
  s.ProgressUpdatePer = ReadInt(state, file, "ProgressUpdatePer", 8);
  // The dialog geometry is read only in dialog mode; otherwise these fields keep the values they
  // already had.
  if (s.ProgressShow == kProgressDialog) {
    s.ProgressDialogPosX = ReadInt(state, file, "ProgressDialogPosX", 400);
    s.ProgressDialogPosY = ReadInt(state, file, "ProgressDialogPosY", 200);
    s.ProgressDialogWidth = ReadInt(state, file, "ProgressDialogWidth", 346);
    s.ProgressDialogHeight = ReadInt(state, file, "ProgressDialogHeight", 92);
  }
  s.ProgressMax = ReadInt(state, file, "ProgressMax", 1000);
  s.DelimiterString = ReadText(state, file, "DelimiterString", platform::kDefaultIndexPath);
  s.drovikCommandLine = ReadText(state, file, "drovikCommandLine", platform::kDefaultMainCommand);
  s.drovikCommandLineInQuotes = file.StoredInQuotes(kGeneral, "drovikCommandLine");
  // ScanThreads is read directly rather than through ReadInt, so Stored.keys never records it and
  // SaveSettings does not write it.
  s.ScanThreads = file.ReadInt("GENERAL", "ScanThreads", 0);
  // This snapshot is the baseline that SaveSettings compares each value against.
  state.Stored.values = s;
  return true;
}

void SaveSettings(const RunState& state) {
  const Settings& s = state.Settings;
  const Settings& was = state.Stored.values;
  // The file is reopened once here, and every write below consults that single view.
  const Saving save(state);
  WriteInt(save, "PriorityStockCount", static_cast<int32_t>(s.PriorityStockCount),
           static_cast<int32_t>(was.PriorityStockCount));
  WriteText(save, "PathFilePath", s.PathFilePath, was.PathFilePath);
  WriteInt(save, "HashSize", static_cast<int32_t>(s.HashSize), static_cast<int32_t>(was.HashSize));
  WriteInt(save, "ProgressShow", s.ProgressShow, was.ProgressShow);
  WriteInt(save, "ProgressUpdatePer", s.ProgressUpdatePer, was.ProgressUpdatePer);
  // Only a full run counts what the whole rule file finds: an addition
  // run's one rule would set the bar's end far too low.
  if (state.ScanCompleted && state.FullRun) {
    // ProgressMax takes the number found this run, so the next full run's bar ends near the real
    // total.
    WriteInt(save, "ProgressMax", state.FoundCount, was.ProgressMax);
  }
  WriteText(save, "DelimiterString", s.DelimiterString, was.DelimiterString);
  WriteText(save, "drovikCommandLine", s.drovikCommandLine, was.drovikCommandLine);
  // This matches the load: geometry keys are written only in dialog mode, so other modes leave
  // them as they are.
  if (s.ProgressShow == kProgressDialog) {
    WriteInt(save, "ProgressDialogPosX", s.ProgressDialogPosX, was.ProgressDialogPosX);
    WriteInt(save, "ProgressDialogPosY", s.ProgressDialogPosY, was.ProgressDialogPosY);
    WriteInt(save, "ProgressDialogWidth", s.ProgressDialogWidth, was.ProgressDialogWidth);
    WriteInt(save, "ProgressDialogHeight", s.ProgressDialogHeight, was.ProgressDialogHeight);
  }
}

}  // namespace drovik
