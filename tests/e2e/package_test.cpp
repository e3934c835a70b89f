// The release zips as a user gets them: unpacked into fresh folders, their
// file list and bytes, the 32-bit exe's version resource and manifest as
// Windows reads them, and a run of the unpacked layout with the sample rule
// file pointed at a test tree.
//
// This machine's Wine runs 64-bit programs only, so the 32-bit zip's exe is
// checked as a file (PE header, imports, resources read by a 64-bit helper)
// and the run uses the win64 zip, made by the same packaging.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = DROVIKSCAN_VERSION;
// The sample under a name of its own: a zip unpacked over an older version
// never replaces the user's ScanRule.ini.
const std::set<std::string> kZipFiles = {"README-ja.txt", "README.txt", "ScanRule.sample.ini",
                                         "drovikScan.exe"};

std::string Win64Dir() {
  const char* dir = std::getenv("DROVIKSCAN_WIN64_DIR");
  return dir && *dir ? fs::absolute(dir).string() : SourceDir() + "/build/win64";
}
std::string Win32Dir() { return SourceDir() + "/build/win32"; }

std::string ZipPath(const std::string& arch) {
  const std::string dir = arch == "win32" ? Win32Dir() : Win64Dir();
  return dir + "/drovikScan-" + kVersion + "-" + arch + ".zip";
}

// Runs a Linux program; its stdout, or why it failed in *problem.
std::string RunTool(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::string& work, std::string* problem) {
  fs::create_directories(work);
  int code = -1;
  const pid_t pid = Spawn(argv, cwd, {}, work + "/tool.out", work + "/tool.err");
  if (pid < 0 || !WaitFor(pid, 120000, &code) || code != 0) {
    *problem = argv[0] + " failed (exit " + std::to_string(code) + "): " +
               ReadFileBytes(work + "/tool.err");
  }
  return ReadFileBytes(work + "/tool.out");
}

// Unpacks the zip into folder with CMake's own unpacker.
void Unpack(const std::string& zip, const std::string& folder, const std::string& work) {
  ASSERT_TRUE(fs::exists(zip)) << zip
                               << " is missing: build it with cmake --build --preset "
                                  "win32 (and win64) --target package";
  std::string problem;
  RunTool({DROVIKSCAN_CMAKE, "-E", "tar", "xf", zip}, folder, work, &problem);
  ASSERT_EQ(problem, "");
}

// Every file below the folder, as relative paths with '/'.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files.insert(fs::relative(entry.path(), folder).generic_string() +
                 (entry.is_directory() ? "/" : ""));
  }
  return files;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Lf(const std::string& crlf) { return Replaced(crlf, "\r\n", "\n"); }

void ExpectCrLfOnly(const std::string& bytes, const std::string& name) {
  ASSERT_GE(bytes.size(), 2u) << name;
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << name;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << name << ": lone LF at " << i;
    }
    if (bytes[i] == '\r') {
      ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << name << ": lone CR at " << i;
    }
  }
}

// A fresh folder of its own for one zip.
class Unpacked {
 public:
  Unpacked() {
    std::string pattern = (fs::temp_directory_path() / "drovikscan-zip-XXXXXX").string();
    temp_ = mkdtemp(&pattern[0]) ? pattern : "";
    fs::create_directories(temp_ + "/unpacked");
  }
  ~Unpacked() {
    std::error_code ignored;
    if (!temp_.empty() && !std::getenv("DROVIKSCAN_E2E_KEEP")) fs::remove_all(temp_, ignored);
  }
  std::string dir() const { return temp_ + "/unpacked"; }
  std::string work() const { return temp_ + "/work"; }

 private:
  std::string temp_;
};

// The zip, without Wine --------------------------------------------------------

