// The program's command line: switch names and values by its rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/CommandLine.h"
#include "tests/support/TestSupport.h"

namespace {

using app::TCommandLine;

TEST(CommandLine, SwitchesFollowTheProgramsRules) {
  const TCommandLine line({"in/", "-Profile= Web ", "-run", "-exif", "-profile=Other", "-w=", "/p/photo.jpg"});
  EXPECT_EQ(line.Switch("profile"), "Web");  // any case, trimmed, the first occurrence only
  EXPECT_EQ(line.Switch("RUN"), "-run");     // without "=": the whole parameter
  EXPECT_EQ(line.Switch("exif"), "-exif");
  EXPECT_EQ(line.Switch("w"), "");
  EXPECT_FALSE(line.Has("autoclose"));
  EXPECT_EQ(line.Paths(), (std::vector<std::string>{"in/", "/p/photo.jpg"}));  // "/" starts a path
  for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"TRUE", true}, {"true", true}, {"0", false}, {"yes", false}, {"-exif", false}})
    EXPECT_EQ(TCommandLine::BoolValue(value), on) << value;
}

}  // namespace
