/*
 * Checks how the program settings are stored, in the registry or in a portable INI file, and what
 * happens when stored data is old, wrongly typed or unreadable. Each test builds a Harness, which
 * redirects the registry to a scratch folder and collects error messages, then makes settings
 * through it. Most round trips save from one object and load into a fresh one, so that values left
 * in memory cannot hide a storage error.
 */
#include "foundation/profiles/VorpexSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/ini/IniDocument.h"
#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

using namespace foundation;

namespace {

// Points the registry at a scratch folder and records error boxes.
struct Harness {
  testsupport::ScratchDir dir;
  std::vector<std::string> boxes;
  // The variables are process-wide, so the newest Harness decides where the registry lives, even
  // while an older one still exists.
  Harness() {
    setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir.Path() / "machine").c_str(), 1);
  }
  TVorpexSettings Make(bool portable) {
    // The reporter keeps a pointer to this Harness, so the settings made here must not outlive it.
    return TVorpexSettings(portable, dir.File("Tarnowell.ini"),
                           [this](const std::string& caption, const std::string& text) { boxes.push_back(caption + ": " + text); });
  }
};

TEST(VorpexSettings, NewSettingsHaveTheDefaults) {
  Harness h;
  auto s = h.Make(false);
  EXPECT_EQ(s.View, 2);
  EXPECT_EQ(s.AutoSaveProfile, 2);
  EXPECT_EQ(s.Threads, 0);
  EXPECT_EQ(s.ReplacementColor, 0xFFFFFF);
  EXPECT_EQ(s.MainFormWidth, -1);
  EXPECT_EQ(s.RecentMask1, "%F [%P]");
  EXPECT_EQ(s.RecentMask4, "Image_%NNN");
  EXPECT_EQ(SettingsProperties().size(), 64u);
}

TEST(VorpexSettings, ResetKeepsTheCreateOnlyValues) {
  Harness h;
  auto s = h.Make(false);
  s.LastPath = "/a";
  s.Folder = "/b";
  s.DebugInfo = true;
  s.FirstRun = false;
  s.RecentMask1 = "x";
  s.SyncStockChecksum = "abc";
  s.View = 4;
  // With false, paths, masks, DebugInfo and FirstRun keep their values, while View returns from 4
  // to 2 and the checksum is emptied.
  s.SetDefaults(false);
  EXPECT_EQ(s.LastPath, "/a");
  EXPECT_EQ(s.Folder, "/b");
  EXPECT_TRUE(s.DebugInfo);
  EXPECT_FALSE(s.FirstRun);
  EXPECT_EQ(s.RecentMask1, "x");
  EXPECT_EQ(s.SyncStockChecksum, "");
  EXPECT_EQ(s.View, 2);
}

// Gives values that differ from the defaults, such as Threads 5 instead of 0, so that a setting
// which is not stored is noticed after loading. The accented folder name covers text outside
// ASCII.
void Scramble(TVorpexSettings& s) {
  s.FirstRun = false;
  s.View = 3;
  s.Threads = 5;
  s.ReplacementColor = 0x123456;
  s.RecentDestination2 = "/photos/été";
  s.Multithread = false;
  s.AttachmentWarningLimit = 25;
}

TEST(VorpexSettings, RegistryAndPortableRoundTrips) {
  for (bool portable : {false, true}) {
    Harness h;
    auto s = h.Make(portable);
    Scramble(s);
    ASSERT_TRUE(s.Save());
    auto back = h.Make(portable);
    ASSERT_TRUE(back.Load());
    for (const auto& p : SettingsProperties()) EXPECT_EQ(p.Get(back), p.Get(s)) << p.Name << " portable " << portable;
    EXPECT_TRUE(h.boxes.empty());
    EXPECT_EQ(std::filesystem::exists(h.dir.Path() / "config"), !portable) << "portable mode leaves the registry alone";
  }
}

TEST(VorpexSettings, ThePreviousVersionIsImported) {
  {
    Harness h;
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kOldSettingsKey, true));
    reg.WriteInteger("View", 3);
    reg.WriteString("ReplacementColor", "clRed");
    auto s = h.Make(false);
    ASSERT_TRUE(s.ImportOldVersion());
    // Import also writes the values under the current key, which is why they are read back from
    // there and not from s.
    platform::TRegistry now;
    ASSERT_TRUE(now.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(now.ReadInteger("View"), 3);
    EXPECT_EQ(now.ReadString("ReplacementColor"), "clRed");
  }
  {
    Harness h;
    testsupport::WriteFileBytes(h.dir.File("Tarnowell.ini"), {'[', 'T', 'N', 'W', '4', ']', '\n', 'V', 'i', 'e', 'w', '=', '1', '\n'});
    auto s = h.Make(true);
    ASSERT_TRUE(s.ImportOldVersion());
    TIniDocument ini(false);
    ASSERT_TRUE(ini.LoadFromFile(h.dir.File("Tarnowell.ini")));
    EXPECT_EQ(ini.ReadString("TNW5", "View"), "1");
    // The old section holds just View, so FirstRun can only come from the defaults: the import
    // saves a full set.
    EXPECT_EQ(ini.ReadString("TNW5", "FirstRun"), "1");
  }
}

