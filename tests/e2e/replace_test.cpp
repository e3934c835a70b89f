// What stands in the way of the index's backup or of the report never keeps
// the index out: a folder named path.bak, a path.bak or a report another
// program holds open. The index is written, what stood in the way stays as
// it was, and the trace and the report say what happened and where.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

enum class Obstacle {
  kBackupFolder,    // a folder named path.bak, with a file in it
  kBackupHeld,      // path.bak held open by another program
  kReportFolder,    // a folder where the report goes
  kReportHeld,      // the report held open by another program
};

struct ReplaceCase {
  const char* name;
  Obstacle obstacle;
  const char* share;  // the holder's share mode (Wine only)
  bool wine;
  bool native;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

const char kOlder[] = "an index from two runs back\r\n";

class ReplaceTest : public ::testing::TestWithParam<std::tuple<std::string, ReplaceCase>>,
                    protected BackendHolder {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
  bool Wine() const { return backend().Name() == "Wine"; }
  // Program text as UTF-8: under Wine's Japanese locale it is CP932.
  std::string Utf8(const std::string& bytes) const { return Wine() ? FromCp932(bytes) : bytes; }

  std::unique_ptr<FileHolder> holder_;
};

TEST_P(ReplaceTest, TheIndexIsWrittenAndWhatStoodInTheWayStaysAsItWas) {
  const ReplaceCase& c = std::get<1>(GetParam());
  folder().MakeTree({"tree/a.txt"});
  folder().Write("drovikScan.ini", kQuietSettings);
  WriteRules({"{T},*.txt"});
  const std::string oldIndex = X("{T}{S}old.txt\r\n");
  folder().Write("data/path", oldIndex);
  const std::string oldReport = "the report of the last run\r\n";
  folder().Write("data/drovikScan-report.txt", oldReport);
  switch (c.obstacle) {
    case Obstacle::kBackupFolder:
      folder().Write("data/path.bak/inside", kOlder);
      break;
    case Obstacle::kBackupHeld:
      folder().Write("data/path.bak", kOlder);
      holder_ = std::make_unique<FileHolder>(folder(), "data/path.bak", c.share);
      break;
    case Obstacle::kReportFolder:
      fs::remove(folder().Path("data/drovikScan-report.txt"));
      folder().Write("data/drovikScan-report.txt/inside", oldReport);
      break;
    case Obstacle::kReportHeld:
      holder_ = std::make_unique<FileHolder>(folder(), "data/drovikScan-report.txt", c.share);
      break;
  }
  if (holder_) {
    ASSERT_EQ(holder_->error(), "");
  }

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_INDEX(folder(), XLines({"{T}{S}a.txt"}));
  const bool backup = c.obstacle == Obstacle::kBackupFolder || c.obstacle == Obstacle::kBackupHeld;
  const std::string data = folder().RulePath("data") + backend().Separator();
  const std::string trace = Utf8(r.trace);
  if (backup) {
    // Neither the older backup nor the folder is touched; the trace and the
    // report say that this run kept none, and why.
    if (c.obstacle == Obstacle::kBackupFolder) {
      EXPECT_EQ(folder().Read("data/path.bak/inside"), kOlder);
    } else {
      EXPECT_EQ(folder().Read("data/path.bak"), kOlder);
    }
    const std::string said =
        "drovikScan: the previous index was not kept as " + backend().DefaultIndexSetting() + ".bak: ";
    const size_t at = trace.find(said);
    ASSERT_NE(at, std::string::npos) << r.trace;
    const std::string why = trace.substr(at + said.size(), trace.find('\n', at) - at - said.size());
    EXPECT_FALSE(why.empty()) << "no reason given";
    const std::string report = Utf8(folder().Read("data/drovikScan-report.txt"));
    EXPECT_NE(report.find("前回の索引の控え (.bak): 今回は残せませんでした (" + why + ")\r\n"), std::string::npos)
        << report;
  } else {
    // The report goes to the program folder; the trace says why, and where.
    EXPECT_EQ(folder().Read("data/path.bak"), oldIndex);
    const std::string report = Utf8(folder().Read("drovikScan-report.txt"));
    EXPECT_NE(report.find("終了コード: 0"), std::string::npos) << report;
    const std::string said = "drovikScan: the run report could not replace " + data + "drovikScan-report.txt (";
    const std::string where = "), so it was written as " + folder().RulePath("drovikScan-report.txt") + "\n";
    const size_t at = trace.find(said);
    ASSERT_NE(at, std::string::npos) << r.trace;
    const size_t end = trace.find(where, at);
    ASSERT_NE(end, std::string::npos) << r.trace;
    EXPECT_GT(end, at + said.size()) << "no reason given: " << r.trace;
    holder_.reset();
    const std::string kept = c.obstacle == Obstacle::kReportFolder ? "data/drovikScan-report.txt/inside"
                                                                   : "data/drovikScan-report.txt";
    EXPECT_EQ(folder().Read(kept), oldReport);
  }
  holder_.reset();
  for (const auto& e : fs::recursive_directory_iterator(folder().root())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// Share modes are a Windows matter: natively nothing held stops a rename.
std::vector<ReplaceCase> Cases(bool wine) {
  const ReplaceCase all[] = {
      {"BackupIsAFolder", Obstacle::kBackupFolder, "", true, true},
      // A sync tool or a viewer that lets others read and delete, or only read.
      {"BackupHeldSharingReadAndDelete", Obstacle::kBackupHeld, "read-delete", true, false},
      {"BackupHeldSharingRead", Obstacle::kBackupHeld, "read", true, false},
      {"ReportIsAFolder", Obstacle::kReportFolder, "", true, true},
      {"ReportHeldSharingRead", Obstacle::kReportHeld, "read", true, false},
  };
  std::vector<ReplaceCase> cases;
  for (const ReplaceCase& c : all) {
    if (wine ? c.wine : c.native) cases.push_back(c);
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ReplaceTest::ParamType>& i) {
  return std::string(std::get<1>(i.param).name) + "_" + std::get<0>(i.param);
}

INSTANTIATE_TEST_SUITE_P(Native, ReplaceTest,
                         ::testing::Combine(::testing::Values("Native"), ::testing::ValuesIn(Cases(false))),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Wine, ReplaceTest,
                         ::testing::Combine(::testing::Values("Wine"), ::testing::ValuesIn(Cases(true))),
                         CaseName);

}  // namespace
}  // namespace e2e
