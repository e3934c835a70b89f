// The progress dialog under Wine: what it shows, how it is laid out, how it
// moves and sizes, and how CANCEL ends the run, read and worked by the probe.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "wine_fixture.h"

namespace progress {
namespace {

namespace fs = std::filesystem;

using e2e::RunResult;

constexpr int kProbeEndMs = 60000;
constexpr char kDialogWait[] = "30000";
constexpr char kStepWait[] = "30000";

// Window styles the dialog is checked for.
constexpr unsigned long kPopup = 0x80000000;
constexpr unsigned long kCaption = 0x00C00000;
constexpr unsigned long kThickFrame = 0x00040000;
constexpr unsigned long kExTopmost = 0x8;
constexpr unsigned long kExToolWindow = 0x80;

// The settings a cancelled first run leaves: every key in write order, the
// dialog's rectangle last, no ProgressMax.
std::string SettingsAfterCancel(const Rect& r) {
  return "[GENERAL]\r\nPriorityStockCount=1000\r\nPathFilePath=.\\data\\path\r\nHashSize=9973\r\n"
         "ProgressShow=2\r\nProgressUpdatePer=8\r\nDelimiterString=.\\data\\path\r\n"
         "drovikCommandLine=.\\drovik.exe\r\nProgressDialogPosX=" +
         std::to_string(r.left) + "\r\nProgressDialogPosY=" + std::to_string(r.top) +
         "\r\nProgressDialogWidth=" + std::to_string(r.width()) +
         "\r\nProgressDialogHeight=" + std::to_string(r.height()) + "\r\n";
}

// The value of a key in a settings text, "" when absent.
std::string Setting(const std::string& ini, const std::string& key) {
  for (const std::string& line : CrLfSplit(ini)) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// Where and how wide a first run shows the dialog; its height is at least
// the stored 92 pixels and as much more as the template needs to show CANCEL
// whole in the fonts at hand.
constexpr int kDefaultLeft = 400;
constexpr int kDefaultTop = 200;
constexpr int kDefaultWidth = 346;
constexpr int kDefaultHeight = 92;

// The status line until the first update: "準備中…" in code page 932.
constexpr char kPreparing[] = "\x8f\x80\x94\xf5\x92\x86\x81\x63";
// While the launcher closes: "drovik の終了を待っています…", as hex.
constexpr char kWaitingHex[] =
    "64726F76696B20"
    "82CC8F4997B982F091D282C182C482A282DC82B78163";

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

class WineDialogTest : public WineMainProgramTest {
 protected:
  // Twelve matches, then a long walk without any: the status line and the
  // bar stay at the eighth match while the probe looks.
  void WriteTwelveThenQuiet() {
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) files.push_back("tree/f" + std::to_string(100 + i) + ".txt");
    files.push_back("data/");
    folder().MakeTree(files);
    WriteRules({"{T},*.txt", tools().W(BigTree::Path()) + ",*.none"});
  }
  // Root walks with a match at every file: long, and the bar keeps moving.
  // The large folder makes them last through the probe's slower steps (drags
  // and clicks) now that a walk no longer asks the queue at every entry.
  // Each rule four times over: the walk must outlast every step of the probe
  // however fast the folders are read (worker threads read them ahead).
  void WriteLongWalk() {
    std::vector<std::string> rules;
    for (int i = 0; i < 4; ++i) {
      rules.push_back(tools().W(BigTree::Path()) + ",*.txt");
      rules.push_back(tools().W(FlatFolder::Path()) + ",*.txt");
    }
    WriteRules(rules);
  }

  // Runs the program while the probe works through its steps; with a
  // readyKey, only once the probe has reported that key.
  RunResult RunWithProbe(const std::vector<std::string>& steps, Report* report,
                         const std::function<void()>& alongside = nullptr,
                         const std::string& readyKey = "") {
    std::unique_ptr<Helper> probe = tools().StartProbe(folder(), "probe", steps);
    if (!readyKey.empty()) {
      const std::string path = tools().ProbeReportPath(folder(), "probe");
      EXPECT_TRUE(PollUntil(kProbeEndMs, [&] { return Report(ReadFile(path)).Has(readyKey); }))
          << "the probe never reported " << readyKey;
    }
    std::future<void> side;
    if (alongside) side = std::async(std::launch::async, alongside);
    const RunResult r = RunProgram();
    int code = -1;
    const bool ended = probe->Wait(kProbeEndMs, &code);
    if (side.valid()) side.wait();
    *report = Report(ReadFile(tools().ProbeReportPath(folder(), "probe")));
    EXPECT_TRUE(ended && code == 0) << "probe exit " << code << ", report:\n"
                                    << report->raw() << probe->Output();
    return r;
  }

  // The dialog as laid out for its width: bar and status line w − 24 wide at
  // their first places, the button unchanged in size and height, its left
  // edge at the window's outer left edge + w / 2 − bw / 2 on the screen.
  void ExpectLayout(const Report& r, const std::string& at, const std::string& first) {
    SCOPED_TRACE("layout at " + at);
    const Rect window = r.RectOf(at + ".rect");
    const Rect client = r.RectOf(at + ".client");
    const int w = client.width();
    for (const char* id : {"10", "1000"}) {
      const Rect c = r.RectOf(at + "." + id + ".rect");
      const Rect c0 = r.RectOf(first + "." + id + ".rect");
      EXPECT_EQ(c.width(), w - 24) << "control " << id;
      EXPECT_EQ(c.height(), c0.height()) << "control " << id;
      EXPECT_EQ(c.left, c0.left) << "control " << id;
      EXPECT_EQ(c.top, c0.top) << "control " << id;
    }
    const Rect b = r.RectOf(at + ".1001.rect");
    const Rect b0 = r.RectOf(first + ".1001.rect");
    EXPECT_EQ(b.width(), b0.width());
    EXPECT_EQ(b.height(), b0.height());
    EXPECT_EQ(b.top, b0.top);
    const int bw = b.width();
    EXPECT_EQ(client.left + b.left,
              window.left + static_cast<int>(static_cast<unsigned>(w) / 2u) - bw / 2);
    // So it sits left of the client area's centre (by the left border's width).
    EXPECT_LT(b.left, (w - bw) / 2);
  }

  // CANCEL lies whole inside the client area, whatever the fonts.
  void ExpectButtonInside(const Report& r, const std::string& at) {
    const Rect client = r.RectOf(at + ".client");
    const Rect b = r.RectOf(at + ".1001.rect");  // in client coordinates
    EXPECT_GE(b.top, 0) << ToString(b);
    EXPECT_LE(b.bottom, client.height())
        << "CANCEL " << ToString(b) << " is cut off by the client " << ToString(client);
  }

  // The place and size a run without dialog keys shows the dialog at.
  void ExpectDefaultPlace(const Report& r, const std::string& at) {
    SCOPED_TRACE("default place at " + at);
    const Rect d = r.RectOf(at + ".rect");
    EXPECT_EQ(d.left, kDefaultLeft) << ToString(d);
    EXPECT_EQ(d.top, kDefaultTop) << ToString(d);
    EXPECT_EQ(d.width(), kDefaultWidth) << ToString(d);
    EXPECT_GE(d.height(), kDefaultHeight) << ToString(d);
    ExpectButtonInside(r, at);
  }

  // What every cancelled run must show.
  void ExpectCancelled(const RunResult& r, const Rect& rect) {
    EXPECT_NORMAL_END(r);
    const std::string index = folder().Read("data/path");
    EXPECT_TRUE(index == "previous\r\n") << "the index was touched: " << index.size() << " bytes";
    EXPECT_EQ(folder().Read("drovikScan.ini"), SettingsAfterCancel(rect));
    const StandinLog log = Log();
    EXPECT_TRUE(log.With("quit ").empty() && log.With("title ").empty())
        << "the main program was contacted:\n"
        << log.Joined();
    const Report running =
        tools().RunProbe(folder(), "count", {"--exe-name", "drovik.exe", "processes"});
    EXPECT_EQ(running.Get("processes.count"), "1") << "the main program did not keep running";
  }
};

TEST_F(WineDialogTest, TheTemplateIsStoredAsDesigned) {
  const Report t =
      tools().RunProbe(folder(), "template", {"template", tools().W(folder().exePath()), "101"});
  ASSERT_EQ(t.Get("done"), "1") << t.raw();
  EXPECT_EQ(t.Get("template.langs"), "411");  // Japanese only
  EXPECT_EQ(t.Get("template.ex"), "1");
  EXPECT_EQ(t.Get("template.style"), "80040041");
  EXPECT_EQ(t.Get("template.exstyle"), "80");
  EXPECT_EQ(t.Get("template.box"), "0,0,195,57");
  EXPECT_EQ(t.Get("template.menu"), "");
  EXPECT_EQ(t.Get("template.class"), "");
  EXPECT_EQ(t.Text("template.caption"), "");
  EXPECT_EQ(t.Get("template.font"), "9,0,0,1");
  EXPECT_EQ(t.Text("template.face"),
            "\xEF\xBC\xAD\xEF\xBC\xB3 "
            "\xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");  // ＭＳ Ｐゴシック
  ASSERT_EQ(t.Get("template.items"), "3");
  struct Item {
    const char* id;
    const char* cls;
    const char* text;
    const char* style;
    const char* box;
  };
  const Item items[] = {
      {"10", "STATIC", "", "5000800c", "7,6,181,8"},  // a long path keeps its start and end
      {"1000", "msctls_progress32", "Progress1", "50000001", "7,20,181,14"},
      {"1001", "BUTTON", "CANCEL", "50010000", "72,38,50,14"},
  };
  for (int i = 0; i < 3; ++i) {
    const std::string k = "template." + std::to_string(i);
    SCOPED_TRACE(k);
    EXPECT_EQ(t.Get(k + ".id"), items[i].id);
    // Class names compare without regard to case (the resource compiler
    // stores them upper-cased).
    EXPECT_TRUE(SameTextNoCase(t.Text(k + ".class"), items[i].cls)) << t.Text(k + ".class");
    EXPECT_EQ(t.Text(k + ".text"), items[i].text);
    EXPECT_EQ(t.Get(k + ".style"), items[i].style);
    EXPECT_EQ(t.Get(k + ".exstyle"), "0");
    EXPECT_EQ(t.Get(k + ".box"), items[i].box);
  }
}

TEST_F(WineDialogTest, WithoutItsDialogTheRunStillScans) {
  // A copy of the program whose dialog names a control class that no one
  // registers: the dialog cannot be created.
  const Report broken = tools().RunProbe(folder(), "break",
                                         {"break-dialog", tools().W(folder().exePath()), "101",
                                          "template", tools().W(folder().exePath()), "101"});
  ASSERT_EQ(broken.Get("done"), "1") << broken.raw();
  ASSERT_TRUE(SameTextNoCase(broken.Text("template.1.class"), "msctls_progressXX")) << broken.raw();
  WriteTwelveThenQuiet();

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(CrLfSplit(folder().Read("data/path")).size(), 12u) << "the scan was skipped";
  EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), "12");
}

