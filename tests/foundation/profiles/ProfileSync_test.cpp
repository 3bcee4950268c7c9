/*
 * Merges one profiles file into another and checks the result on disk. SyncProfiles returns how
 * many profiles it brought over, or -1 when the copy fails. MergeStockProfiles also compares a
 * digest of the stock file with the one kept in the settings, so that an unchanged stock is
 * skipped at the next start. Each test writes its files into a scratch folder, runs the merge and
 * reads the destination back, looking at section order as well as values.
 */
#include "foundation/profiles/ProfileSync.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/ini/IniDocument.h"
#include "foundation/profiles/VorpexSettings.h"
#include "tests/support/TestSupport.h"

using namespace foundation;

namespace {

void Write(const std::string& path, const std::string& text) {
  testsupport::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Gives the names in file order, which matters because a merge moves the sections it replaces to
// the end. A failed load is recorded as a test failure but does not stop the caller.
std::vector<std::string> SectionNames(const std::string& path) {
  TIniDocument ini;
  EXPECT_TRUE(ini.LoadFromFile(path));
  std::vector<std::string> names;
  for (const auto& s : ini.Sections()) names.push_back(s.Name);
  return names;
}

TEST(ProfileSync, StockMergeRespectsWhatTheUserSavedOrDeleted) {
  testsupport::ScratchDir dir;
  const std::string stock = dir.File("profiles.ini"), user = dir.File("user.ini");
  Write(stock, "[Web]\nQuality=80\n[Mine]\nQuality=81\n[Gone]\nQuality=82\n[New]\nQuality=83\n");
  Write(user, "[Web]\nQuality=70\n[Mine]\nQuality=71\nUserDefined=TRUE\n[Gone]\nDeleted=*\n");
  std::vector<std::string> log;
  // The count of 2 is Web, replaced, plus New, added; Mine and Gone are passed over. No question
  // callback is supplied, so the merge has to decide from the keys in the user's file alone.
  EXPECT_EQ(SyncProfiles(stock, user, false, true, {[&](const std::string& s) { log.push_back(s); }, {}}), 2);
  TIniDocument ini;
  ASSERT_TRUE(ini.LoadFromFile(user));
  EXPECT_EQ(ini.ReadString("Web", "Quality"), "80") << "never saved by the user: replaced";
  EXPECT_EQ(ini.ReadString("Mine", "Quality"), "71") << "user-defined: kept";
  EXPECT_EQ(ini.ReadString("Gone", "Deleted"), "*") << "deleted: not brought back";
  // The deletion marker must stay alone in its section, without stock keys mixed in.
  EXPECT_FALSE(ini.ValueExists("Gone", "Quality"));
  // Mine and Gone keep their places, while Web is removed and appended again ahead of New.
  EXPECT_EQ(SectionNames(user), (std::vector<std::string>{"Mine", "Gone", "Web", "New"}));
  EXPECT_EQ(log.back(), "User profiles synchronized");
}

TEST(ProfileSync, ImportAsksOnceAndHonoursTheAnswer) {
  // Each answer gets its own folder and files, so the second round does not see what the first one
  // changed.
  for (bool yes : {false, true}) {
    testsupport::ScratchDir dir;
    const std::string source = dir.File("import.ini"), dest = dir.File("user.ini");
    Write(source, "[A]\nQuality=1\n[B]\nQuality=2\n");
    Write(dest, "[A]\nQuality=10\n[B]\nQuality=20\n[C]\nQuality=30\n");
    int asked = 0;
    const int added = SyncProfiles(source, dest, true, false, {{}, [&] { ++asked; return yes; }});
    // Two profiles clash, A and B, but one answer covers both.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(added, yes ? 2 : 0);
    TIniDocument ini;
    ASSERT_TRUE(ini.LoadFromFile(dest));
    EXPECT_EQ(ini.ReadString("A", "Quality"), yes ? "1" : "10");
    // After a yes, C stays and the replaced A and B follow it; after a no, the old order shows
    // that the file was not rearranged.
    EXPECT_EQ(SectionNames(dest), yes ? (std::vector<std::string>{"C", "A", "B"}) : (std::vector<std::string>{"A", "B", "C"}));
  }
}

TEST(ProfileSync, MissingDestinationIsCopiedAndTheStockDigestRemembered) {
  testsupport::ScratchDir dir;
  // Set before the settings object is made, so that configuration looked up through this variable
  // lands in the scratch folder.
  setenv("XDG_CONFIG_HOME", dir.File("cfg").c_str(), 1);
  const std::string stock = dir.File("profiles.ini"), user = dir.File("Pemberlake/vorpex5_profiles.ini");
  Write(stock, "[Web]\nQuality=80\n");
  TVorpexSettings settings(false, dir.File("t.ini"));
  // The digest is a constant, so what the stock file holds has no influence on whether the merge
  // runs.
  auto md5 = [](const std::string&) { return std::string("d41d8cd98f00b204e9800998ecf8427e"); };
  // The Pemberlake folder does not exist yet, so the merge has to create it along with the file.
  EXPECT_TRUE(MergeStockProfiles(settings, false, stock, user, md5, {}));
  EXPECT_EQ(SectionNames(user), (std::vector<std::string>{"Web"}));
  EXPECT_EQ(settings.SyncStockChecksum, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(MergeStockProfiles(settings, false, stock, user, md5, {})) << "same digest: nothing to do";
  // The digest "x" differs from the stored one, so only the flag can be what makes this call
  // return false.
  EXPECT_FALSE(MergeStockProfiles(settings, true, stock, user, [](const std::string&) { return std::string("x"); }, {}));
}

// A stock merge that cannot reach the user's file leaves the stock digest as it was, so the
// next start tries again instead of taking the stock profiles as merged.
TEST(ProfileSync, AFailedStockMergeIsTriedAgainAtTheNextStart) {
  testsupport::ScratchDir dir;
  const std::string stock = dir.File("profiles.ini");
  Write(stock, "[Web]\nQuality=80\n");
  // A regular file in place of a folder blocks the path even for root, which permission bits would
  // not.
  Write(dir.File("blocker"), "a file where the profiles' folder should be");
  const std::string unreachable = dir.File("blocker/vorpex5_profiles.ini");
  TVorpexSettings settings(false, dir.File("t.ini"));
  settings.SyncStockChecksum = "old";
  auto md5 = [](const std::string&) { return std::string("d41d8cd98f00b204e9800998ecf8427e"); };
  // True says that a merge was attempted, not that it worked; only the stored digest tells the two
  // apart.
  EXPECT_TRUE(MergeStockProfiles(settings, false, stock, unreachable, md5, {}));
  EXPECT_EQ(settings.SyncStockChecksum, "old");
  const std::string user = dir.File("user/vorpex5_profiles.ini");
  // The digest function returns the same value as before, yet the merge runs, because "old" is
  // still what the settings hold.
  EXPECT_TRUE(MergeStockProfiles(settings, false, stock, user, md5, {}));
  EXPECT_EQ(settings.SyncStockChecksum, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(SectionNames(user), (std::vector<std::string>{"Web"}));
}

TEST(ProfileSync, ACopyThatFailsLeavesNoHalfFile) {
  testsupport::ScratchDir dir;
  const std::string source = dir.File("import.ini");
  // The comment padding of 128 KiB makes the source larger than the 64k file system below, so the
  // copy breaks off part way.
  Write(source, "[Web]\nQuality=80\n" + std::string(128 * 1024, ';') + "\n");
  std::vector<std::string> log;
  const TSyncServices services{[&](const std::string& s) { log.push_back(s); }, {}};
  const testsupport::SmallTmpfs tmpfs(dir.Path() / "small", "64k");
  // Mounting may not be possible where the test runs. The missing source further down gives a
  // failing copy that needs no mount.
  if (tmpfs.Mounted()) {
    const std::string dest = dir.File("small/vorpex5_profiles.ini");
    EXPECT_EQ(SyncProfiles(source, dest, false, false, services), -1);
    EXPECT_EQ(log.back(), "Unable to copy profiles to \"" + dest + "\"");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "small")) << "no half file, no temporary file";
  }
  const std::string missing = dir.File("nothing.ini"), dest = dir.File("new/profiles.ini");
  EXPECT_EQ(SyncProfiles(missing, dest, false, false, services), -1);
  EXPECT_EQ(log.back(), "Unable to copy profiles to \"" + dest + "\"");
  EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST(ProfileSync, ProfilesFileLocation) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directories(dir.Path() / "data" / "Pemberlake");
  Write(dir.File("data/Pemberlake/vorpex4_profiles.ini"), "[Old]\n");
  // With the flag set the file sits beside the program, whatever the data and documents folders
  // are.
  EXPECT_EQ(ProfilesFilePath(true, "/opt/tw", dir.File("data"), dir.File("docs")), "/opt/tw/profiles.ini");
  // Asking for the path also acts: with no version 5 file present, the version 4 file is copied to
  // the new name.
  const std::string path = ProfilesFilePath(false, "/opt/tw", dir.File("data"), dir.File("docs"));
  EXPECT_EQ(path, dir.File("data/Pemberlake/vorpex5_profiles.ini"));
  EXPECT_EQ(SectionNames(path), (std::vector<std::string>{"Old"})) << "copied from the previous version's file";
  // The data folder does not exist here, so the answer falls back to the documents folder.
  EXPECT_EQ(ProfilesFilePath(false, "/opt/tw", dir.File("none"), dir.File("docs")),
            dir.File("docs/Pemberlake/vorpex5_profiles.ini"));
}

}  // namespace
