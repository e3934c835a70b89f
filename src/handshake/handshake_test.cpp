#include "handshake/handshake.h"

#include <gtest/gtest.h>

#include <string>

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
      {tools, true, tools, "\"" + tools + "\""},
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

}  // namespace
}  // namespace drovik