TEST(PackageZip, Win32HoldsTheExeTheSampleAndBothGuidesSideBySide) {
  Unpacked zip;
  ASSERT_NO_FATAL_FAILURE(Unpack(ZipPath("win32"), zip.dir(), zip.work()));

  EXPECT_EQ(FilesIn(zip.dir()), kZipFiles);
  EXPECT_FALSE(fs::exists(zip.dir() + "/ScanRule.ini")) << "the zip would replace the user's rules";
  // The shipped sample is the sample, byte for byte (CR LF kept).
  EXPECT_EQ(ReadFileBytes(zip.dir() + "/ScanRule.sample.ini"), ReadFileBytes(SourceDir() + "/docs/ScanRule.ini"));
  // The exe is the 32-bit product build, stripped: PE32, GUI, system DLLs only.
  const size_t shipped = ReadFileBytes(zip.dir() + "/drovikScan.exe").size();
  EXPECT_GT(shipped, 0u);
  EXPECT_LT(shipped, ReadFileBytes(Win32Dir() + "/drovikScan.exe").size());
  std::string problem;
  const std::string pe = RunTool({"/bin/bash", SourceDir() + "/tests/check_pe.sh", zip.dir() + "/drovikScan.exe"},
                                 zip.dir(), zip.work(), &problem);
  EXPECT_EQ(problem, "") << pe;
}

TEST(PackageZip, GuidesAreCrLfTextWithTheVersionTheJapaneseOneInCodePage932) {
  Unpacked zip;
  ASSERT_NO_FATAL_FAILURE(Unpack(ZipPath("win32"), zip.dir(), zip.work()));
  const std::string english = ReadFileBytes(zip.dir() + "/README.txt");
  const std::string japanese = ReadFileBytes(zip.dir() + "/README-ja.txt");
  ExpectCrLfOnly(english, "README.txt");
  ExpectCrLfOnly(japanese, "README-ja.txt");
  for (unsigned char c : english) ASSERT_TRUE(c < 0x80) << "README.txt is not ASCII";
  EXPECT_EQ(english.rfind("drovikScan " + kVersion + " ", 0), 0u) << english.substr(0, 40);
  // "drovikScan <version> 説明書" in CP932, not UTF-8.
  EXPECT_EQ(japanese.rfind("drovikScan " + kVersion + " \x90\xE0\x96\xBE\x8F\x91\r\n", 0), 0u)
      << HexBytes(japanese.substr(0, 40));

  // Read back as CP932, the Japanese guide is its UTF-8 source with the version in.
  std::string problem;
  const std::string decoded =
      RunTool({"/usr/bin/iconv", "-f", "CP932", "-t", "UTF-8", zip.dir() + "/README-ja.txt"},
              zip.dir(), zip.work(), &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(Lf(decoded), Replaced(ReadFileBytes(SourceDir() + "/docs/README-ja.txt.in"),
                                  "@PROJECT_VERSION@", kVersion));
  EXPECT_EQ(Lf(english), Replaced(ReadFileBytes(SourceDir() + "/docs/README.txt.in"),
                                  "@PROJECT_VERSION@", kVersion));

  // Both name every setting the program keeps.
  for (const char* key : {"PathFilePath", "PriorityStockCount", "HashSize", "ProgressShow",
                          "ProgressUpdatePer", "ProgressMax", "ProgressDialogPosX",
                          "ProgressDialogPosY", "ProgressDialogWidth", "ProgressDialogHeight",
                          "drovikCommandLine", "DelimiterString", "DebugView"}) {
    EXPECT_NE(english.find(key), std::string::npos) << key;
    EXPECT_NE(decoded.find(key), std::string::npos) << key;
  }
}

// Under Wine ----------------------------------------------------------------------

class PackageWine : public ::testing::Test, protected BackendHolder {
 protected:
  void SetUp() override { Prepare("Wine"); }
};

std::map<std::string, std::vector<std::string>> ProbeLines(const std::string& out) {
  std::map<std::string, std::vector<std::string>> values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)].push_back(line.substr(eq + 1));
  }
  return values;
}

