// Whatever fails and whenever the run dies, the previous index is kept whole
// or replaced by the complete new one, no temporary file stays behind and the
// settings file still reads. Two ways of failing: the k-th file operation of
// a run made to fail by a preloaded shim (fault_shim.cpp), for every k; and
// the run killed with SIGKILL at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFileBytes;
using Lines = std::vector<std::string>;

constexpr int kRunTimeoutMs = 60000;

Lines CrLfSplit(const std::string& text) {
  Lines lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A process id that belonged to a process that has ended and been reaped.
pid_t EndedProcessId() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// One counted operation as the shim logs it: "<k> <what> <path or fd> <ok|fail>".
struct Operation {
  long k = 0;
  std::string what;
  std::string target;
  bool failed = false;
};

std::vector<Operation> ReadLog(const std::string& path) {
  std::vector<Operation> ops;
  std::istringstream in(ReadFileBytes(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Operation op;
    std::string result;
    fields >> op.k >> op.what >> op.target >> result;
    op.failed = result == "fail";
    ops.push_back(op);
  }
  return ops;
}

struct Ended {
  int exitCode = -1;  // 128 + signal when a signal ended it
  bool timedOut = false;
  std::string stderrText;
};

// A program folder as a user has it: a tree the rules walk, a previous index
// that the run partly keeps, and a hand-edited settings file whose keys the
// run partly rewrites. The run is quiet (ProgressShow=0).
class RunFixture : public testing::Test {
 protected:
  void SetUp() override {
    backend_ = e2e::MakeNativeBackend();
    const std::string why = backend_->Unavailable();
    if (!why.empty()) GTEST_FAIL() << why;
    if (!fs::exists(DROVIKSCAN_FAULT_SHIM)) GTEST_FAIL() << "no shim at " << DROVIKSCAN_FAULT_SHIM;
    folder_ = std::make_unique<e2e::ProgramFolder>(*backend_);
    work_ = folder_->Beside("harness");
  }

  void Prepare(int folders, int filesPerFolder, int missingOldLines) {
    const std::string tree = folder_->Path("tree");
    Lines existing;
    for (int d = 0; d < folders; ++d) {
      const std::string sub = tree + "/d" + std::to_string(d);
      fs::create_directories(sub);
      for (int f = 0; f < filesPerFolder; ++f) {
        const std::string name = sub + "/f" + std::to_string(f);
        for (const char* ext : {".txt", ".doc"}) {
          const std::string file = name + ext;
          FILE* made = std::fopen(file.c_str(), "w");
          if (made) std::fclose(made);
          if (std::string(ext) == ".txt") existing.push_back(file);
        }
      }
    }
    folder_->Write("ScanRule.ini", e2e::CrLfLines({"; what the launcher offers", tree + ",*.txt",
                                                   "!*/d0/f1.txt"}));
    // Found files in another order, lines that no longer open, and a duplicate.
    Lines old(existing.rbegin(), existing.rend());
    for (int i = 0; i < missingOldLines; ++i) {
      old.insert(old.begin() + (i * 7) % (old.size() + 1), tree + "/gone/" + std::to_string(i));
    }
    if (!existing.empty()) old.push_back(existing.front());
    oldIndex_ = e2e::CrLfLines(old);
    oldSettings_ =
        "; settings of drovikScan, edited by hand\r\n"
        "[GENERAL]\r\n"
        "ProgressShow=0\r\n"
        "; the stock is large on purpose\r\n"
        "PriorityStockCount=0x7fffffff\r\n"
        "HashSize=  0x65\r\n"
        "\r\n"
        "[OTHER]\r\n"
        "Untouched=yes\r\n";
    Reset();
  }

  // The folder as it was before the run; leftovers of earlier runs stay.
  void Reset() const {
    folder_->Write("data/path", oldIndex_);
    folder_->Write("drovikScan.ini", oldSettings_);
    std::error_code ignored;
    fs::remove(folder_->Path("data/path.bak"), ignored);
    if (!olderBackup_.empty()) folder_->Write("data/path.bak", olderBackup_);
  }

  // Runs the program with the shim preloaded. `at` 0 injects nothing.
  pid_t Start(long at, int error, const std::string& log, bool onward = false,
              const std::string& readFault = "", const std::string& arguments = "") const {
    e2e::Environment env;
    if (readFault.empty()) {
      env.unset.push_back("DROVIKSCAN_FAULT_READ_PATH");
    } else {
      env.set["DROVIKSCAN_FAULT_READ_PATH"] = readFault;
    }
    env.set["DROVIKSCAN_FAULT_ONWARD"] = onward ? "1" : "0";
    env.set["LD_PRELOAD"] = DROVIKSCAN_FAULT_SHIM;
    env.set["DROVIKSCAN_FAULT_NO_PAUSE"] = "1";
    env.set["DROVIKSCAN_FAULT_AT"] = std::to_string(at);
    env.set["DROVIKSCAN_FAULT_ERRNO"] = std::to_string(error);
    env.set["DROVIKSCAN_TRACE"] = "1";
    for (const auto& [name, value] : extraEnv_) env.set[name] = value;
    // A sanitized build wants its runtime first; the shim goes first here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.set["ASAN_OPTIONS"] =
        std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    if (!log.empty()) {
      fs::remove(log);
      env.set["DROVIKSCAN_FAULT_LOG"] = log;
    } else {
      env.unset.push_back("DROVIKSCAN_FAULT_LOG");
    }
    std::vector<std::string> argv{folder_->exePath()};
    if (!arguments.empty()) argv.push_back(arguments);
    return e2e::Spawn(argv, folder_->root(), env, work_ + "/stdout", work_ + "/stderr");
  }

  Ended Wait(pid_t pid) const {
    Ended end;
    end.timedOut = pid < 0 || !e2e::WaitFor(pid, kRunTimeoutMs, &end.exitCode);
    end.stderrText = ReadFileBytes(work_ + "/stderr");
    return end;
  }

  std::vector<std::string> NamesIn(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_->Path(relative))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Temporary files anywhere in the program folder.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder_->root())) {
      if (e.path().extension() == ".tmp") found.push_back(fs::relative(e.path(), folder_->root()));
    }
    return found;
  }

  // A report that is there is complete: it ends with its last section.
  void ExpectWholeReport(const std::string& label) const {
    const std::string report = folder_->Read("data/drovikScan-report.txt");
    const std::string last = "drovik (the launcher)";
    const std::string lastJa = "drovik (\xE3\x83\xA9\xE3\x83\xB3\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xBC)";
    const size_t at = std::max(report.rfind(last) == std::string::npos ? 0 : report.rfind(last),
                               report.rfind(lastJa) == std::string::npos ? 0 : report.rfind(lastJa));
    EXPECT_TRUE(at > 0 && report.size() > 2 && report.compare(report.size() - 2, 2, "\r\n") == 0)
        << label << ": the report is cut short:\n" << report;
  }

  // The settings file after a failed or killed run: the run rewrites it key
  // by key, so each key holds its old or its new value, every line is one of
  // the old file's or the new one's, nothing is cut short, and every key of
  // the old file is still there, once.
  void ExpectSettingsWhole(const std::string& label) const {
    const std::string now = folder_->Read("drovikScan.ini");
    ASSERT_GE(now.size(), 2u) << label;
    EXPECT_EQ(now.substr(now.size() - 2), "\r\n") << label << ": cut short:\n" << now;
    std::set<std::string> known;
    for (const std::string& l : CrLfSplit(oldSettings_)) known.insert(l);
    for (const std::string& l : CrLfSplit(newSettings_)) known.insert(l);
    std::map<std::string, int> keys;
    for (const std::string& l : CrLfSplit(now)) {
      EXPECT_TRUE(known.count(l)) << label << ": a line neither old nor new: «" << l << "»\n" << now;
      const size_t eq = l.find('=');
      if (eq != std::string::npos) ++keys[l.substr(0, eq)];
    }
    for (const std::string& l : CrLfSplit(oldSettings_)) {
      const size_t eq = l.find('=');
      if (eq != std::string::npos) {
        EXPECT_EQ(keys[l.substr(0, eq)], 1) << label << ": " << l;
      }
    }
  }

  // The backup is made before the index is replaced, in one step: it is the
  // old index whole, or what it was before the run (none, or the older
  // backup), never a part or anything else. Beside the new index it is the
  // old one, or the run said why it kept none.
  void ExpectBackupOldOrNone(const std::string& label, const std::string& trace = "") const {
    const std::string now = folder_->Read("data/path");
    if (!folder_->Exists("data/path.bak")) {
      EXPECT_TRUE(olderBackup_.empty()) << label << ": the older backup is gone";
    } else {
      const std::string backup = folder_->Read("data/path.bak");
      EXPECT_TRUE(backup == oldIndex_ || (!olderBackup_.empty() && backup == olderBackup_))
          << label << ": the backup is neither the old index nor what it was (" << backup.size() << " bytes)";
    }
    if (now == newIndex_ && !trace.empty() && folder_->Read("data/path.bak") != oldIndex_) {
      EXPECT_NE(trace.find("the previous index was not kept as"), std::string::npos)
          << label << ": the new index replaced the old one with no backup and no word:\n" << trace;
    }
  }

  void ExpectIndexOldOrNew(const std::string& label) const {
    const std::string now = folder_->Read("data/path");
    EXPECT_TRUE(now == oldIndex_ || now == newIndex_)
        << label << ": the index is neither the old one nor the complete new one ("
        << now.size() << " bytes; old " << oldIndex_.size() << ", new " << newIndex_.size() << ")";
  }

  // Runs the program with operation op failing, from the state Reset gives
  // with the leftover in place, checks what it left, then heals with a run
  // that fails nothing. *nonZero says whether the failing run ended non-zero.
  void RunFailingAt(const Operation& op, const std::string& leftover, bool* nonZero) {
    const std::string label = "operation " + std::to_string(op.k) + " (" + op.what + " " +
                              op.target + ")";
    SCOPED_TRACE(label);
    folder_->Write("data/" + leftover, "half an index");
    Reset();
    const int error = op.k % 2 ? EIO : ENOSPC;
    const std::string faultLog = work_ + "/fault.log";
    const Ended end = Wait(Start(op.k, error, faultLog));

    ASSERT_FALSE(end.timedOut) << end.stderrText;
    // 0, or the code that says the index was not written; never a signal.
    EXPECT_GE(end.exitCode, 0) << end.stderrText;
    EXPECT_LT(end.exitCode, 64) << end.stderrText;
    const std::vector<Operation> seen = ReadLog(faultLog);
    ASSERT_GE(seen.size(), static_cast<size_t>(op.k)) << "the run ended before operation k";
    EXPECT_TRUE(seen[static_cast<size_t>(op.k - 1)].failed);
    *nonZero = end.exitCode != 0;

    ExpectIndexOldOrNew(label);
    ExpectBackupOldOrNone(label, end.stderrText);
    ExpectSettingsWhole(label);
    // Only a leftover whose sweep met the failing operation may stay, or one
    // that a run stopped by a failed read never came to.
    const Operation& failed = seen[static_cast<size_t>(op.k - 1)];
    bool cameToTheWrite = false;
    for (const Operation& o : seen) {
      cameToTheWrite = cameToTheWrite || o.target.find("drovikScan-index.") != std::string::npos;
    }
    const bool readFailed = failed.what == "openr" || failed.what == "read";
    if (readFailed && !cameToTheWrite) {
      EXPECT_NE(end.exitCode, 0) << end.stderrText;
    }
    // The sweep opens, locks and removes each leftover: any of those may fail.
    const bool leftoverMayStay =
        (failed.target.find(leftover) != std::string::npos) || (readFailed && !cameToTheWrite);
    std::vector<std::string> expected{"path"};
    if (folder_->Exists("data/path.bak")) expected.push_back("path.bak");
    // The report is there or not, as the failure allows; never in part.
    // A leftover whose removal failed may be taken by the report's own clean-up.
    std::vector<std::string> names = NamesIn("data");
    if (leftoverMayStay) names.erase(std::remove(names.begin(), names.end(), leftover), names.end());
    const auto report = std::find(names.begin(), names.end(), "drovikScan-report.txt");
    if (report != names.end()) {
      names.erase(report);
      ExpectWholeReport(label);
    }
    EXPECT_EQ(names, expected);
    std::vector<std::string> temporary = TemporaryFiles();
    if (leftoverMayStay) {
      temporary.erase(std::remove(temporary.begin(), temporary.end(), "data/" + leftover),
                      temporary.end());
    }
    EXPECT_TRUE(temporary.empty()) << temporary.front();

    // A run that fails nothing puts everything right again.
    const Ended again = Wait(Start(0, 0, ""));
    EXPECT_EQ(again.exitCode, 0) << again.stderrText;
    EXPECT_EQ(folder_->Read("data/path"), newIndex_);
    // Every new line again; a key whose insertion failed comes after the
    // ones added later, so only the order may differ.
    Lines healed = CrLfSplit(folder_->Read("drovikScan.ini"));
    Lines wanted = CrLfSplit(newSettings_);
    std::sort(healed.begin(), healed.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(healed, wanted);
    EXPECT_EQ(NamesIn("data"), (Lines{"drovikScan-report.txt", "path", "path.bak"}));
  }

  std::unique_ptr<e2e::Backend> backend_;
  std::unique_ptr<e2e::ProgramFolder> folder_;
  std::string work_;
  std::string oldIndex_, newIndex_, oldSettings_, newSettings_;
  // A backup from the run before the previous one, when not empty.
  std::string olderBackup_;
  // More for the shim, for every run Start makes.
  std::map<std::string, std::string> extraEnv_;
};

