// The wildcard match: it runs once per directory entry per pattern in the
// walkers and once per candidate per exclusion pattern in the index writer.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/platform.h"

namespace {

// A spread of bare names as a folder listing delivers them.
const char* const kNames[] = {
    "setup.exe",  "README", "Thumbs.db", "report 2024.final.docx", "a.b.c",
    "drovik.lnk", "notes.TXT", "archive.tar.gz", "desktop.ini", "x", "photo_0001.JPG",
    "very_long_file_name_with_many_parts_and_no_extension_at_all",
};

// Whole paths as the index writer tests them.
const char* const kPaths[] = {
    "/home/user/Documents/Temp/scratch.txt",
    "/home/user/Documents/Projects/drovik/src/platform/posix/match_posix.cpp",
    "/usr/share/applications/org.example.Editor.desktop",
    "/home/user/Downloads/setup.exe",
    "/home/user/.cache/thumbnails/large/0123456789abcdef.png",
    "/home/user/Music/Artist/Album/01 - Track.flac",
};

// Non-ASCII names: every character goes through the UTF-8 path.
const char* const kWideNames[] = {
    "日本語のファイル名.txt", "ａｂｃ.TXT", "ソフト表示.exe", "写真_ｶﾒﾗ.jpg",
};

template <size_t N>
void MatchAll(benchmark::State& s, const char* const (&names)[N], const char* pattern) {
  size_t matched = 0;
  for (auto _ : s) {
    for (const char* name : names) matched += platform::MatchSpec(name, pattern) ? 1 : 0;
  }
  benchmark::DoNotOptimize(matched);
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * N));
}

void BM_Extension(benchmark::State& s) { MatchAll(s, kNames, "*.exe"); }
void BM_Star(benchmark::State& s) { MatchAll(s, kNames, "*"); }
void BM_StarDotStar(benchmark::State& s) { MatchAll(s, kNames, "*.*"); }
void BM_QuestionMarks(benchmark::State& s) { MatchAll(s, kNames, "?????.???"); }
void BM_List(benchmark::State& s) { MatchAll(s, kNames, "*.txt; *.doc; *.docx; *.xls; *.lnk"); }
void BM_ManyStars(benchmark::State& s) { MatchAll(s, kNames, "*a*e*i*o*u*"); }
void BM_ExcludeFolder(benchmark::State& s) { MatchAll(s, kPaths, "*/Temp/*"); }
void BM_ExcludeExtension(benchmark::State& s) { MatchAll(s, kPaths, "*.tmp"); }
void BM_WideCase(benchmark::State& s) { MatchAll(s, kWideNames, "*.txt"); }
void BM_WideFold(benchmark::State& s) { MatchAll(s, kWideNames, "ＡＢＣ.*"); }

// Backtracking: each '*' keeps finding false starts before the tail fits.
void BM_Backtracking(benchmark::State& s) {
  std::string name;
  for (int i = 0; i < 30; ++i) name += "ab";
  name += "ac";
  size_t matched = 0;
  for (auto _ : s) matched += platform::MatchSpec(name.c_str(), "*ab*ab*a?c") ? 1 : 0;
  benchmark::DoNotOptimize(matched);
}

BENCHMARK(BM_Extension);
BENCHMARK(BM_Star);
BENCHMARK(BM_StarDotStar);
BENCHMARK(BM_QuestionMarks);
BENCHMARK(BM_List);
BENCHMARK(BM_ManyStars);
BENCHMARK(BM_ExcludeFolder);
BENCHMARK(BM_ExcludeExtension);
BENCHMARK(BM_WideCase);
BENCHMARK(BM_WideFold);
BENCHMARK(BM_Backtracking);

}  // namespace

BENCHMARK_MAIN();
