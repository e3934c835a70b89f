// drovikScan.ini: read once at start, written back at the end of a run.
#ifndef DROVIKSCAN_CORE_SETTINGS_H_
#define DROVIKSCAN_CORE_SETTINGS_H_

#include <cstdint>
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
};

constexpr int32_t kProgressNone = 0;
constexpr int32_t kProgressDialog = 2;

void LoadSettings(RunState& state);
void SaveSettings(const RunState& state);

// ProgressUpdatePer as used for counting: 0 (or less) updates at every match.
int32_t EffectiveUpdatePer(const Settings& settings);

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_SETTINGS_H_
