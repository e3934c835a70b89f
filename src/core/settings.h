// drovikScan.ini: read once at start, written back at the end of a run.
#ifndef DROVIKSCAN_CORE_SETTINGS_H_
#define DROVIKSCAN_CORE_SETTINGS_H_

#include <cstdint>
#include <set>
#include <string>

namespace drovik {

struct RunState;

// One field per key of [GENERAL], holding the values as read.
struct Settings {
  std::string PathFilePath;
  uint32_t PriorityStockCount = 0;
  uint32_t HashSize = 0;
  int32_t ProgressShow = 0;
  int32_t ProgressUpdatePer = 0;
  int32_t ProgressDialogPosX = 0;
  int32_t ProgressDialogPosY = 0;
  int32_t ProgressDialogWidth = 0;
  int32_t ProgressDialogHeight = 0;
  int32_t ProgressMax = 0;
  std::string DelimiterString;
  std::string drovikCommandLine;
  // The value of drovikCommandLine stood in double quotes in the file, and
  // the reader took them off.
  bool drovikCommandLineInQuotes = false;
  // Read, never written: only a user adds it.
  int32_t ScanThreads = 0;
};

// The keys the settings file held when the run began, with their values as
// read. The save leaves a key the file holds when it saves alone unless the
// run changed its value, so that what the reader cannot give back (quotes, a
// value longer than its buffer, another spelling of a number) stays as the
// user wrote it; the keys held at the start stand in when the file cannot
// be read then.
struct StoredSettings {
  Settings values;
  std::set<std::string> keys;
};

constexpr int32_t kProgressNone = 0;
constexpr int32_t kProgressDialog = 2;

// folder and rest joined by one separator (a root keeps its own).
std::string JoinPath(const std::string& folder, const char* rest);

// drovikCommandLine as the settings file holds it, with the quotes the
// reader took off: what the user finds there.
std::string StoredCommandLine(const Settings& settings);

// False when a settings file is there but cannot be read whole: *unreadable
// names it, *why gives the system's reason and *locked whether another
// program holds it. The run must then change nothing, for what it would
// write rests on values it could not read. Only ProgressShow is set then,
// from drovikScan.ini when that one could be read; when it could not, it
// stays kProgressNone, for nobody may be watching.
bool LoadSettings(RunState& state, std::string* unreadable = nullptr, std::string* why = nullptr,
                  bool* locked = nullptr);
void SaveSettings(const RunState& state);

// The threads that list folders, the walk's own included: ScanThreads from 1
// to kMaxScanThreads, kDefaultScanThreads for anything else.
constexpr int32_t kDefaultScanThreads = 16;
constexpr int32_t kMaxScanThreads = 64;
uint32_t EffectiveScanThreads(const Settings& settings);

// ProgressUpdatePer as used for counting: 0 (or less) updates at every match.
int32_t EffectiveUpdatePer(const Settings& settings);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_SETTINGS_H_