TEST_F(WineDialogTest, FirstRunOpensAtTheDefaultPlaceShowsTheEighthMatchAndCalibrates) {
  WriteTwelveThenQuiet();
  Report p("");
  const RunResult r =
      RunWithProbe({"wait-dialog", kDialogWait, "info@first", "wait-count", "8", kStepWait}, &p);

  EXPECT_NORMAL_END(r);
  // Placed and shaped without any dialog key in the settings.
  ExpectDefaultPlace(p, "first");
  const unsigned long style = p.Hex("first.style");
  const unsigned long exstyle = p.Hex("first.exstyle");
  EXPECT_EQ(style & kCaption, 0u) << std::hex << style;
  EXPECT_EQ(style & (kPopup | kThickFrame), kPopup | kThickFrame) << std::hex << style;
  EXPECT_EQ(exstyle & (kExTopmost | kExToolWindow), kExTopmost | kExToolWindow)
      << std::hex << exstyle;
  EXPECT_EQ(p.Text("first.caption"), "");
  // The controls in template order, with their classes, texts and styles.
  EXPECT_EQ(p.Get("first.controls"), "10,1000,1001");
  EXPECT_TRUE(SameTextNoCase(p.Get("first.10.class"), "Static")) << p.Get("first.10.class");
  EXPECT_EQ(p.Get("first.1000.class"), "msctls_progress32");
  EXPECT_TRUE(SameTextNoCase(p.Get("first.1001.class"), "Button")) << p.Get("first.1001.class");
  EXPECT_EQ(e2e::HexBytes(p.Text("first.10.text")), e2e::HexBytes(kPreparing));
  EXPECT_EQ(p.Text("first.1000.text"), "Progress1");
  EXPECT_EQ(p.Text("first.1001.text"), "CANCEL");
  EXPECT_EQ(p.Get("first.10.style"), "5000800c");
  EXPECT_EQ(p.Get("first.1000.style"), "50000001");
  EXPECT_EQ(p.Get("first.1001.style"), "50010000");
  // Shown without being activated, so no control has the keyboard focus.
  EXPECT_EQ(p.Get("first.focus"), "0");
  // The manifest brings the version 6 common controls (side by side), and
  // with them the same layout, range and step as below.
  std::string comctl32 = p.Text("first.comctl32");
  for (char& c : comctl32) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(comctl32.find("\\winsxs\\"), std::string::npos) << comctl32;
  EXPECT_NE(comctl32.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::string::npos)
      << comctl32;
  EXPECT_EQ(comctl32.find(';'), std::string::npos) << "more than one loaded: " << comctl32;
  ExpectLayout(p, "first", "first");
  // The bar: 0 … 1000 in steps of 8, empty before the scan.
  EXPECT_EQ(p.Get("first.bar.lo"), "0");
  EXPECT_EQ(p.Get("first.bar.hi"), "1000");
  EXPECT_EQ(p.Get("first.bar.step"), "8");
  EXPECT_EQ(p.Get("first.bar.pos"), "0");

  // The eighth match: its count and path, and one step of the bar.
  const std::vector<std::string> index = CrLfSplit(folder().Read("data/path"));
  ASSERT_EQ(index.size(), 12u);
  EXPECT_EQ(p.Text("wait-count.status"), "8 " + index[7]);
  EXPECT_EQ(p.Get("wait-count.pos"), "8");

  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_EQ(Setting(ini, "ProgressMax"), "12") << ini;
  // The rectangle the dialog really had.
  const Rect first = p.RectOf("first.rect");
  EXPECT_EQ(Setting(ini, "ProgressDialogPosX"), std::to_string(first.left)) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosY"), std::to_string(first.top)) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogWidth"), std::to_string(first.width())) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogHeight"), std::to_string(first.height())) << ini;
}

