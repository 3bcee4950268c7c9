// The program's command line: switch names and values by its rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/start/CommandLine.h"
#include "tests/support/TestSupport.h"

namespace {

using app::TCommandLine;

// Builds command lines from literal parameters and checks what TCommandLine answers about
// switches, paths and a list file, and which launch type follows from them. An absent switch, an
// empty value and a switch without "=" are kept apart, because the option switches treat them
// differently.
TEST(CommandLine, SwitchesFollowTheProgramsRules) {
  const TCommandLine line({"in/", "-Profile= Web ", "-run", "-exif", "-profile=Other", "-w=", "/p/photo.jpg"});
  EXPECT_EQ(line.Switch("profile"), "Web");  // any case, trimmed, the first occurrence only
  EXPECT_EQ(line.Switch("RUN"), "-run");     // without "=": the whole parameter
  EXPECT_EQ(line.Switch("exif"), "-exif");
  EXPECT_EQ(line.Switch("w"), "");
  EXPECT_FALSE(line.Has("autoclose"));
  EXPECT_TRUE(line.Bare("RUN"));
  EXPECT_FALSE(line.Bare("profile"));
  EXPECT_FALSE(line.Bare("autoclose"));
  // "-run" as the value of x is not a switch of its own, so the first occurrence is "-run=0",
  // which has a value and is not bare.
  EXPECT_FALSE(TCommandLine({"-x=-run", "-run=0"}).Bare("run"));  // only the first occurrence counts
  EXPECT_EQ(line.Paths(), (std::vector<std::string>{"in/", "/p/photo.jpg"}));  // "/" starts a path
  // The "-exif" row is what Switch returns for a switch without "=", which is why a bare option
  // switch reads as off.
  for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"TRUE", true}, {"true", true}, {"0", false}, {"yes", false}, {"-exif", false}})
    EXPECT_EQ(TCommandLine::BoolValue(value), on) << value;
}

TEST(CommandLine, AListFileComesAfterItsSwitchOrAfterTheEqualsSign) {
  EXPECT_EQ(TCommandLine({"-fl=list.txt", "a.jpg"}).ValueOrNext("fl"), "list.txt");
  // Without "=" the following parameter is the value; the switch need not come first.
  EXPECT_EQ(TCommandLine({"-run", "-FL", "list.txt"}).ValueOrNext("fl"), "list.txt");
  EXPECT_EQ(TCommandLine({"-run", "-fl"}).ValueOrNext("fl"), std::nullopt);  // nothing after it
  EXPECT_EQ(TCommandLine({"a.jpg"}).ValueOrNext("fl"), std::nullopt);
}

TEST(CommandLine, TheLaunchTypeSaysHowTheProgramWasStarted) {
  EXPECT_EQ(app::LaunchType(TCommandLine(), false, false, {}), "normal");
  EXPECT_EQ(app::LaunchType(TCommandLine({"a.jpg"}), false, false, {}), "CommandLine");
  // Embedding counts only as the first parameter, with either "-" or "/"; after a path the launch
  // is an ordinary "CommandLine".
  EXPECT_EQ(app::LaunchType(TCommandLine({"-Embedding"}), false, false, {}), "DropTarget");
  EXPECT_EQ(app::LaunchType(TCommandLine({"/embedding", "a.jpg"}), false, false, {}), "DropTarget");
  EXPECT_EQ(app::LaunchType(TCommandLine({"a.jpg", "/embedding"}), false, false, {}), "CommandLine");
  // The flag outranks the parameters, which alone would give "CommandLine".
  EXPECT_EQ(app::LaunchType(TCommandLine({"-fl=x"}), true, false, {}), "ShellExt");
  EXPECT_EQ(app::LaunchType(TCommandLine(), false, true, "Web"), "QuickProfile-Web");
  EXPECT_EQ(app::LaunchType(TCommandLine(), false, true, {}), "QuickProfile");
}

}  // namespace
