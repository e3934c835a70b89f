// A deterministic folder tree for benchmarks: `folders` folders spread over
// `depth` levels, `filesPerFolder` files in each, a mix of extensions.
#ifndef DROVIKSCAN_BENCH_TREE_GEN_H_
#define DROVIKSCAN_BENCH_TREE_GEN_H_

#include <string>

namespace bench {

struct TreeShape {
  int folders = 2000;
  int filesPerFolder = 50;
  int fanOut = 8;
};

// Makes the tree under root (created if missing); returns the number of files.
long MakeTree(const std::string& root, const TreeShape& shape);

}  // namespace bench

#endif  // DROVIKSCAN_BENCH_TREE_GEN_H_