TEST_F(WineDialogTest, ACompletedRunSetsTheNextRunsBarMaximum) {
  WriteTwelveThenQuiet();
  const RunResult first = RunProgram();
  EXPECT_NORMAL_END(first);
  ASSERT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), "12");

  Report p("");
  const RunResult second =
      RunWithProbe({"wait-dialog", kDialogWait, "info@first", "wait-count", "8", kStepWait}, &p);

  EXPECT_NORMAL_END(second);
  EXPECT_EQ(p.Get("first.bar.lo"), "0");
  EXPECT_EQ(p.Get("first.bar.hi"), "12");
  // Twelve matches end the bar at 8, the last multiple of the step.
  EXPECT_EQ(p.Get("wait-count.pos"), "8");
  EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), "12");
}

TEST_F(WineDialogTest, UpdatePerZeroShowsEveryMatchAndStepsTheBarByOne) {
  WriteTwelveThenQuiet();
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressUpdatePer=0\r\n");
  Report p("");
  const RunResult r =
      RunWithProbe({"wait-dialog", kDialogWait, "info@first", "wait-count", "12", kStepWait}, &p);

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(p.Get("first.bar.step"), "1");
  const std::vector<std::string> index = CrLfSplit(folder().Read("data/path"));
  ASSERT_EQ(index.size(), 12u);
  EXPECT_EQ(p.Text("wait-count.status"), "12 " + index[11]);
  EXPECT_EQ(p.Get("wait-count.pos"), "12");
}

struct RangeCase {
  const char* name;
  const char* progressMax;
  const char* hi;   // the bar's upper end
  const char* pos;  // its position after the eighth match
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class WineDialogRangeTest : public WineDialogTest,
                            public ::testing::WithParamInterface<RangeCase> {};

TEST_P(WineDialogRangeTest, TheBarRunsToProgressMax) {
  const RangeCase& c = GetParam();
  WriteTwelveThenQuiet();
  folder().Write("drovikScan.ini",
                 std::string("[GENERAL]\r\nProgressMax=") + c.progressMax + "\r\n");
  Report p("");
  const RunResult r =
      RunWithProbe({"wait-dialog", kDialogWait, "info@first", "wait-count", "8", kStepWait}, &p);

  EXPECT_NORMAL_END(r);
  EXPECT_EQ(p.Get("first.bar.lo"), "0");
  EXPECT_EQ(p.Get("first.bar.hi"), c.hi);
  EXPECT_EQ(p.Get("wait-count.pos"), c.pos);
}

// Past 16 bits the whole maximum is the bar's range. 0 or less leaves no
// range: the bar keeps the control's own range and is never stepped, so it
// stays empty.
INSTANTIATE_TEST_SUITE_P(Ranges, WineDialogRangeTest,
                         ::testing::Values(RangeCase{"Calibrated", "234", "234", "8"},
                                           RangeCase{"SixteenBitsExactly", "65536", "65536", "8"},
                                           RangeCase{"AboveSixteenBits", "65556", "65556", "8"},
                                           RangeCase{"NoMatchLastRun", "0", "100", "0"},
                                           RangeCase{"Negative", "-65526", "100", "0"}),
                         [](const ::testing::TestParamInfo<RangeCase>& i) { return i.param.name; });

// Matches faster than the dialog redraws ---------------------------------------------------------

struct LastUpdateCase {
  const char* name;
  const char* progressMax;
  const char* pos;  // the bar's position at the 18th match
};

void PrintTo(const LastUpdateCase& c, std::ostream* os) { *os << c.name; }

class WineDialogLastUpdateTest : public WineDialogTest,
                                 public ::testing::WithParamInterface<LastUpdateCase> {};

// Twenty matches in a burst, then a long walk without any: the updates come
// too fast to be drawn one by one, yet the dialog comes to show the last one
// (the 18th match, every 3rd updating) with the bar at its count.
TEST_P(WineDialogLastUpdateTest, ShowsTheLastUpdateWithTheBarAtItsCount) {
  const LastUpdateCase& c = GetParam();
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) files.push_back("tree/f" + std::to_string(100 + i) + ".txt");
  files.push_back("data/");
  folder().MakeTree(files);
  WriteRules({"{T},*.txt", tools().W(BigTree::Path()) + ",*.none"});
  folder().Write("drovikScan.ini", std::string("[GENERAL]\r\nProgressUpdatePer=3\r\nProgressMax=") +
                                       c.progressMax + "\r\n");
  Report p("");
  const RunResult r =
      RunWithProbe({"wait-dialog", kDialogWait, "wait-count", "18", kStepWait}, &p);