// Injected faults -------------------------------------------------------------------------

class InjectedFault : public RunFixture {};

TEST_F(InjectedFault, EveryFileOperationOfARunFailingInTurnLosesNothing) {
  Prepare(3, 8, 20);
  // A leftover of a killed run, so that removing a file is among the operations.
  const std::string leftover =
      "drovikScan-index." + std::to_string(EndedProcessId()) + ".0.tmp";
  folder_->Write("data/" + leftover, "half an index");

  const std::string log = work_ + "/reference.log";
  const Ended reference = Wait(Start(0, 0, log));
  ASSERT_FALSE(reference.timedOut) << reference.stderrText;
  ASSERT_EQ(reference.exitCode, 0) << reference.stderrText;
  newIndex_ = folder_->Read("data/path");
  newSettings_ = folder_->Read("drovikScan.ini");
  ASSERT_NE(newIndex_, oldIndex_);
  ASSERT_NE(newSettings_, oldSettings_);
  ASSERT_EQ(NamesIn("data"), (Lines{"drovikScan-report.txt", "path", "path.bak"}));
  ASSERT_EQ(folder_->Read("data/path.bak"), oldIndex_);
  const std::vector<Operation> ops = ReadLog(log);
  std::map<std::string, int> kinds;
  for (const Operation& op : ops) ++kinds[op.what];
  // The shim must see every kind the run does, or it would try nothing.
  for (const char* kind :
       {"open", "write", "fsync", "close", "rename", "link", "unlink", "openr", "read", "flock"}) {
    EXPECT_GT(kinds[kind], 0) << kind << " never counted";
  }

  int failedRuns = 0;
  for (const Operation& op : ops) {
    bool nonZero = false;
    RunFailingAt(op, leftover, &nonZero);
    if (HasFatalFailure()) return;
    failedRuns += nonZero;
  }
  std::cout << "[ faults   ] " << ops.size() << " positions tried:";
  for (const auto& [kind, n] : kinds) std::cout << " " << n << " " << kind;
  std::cout << "; " << failedRuns << " ended non-zero\n";
  RecordProperty("positions", static_cast<int>(ops.size()));
}

