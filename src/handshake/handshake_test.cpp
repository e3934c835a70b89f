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
  tmp.WriteFile("Program Files/drovik/drovik.exe", "");
  const std::string app = tmp / "app";
  const std::string tools = tmp / "My Tools/drovik.exe";
  const std::string program = tmp / "Program Files/drovik/drovik.exe";

  struct Case {
    std::string command;
    std::string application;  // empty: nothing is started
    std::string commandLine;
  } cases[] = {
      {"./drovik.exe", app + "/./drovik.exe", "\"" + app + "/./drovik.exe\""},
      {"drovik.exe", app + "/drovik.exe", "\"" + app + "/drovik.exe\""},
      // A blank in the path, no quotes: the whole value, never "My".
      {tools, tools, "\"" + tools + "\""},
      {"\"" + tools + "\" -min", tools, "\"" + tools + "\" -min"},
      // Read without the outer quotes the user wrote.
      {program + "\" \"D:/my list", program, "\"" + program + "\" \"D:/my list\""},
      {tools + " -min", "", ""},  // "…/My" names no file; My.exe is never taken for it
      {"", "", ""},
      {"./missing.exe", "", ""},
      {app, "", ""},  // a folder
      {"\"" + tools, tools, "\"" + tools + "\""},  // an unclosed quote: the rest is the name
  };
  for (const Case& c : cases) {
    LaunchTarget target;
    std::string why;
    const bool found = ResolveLaunchCommand(c.command, app, &target, &why);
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