  EXPECT_NORMAL_END(r);
  const std::vector<std::string> index = CrLfSplit(folder().Read("data/path"));
  ASSERT_EQ(index.size(), 20u);
  EXPECT_EQ(p.Text("wait-count.status"), "18 " + index[17]);
  EXPECT_EQ(p.Get("wait-count.pos"), c.pos);
}

// In steps of 3 a bar of 0 … 10 runs 3, 6, 9, then starts over at 2, 5, 8;
// one of 0 … 9 ends full at 9, 18 and so on; without a range it stays empty.
INSTANTIATE_TEST_SUITE_P(
    LastUpdates, WineDialogLastUpdateTest,
    ::testing::Values(LastUpdateCase{"WithinTheRange", "1000", "18"},
                      LastUpdateCase{"StartedOverPastTheEnd", "10", "8"},
                      LastUpdateCase{"FullAtTheEnd", "9", "9"},
                      LastUpdateCase{"NoRange", "0", "0"}),
    [](const ::testing::TestParamInfo<LastUpdateCase>& i) { return i.param.name; });

// CANCEL ----------------------------------------------------------------------------------------

enum class When { FirstSecond, DuringWalk };
enum class How { Click, SpaceBar, XClick };

struct CancelCase {
  const char* name;
  When when;
  How how;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class WineDialogCancelTest : public WineDialogTest,
                             public ::testing::WithParamInterface<CancelCase> {};

TEST_P(WineDialogCancelTest, EndsTheRunAtOnceKeepingTheIndexAndTheMainProgram) {
  const CancelCase& c = GetParam();
  folder().Write("data/path", "previous\r\n");
  if (c.when == When::FirstSecond) {
    WriteTwelveThenQuiet();  // a missed first second lets the run complete
  } else {
    WriteLongWalk();
  }
  tools().InstallStandin(folder(), {});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << "the stand-in did not come up:\n" << Log().Joined();

  std::vector<std::string> steps{"wait-dialog", kDialogWait, "info@before"};
  if (c.when == When::DuringWalk) steps.insert(steps.end(), {"wait-count", "40", kStepWait});
  const std::string clickNow = folder().Beside("progress") + "/click-now";
  std::function<void()> xclick;
  switch (c.how) {
    case How::Click:
      steps.insert(steps.end(), {"click", "1001"});
      break;
    case How::SpaceBar:
      // Typed at the keyboard once a click on its surface has made the
      // dialog active and given CANCEL the focus.
      steps.insert(steps.end(), {"click-surface", "wait-focus", "1001", kStepWait, "type", "32"});
      break;
    case How::XClick:
      // The probe says where the button is; the click comes from the X server.
      steps.insert(steps.end(), {"info@button", "signal", tools().W(clickNow)});
      xclick = [&] {
        if (!PollUntil(kProbeEndMs, [&] { return fs::exists(clickNow); })) return;
        const Report where(ReadFile(tools().ProbeReportPath(folder(), "probe")));
        const Rect b = where.RectOf("button.1001.rect");
        const Rect client = where.RectOf("button.client");
        const std::string x = std::to_string(client.left + (b.left + b.right) / 2);
        const std::string y = std::to_string(client.top + (b.top + b.bottom) / 2);
        // Moved first, clicked once the server has the pointer there (xdotool's
        // own --sync waits for ever when the pointer is there already).
        EXPECT_EQ(std::system(("xdotool mousemove " + x + " " + y).c_str()), 0);
        EXPECT_TRUE(PollUntil(kProbeEndMs, [&] {
          return CommandOutput("xdotool getmouselocation").find("x:" + x + " y:" + y + " ") == 0;
        })) << CommandOutput("xdotool getmouselocation");
        EXPECT_EQ(std::system("xdotool click 1"), 0);
      };
      break;
  }
  steps.insert(steps.end(), {"wait-gone", kStepWait});
  Report p("");
  const RunResult r = RunWithProbe(steps, &p, xclick);

  ExpectDefaultPlace(p, "before");
  ExpectCancelled(r, p.RectOf("before.rect"));
  if (c.when == When::FirstSecond) {
    // Pressed before the start timer: nothing had been found.
    EXPECT_EQ(e2e::HexBytes(p.Text("before.10.text")), e2e::HexBytes(kPreparing));
    const std::string elapsed = p.Get(c.how == How::SpaceBar ? "type.elapsed" : "click.elapsed");
    EXPECT_LT(std::atoi(elapsed.c_str()), 1000) << "the press came after the first second";
  } else {
    EXPECT_GE(p.Int("wait-count.count"), 40) << "the walk had not begun";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cancel, WineDialogCancelTest,
    ::testing::Values(CancelCase{"ClickInTheFirstSecond", When::FirstSecond, How::Click},
                      CancelCase{"SpaceBarInTheFirstSecond", When::FirstSecond, How::SpaceBar},
                      CancelCase{"ClickDuringTheWalk", When::DuringWalk, How::Click},
                      CancelCase{"XServerClickDuringTheWalk", When::DuringWalk, How::XClick}),
    [](const ::testing::TestParamInfo<CancelCase>& i) { return i.param.name; });

// A click while a folder rule lists a large folder: the listing serves the
// dialog as a root walk does, so CANCEL ends the run before the listing does.
class WineDialogLargeFolderCancelTest : public WineDialogTest,
                                        public ::testing::WithParamInterface<bool> {};

TEST_P(WineDialogLargeFolderCancelTest, ClickDuringTheListingEndsTheRunAtOnce) {
  const bool rootWalkFollows = GetParam();
  folder().Write("data/path", "previous\r\n");
  std::vector<std::string> rules{"*" + tools().W(FlatFolder::Path()) + ",*"};
  if (rootWalkFollows) rules.push_back(tools().W(BigTree::Path()) + ",*.none");
  WriteRules(rules);
  tools().InstallStandin(folder(), {});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << "the stand-in did not come up:\n" << Log().Joined();
  Report p("");
  const RunResult r =
      RunWithProbe({"wait-dialog", kDialogWait, "info@before", "wait-text", "8", kStepWait, "click",
                    "1001", "status@clicked", "wait-gone", kStepWait},
                   &p);

  // The click came while the folder was still being listed, and the listing
  // never reached its end.
  EXPECT_LT(p.Int("clicked.count"), FlatFolder::kFiles) << "the click came too late";
  EXPECT_LT(p.Int("wait-gone.count"), FlatFolder::kFiles) << "the listing ran to its end";
  ExpectCancelled(r, p.RectOf("before.rect"));
}

INSTANTIATE_TEST_SUITE_P(LargeFolder, WineDialogLargeFolderCancelTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "RootWalkFollows" : "NoRootWalk");
                         });