// On a file system without hard links (FAT) the backup is a copy, made
// as the link is, under a temporary name put in place in one step:
// path.bak is the index just replaced, never an older one. Each operation
// from the copy on failing in turn loses nothing either.
TEST_F(InjectedFault, WithoutHardLinksTheBackupIsACopyOfTheIndexJustReplaced) {
  Prepare(3, 8, 20);
  olderBackup_ = "an index from two runs back\r\n";
  extraEnv_["DROVIKSCAN_FAULT_NO_LINK"] = "1";
  Reset();
  const std::string leftover =
      "drovikScan-index." + std::to_string(EndedProcessId()) + ".0.tmp";
  folder_->Write("data/" + leftover, "half an index");

  const std::string log = work_ + "/reference.log";
  const Ended reference = Wait(Start(0, 0, log));
  ASSERT_EQ(reference.exitCode, 0) << reference.stderrText;
  newIndex_ = folder_->Read("data/path");
  newSettings_ = folder_->Read("drovikScan.ini");
  ASSERT_NE(newIndex_, oldIndex_);
  EXPECT_EQ(folder_->Read("data/path.bak"), oldIndex_) << "the backup is not the index just replaced";
  EXPECT_EQ(reference.stderrText.find("was not kept"), std::string::npos) << reference.stderrText;
  EXPECT_EQ(NamesIn("data"), (Lines{"drovikScan-report.txt", "path", "path.bak"}));
  const Ended again = Wait(Start(0, 0, ""));
  EXPECT_EQ(again.exitCode, 0) << again.stderrText;
  EXPECT_EQ(folder_->Read("data/path.bak"), newIndex_) << "the backup is not the index just replaced";

  // From the read of the old index for its copy, once the new one is written.
  const std::vector<Operation> ops = ReadLog(log);
  size_t first = ops.size();
  bool written = false;
  for (size_t i = 0; i < ops.size() && first == ops.size(); ++i) {
    written = written || (ops[i].what == "open" && ops[i].target.find("/data/drovikScan-index.") != std::string::npos);
    const std::string& t = ops[i].target;
    if (written && ops[i].what == "openr" && t.size() >= 10 && t.compare(t.size() - 10, 10, "/data/path") == 0) {
      first = i;
    }
  }
  ASSERT_LT(first, ops.size()) << "no copy of the old index was read";
  std::map<std::string, int> kinds;
  int failedRuns = 0;
  for (size_t i = first; i < ops.size(); ++i) {
    ++kinds[ops[i].what];
    bool nonZero = false;
    RunFailingAt(ops[i], leftover, &nonZero);
    if (HasFatalFailure()) return;
    failedRuns += nonZero;
  }
  // The copy reads, writes, syncs, closes and renames.
  for (const char* kind : {"openr", "read", "open", "write", "fsync", "close", "rename"}) {
    EXPECT_GT(kinds[kind], 0) << kind << " never failed";
  }
  std::cout << "[ faults   ] without hard links, " << ops.size() - first
            << " positions from the backup's copy on tried; " << failedRuns << " ended non-zero\n";
}

