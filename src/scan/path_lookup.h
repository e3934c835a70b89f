// Whether paths exist, asked of the system as little as a generated list of
// rules lets it: such a list names many paths in one folder, often one that
// is gone (a drive not there, a folder renamed). Once the system has said
// that nothing is at such a folder, no path below it is asked about. A
// folder is asked about only when a second path in it is missing, so a list
// of paths in folders that are there asks about each path once.
#ifndef DROVIKSCAN_SCAN_PATH_LOOKUP_H_
#define DROVIKSCAN_SCAN_PATH_LOOKUP_H_

#include <string>
#include <vector>

namespace drovik {

class PathLookup {
 public:
  bool Exists(const char* path);
  // True, without asking the system, when path lies below a folder that the
  // system said nothing is at.
  bool KnownMissing(const char* path) const;

 private:
  void NoteMissing(const char* path);

  std::vector<std::string> gone_;  // folders nothing is at, the latest last
  std::string lastMissing_;        // the folder of the last missing path
  std::string present_;            // a folder of missing paths that is there, or cannot be told
};

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_PATH_LOOKUP_H_
