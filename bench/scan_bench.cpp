// The scan phase and the index writer over a generated tree.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/run_state.h"
#include "index/index.h"
#include "progress/progress.h"
#include "tree_gen.h"

namespace {

// Builds the tree once per process on first use, wiping any leftover copy first, so every
// benchmark walks the same shape and no timing includes its creation.
const std::string& Tree() {
  static const std::string root = [] {
    std::string r = (std::filesystem::temp_directory_path() / "drovikscan-bench-tree").string();
    std::filesystem::remove_all(r);
    bench::MakeTree(r, bench::TreeShape{});
    return r;
  }();
  return root;
}

// Feeds rule text through the same split a run uses, then scans; FoundPaths is made anew so each
// call starts with no paths.
void RunRules(drovik::RunState& state, const std::string& rules) {
  state.RuleLines = drovik::StringList::Create(2);
  // The lines borrow the rule text, which lives as long as the state.
  state.RuleText.reset(static_cast<char*>(drovik::ZeroAlloc(rules.size() + 1)));
  rules.copy(state.RuleText.get(), rules.size());
  drovik::SplitInto(state.RuleLines, state.RuleText.get(), "\r\n");
  state.FoundPaths = drovik::StringList::Create(2);
  drovik::RunScansReporting(state);
}

void BM_RootWalk(benchmark::State& s) {
  // One root rule, the tree then two patterns; with case ignored, the .txt, .exe and .TXT names
  // match, 3 of every 8 files.
  const std::string rule = Tree() + ",*.txt,*.exe\r\n";
  size_t found = 0;
  for (auto _ : s) {
    drovik::RunState state;
    state.Settings.ProgressShow = 0;
    RunRules(state, rule);
    // Only the last iteration's count is kept; each walk of the same tree finds the same paths.
    found = state.FoundPaths.count();
  }
  s.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RootWalk)->Unit(benchmark::kMillisecond);

// The same walk as BM_RootWalk with progress counting on, so the two differ by its cost.
void BM_RootWalkWithProgressCounting(benchmark::State& s) {
  const std::string rule = Tree() + ",*.txt,*.exe\r\n";
  for (auto _ : s) {
    drovik::RunState state;
    state.Settings.ProgressShow = 1;
    state.Settings.ProgressUpdatePer = 8;
    RunRules(state, rule);
  }
}
BENCHMARK(BM_RootWalkWithProgressCounting)->Unit(benchmark::kMillisecond);

// The walk runs once, outside the timed loop; each iteration writes every found path through a
// fresh set, so only the writer is timed.
void BM_WriteIndex(benchmark::State& s) {
  drovik::RunState state;
  state.Settings.ProgressShow = 0;
  RunRules(state, Tree() + ",*\r\n");
  const std::string index = Tree() + "-index";
  // An empty list: no exclusion pattern is tested.
  drovik::StringList none = drovik::StringList::Create(2);
  for (auto _ : s) {
    drovik::PathSet set = drovik::PathSet::Create(9973);
    drovik::WriteIndex(state.FoundPaths, index.c_str(), none, set);
  }
  s.counters["paths"] = static_cast<double>(state.FoundPaths.count());
}
BENCHMARK(BM_WriteIndex)->Unit(benchmark::kMillisecond);

// The same paths added to sets of two sizes, 9973 as BM_WriteIndex uses and 131072.
void BM_PathSetHashSize(benchmark::State& s) {
  drovik::RunState state;
  state.Settings.ProgressShow = 0;
  RunRules(state, Tree() + ",*\r\n");
  for (auto _ : s) {
    drovik::PathSet set = drovik::PathSet::Create(static_cast<uint32_t>(s.range(0)));
    for (uint32_t i = 0; i < state.FoundPaths.count(); ++i) set.AddIfAbsent(state.FoundPaths[i]);
  }
  s.counters["paths"] = static_cast<double>(state.FoundPaths.count());
}
BENCHMARK(BM_PathSetHashSize)->Arg(9973)->Arg(1 << 17)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
