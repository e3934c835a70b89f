/*
 * Builds the tree breadth first, with the folders vector as its queue: each folder gets
 * filesPerFolder one-byte files whose extensions cycle through eight, then up to fanOut subfolders
 * while the total stays under shape.folders.
 */
#include "tree_gen.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

long MakeTree(const std::string& root, const TreeShape& shape) {
  namespace fs = std::filesystem;
  static const char* kExtensions[] = {".txt", ".exe", ".doc", ".lnk", ".dll", ".tmp", ".TXT", ""};
  std::vector<std::string> folders{root};
  fs::create_directories(root);
  long files = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string folder = folders[i];  // a copy: push_back below reallocates
    for (int f = 0; f < shape.filesPerFolder; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "/file_%04d%s", f, kExtensions[f % 8]);
      std::ofstream(folder + name).put('x');
      ++files;
    }
    // The cap counts the root, so the defaults give 2000 folders and 2000 × 50 = 100000 files; a
    // fanOut of 0 stops at the root.
    for (int c = 0; c < shape.fanOut && static_cast<int>(folders.size()) < shape.folders; ++c) {
      char name[32];
      std::snprintf(name, sizeof name, "/sub_%02d", c);
      folders.push_back(folder + name);
      fs::create_directories(folders.back());
    }
  }
  return files;
}

}  // namespace bench
