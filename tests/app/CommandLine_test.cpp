// The program's command line: switch names and values by its rules, and the files its bare
// arguments add (every folder, not only the first; files; "*" patterns; sub-folders on request).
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

bool IsJpeg(const std::string& path) { return path.ends_with(".jpg"); }

class CommandLineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"in/b.jpg", "in/a.jpg", "in/notes.txt", "in/deep/c.jpg", "more/d.jpg", "e.jpg"}) {
      std::filesystem::create_directories((fDir.Path() / file).parent_path());
      std::ofstream(fDir.File(file)) << "x";
    }
  }
  std::string P(const std::string& name) const { return fDir.File(name); }
  testsupport::ScratchDir fDir;
};

TEST_F(CommandLineFiles, EveryFolderFileAndPatternAddsItsImagesInOrder) {
  EXPECT_EQ(app::CollectCommandLineFiles({P("in"), P("more"), P("e.jpg"), P("missing.jpg")}, false, IsJpeg),
            (std::vector<std::string>{P("in/a.jpg"), P("in/b.jpg"), P("more/d.jpg"), P("e.jpg")}));
  EXPECT_EQ(app::CollectCommandLineFiles({P("in/*.jpg")}, false, IsJpeg),
            (std::vector<std::string>{P("in/a.jpg"), P("in/b.jpg")}));
}

TEST_F(CommandLineFiles, SubfoldersAddTheFilesBelowAFolder) {
  EXPECT_EQ(app::CollectCommandLineFiles({P("in")}, true, IsJpeg),
            (std::vector<std::string>{P("in/a.jpg"), P("in/b.jpg"), P("in/deep/c.jpg")}));
}

}  // namespace