// Esc and other commands -------------------------------------------------------------------------

TEST_F(WineDialogTest, EscAndTheCancelCommandIdDoNothing) {
  WriteTwelveThenQuiet();
  Report p("");
  // Esc, typed in the first second once a click on its surface has made the
  // dialog active, reaches the dialog's own loop and becomes command 2
  // there; the command is also posted directly.
  const RunResult r =
      RunWithProbe({"wait-dialog", kDialogWait, "click-surface", "wait-focus", "1001", kStepWait,
                    "type", "27", "command", "2", "wait-count", "8", kStepWait},
                   &p);

  EXPECT_LT(p.Int("type.elapsed"), 1000) << "Esc came after the first second";
  // The dialog lived on to show the eighth match, and the run completed.
  EXPECT_EQ(p.Get("wait-count.count"), "8") << p.raw();
  EXPECT_NORMAL_END(r);
  EXPECT_EQ(CrLfSplit(folder().Read("data/path")).size(), 12u);
  EXPECT_EQ(Setting(folder().Read("drovikScan.ini"), "ProgressMax"), "12");
}

// Where it shows -------------------------------------------------------------------------------

enum class Place { AsStored, Default };

struct PlaceCase {
  const char* name;
  int x, y, width, height;  // as stored
  Place place;
  bool heightStays;  // tall enough for the template as stored
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class WineDialogPlaceTest : public WineDialogTest,
                            public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(WineDialogPlaceTest, ShowsOnAMonitorTallEnoughForCancelAndRecordsWhereItWas) {
  const PlaceCase& c = GetParam();
  WriteTwelveThenQuiet();
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressDialogPosX=" + std::to_string(c.x) +
                                       "\r\nProgressDialogPosY=" + std::to_string(c.y) +
                                       "\r\nProgressDialogWidth=" + std::to_string(c.width) +
                                       "\r\nProgressDialogHeight=" + std::to_string(c.height) +
                                       "\r\n");
  Report p("");
  const RunResult r = RunWithProbe({"wait-dialog", kDialogWait, "info@first"}, &p);

  EXPECT_NORMAL_END(r);
  const Rect d = p.RectOf("first.rect");
  const Rect work = p.RectOf("first.work");
  SCOPED_TRACE("dialog " + ToString(d) + ", work area " + ToString(work));
  if (c.place == Place::AsStored) {
    EXPECT_EQ(d.left, c.x);
    EXPECT_EQ(d.top, c.y);
    EXPECT_EQ(d.width(), c.width);
  } else {
    // Whole inside the primary monitor's work area: 400, 200 from its
    // corner, pulled in as far as the dialog needs.
    EXPECT_GE(d.left, work.left);
    EXPECT_GE(d.top, work.top);
    EXPECT_LE(d.right, work.right);
    EXPECT_LE(d.bottom, work.bottom);
    EXPECT_EQ(d.width(), std::min(c.width, work.width()));
    EXPECT_EQ(d.left, std::max(work.left, std::min(work.left + 400, work.right - d.width())));
    EXPECT_EQ(d.top, std::max(work.top, std::min(work.top + 200, work.bottom - d.height())));
  }
  if (c.heightStays) {
    EXPECT_EQ(d.height(), c.height);
  } else {
    EXPECT_GT(d.height(), c.height);
  }
  ExpectButtonInside(p, "first");
  // The completed run recorded the rectangle the dialog really had.
  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_EQ(Setting(ini, "ProgressDialogPosX"), std::to_string(d.left)) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosY"), std::to_string(d.top)) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogWidth"), std::to_string(d.width())) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogHeight"), std::to_string(d.height())) << ini;
}