TEST_F(PackageWine, Win32ExeVersionResourceAndManifestReadBack) {
  Unpacked zip;
  ASSERT_NO_FATAL_FAILURE(Unpack(ZipPath("win32"), zip.dir(), zip.work()));
  const std::string probe = Win64Dir() + "/tests/win32/version_probe.exe";
  ASSERT_TRUE(fs::exists(probe)) << probe;
  std::string problem;
  const std::string out =
      RunTool({SourceDir() + "/scripts/wine-run", probe,
               backend().ProgramPath(zip.dir() + "/drovikScan.exe")},
              zip.dir(), zip.work(), &problem);
  ASSERT_EQ(problem, "") << out;
  auto values = ProbeLines(out);
  auto one = [&values](const std::string& key) {
    return values.count(key) == 1 && values[key].size() == 1 ? values[key][0] : "<none>";
  };
  auto text = [&one](const std::string& key) {
    const std::string hex = one(key);
    return hex == "<none>" ? hex : Unhex(hex);
  };

  const std::string fileVersion = kVersion + ".0";
  EXPECT_EQ(one("fixed.file"), fileVersion) << out;
  EXPECT_EQ(one("fixed.product"), fileVersion);
  EXPECT_EQ(one("fixed.type"), "1");  // VFT_APP
  EXPECT_EQ(values["translation"], (std::vector<std::string>{"041103a4", "040904b0"}));
  struct Expected {
    const char* name;
    std::string japanese, english;
  } expected[] = {
      {"FileVersion", fileVersion, fileVersion},
      {"ProductVersion", kVersion, kVersion},
      {"ProductName", "drovikScan", "drovikScan"},
      {"OriginalFilename", "drovikScan.exe", "drovikScan.exe"},
      {"InternalName", "drovikScan", "drovikScan"},
      // "drovik 用パス索引の作り直し", as the Japanese code page gives it.
      {"FileDescription",
       "drovik \x97\x70\x83\x70\x83\x58\x8D\xF5\x88\xF8\x82\xCC\x8D\xEC\x82\xE8\x92\xBC\x82\xB5",
       "Rebuilds the path index of the drovik launcher"},
      // "… drovikScan の作者"
      {"LegalCopyright", "Copyright (C) 2026 drovikScan \x82\xCC\x8D\xEC\x8E\xD2",
       "Copyright (C) 2026 the drovikScan authors"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(text(std::string("041103a4.") + e.name), e.japanese) << e.name;
    EXPECT_EQ(text(std::string("040904b0.") + e.name), e.english) << e.name;
  }

  const std::string manifest = text("manifest");
  auto has = [&manifest](const std::string& s) { return manifest.find(s) != std::string::npos; };
  EXPECT_TRUE(has("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>")) << manifest;
  for (const char* os : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a",    // 7
                         "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",    // 8
                         "1f676c76-80e1-4239-95bb-83d0f6d0da78",    // 8.1
                         "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {  // 10 and 11
    EXPECT_TRUE(has(std::string("<supportedOS Id=\"{") + os + "}\"/>")) << os;
  }
  EXPECT_TRUE(has("name=\"drovikScan\" version=\"" + fileVersion + "\" processorArchitecture=\"x86\""));
  EXPECT_TRUE(has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  // The user's code page and pixels: no UTF-8 opt-in, no DPI awareness, no
  // settings of that kind at all (the manifest's comments may name them).
  for (const char* absent : {"<activeCodePage", "<dpiAware", "<gdiScaling", "windowsSettings"}) {
    EXPECT_FALSE(has(absent)) << absent;
  }
}

// The unpacked zip run as it comes, with the settings a new user has (none:
// the progress dialog): no rules yet, and the box says where to copy the
// sample. Copied as it says, with its C:\ pointed at a tree shaped like the
// paths it names, the sample runs and writes an index.
TEST_F(PackageWine, UnpackedLayoutRunsTheSampleRulesAndWritesAnIndex) {
  // The folder holds only what the zip brings.
  fs::remove(folder().exePath());
  ASSERT_TRUE(FilesIn(folder().root()).empty());
  ASSERT_NO_FATAL_FAILURE(Unpack(ZipPath("win64"), folder().root(), folder().Beside("work")));
  EXPECT_EQ(FilesIn(folder().root()), kZipFiles);

  RunOptions first;
  first.expectMessageBox = true;
  const RunResult none = RunProgram(first);
  EXPECT_FALSE(none.timedOut) << none.diagnostics;
  EXPECT_EQ(none.exitCode, 0) << none.diagnostics;
  ASSERT_TRUE(none.boxShown) << none.diagnostics;
  EXPECT_EQ(Lines(FromCp932(none.box.text)),
            (std::vector<std::string>{"ScanRule.ini が見つかりませんでした",
                                      X("ScanRule.sample.ini をコピーして、{P}\\ScanRule.ini を作ってください。")}));
  EXPECT_EQ(FilesIn(folder().root()), kZipFiles) << "a run without rules wrote a file";

  const std::string c = folder().RulePath("tree") + "\\";
  // The sample names its folders by variables; each is pointed at the tree
  // as a 32-bit exe on 64-bit Windows sees it (the Wine prefix has its own).
  std::string sample = folder().Read("ScanRule.sample.ini");
  const std::pair<const char*, std::string> variables[] = {
      {"%ProgramData%", c + "ProgramData"},
      {"%APPDATA%", c + "Users\\YourName\\AppData\\Roaming"},
      {"%ProgramW6432%", c + "Program Files"},
      {"%ProgramFiles%", c + "Program Files (x86)"},
      {"%USERPROFILE%", c + "Users\\YourName"},
      {"%SystemRoot%", c + "Windows"},
  };
  for (const auto& v : variables) {
    ASSERT_NE(sample.find(v.first), std::string::npos) << v.first;
    sample = Replaced(sample, v.first, v.second);
  }
  folder().Write("ScanRule.ini", sample);
  const std::string menu = "Microsoft/Windows/Start Menu/Programs/";
  const std::string user = "tree/Users/YourName/";
  folder().MakeTree({
      "tree/ProgramData/" + menu + "Accessories/Notepad.lnk",
      "tree/ProgramData/" + menu + "desktop.ini",  // not a shortcut
      user + "AppData/Roaming/" + menu + "Mail.lnk",
      "tree/Program Files/Editor/editor.exe",
      "tree/Program Files/Editor/readme.txt",
      "tree/Program Files/Common Files/Shared/helper.exe",  // skipped folder
      "tree/Program Files (x86)/Old Tool/tool.exe",
      "tree/Program Files (x86)/Common Files/helper32.exe",  // skipped folder
      user + "Documents/letter.txt",
      user + "Documents/Old/2019.txt",  // found, then excluded
      user + "Documents/photo.jpg",
      user + "Desktop/Game.lnk",
      user + "Desktop/Sub/deep.lnk",  // a folder rule does not descend
      "data/",
  });

  const RunResult r = RunProgram();

  EXPECT_NORMAL_END(r);
  // Literal path, folder-rule finds, then the walks in rule order.
  EXPECT_INDEX(folder(), (std::vector<std::string>{
                             c + "Windows\\System32\\notepad.exe",
                             c + "Users\\YourName\\Desktop\\Game.lnk",
                             c + "ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Accessories\\Notepad.lnk",
                             c + "Users\\YourName\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Mail.lnk",
                             c + "Program Files\\Editor\\editor.exe",
                             c + "Program Files (x86)\\Old Tool\\tool.exe",
                             c + "Users\\YourName\\Documents\\letter.txt",
                         }));
  // The dialog ran to its end: seven matches (the excluded one counts) calibrate the bar.
  const std::string settings = folder().Read("drovikScan.ini");
  EXPECT_NE(settings.find("ProgressMax=7\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("ProgressDialogWidth="), std::string::npos) << settings;
}

}  // namespace
}  // namespace e2e