TEST(VorpexSettings, ThePreviousVersionIsImportedOnlyOnce) {
  Harness h;
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kOldSettingsKey, true));
    reg.WriteInteger("View", 3);
  }
  auto first = h.Make(false);
  ASSERT_TRUE(first.LoadOrImport());
  EXPECT_EQ(first.View, 3);
  // Differs from the 3 under the old key, so the next load reveals which key was read.
  first.View = 1;
  ASSERT_TRUE(first.Save());
  auto second = h.Make(false);
  ASSERT_TRUE(second.LoadOrImport());
  EXPECT_EQ(second.View, 1) << "the current key wins once it exists";

  // Moves the registry to a second, empty scratch folder; neither the old nor the current key
  // exists there.
  Harness empty;
  auto fresh = empty.Make(false);
  ASSERT_TRUE(fresh.LoadOrImport());
  ASSERT_TRUE(fresh.Save());
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
  EXPECT_EQ(reg.ReadInteger("View"), 2) << "defaults are written to an empty registry";
  // Colours are stored by identifier where they have one: 0xFFFFFF becomes clWhite.
  EXPECT_EQ(reg.ReadString("ReplacementColor"), "clWhite");
  EXPECT_EQ(reg.ReadInteger("FirstRun"), 1);
}

TEST(VorpexSettings, OneWrongTypedValueKeepsEveryOtherSetting) {
  Harness h;
  auto s = h.Make(false);
  Scramble(s);
  ASSERT_TRUE(s.Save());
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
  // Puts text where an integer is expected, leaving the other saved values as they were.
  reg.WriteString("View", "large");

  auto back = h.Make(false);
  // Load reports failure although it has read the remaining values, so false does not mean that
  // the object holds nothing but defaults.
  EXPECT_FALSE(back.Load());
  ASSERT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(h.boxes[0], "Tarnowell: Error loading settings from registry: Invalid data type for 'View'");
  EXPECT_EQ(back.View, 2) << "the bad value keeps the default";
  EXPECT_EQ(back.Threads, 5);
  EXPECT_EQ(back.AttachmentWarningLimit, 25) << "values after the bad one are read too";
  ASSERT_TRUE(back.Save());
  platform::TRegistry after;
  ASSERT_TRUE(after.OpenKeyReadOnly(kSettingsKey));
  EXPECT_EQ(after.ReadInteger("Threads"), 5);
}

// Out-of-range numbers are brought to the nearest limit by the accessors: View 99 gives 4, SortDir
// -3 gives 0 and Action 1000 gives 6.
TEST(VorpexSettings, IndexValuesAreClampedWhereUsed) {
  Harness h;
  auto s = h.Make(false);
  s.View = 99;
  s.SortDir = -3;
  s.Threads = -2;
  s.Action = 1000;
  EXPECT_EQ(s.ViewIndex(), 4);
  EXPECT_EQ(s.SortDirIndex(), 0);
  EXPECT_EQ(s.ThreadCount(), 0);
  EXPECT_EQ(s.ActionIndex(), 6);
}

TEST(VorpexSettings, APortableFileThatCannotBeReadIsNeitherTakenNorReplaced) {
  Harness h;
  const std::string file = h.dir.File("Tarnowell.ini");
  testsupport::WriteFileBytes(file, {'[', 'O', 't', 'h', 'e', 'r', ']', '\n'});
  // One byte above the limit is enough for the file to be refused.
  std::filesystem::resize_file(file, uintmax_t(TIniDocument::kMaxFileSize) + 1);  // sparse
  auto s = h.Make(true);
  EXPECT_FALSE(s.Load());
  // Save must refuse too, since writing now would replace contents that could not be read.
  EXPECT_FALSE(s.Save());
  ASSERT_EQ(h.boxes.size(), 2u);
  EXPECT_NE(h.boxes[1].find("Error saving settings to file"), std::string::npos) << h.boxes[1];
  EXPECT_EQ(std::filesystem::file_size(file), uintmax_t(TIniDocument::kMaxFileSize) + 1);
  // No side file with a longer name may remain next to the original either.
  EXPECT_EQ(testsupport::FilesStartingWith(h.dir.Path().string(), "Tarnowell.ini.").size(), 0u);
}

TEST(VorpexSettings, WithoutAReporterTheErrorGoesToStderr) {
  Harness h;
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString("Threads", "many");
  }
  // Built without Make, because Make would supply a reporter. It still reads the scratch registry
  // through the variables the Harness has set.
  TVorpexSettings s(false);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(s.Load());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tarnowell: Error loading settings from registry: Invalid data type for 'Threads'\n");
}

}  // namespace