// The screen is 1280 x 1024. A rectangle that touches it by a single pixel
// stays; one that misses it comes back to the default place. 92 pixels, the
// first run's height, is lower than the template needs in the fonts here.
INSTANTIATE_TEST_SUITE_P(
    Places, WineDialogPlaceTest,
    ::testing::Values(
        PlaceCase{"OffBelowRight", 1500, 1100, 346, 92, Place::Default, false},
        PlaceCase{"OffLeft", -1000, 300, 346, 150, Place::Default, true},
        PlaceCase{"OffAbove", 300, -400, 346, 92, Place::Default, false},
        PlaceCase{"OffAndWidePulledIn", 3000, 100, 1000, 92, Place::Default, false},
        PlaceCase{"OffAndWiderThanTheScreen", 3000, 3000, 1600, 92, Place::Default, false},
        PlaceCase{"PartlyBelowRight", 1200, 990, 346, 92, Place::AsStored, false},
        PlaceCase{"PartlyAboveLeft", -300, -60, 346, 92, Place::AsStored, false},
        PlaceCase{"OnePixelInTheCorner", 1279, 1023, 346, 150, Place::AsStored, true},
        PlaceCase{"LowerThanTheTemplate", 400, 200, 346, 40, Place::AsStored, false},
        PlaceCase{"TallerThanTheTemplate", 400, 200, 346, 150, Place::AsStored, true}),
    [](const ::testing::TestParamInfo<PlaceCase>& i) { return i.param.name; });

// The foreground ---------------------------------------------------------------------------------

TEST_F(WineDialogTest, ShownWhileAnotherWindowHasTheForegroundItTakesNeitherItNorItsKeys) {
  folder().Write("data/path", "previous\r\n");
  WriteLongWalk();
  tools().InstallStandin(folder(), {});
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << "the stand-in did not come up:\n" << Log().Joined();
  // The probe's own window has the foreground before the run starts. The
  // Space keys are typed at the keyboard: the system gives them to whichever
  // window has the foreground.
  std::vector<std::string> steps{"hold-foreground", kDialogWait,  "wait-dialog", kDialogWait,
                                 "info@before",     "wait-count", "8",           kStepWait,
                                 "foreground@shown"};
  // A Space while the dialog scans.
  steps.insert(steps.end(),
               {"type", "32", "wait-spaces", "1", kStepWait, "foreground@typed", "status@typed"});
  // A click on the dialog's surface, then a Space again.
  steps.insert(steps.end(),
               {"click-surface", "wait-focus", "1001", kStepWait, "foreground@activated", "type",
                "32", "wait-gone", kStepWait, "foreground@after"});
  Report p("");
  const RunResult r = RunWithProbe(steps, &p, nullptr, "hold-foreground.ready");

  // Shown and scanning, the dialog left the foreground and the keyboard
  // focus where they were.
  EXPECT_EQ(p.Get("shown.window"), "holder") << p.raw();
  EXPECT_EQ(p.Get("shown.focus"), "0");
  // The Space went to the window the user typed in, and the run went on.
  EXPECT_EQ(p.Get("wait-spaces.spaces"), "1");
  EXPECT_EQ(p.Get("typed.window"), "holder");
  EXPECT_GE(p.Int("typed.count"), 8) << "the dialog was gone";
  // A click made it the foreground window, with CANCEL focused: the next
  // Space cancelled the run, and the holder never saw it.
  EXPECT_EQ(p.Get("activated.window"), "dialog");
  EXPECT_EQ(p.Get("activated.focus"), "1001");
  EXPECT_EQ(p.Get("wait-gone.gone"), "1");
  EXPECT_EQ(p.Get("after.spaces"), "1");
  ExpectCancelled(r, p.RectOf("before.rect"));
}

// Moving and sizing
// ---------------------------------------------------------------------------------

TEST_F(WineDialogTest, SizesInWidthOnlyLaysOutTheControlsAndMovesByItsSurface) {
  WriteLongWalk();
  // A large maximum keeps the bar part-filled for the picture.
  folder().Write("drovikScan.ini", "[GENERAL]\r\nProgressMax=8000\r\n");
  folder().Write("data/path", "previous\r\n");
  std::vector<std::string> steps{"wait-dialog", kDialogWait, "info@first",
                                 "wait-count",  "2400",      kStepWait};
  // With DROVIKSCAN_PROGRESS_SCREENSHOT=<png> the dialog is photographed here.
  const char* shot = std::getenv("DROVIKSCAN_PROGRESS_SCREENSHOT");
  const std::string shotReady = folder().Beside("progress") + "/shot-ready";
  const std::string shotDone = folder().Beside("progress") + "/shot-done";
  std::function<void()> photograph;
  if (shot && *shot) {
    steps.insert(steps.end(),
                 {"signal", tools().W(shotReady), "wait-file", tools().W(shotDone), kStepWait});
    const std::string target = shot;
    photograph = [=] {
      if (!PollUntil(kProbeEndMs, [&] { return fs::exists(shotReady); })) return;
      const Rect d =
          Report(ReadFile(tools().ProbeReportPath(folder(), "probe"))).RectOf("first.rect");
      const std::string command = "import -window root -crop " + std::to_string(d.width()) + "x" +
                                  std::to_string(d.height()) + "+" + std::to_string(d.left) + "+" +
                                  std::to_string(d.top) + " +repage '" + target + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      std::ofstream(shotDone).put('\n');
    };
  }
  // The sizing corner dragged wider and taller, a width set from outside,
  // then a press left of the bar that drags the whole dialog.
  const std::vector<std::string> work{"drag-border", "154",       "50",          "info@sized",
                                      "resize",      "420",       "info@setpos", "drag-surface",
                                      "60",          "40",        "info@moved",  "click",
                                      "1001",        "wait-gone", kStepWait};
  steps.insert(steps.end(), work.begin(), work.end());
  Report p("");
  const RunResult r = RunWithProbe(steps, &p);

  EXPECT_NORMAL_END(r);
  ExpectDefaultPlace(p, "first");
  const int h = p.RectOf("first.rect").height();
  // Dragging the corner changed the width alone.
  EXPECT_EQ(p.RectOf("sized.rect"), (Rect{400, 200, 900, 200 + h}))
      << ToString(p.RectOf("sized.rect"));
  ExpectLayout(p, "sized", "first");
  EXPECT_EQ(p.RectOf("setpos.rect"), (Rect{400, 200, 820, 200 + h}))
      << ToString(p.RectOf("setpos.rect"));
  ExpectLayout(p, "setpos", "first");
  // A press on the surface moved the whole dialog.
  EXPECT_EQ(p.RectOf("moved.rect"), (Rect{460, 240, 880, 240 + h}))
      << ToString(p.RectOf("moved.rect"));
  ExpectLayout(p, "moved", "first");
  // CANCEL saved where and how large the dialog was.
  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_EQ(Setting(ini, "ProgressDialogPosX"), "460") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosY"), "240") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogWidth"), "420") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogHeight"), std::to_string(h)) << ini;
  EXPECT_EQ(Setting(ini, "ProgressMax"), "8000") << ini;
  EXPECT_TRUE(folder().Read("data/path") == "previous\r\n") << "the index was touched";
}