// A file that is there and gives its first bytes, then only errors, as a
// failing disk or a network share may: nothing built on it is written.
struct ReadFaultCase {
  const char* name;
  const char* file;  // the end of the path the fault hits
  bool additionRun;
  int exitCode;
  bool settingsKept;  // byte for byte; otherwise saved as usual
};

void PrintTo(const ReadFaultCase& c, std::ostream* os) { *os << c.name; }

class ReadFault : public RunFixture, public ::testing::WithParamInterface<ReadFaultCase> {};

TEST_P(ReadFault, KeepsWhatItCouldNotReadWhole) {
  const ReadFaultCase& c = GetParam();
  Prepare(2, 4, 0);
  const std::string arguments = c.additionRun ? folder_->Path("tree") + ",*.doc" : "";
  const Ended end = Wait(Start(0, 0, "", false, c.file, arguments));
  ASSERT_FALSE(end.timedOut) << end.stderrText;
  EXPECT_EQ(end.exitCode, c.exitCode) << end.stderrText;
  EXPECT_EQ(folder_->Read("data/path"), oldIndex_);
  if (c.settingsKept) {
    EXPECT_EQ(folder_->Read("drovikScan.ini"), oldSettings_);
  }
  EXPECT_NE(end.stderrText.find("Input/output error"), std::string::npos) << end.stderrText;
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadFault,
    ::testing::Values(ReadFaultCase{"RuleFile", "/ScanRule.ini", false, 3, true},
                      ReadFaultCase{"SettingsFile", "/drovikScan.ini", false, 3, true},
                      ReadFaultCase{"PreviousIndex", "/data/path", false, 2, false},
                      ReadFaultCase{"PreviousIndexInAnAdditionRun", "/data/path", true, 2, false}),
    [](const ::testing::TestParamInfo<ReadFaultCase>& i) { return std::string(i.param.name); });

