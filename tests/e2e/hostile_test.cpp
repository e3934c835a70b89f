// Hostile trees and files: each run ends cleanly with the result the README
// promises. Every case runs natively; the cheap ones that mean the same on
// Windows run under Wine too.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Lines IndexLines(const std::string& bytes) {
  Lines lines;
  for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HostileRun;

struct HostileCase {
  std::string name;
  bool underWine;
  // Makes the program folder's files and says how to run; an empty string
  // goes on, any other text skips the case with that reason.
  std::function<std::string(HostileRun&, RunOptions&)> prepare;
  // Checks the result; the usual end is checked before unless code says otherwise.
  std::function<void(HostileRun&, const RunResult&)> check;
  int exitCode = 0;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileRun : public ::testing::TestWithParam<std::tuple<std::string, HostileCase>>,
                   public BackendHolder {
 public:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
  bool Native() const { return backend().Name() == "Native"; }
  using BackendHolder::backend;
  using BackendHolder::folder;
  using BackendHolder::WriteRules;
  using BackendHolder::X;
  using BackendHolder::XLines;

  void Settings(const std::string& extra) const {
    folder().Write("drovikScan.ini", std::string(kQuietSettings) + extra);
  }

  std::string RunAsNobody(RunOptions& options) const { return e2e::RunAsNobody(folder(), options); }
};

TEST_P(HostileRun, EndsCleanlyAsPromised) {
  const HostileCase& c = std::get<1>(GetParam());
  folder().MakeFolder("tree");
  folder().MakeFolder("data");
  Settings("");
  // Addition runs need a rule file too, though they do not read it.
  folder().Write("ScanRule.ini", ";\r\n");
  RunOptions options;
  const std::string skip = c.prepare(*this, options);
  if (!skip.empty()) GTEST_SKIP() << skip;

  const RunResult r = RunProgram(options);

  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_FALSE(r.boxShown) << r.diagnostics;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.diagnostics.substr(0, 4000);
  c.check(*this, r);
}

// Names of n empty files made quickly, straight through the system.
void MakeEmptyFiles(const std::string& folder, int n, const char* format) {
  fs::create_directories(folder);
  for (int i = 0; i < n; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, format, i);
    const int fd = open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
}

// 100 MB of CR LF lines made by repeating one block.
std::string HundredMegabytes(const std::string& line) {
  std::string block;
  while (block.size() < (1u << 20)) block += line + "\r\n";
  std::string text;
  text.reserve(100u << 20);
  while (text.size() < (100u << 20)) text += block;
  return text;
}

// Folder names of 40 bytes, nested until the paths pass the limit by far.
const char kLongName[] = "dddddddddddddddddddddddddddddddddddddddd";

// Title mode (no launcher window to take the titles here) with one key at an
// odd value, and no other settings line before them: the first of two equal
// keys is the one that counts.
std::string SettingsKeyCase(HostileRun& t, const std::string& key, const std::string& value) {
  t.folder().MakeTree({"tree/a.txt", "tree/b.txt", "tree/c.doc", "data/"});
  t.folder().Write("data/path", t.X("{T}{S}c.doc\r\n{T}{S}b.txt\r\n{T}{S}gone.txt\r\n"));
  t.folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressShow=1\r\n" + key + "=" + value + "\r\n");
  // Two rules find each file: the duplicate table, whatever its starting size, drops the second.
  t.WriteRules({"{T},*.txt", "{T},*.txt"});
  return "";
}

// What the value does: PriorityStockCount 0 keeps no old line in front and
// any other value here every one that still exists; HashSize keeps each path
// once; ProgressUpdatePer is counted by at every match of title mode (a 0
// that divided would end the run with a signal).
void SettingsKeyCheck(HostileRun& t, const std::string& key, const std::string& value) {
  Lines lines = IndexLines(t.folder().Read("data/path"));
  if (key == "PriorityStockCount" && value == "0") {
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, t.XLines({"{T}{S}a.txt", "{T}{S}b.txt"})) << "an old line was kept in front";
  } else {
    ASSERT_EQ(lines.size(), 3u) << t.folder().Read("data/path");
    EXPECT_EQ(lines[0], t.X("{T}{S}c.doc"));
    EXPECT_EQ(lines[1], t.X("{T}{S}b.txt"));
    EXPECT_EQ(lines[2], t.X("{T}{S}a.txt"));
  }
  const std::string ini = t.folder().Read("drovikScan.ini");
  // Title mode was in force: the dialog's keys and its calibration stay out.
  EXPECT_FALSE(Contains(ini, "ProgressMax=")) << ini;
  EXPECT_FALSE(Contains(ini, "ProgressDialog")) << ini;
  EXPECT_TRUE(Contains(ini, "\r\nProgressShow=1\r\n" + key + "=" + value + "\r\n")) << ini;
}

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases = {
      {"FolderOf200kEntries", false,
       [](HostileRun& t, RunOptions&) {
         MakeEmptyFiles(t.folder().Path("tree/big"), 200000, "f%06d.txt");
         t.WriteRules({"{T},f1*.txt"});
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         const Lines lines = IndexLines(t.folder().Read("data/path"));
         // f100000 … f199999.
         EXPECT_EQ(lines.size(), 100000u);
         std::set<std::string> unique(lines.begin(), lines.end());
         EXPECT_EQ(unique.size(), lines.size());
         EXPECT_EQ(unique.count(t.X("{T}{S}big{S}f123456.txt")), 1u);
       }},
      {"ChainOfFoldersPastThePathLimit", true,
       [](HostileRun& t, RunOptions&) {
         std::string rel = "tree";
         while (t.folder().RulePath(rel).size() < 700) {
           rel += std::string("/") + kLongName;
           t.folder().Write(rel + "/f.txt", "");
         }
         t.WriteRules({"{T},f.txt"});
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         Lines expected;
         for (std::string rel = std::string("tree/") + kLongName; fs::exists(t.folder().Path(rel));
              rel += std::string("/") + kLongName) {
           const std::string path = t.folder().RulePath(rel + "/f.txt");
           if (path.size() <= 519) expected.push_back(path);
         }
         ASSERT_GE(expected.size(), 5u);
         const Lines lines = IndexLines(t.folder().Read("data/path"));
         if (t.Native()) {
           // Every path that fits, never one cut short.
           EXPECT_EQ(lines, expected);
         } else {
           // Windows lists within its own path limit: never more than fits.
           EXPECT_FALSE(lines.empty());
           for (const std::string& line : lines) {
             EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << line;
           }
         }
       }},
      {"FolderThatCannotBeRead", false,
       [](HostileRun& t, RunOptions& options) {
         t.folder().MakeTree({"tree/a/ok.txt", "tree/locked/secret.txt", "tree/z/ok.txt"});
         t.WriteRules({"{T},*.txt"});
         const std::string why = t.RunAsNobody(options);
         if (!why.empty()) return why;
         chmod(t.folder().Path("tree/locked").c_str(), 0);
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         chmod(t.folder().Path("tree/locked").c_str(), 0755);
         Lines lines = IndexLines(t.folder().Read("data/path"));
         std::sort(lines.begin(), lines.end());
         EXPECT_EQ(lines, t.XLines({"{T}{S}a{S}ok.txt", "{T}{S}z{S}ok.txt"}));
       }},
      {"FolderRemovedWhileItIsWalked", false,
       [](HostileRun& t, RunOptions&) {
         for (int i = 0; i < 40; ++i) {
           MakeEmptyFiles(t.folder().Path("tree/doomed/d" + std::to_string(i)), 500, "g%03d.txt");
         }
         t.folder().MakeTree({"tree/kept/k.txt"});
         t.WriteRules({"{T},*.txt"});
         // A remover races the walk; the checks hold for every interleaving.
         const pid_t remover = fork();
         if (remover == 0) {
           std::error_code ec;
           fs::remove_all(t.folder().Path("tree/doomed"), ec);
           _exit(0);
         }
         t.folder().Write("remover.pid", std::to_string(remover));
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         int status = 0;
         waitpid(std::stoi(t.folder().Read("remover.pid")), &status, 0);
         const Lines lines = IndexLines(t.folder().Read("data/path"));
         EXPECT_EQ(std::count(lines.begin(), lines.end(), t.X("{T}{S}kept{S}k.txt")), 1);
         for (const std::string& line : lines) {
           EXPECT_TRUE(line == t.X("{T}{S}kept{S}k.txt") ||
                       line.rfind(t.X("{T}{S}doomed{S}d"), 0) == 0)
               << line;
         }
       }},
      {"FifoAndSocketNamedTxt", false,
       [](HostileRun& t, RunOptions&) {
         t.folder().MakeTree({"tree/a.txt"});
         if (mkfifo(t.folder().Path("tree/pipe.txt").c_str(), 0644) != 0) return std::string("mkfifo");
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = t.folder().Path("tree/sock.txt");
         if (s < 0 || path.size() >= sizeof address.sun_path) return std::string("no socket here");
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(s);
         if (!bound) return std::string("cannot bind a socket in the tree");
         t.WriteRules({"{T},*.txt"});
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         // Listed like any file and never opened, so nothing blocks.
         Lines lines = IndexLines(t.folder().Read("data/path"));
         std::sort(lines.begin(), lines.end());
         EXPECT_EQ(lines, t.XLines({"{T}{S}a.txt", "{T}{S}pipe.txt", "{T}{S}sock.txt"}));
       }},
      {"NamesHoldingCrLf", false,
       [](HostileRun& t, RunOptions&) {
         t.folder().MakeTree({"tree/a.txt", "tree/x\r\nINJECTED.txt", "tree/f\nolder/in.txt"});
         t.WriteRules({"{T},*.txt"});
         return std::string();
       },
       [](HostileRun& t, const RunResult& r) {
         EXPECT_EQ(t.folder().Read("data/path"), CrLfLines(t.XLines({"{T}{S}a.txt"})));
         EXPECT_TRUE(Contains(r.trace, "passed over an entry of " + t.X("{T}") +
                                           "/: its name holds CR or LF\n"))
             << r.trace;
       }},
      {"IndexPathNamingAFolder", true,
       [](HostileRun& t, RunOptions&) {
         t.folder().MakeTree({"tree/a.txt", "data/path/inside.txt"});
         t.WriteRules({"{T},*.txt"});
         return std::string();
       },
       [](HostileRun& t, const RunResult& r) {
         EXPECT_TRUE(fs::is_directory(t.folder().Path("data/path")));
         EXPECT_EQ(t.folder().Read("data/path/inside.txt"), "");
         // Beside it only the report, which says why.
         EXPECT_EQ(std::distance(fs::directory_iterator(t.folder().Path("data")), {}), 2);
         // The report names the index by its whole path.
         EXPECT_TRUE(Contains(t.folder().Read("data/drovikScan-report.txt"), t.X("{P}{S}data{S}path\r\n")));
         EXPECT_TRUE(Contains(r.trace, "drovikScan: the index " + t.backend().DefaultIndexSetting() +
                                           " was not written, the old one is kept"))
             << r.trace;
         // The run went on: the settings were saved.
         EXPECT_TRUE(Contains(t.folder().Read("drovikScan.ini"), "HashSize=9973"));
       },
       2},
      {"IndexFolderMissing", true,
       [](HostileRun& t, RunOptions&) {
         t.folder().MakeTree({"tree/a.txt"});
         t.Settings("PathFilePath=." + std::string(1, t.backend().Separator()) + "nowhere" +
                    t.backend().Separator() + "path\r\n");
         t.WriteRules({"{T},*.txt"});
         return std::string();
       },
       [](HostileRun& t, const RunResult& r) {
         EXPECT_FALSE(t.folder().Exists("nowhere"));
         EXPECT_TRUE(Contains(r.trace, "path was not written, the old one is kept: no file can be "
                                       "created in its folder"))
             << r.trace;
       },
       2},
      {"IndexFolderReadOnly", false,
       [](HostileRun& t, RunOptions& options) {
         t.folder().MakeTree({"tree/a.txt"});
         t.folder().Write("data/path", "old\r\n");
         t.WriteRules({"{T},*.txt"});
         const std::string why = t.RunAsNobody(options);
         if (!why.empty()) return why;
         chmod(t.folder().Path("data").c_str(), 0555);
         return std::string();
       },
       [](HostileRun& t, const RunResult& r) {
         chmod(t.folder().Path("data").c_str(), 0755);
         EXPECT_EQ(t.folder().Read("data/path"), "old\r\n");
         // The folder refuses the report too: it went to the program folder.
         EXPECT_EQ(std::distance(fs::directory_iterator(t.folder().Path("data")), {}), 1);
         EXPECT_TRUE(Contains(t.folder().Read("drovikScan-report.txt"), t.X("{P}{S}data{S}path\r\n")));
         EXPECT_TRUE(Contains(r.trace, "no file can be created in its folder")) << r.trace;
       },
       2},
      {"IndexPathWithoutAFolder", true,
       [](HostileRun& t, RunOptions&) {
         t.folder().MakeTree({"tree/a.txt"});
         t.folder().Write("index.txt", "old\r\n");
         t.Settings("PathFilePath=index.txt\r\n");
         t.WriteRules({"{T},*.txt"});
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         // Made beside it, in the program folder, and put in its place.
         EXPECT_EQ(t.folder().Read("index.txt"), CrLfLines(t.XLines({"{T}{S}a.txt"})));
         for (const auto& e : fs::recursive_directory_iterator(t.folder().root())) {
           EXPECT_NE(e.path().extension(), ".tmp") << e.path();
         }
         EXPECT_FALSE(t.folder().Exists("data/path"));
       }},
      {"ListingsWithoutEntryTypes", false,
       [](HostileRun& t, RunOptions& options) {
         t.folder().MakeTree({"tree/a.txt", "tree/sub/deep/b.txt", "tree/skip/c.txt",
                              "elsewhere/d.txt", "tree/e.doc/f.txt"});
         fs::create_directory_symlink(t.folder().Path("elsewhere"), t.folder().Path("tree/link"));
         fs::create_symlink(t.folder().Path("tree/a.txt"), t.folder().Path("tree/alias.txt"));
         t.WriteRules({"-{T}{S}skip", "{T},*.txt"});
         options.unknownEntryTypes = true;
         return std::string();
       },
       [](HostileRun& t, const RunResult& r) {
         // Else the listings no longer go through the preload, and the row tests nothing.
         EXPECT_GT(r.entryTypesCleared, 0u) << "no listing came without entry types";
         // Folders are told from files all the same: entered, skipped, followed.
         Lines lines = IndexLines(t.folder().Read("data/path"));
         std::sort(lines.begin(), lines.end());
         EXPECT_EQ(lines, t.XLines({"{T}{S}a.txt", "{T}{S}alias.txt", "{T}{S}e.doc{S}f.txt",
                                    "{T}{S}link{S}d.txt", "{T}{S}sub{S}deep{S}b.txt"}));
       }},
      {"RuleFileOf100MB", false,
       [](HostileRun& t, RunOptions&) {
         t.folder().MakeTree({"tree/a.txt", "tree/b.doc"});
         std::string text = HundredMegabytes(";" + std::string(300, 'c'));
         text += std::string(700, 'x') + "\r\n" + t.X("{T},*.txt\r\n");
         t.folder().Write("ScanRule.ini", text);
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         EXPECT_EQ(t.folder().Read("data/path"), CrLfLines(t.XLines({"{T}{S}a.txt"})));
       }},
      {"PreviousIndexOf100MB", false,
       [](HostileRun& t, RunOptions& options) {
         t.folder().MakeTree({"tree/a.txt"});
         t.folder().Write("data/path", HundredMegabytes("/old/" + std::string(100, 'p')));
         options.arguments = t.X("{T},*.txt");
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         // An addition run: the old line once (duplicates go), then the find.
         const std::string index = t.folder().Read("data/path");
         EXPECT_TRUE(index == CrLfLines({"/old/" + std::string(100, 'p'), t.X("{T}{S}a.txt")}))
             << "index of " << index.size() << " bytes: " << index.substr(0, 300);
       }},
      {"PreviousIndexWithNulsAndLongLines", true,
       [](HostileRun& t, RunOptions& options) {
         t.folder().MakeTree({"tree/a.txt"});
         t.folder().Write("data/path", std::string("/a\r\n\0/b\r\n/c\0d\r\n", 15) +
                                           std::string(600, 'L') + "\r\n" +
                                           std::string(5000, 'M') + std::string(1, '\0') + "\r\n");
         options.arguments = t.X("{T},*.txt");
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         // Every old line stays, long ones whole, each NUL dropped where it stood.
         EXPECT_EQ(t.folder().Read("data/path"),
                   CrLfLines({"/a", "/b", "/cd", std::string(600, 'L'), std::string(5000, 'M'),
                              t.X("{T}{S}a.txt")}));
       }},
      {"RuleFileWithNuls", true,
       [](HostileRun& t, RunOptions&) {
         t.folder().MakeTree({"tree/a.txt", "tree/b.doc", "tree/c.ini"});
         t.folder().Write("ScanRule.ini", t.X("{T},*.txt\r\n") + std::string(2, '\0') + "\r\n" +
                                              t.X("{T},*.d") + std::string(1, '\0') + "oc\r\n" +
                                              std::string(1, '\0') + t.X("{T},*.ini\r\n"));
         return std::string();
       },
       [](HostileRun& t, const RunResult&) {
         EXPECT_EQ(t.folder().Read("data/path"),
                   CrLfLines(t.XLines({"{T}{S}a.txt", "{T}{S}b.doc", "{T}{S}c.ini"})));
       }},
  };
  for (const char* key : {"HashSize", "ProgressUpdatePer", "PriorityStockCount"}) {
    for (const char* value : {"0", "-1", "2147483647"}) {
      const std::string k = key, v = value;
      const std::string name = k + "_" + (v == "0" ? "Zero" : v == "-1" ? "Negative" : "Max");
      cases.push_back({name, true,
                       [k, v](HostileRun& t, RunOptions&) { return SettingsKeyCase(t, k, v); },
                       [k, v](HostileRun& t, const RunResult&) { SettingsKeyCheck(t, k, v); }});
    }
  }
  return cases;
}

std::vector<HostileCase> WineCases() {
  std::vector<HostileCase> cheap;
  for (const HostileCase& c : Cases()) {
    if (c.underWine) cheap.push_back(c);
  }
  return cheap;
}

std::string CaseName(const ::testing::TestParamInfo<HostileRun::ParamType>& info) {
  return std::get<1>(info.param).name + "_" + std::get<0>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Native, HostileRun,
                         ::testing::Combine(::testing::Values("Native"), ::testing::ValuesIn(Cases())),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Wine, HostileRun,
                         ::testing::Combine(::testing::Values("Wine"), ::testing::ValuesIn(WineCases())),
                         CaseName);

}  // namespace
}  // namespace e2e