// Pressed before the scan starts ---------------------------------------------------------------

struct HoldCase {
  const char* name;
  int holdMs;  // from the press to the release
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class WineDialogDragAtStartTest : public WineDialogTest,
                                  public ::testing::WithParamInterface<HoldCase> {};

// A press on the surface in the dialog's first second starts the system's
// move loop, which dispatches the start timer; the button is let go before,
// while or long after the scan would run. Every run ends by itself, the
// index written and the dialog's rectangle saved where it was let go.
TEST_P(WineDialogDragAtStartTest, TheRunEndsByItselfWheneverTheButtonIsLetGo) {
  const HoldCase& c = GetParam();
  WriteTwelveThenQuiet();
  const std::string pressNow = folder().Beside("progress") + "/press-now";
  const std::string pressed = folder().Beside("progress") + "/pressed";
  const std::string released = folder().Beside("progress") + "/released";
  const auto drag = [&] {
    if (!PollUntil(kProbeEndMs, [&] { return fs::exists(pressNow); })) return;
    const Report where(ReadFile(tools().ProbeReportPath(folder(), "probe")));
    int x = 0, y = 0;
    std::sscanf(where.Get("surface.at").c_str(), "%d,%d", &x, &y);
    EXPECT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str()), 0);
    EXPECT_TRUE(PollUntil(kProbeEndMs, [&] {
      return CommandOutput("xdotool getmouselocation").find("x:" + std::to_string(x) + " y:" +
                                                            std::to_string(y) + " ") == 0;
    })) << CommandOutput("xdotool getmouselocation");
    EXPECT_EQ(std::system("xdotool mousedown 1"), 0);
    for (int step = 1; step <= 4; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(std::system(("xdotool mousemove " + std::to_string(x + 10 * step) + " " +
                             std::to_string(y + 8 * step))
                                .c_str()),
                0);
    }
    std::ofstream(pressed).put('\n');
    std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
    EXPECT_EQ(std::system("xdotool mouseup 1"), 0);
    std::ofstream(released).put('\n');
  };
  // A machine too busy to press within the dialog's first second tries
  // again from the same start: that run is not the case this row is about.
  const bool hadSettings = folder().Exists("drovikScan.ini");
  const std::string settings = hadSettings ? folder().Read("drovikScan.ini") : "";
  Report p("");
  RunResult r;
  for (int attempt = 0; attempt < 4; ++attempt) {
    for (const std::string& file : {pressNow, pressed, released}) fs::remove(file);
    fs::remove(folder().Path("data/path"));
    fs::remove(folder().Path("data/drovikScan-report.txt"));
    if (hadSettings) {
      folder().Write("drovikScan.ini", settings);
    } else {
      fs::remove(folder().Path("drovikScan.ini"));
    }
    r = RunWithProbe(
        {"wait-dialog", kDialogWait, "info@first", "surface", "signal", tools().W(pressNow),
         "wait-file", tools().W(pressed), kStepWait, "status@held", "wait-file", tools().W(released),
         kStepWait, "wait-gone", kStepWait},
        &p, drag);
    if (p.Text("held.status") == kPreparing) break;
  }

  // Held from before the start: the scan had not begun.
  EXPECT_EQ(e2e::HexBytes(p.Text("held.status")), e2e::HexBytes(kPreparing))
      << "in every try the press came after the scan had started";
  EXPECT_NORMAL_END(r);
  EXPECT_EQ(CrLfSplit(folder().Read("data/path")).size(), 12u) << "the scan did not complete";
  const Rect first = p.RectOf("first.rect");
  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_EQ(Setting(ini, "ProgressMax"), "12") << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosX"), std::to_string(first.left + 40)) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosY"), std::to_string(first.top + 32)) << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogWidth"), std::to_string(first.width())) << ini;
}

// Let go before the start timer fires, soon after it, and long after a scan
// would have ended.
INSTANTIATE_TEST_SUITE_P(Holds, WineDialogDragAtStartTest,
                         ::testing::Values(HoldCase{"BeforeTheStart", 300},
                                           HoldCase{"JustAfterTheStart", 900},
                                           HoldCase{"WhileAScanWouldRun", 1600},
                                           HoldCase{"PastTheEndOfAScan", 5000}),
                         [](const ::testing::TestParamInfo<HoldCase>& i) { return i.param.name; });

// While the launcher closes ----------------------------------------------------------------------

