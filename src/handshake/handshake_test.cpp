#include "handshake/handshake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/run_state.h"
#include "test_util.h"

namespace drovik {
namespace {

// What the restart starts: never a program the command line only seems to
// name by a prefix, never one found by a search.
TEST(ResolveLaunchCommandTest, StartsOnlyTheFileTheSettingNames) {
  testutil::TempFolder tmp;
  tmp.WriteFile("app/drovik.exe", "");
  tmp.WriteFile("My Tools/drovik.exe", "");
  tmp.WriteFile("My.exe", "");  // planted where a prefix search would look
  // What Windows opens for "drovik.exe " (it drops blanks at a name's end).
  tmp.WriteFile("app/drovik.exe ", "");
  tmp.WriteFile("Program Files/drovik/drovik.exe", "");
  const std::string app = tmp / "app";
  const std::string tools = tmp / "My Tools/drovik.exe";
  const std::string program = tmp / "Program Files/drovik/drovik.exe";

  struct Case {
    std::string command;
    bool inQuotes;  // the reader took a pair of quotes off the value
    std::string application;  // empty: nothing is started
    std::string commandLine;
  } cases[] = {
      {"./drovik.exe", false, app + "/./drovik.exe", "\"" + app + "/./drovik.exe\""},
      {"drovik.exe", false, app + "/drovik.exe", "\"" + app + "/drovik.exe\""},
      // A blank in the path, no quotes: the whole value, never "My".
      {tools, false, tools, "\"" + tools + "\""},
      {"\"" + tools + "\" -min", false, tools, "\"" + tools + "\" -min"},
      // Read without the outer quotes the user wrote.
      {program + "\" \"D:/my list", true, program, "\"" + program + "\" \"D:/my list\""},
      // Quoted arguments after a program without quotes: the last quote
      // closes an argument, and no quote goes back in front.
      {"./drovik.exe \"C:/My Lists/x.txt\" -min", false, app + "/./drovik.exe",
       "\"" + app + "/./drovik.exe\" \"C:/My Lists/x.txt\" -min"},
      {"./drovik.exe \"C:/My Lists/x.txt\"", false, app + "/./drovik.exe",
       "\"" + app + "/./drovik.exe\" \"C:/My Lists/x.txt\""},
      {"drovik.exe \"a b\" c", false, app + "/drovik.exe", "\"" + app + "/drovik.exe\" \"a b\" c"},
      // A name that ends in a blank is no file's, even where the system
      // would open one by it; the name before the blank still is.
      {"\"./drovik.exe \" -min", false, "", ""},
      {"./drovik.exe ", true, app + "/./drovik.exe", "\"" + app + "/./drovik.exe\" "},
      {tools + " -min", false, "", ""},  // "…/My" names no file; My.exe is never taken for it
      {"", false, "", ""},
      {"./missing.exe", false, "", ""},
      {app, false, "", ""},  // a folder
      {"\"" + tools, false, tools, "\"" + tools + "\""},  // an unclosed quote: the rest is the name
  };
  for (const Case& c : cases) {
    LaunchTarget target;
    std::string why;
    const bool found = ResolveLaunchCommand(c.command, c.inQuotes, app, &target, &why);
    EXPECT_EQ(found, !c.application.empty()) << c.command << ": " << why;
    if (!found) {
      EXPECT_FALSE(why.empty()) << c.command;
      continue;
    }
    EXPECT_EQ(target.application, c.application) << c.command;
    EXPECT_EQ(target.commandLine, c.commandLine) << c.command;
  }
}

// What must hold before a running main program is asked to close: the
// index's folder takes a new file, and drovikCommandLine names a file. The
// account and the trace say what does not; the check leaves no file behind.
TEST(CheckWhatFollowsTheCloseTest, NamesTheFolderAndTheSettingToFix) {
  struct Case {
    const char* name;
    const char* indexPath;  // PathFilePath; "{E}" the folder beside the program folder
    bool dataFolder;        // "app/data" is a folder (false: nothing there)
    const char* command;
    bool inQuotes;
    CloseResult result;
    const char* unusableFolder;  // under the temp folder; "" for none
    bool commandNamesNoFile;
    const char* trace;  // a line of it; "" for none
  } cases[] = {
      {"everything in place", "./data/path", true, "./drovik.exe", false, CloseResult::Closed, "", false, ""},
      {"a copy without its data folder", "./data/path", false, "./drovik.exe", false,
       CloseResult::IndexFolderUnusable, "app/data", false, "the index's folder "},
      {"no program file beside it", "./data/path", true, "./missing.exe", false, CloseResult::CommandNamesNoFile,
       "", true, "\"./missing.exe\" names no program file"},
      {"neither", "./data/path", false, "", false, CloseResult::IndexFolderUnusable, "app/data", true,
       "drovikCommandLine is empty"},
      {"the index beside the program", "idx", false, "./drovik.exe", false, CloseResult::Closed, "", false, ""},
      {"the index's folder elsewhere and missing", "{E}/path", true, "./drovik.exe", false,
       CloseResult::IndexFolderUnusable, "elsewhere", false, "takes no new file"},
      {"the index's folder a file", "./drovik.exe/path", true, "./drovik.exe", false,
       CloseResult::IndexFolderUnusable, "app/drovik.exe", false, "takes no new file"},
      {"quoted arguments after the program", "./data/path", true, "./drovik.exe \"C:/My Lists/x.txt\" -min",
       false, CloseResult::Closed, "", false, ""},
      {"a program name ending in a blank", "./data/path", true, "\"./drovik.exe \" -min", false,
       CloseResult::CommandNamesNoFile, "", true, "names no program file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempFolder tmp;
    tmp.WriteFile("app/drovik.exe", "");
    tmp.WriteFile("app/drovik.exe ", "");  // what Windows opens for that name
    if (c.dataFolder) tmp.MakeFolder("app/data");
    RunState state;
    state.ProgramFolder = tmp / "app";
    state.Settings.PathFilePath = c.indexPath;
    const size_t at = state.Settings.PathFilePath.find("{E}");
    if (at != std::string::npos) state.Settings.PathFilePath.replace(at, 3, tmp / "elsewhere");
    state.Settings.drovikCommandLine = c.command;
    state.Settings.drovikCommandLineInQuotes = c.inQuotes;
    testutil::TraceCapture trace;

    EXPECT_EQ(CheckWhatFollowsTheClose(state), c.result);

    const std::string traced = trace.Take();
    const RunAccount& a = state.Account;
    EXPECT_EQ(a.UnusableIndexFolder, *c.unusableFolder ? tmp / c.unusableFolder : std::string());
    EXPECT_EQ(a.UnusableIndexFolderWhy.empty(), !*c.unusableFolder) << a.UnusableIndexFolderWhy;
    EXPECT_EQ(a.RestartCommandNamesNoFile, c.commandNamesNoFile);
    if (*c.trace) {
      EXPECT_NE(traced.find("drovikScan: the main program is left running, not asked to close"), std::string::npos)
          << traced;
      EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
    } else {
      EXPECT_EQ(traced, "");
    }
    // Nothing left behind where the check made its file.
    const auto count = [](const std::string& folder) {
      return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    };
    EXPECT_EQ(count(tmp / "app"), c.dataFolder ? 3 : 2);
    if (c.dataFolder) {
      EXPECT_EQ(count(tmp / "app/data"), 0);
    }
  }
}

}  // namespace
}  // namespace drovik
