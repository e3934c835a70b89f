// Makes the benchmark tree from the command line:
//   make_tree ROOT FOLDERS FILES_PER_FOLDER [FAN_OUT]
// The same shape and names every time; prints the number of files made.
#include <cstdio>
#include <cstdlib>

#include "tree_gen.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_tree ROOT FOLDERS FILES_PER_FOLDER [FAN_OUT]\n");
    return 2;
  }
  bench::TreeShape shape;
  shape.folders = std::atoi(argv[2]);
  shape.filesPerFolder = std::atoi(argv[3]);
  if (argc > 4) shape.fanOut = std::atoi(argv[4]);
  std::printf("%ld\n", bench::MakeTree(argv[1], shape));
  return 0;
}