struct WaitCase {
  const char* name;
  std::vector<std::string> standin;  // its settings
  bool restarted;                    // started again after CANCEL
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WineDialogWaitTest : public WineDialogTest, public ::testing::WithParamInterface<WaitCase> {};

// The dialog stays up while the launcher is asked to close and waited for,
// and says so; CANCEL there leaves the index and the report as they were and
// never leaves the launcher closed.
TEST_P(WineDialogWaitTest, TheDialogSaysWhatItWaitsForAndCancelLeavesTheIndexAndTheLauncher) {
  const WaitCase& c = GetParam();
  folder().MakeTree({"tree/a.txt", "data/"});
  folder().Write("data/path", "old\r\n");
  WriteRules({"{T},*.txt"});
  tools().InstallStandin(folder(), c.standin);
  std::unique_ptr<Helper> standin = tools().StartStandin(folder());
  ASSERT_TRUE(standin) << Log().Joined();

  std::vector<std::string> steps{"wait-dialog", kDialogWait, "wait-status", kWaitingHex,
                                 kStepWait,     "info@waiting"};
  steps.insert(steps.end(), {"click", "1001", "wait-gone", kStepWait});
  Report p("");
  const RunResult r = RunWithProbe(steps, &p);

  EXPECT_EQ(p.Get("wait-status.status"), kWaitingHex) << p.raw();
  EXPECT_NORMAL_END(r);
  EXPECT_EQ(folder().Read("data/path"), "old\r\n") << "the index was touched";
  EXPECT_FALSE(folder().Exists("data/drovikScan-report.txt")) << "a cancelled run wrote a report";
  if (c.restarted) {
    EXPECT_EQ(Log().With("quit ").size(), 1u) << Log().Joined();
    EXPECT_TRUE(PollUntil(kProbeEndMs, [&] { return Log().With("ready ").size() >= 2; }))
        << "the launcher closed and was not started again:\n" << Log().Joined();
  } else {
    EXPECT_EQ(Log().With("start ").size(), 1u) << Log().Joined();
  }
  const Report running =
      tools().RunProbe(folder(), "count", {"--exe-name", "drovik.exe", "processes"});
  EXPECT_EQ(running.Get("processes.count"), "1") << "the launcher is not running once:\n"
                                                 << Log().Joined();
  const std::string ini = folder().Read("drovikScan.ini");
  EXPECT_EQ(Setting(ini, "ProgressMax"), "") << "a cancelled run calibrated the bar: " << ini;
  EXPECT_EQ(Setting(ini, "ProgressDialogPosX"), std::to_string(p.RectOf("waiting.rect").left));
}

// One that never closes stays as it is (it outlives the run's watch after
// the cancel); one that closes a moment after the request is started
// again, and so is one that takes longer than the run would have waited.
INSTANTIATE_TEST_SUITE_P(
    Launchers, WineDialogWaitTest,
    ::testing::Values(WaitCase{"NeverCloses", {"Hung=1", "LifetimeMs=120000"}, false},
                      WaitCase{"ClosesAfterTheCancel", {"QuitDelayMs=1500"}, true},
                      WaitCase{"ClosesTwelveSecondsAfterTheRequest", {"QuitDelayMs=12000"}, true}),
    [](const ::testing::TestParamInfo<WaitCase>& i) { return i.param.name; });

// A full run that loses at least a tenth of the old index's paths, and a
// hundred or more, ends in dialog mode with a box: how many left, where the
// old index is kept, how to put it back, and the report, all there while the
// box is up. Below either threshold, on an addition run and with no dialog
// there is no box.
struct ShrinkCase {
  const char* name;
  int show;         // ProgressShow
  int left;         // old lines no rule finds now
  int kept;         // old lines the rule finds again
  const char* arguments;  // an addition run's rule; "" a full run
  bool box;
};
void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }

class WineShrinkTest : public WineMainProgramTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(WineShrinkTest, ASharpShrinkEndsInDialogModeWithABoxAndTheWayBack) {
  const ShrinkCase& c = GetParam();
  std::vector<std::string> tree = {"data/"}, previous;
  for (int i = 0; i < c.kept; ++i) {
    tree.push_back("tree/k" + std::to_string(i) + ".txt");
    previous.push_back(X("{T}{S}k" + std::to_string(i) + ".txt"));
  }
  if (c.kept == 0) tree.push_back("tree/k.txt");
  for (int i = 0; i < c.left; ++i) previous.push_back(X("{T}{S}old" + std::to_string(i) + ".dat"));
  folder().MakeTree(tree);
  const std::string old = e2e::CrLfLines(previous);
  folder().Write("data/path", old);
  folder().Write("drovikScan.ini",
                 "[GENERAL]\r\nProgressShow=" + std::to_string(c.show) + "\r\nPriorityStockCount=0\r\n");
  WriteRules({"{T},k*.txt"});

  e2e::RunOptions options;
  options.arguments = c.arguments;
  options.expectMessageBox = c.box;
  options.fileAtBox = folder().Path("data/drovikScan-report.txt");
  const RunResult r = RunProgram(options);

  // A normal end, the index written, whether or not a box said more.
  EXPECT_FALSE(r.timedOut) << r.diagnostics;
  EXPECT_EQ(r.exitCode, 0) << r.diagnostics;
  EXPECT_EQ(folder().Read("data/path.bak"), old);
  if (!c.box) {
    EXPECT_FALSE(r.boxShown) << r.diagnostics;
    return;
  }
  ASSERT_TRUE(r.boxShown) << r.diagnostics;
  const std::string n = std::to_string(c.left), of = std::to_string(c.left + c.kept);
  EXPECT_EQ(e2e::Lines(e2e::FromCp932(r.box.text)),
            (std::vector<std::string>{"索引から " + n + " 行が外れました (前回の索引は " + of + " 行)",
                                      X("前回の索引は {P}\\data\\path.bak に残してあります"),
                                      "元に戻すには、drovik を閉じてから path.bak の名前を path に変えてください",
                                      X("報告: {P}\\data\\drovikScan-report.txt")}))
      << r.diagnostics;
  EXPECT_TRUE(r.box.answered) << r.diagnostics;
  EXPECT_TRUE(r.box.fileAtBox) << "the box came before the report it names";
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, WineShrinkTest,
    ::testing::Values(ShrinkCase{"AHundredOfAHundredLeft", 2, 100, 0, "", true},
                      ShrinkCase{"ATenthLeft", 2, 100, 900, "", true},
                      ShrinkCase{"NinetyNineLeft", 2, 99, 0, "", false},
                      ShrinkCase{"LessThanATenthLeft", 2, 100, 901, "", false},
                      ShrinkCase{"NoDialog", 0, 150, 0, "", false},
                      ShrinkCase{"AnAdditionRun", 2, 150, 0, "!*.dat", false}),
    [](const ::testing::TestParamInfo<ShrinkCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace progress