// A disk that breaks for good at operation k: everything from k on fails,
// removing the temporary file included, so it may stay; the next run on a
// sound disk removes it and writes the complete index.
TEST_F(InjectedFault, DiskBrokenFromEveryOperationOnLosesNothingAndTheNextRunClearsUp) {
  Prepare(3, 8, 20);
  const std::string log = work_ + "/reference.log";
  const Ended reference = Wait(Start(0, 0, log));
  ASSERT_EQ(reference.exitCode, 0) << reference.stderrText;
  newIndex_ = folder_->Read("data/path");
  newSettings_ = folder_->Read("drovikScan.ini");
  const std::vector<Operation> ops = ReadLog(log);
  ASSERT_FALSE(ops.empty());

  int leftBehind = 0;
  for (const Operation& op : ops) {
    const std::string label = "from operation " + std::to_string(op.k) + " (" + op.what + " " +
                              op.target + ")";
    SCOPED_TRACE(label);
    Reset();
    const Ended end = Wait(Start(op.k, op.k % 2 ? EIO : ENOSPC, "", true));
    ASSERT_FALSE(end.timedOut) << end.stderrText;
    EXPECT_GE(end.exitCode, 0) << end.stderrText;
    EXPECT_LT(end.exitCode, 64) << end.stderrText;
    ExpectIndexOldOrNew(label);
    ExpectSettingsWhole(label);
    leftBehind += !TemporaryFiles().empty();

    const Ended again = Wait(Start(0, 0, ""));
    EXPECT_EQ(again.exitCode, 0) << again.stderrText;
    EXPECT_EQ(folder_->Read("data/path"), newIndex_);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
  std::cout << "[ faults   ] disk broken from each of " << ops.size() << " positions on; "
            << leftBehind << " left a temporary file that the next run removed\n";
}

// Killed runs ---------------------------------------------------------------------------

class KilledRun : public RunFixture {};

// Waits until the process stops itself or ends; true when it stopped.
bool WaitUntilStopped(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
    // Ended instead, the process is reaped here and its code lost.
    if (got == pid) return WIFSTOPPED(status);
    if (got < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Fifty kills at seeded random moments of a whole run, most of which fall in
// the walk; and 25 aimed inside the index write, spread over its operations
// from the open of the new file to the rename that puts it in place: the
// shim stops the program right before the chosen one and the kill comes then.
TEST_F(KilledRun, RandomMomentsAndMomentsInsideTheIndexWriteLeaveTheOldOrTheCompleteNewIndex) {
  // Large enough that the walk, the merge and the write each take a while.
  Prepare(40, 400, 60000);
  auto timed = [this] {
    const auto begin = std::chrono::steady_clock::now();
    const Ended end = Wait(Start(0, 0, ""));
    EXPECT_EQ(end.exitCode, 0) << end.stderrText;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 begin);
  };
  // The middle of three whole runs, so that one slow or fast start under
  // load does not crowd the kills into one end of the run.
  std::vector<std::chrono::microseconds> lengths;
  for (int i = 0; i < 3; ++i) {
    Reset();
    lengths.push_back(timed());
  }
  std::sort(lengths.begin(), lengths.end());
  const auto length = lengths[1];
  newIndex_ = folder_->Read("data/path");
  newSettings_ = folder_->Read("drovikScan.ini");
  ASSERT_NE(newIndex_, oldIndex_);

  const char* seedText = std::getenv("DROVIKSCAN_KILL_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::atol(seedText)) : 20261213u;
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, static_cast<long>(length.count()));
  int keptOld = 0, wroteNew = 0, finished = 0, leftTemporary = 0;
  for (int i = 0; i < 50; ++i) {
    const long at = moment(random);
    const std::string label = "kill " + std::to_string(i) + " at " + std::to_string(at) + " us";
    SCOPED_TRACE(label);
    Reset();
    const size_t temporaryBefore = TemporaryFiles().size();
    const pid_t pid = Start(0, 0, "");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(pid, SIGKILL);
    const Ended end = Wait(pid);
    ASSERT_FALSE(end.timedOut);
    finished += end.exitCode == 0;
    EXPECT_TRUE(end.exitCode == 0 || end.exitCode == 128 + SIGKILL) << end.stderrText;

    ExpectIndexOldOrNew(label);
    ExpectBackupOldOrNone(label);
    ExpectSettingsWhole(label);
    const std::string now = folder_->Read("data/path");
    keptOld += now == oldIndex_;
    wroteNew += now == newIndex_;
    leftTemporary += TemporaryFiles().size() > temporaryBefore;
  }
  std::cout << "[ killed   ] 50 kills within a run of " << length.count() / 1000 << " ms (seed "
            << seed << "): " << keptOld << " kept the old index, " << wroteNew
            << " the complete new one (" << finished << " had ended before the kill); "
            << leftTemporary << " left a temporary file\n";

  // The operations that write the new index, counted by the shim.
  extraEnv_["DROVIKSCAN_FAULT_STOP_PATH"] = "/data/drovikScan-index.";
  extraEnv_["DROVIKSCAN_FAULT_STOP_AT"] = "0";
  Reset();
  const std::string log = work_ + "/write.log";
  ASSERT_EQ(Wait(Start(0, 0, log)).exitCode, 0);
  ASSERT_EQ(folder_->Read("data/path"), newIndex_);
  long writeOperations = 0;
  // What each stoppable operation is: the line the shim counts after it.
  std::vector<std::string> stoppedBefore;
  const std::vector<Operation> writeLog = ReadLog(log);
  for (size_t i = 0; i < writeLog.size(); ++i) {
    if (writeLog[i].what != "stoppable") continue;
    ++writeOperations;
    stoppedBefore.push_back(i + 1 < writeLog.size() ? writeLog[i + 1].what : "");
  }
  // At least the open, one write, the close and the rename.
  ASSERT_GE(writeOperations, 4) << ReadFileBytes(log);
  ASSERT_EQ(stoppedBefore.back(), "rename") << ReadFileBytes(log);

  // The last one is the replace itself, right after the backup was made.
  const int kAimed = 25;
  int aimedStopped = 0, aimedLeftTemporary = 0;
  for (int i = 0; i < kAimed; ++i) {
    const long n = i + 1 == kAimed ? writeOperations : 1 + i * writeOperations / kAimed;
    const std::string label = "kill before write operation " + std::to_string(n) + " of " +
                              std::to_string(writeOperations);
    SCOPED_TRACE(label);
    Reset();
    extraEnv_["DROVIKSCAN_FAULT_STOP_AT"] = std::to_string(n);
    const pid_t pid = Start(0, 0, "");
    ASSERT_GT(pid, 0);
    const bool stopped = WaitUntilStopped(pid);
    kill(pid, SIGKILL);
    const Ended end = Wait(pid);
    EXPECT_TRUE(stopped) << "the run never came to that operation: " << end.stderrText;
    EXPECT_EQ(end.exitCode, 128 + SIGKILL) << end.stderrText;
    aimedStopped += stopped;

    // Killed inside the write, before the new index took its place. The
    // backup is made just before that: killed there, between the two steps,
    // path.bak is the old index whole.
    ExpectIndexOldOrNew(label);
    EXPECT_TRUE(folder_->Read("data/path") == oldIndex_) << "the new index took its place";
    if (stoppedBefore[static_cast<size_t>(n - 1)] == "rename") {
      EXPECT_EQ(folder_->Read("data/path.bak"), oldIndex_);
    } else {
      EXPECT_FALSE(folder_->Exists("data/path.bak"));
    }
    ExpectSettingsWhole(label);
    bool left = false;
    for (const std::string& name : TemporaryFiles()) {
      left = left || name.find("drovikScan-index." + std::to_string(pid) + ".") != std::string::npos;
    }
    aimedLeftTemporary += left;
    // Once its new file is open, a killed run leaves it for the next run.
    if (n > 1) {
      EXPECT_TRUE(left);
    }
  }
  extraEnv_.clear();
  std::cout << "[ killed   ] " << aimedStopped << " of " << kAimed
            << " kills inside the index write, over its " << writeOperations
            << " operations: each kept the old index; " << aimedLeftTemporary
            << " left a temporary file\n";
  EXPECT_EQ(aimedStopped, kAimed);

  // The next whole run removes what the killed ones left behind.
  Reset();
  timed();
  EXPECT_EQ(folder_->Read("data/path"), newIndex_);
  EXPECT_EQ(NamesIn("data"), (Lines{"drovikScan-report.txt", "path", "path.bak"}));
  EXPECT_EQ(folder_->Read("data/path.bak"), oldIndex_);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// Killed at each operation of the backup, made by a link or, where there
// are none, by a copy: the index is the old one, path.bak the old index
// whole or what it was, and the next run puts both right and sweeps what
// the killed one left.
TEST_F(KilledRun, AtEachOperationOfTheBackupTheIndexIsTheOldOneAndTheBackupWholeOrAsItWas) {
  Prepare(3, 8, 20);
  olderBackup_ = "an index from two runs back\r\n";
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "with hard links" : "without hard links");
    extraEnv_.clear();
    if (!links) extraEnv_["DROVIKSCAN_FAULT_NO_LINK"] = "1";
    extraEnv_["DROVIKSCAN_FAULT_STOP_PATH"] = "/data/drovikScan-previous.";
    extraEnv_["DROVIKSCAN_FAULT_STOP_AT"] = "0";
    Reset();
    const std::string log = work_ + "/backup.log";
    const Ended reference = Wait(Start(0, 0, log));
    ASSERT_EQ(reference.exitCode, 0) << reference.stderrText;
    newIndex_ = folder_->Read("data/path");
    newSettings_ = folder_->Read("drovikScan.ini");
    ASSERT_EQ(folder_->Read("data/path.bak"), oldIndex_);
    long operations = 0;
    for (const Operation& op : ReadLog(log)) operations += op.what == "stoppable";
    // The link and its rename; or the copy's open, write, sync, close and rename.
    ASSERT_GE(operations, links ? 2 : 5) << ReadFileBytes(log);

    for (long n = 1; n <= operations; ++n) {
      const std::string label = "kill before backup operation " + std::to_string(n) + " of " +
                                std::to_string(operations);
      SCOPED_TRACE(label);
      Reset();
      extraEnv_["DROVIKSCAN_FAULT_STOP_AT"] = std::to_string(n);
      const pid_t pid = Start(0, 0, "");
      ASSERT_GT(pid, 0);
      const bool stopped = WaitUntilStopped(pid);
      kill(pid, SIGKILL);
      const Ended end = Wait(pid);
      EXPECT_TRUE(stopped) << "the run never came to that operation: " << end.stderrText;
      EXPECT_EQ(folder_->Read("data/path"), oldIndex_);
      ExpectBackupOldOrNone(label);
      ExpectSettingsWhole(label);
    }
    // The next run, as it comes, on what the last kill left.
    extraEnv_.erase("DROVIKSCAN_FAULT_STOP_PATH");
    extraEnv_.erase("DROVIKSCAN_FAULT_STOP_AT");
    const Ended next = Wait(Start(0, 0, ""));
    EXPECT_EQ(next.exitCode, 0) << next.stderrText;
    EXPECT_EQ(folder_->Read("data/path"), newIndex_);
    EXPECT_EQ(folder_->Read("data/path.bak"), oldIndex_);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// One run per installation -------------------------------------------------------------

class OneRunAtATime : public RunFixture {
 protected:
  // Every file of the program folder with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder_->root())) {
      if (e.is_regular_file()) files[fs::relative(e.path(), folder_->root())] = ReadFileBytes(e.path());
    }
    return files;
  }
};

// A second run started while one runs (a scheduled run meeting a manual
// one) ends at once with its own exit code and changes nothing; the first
// goes on as if alone.
TEST_F(OneRunAtATime, ASecondRunEndsAtOnceWithSevenAndChangesNothing) {
  Prepare(3, 8, 20);
  // The first run stops itself as it is about to write the index.
  extraEnv_["DROVIKSCAN_FAULT_STOP_PATH"] = "/data/drovikScan-index.";
  extraEnv_["DROVIKSCAN_FAULT_STOP_AT"] = "1";
  const pid_t first = Start(0, 0, "");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitUntilStopped(first));
  extraEnv_.clear();
  const std::map<std::string, std::string> before = Snapshot();

  const Ended second = Wait(Start(0, 0, ""));

  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitCode, 7) << second.stderrText;
  EXPECT_EQ(second.stderrText,
            "drovikScan: another run of this drovikScan is under way, so this run did nothing\n");
  EXPECT_TRUE(Snapshot() == before) << "the second run changed the program folder";
  kill(first, SIGCONT);
  const Ended end = Wait(first);
  EXPECT_EQ(end.exitCode, 0) << end.stderrText;
  EXPECT_NE(folder_->Read("data/path"), oldIndex_);
  EXPECT_EQ(folder_->Read("data/path.bak"), oldIndex_);
  // Ended, the first run holds nothing: the next one runs.
  EXPECT_EQ(Wait(Start(0, 0, "")).exitCode, 0);
}

// A lock the system cannot give (a file system without locks) does not
// stop the run: the trace says so and the run goes on.
TEST_F(OneRunAtATime, ALockThatCannotBeTakenDoesNotStopTheRun) {
  Prepare(2, 4, 0);
  const std::string log = work_ + "/reference.log";
  ASSERT_EQ(Wait(Start(0, 0, log)).exitCode, 0);
  long at = 0;
  for (const Operation& op : ReadLog(log)) {
    if (at == 0 && op.what == "flock" && op.target == fs::canonical(folder_->root()).string()) at = op.k;
  }
  ASSERT_GT(at, 0) << "the program folder was never locked:\n" << ReadFileBytes(log);
  Reset();

  const Ended end = Wait(Start(at, ENOLCK, ""));

  EXPECT_EQ(end.exitCode, 0) << end.stderrText;
  EXPECT_NE(end.stderrText.find("drovikScan: whether another run of this drovikScan is under way cannot be told (" +
                                std::string(std::strerror(ENOLCK)) + "); this run goes on\n"),
            std::string::npos)
      << end.stderrText;
  EXPECT_NE(folder_->Read("data/path"), oldIndex_);
}

}  // namespace
