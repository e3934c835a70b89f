#include "scan/path_lookup.h"

#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace drovik {

namespace {

constexpr size_t kGoneKept = 8;

// True when path lies below folder by plain names: a name of dots is left
// to the system, which may take it apart as text (Windows does).
bool Below(const char* path, const std::string& folder) {
  if (std::strncmp(path, folder.c_str(), folder.size()) != 0) return false;
  // '/' separates on Windows too, and is never a character's second byte.
  const char next = path[folder.size()];
  if (next != platform::kSeparator && next != '/') return false;
  const char* rest = path + folder.size();
  for (const char* dot = std::strchr(rest, '.'); dot; dot = std::strchr(dot + 1, '.')) {
    if (dot[-1] == '\\' || dot[-1] == '/' || dot[1] == '.') return false;
  }
  return true;
}

// "." for a name alone, "" for the root.
std::string Parent(const std::string& path) { return platform::FolderOfFile(path.c_str()); }

}  // namespace

bool PathLookup::KnownMissing(const char* path) const {
  for (const std::string& folder : gone_) {
    if (Below(path, folder)) return true;
  }
  return false;
}

bool PathLookup::Exists(const char* path) {
  if (KnownMissing(path)) return false;
  if (platform::PathExists(path)) return true;
  NoteMissing(path);
  return false;
}

void PathLookup::NoteMissing(const char* path) {
  std::string folder = Parent(path);
  const bool again = folder == lastMissing_;
  lastMissing_ = folder;
  if (!again || folder == present_) return;
  // The highest folder on the way up that the system says is not there;
  // the root, a drive ("C:") or the current folder ends the way.
  std::string gone;
  while (!folder.empty() && folder.back() != ':' && folder != "." && platform::NothingAt(folder.c_str())) {
    gone = folder;
    std::string up = Parent(folder);
    if (up == folder) break;  // "E:." names itself
    folder = std::move(up);
  }
  if (gone.empty()) {
    present_ = lastMissing_;
    return;
  }
  if (gone_.size() == kGoneKept) gone_.erase(gone_.begin());
  gone_.push_back(gone);
}

}  // namespace drovik
