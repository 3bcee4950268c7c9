// Digital frames without windows: the settings file with its caps and defaults, output folders
// that stay on the medium, the mount table's escapes, removable disks by /sys/block, and the
// frames found among fake removable media.
#include "app/options/DigitalFrames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/profiles/VorpexProfile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;
using apptest::ReadText;
using apptest::WriteText;

// Hands back the list a test puts in Mounts, so discovery runs over exactly those media and not
// over whatever is plugged into the machine.
class FakeMedia : public IRemovableMedia {
 public:
  std::vector<TRemovableMount> Mounts;
  std::vector<TRemovableMount> RemovableMounts() override { return Mounts; }
};

// Each test gets its own scratch folder, in which Root() plays the mount point of a frame and
// Ini() the settings file directly below it. The output paths expected in the tests are built from
// Root(), because the data derives them from where its file was loaded.
class DigitalFrames : public ::testing::Test {
 protected:
  std::string Root() const { return fDir.File("media/u/FRAME"); }
  std::string Ini() const { return Root() + "/digitalframe.ini"; }
  testsupport::ScratchDir fDir;
};

TEST_F(DigitalFrames, TheSettingsFileIsReadAndWrittenInItsSection) {
  WriteText(Ini(),
            "[DigitalFrameData]\r\nVersion=1\r\nWidth=800\r\nHeight=480\r\nDefaultOutputFolder=\\\r\n"
            "ResizePreference=rpCrop\r\n");
  TDigitalFrameData data;
  // The lines end in CRLF, so the carriage return has to be gone before a value is compared:
  // "rpCrop" with one still attached would match no preference.
  ASSERT_TRUE(data.LoadFromFile(Ini()));
  EXPECT_EQ(data.Width, 800);
  EXPECT_EQ(data.Height, 480);
  EXPECT_EQ(data.ResizePreference, rpCrop);
  EXPECT_EQ(data.GetOutputPath(), Root() + "/");

  data.Width = 1024;
  data.ResizePreference = rpStretch;
  data.DefaultOutputFolder = "Photos";
  // Nothing creates the "copy" folder beforehand, so SaveToFile has to make it. The path read back
  // then lies below "copy" and not below Root(), since the folder follows the file that was loaded
  // last.
  const std::string copy = fDir.File("copy/digitalframe.ini");
  ASSERT_TRUE(data.SaveToFile(copy));
  TDigitalFrameData again;
  ASSERT_TRUE(again.LoadFromFile(copy));
  EXPECT_EQ(again.Width, 1024);
  EXPECT_EQ(again.Height, 480);
  EXPECT_EQ(again.ResizePreference, rpStretch);
  EXPECT_EQ(again.GetOutputPath(), fDir.File("copy") + "/Photos/");
}

TEST_F(DigitalFrames, ValuesThatDoNotParseAndOversizedFilesKeepTheEarlierValues) {
  // None of the four values is usable: "80O" ends in a letter, -5 is negative, 99999999999 does
  // not fit in 32 bits and rpBogus names no preference. The load still succeeds, and each field
  // keeps what the object held before: 640 and 400 set here, the version and preference from
  // construction.
  WriteText(Ini(), "[DigitalFrameData]\nWidth=80O\nHeight=-5\nVersion=99999999999\nResizePreference=rpBogus\n");
  TDigitalFrameData data;
  data.Width = 640;
  data.Height = 400;
  ASSERT_TRUE(data.LoadFromFile(Ini()));
  EXPECT_EQ(data.Width, 640);
  EXPECT_EQ(data.Height, 400);
  EXPECT_EQ(data.Version, 1);
  EXPECT_EQ(data.ResizePreference, rpFitToScreen);

  // The padding alone is as long as the cap, so the lines before it push the file over. The whole
  // file is then refused: Width=800 stands at its front, yet 640 remains.
  WriteText(Ini(), "[DigitalFrameData]\nWidth=800\n" + std::string(kMaxDigitalFrameFileSize, ';'));
  EXPECT_FALSE(data.LoadFromFile(Ini()));
  EXPECT_EQ(data.Width, 640);
  EXPECT_FALSE(data.LoadFromFile(fDir.File("missing/digitalframe.ini")));
}

TEST_F(DigitalFrames, TheOutputFolderStaysOnTheMedium) {
  // Both slashes separate folders, and a leading one does not make the path absolute. A ".." that
  // stays inside is resolved, so a\..\b gives b. One that climbs above the root drops the entire
  // folder, which is why ..\..\etc ends at the root and not at etc below it.
  const struct {
    const char* Folder;
    std::string Expected;
  } cases[] = {
      {"\\", Root() + "/"},
      {"/", Root() + "/"},
      {"", Root() + "/"},
      {"Photos", Root() + "/Photos/"},
      {"\\Photos\\Frame", Root() + "/Photos/Frame/"},
      {"/etc", Root() + "/etc/"},  // below the root like any other folder
      {"a\\..\\b", Root() + "/b/"},
      {"..\\..\\etc", Root() + "/"},
      {"Photos/../../../etc", Root() + "/"},
      {"..", Root() + "/"},
  };
  for (const auto& c : cases) {
    TDigitalFrameData data;
    // The section is empty because the load is needed just to tell the data where its file lies.
    // The folder is set afterwards, and GetOutputPath works it out at the call.
    WriteText(Ini(), "[DigitalFrameData]\n");
    data.LoadFromFile(Ini());
    data.DefaultOutputFolder = c.Folder;
    EXPECT_EQ(data.GetOutputPath(), c.Expected) << c.Folder;
  }
}

TEST_F(DigitalFrames, TheMountTableUndoesItsEscapes) {
  // The table writes special characters as a backslash and three octal digits: \040 is a space and
  // \134 a backslash. The line with a single field is skipped, which leaves three entries and puts
  // the tmpfs one at index 2.
  const auto entries = ParseMountTable(
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "/dev/sdb1 /media/u/MY\\040FRAME vfat rw,nosuid 0 0\n"
      "broken-line\n"
      "tmpfs /run/a\\134b tmpfs rw 0 0\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].Device, "/dev/sdb1");
  EXPECT_EQ(entries[1].MountPoint, "/media/u/MY FRAME");
  EXPECT_EQ(entries[1].FileSystem, "vfat");
  EXPECT_EQ(entries[2].MountPoint, "/run/a\\b");
}

TEST_F(DigitalFrames, APartitionIsRemovableWhenItsDiskIs) {
  // The "removable" flag exists for the disk alone, so sdb1 has to be traced to sdb through its
  // folder there. A device without an entry, such as sdz9, and a source that is no device, such as
  // tmpfs, count as not removable.
  const std::string sys = fDir.File("sys/block");
  WriteText(sys + "/sdb/removable", "1\n");
  fs::create_directories(sys + "/sdb/sdb1");
  WriteText(sys + "/sda/removable", "0\n");
  fs::create_directories(sys + "/sda/sda1");
  EXPECT_TRUE(IsRemovableBlockDevice("/dev/sdb", sys));
  EXPECT_TRUE(IsRemovableBlockDevice("/dev/sdb1", sys));
  EXPECT_FALSE(IsRemovableBlockDevice("/dev/sda1", sys));
  EXPECT_FALSE(IsRemovableBlockDevice("/dev/sdz9", sys));
  EXPECT_FALSE(IsRemovableBlockDevice("tmpfs", sys));
  EXPECT_TRUE(IsFatFileSystem("vfat"));
  EXPECT_TRUE(IsFatFileSystem("exfat"));
  EXPECT_FALSE(IsFatFileSystem("ext4"));
}

TEST_F(DigitalFrames, OnlyMediaWithASettingsFileAreFramesAndTheirProfileFollowsTheFile) {
  WriteText(Ini(), "[DigitalFrameData]\nWidth=800\nHeight=480\nDefaultOutputFolder=\\\nResizePreference=rpCrop\n");
  fs::create_directories(fDir.File("media/u/STICK"));
  FakeMedia media;
  // STICK has a folder but no settings file and drops out. The frame has an empty label, so its
  // name comes from the last part of its mount point.
  media.Mounts = {{fDir.File("media/u/STICK"), "STICK", 1000, "vfat"}, {Root(), "", 5 << 20, "vfat"}};
  const auto frames = DiscoverDigitalFrames(media);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].DisplayName, "FRAME (" + Root() + ")");
  // The caption and the display name must be reversible, as the mount point is recovered from the
  // text alone.
  EXPECT_EQ(DisplayNameOfCaption(DigitalFrameCaption(frames[0])), frames[0].DisplayName);
  EXPECT_EQ(MountPointOfDisplayName(frames[0].DisplayName), Root());
  // A target may be the mount point, with a trailing slash too, or the bare name. The beginning of
  // a name is not enough.
  EXPECT_TRUE(TargetNamesFrame(Root() + "/", frames[0]));
  EXPECT_TRUE(TargetNamesFrame("FRAME", frames[0]));
  EXPECT_FALSE(TargetNamesFrame("FRA", frames[0]));

  TDigitalFrameData data;
  data.LoadFromFile(frames[0].SettingsFile());
  foundation::TVorpexProfile profile;
  // The profile's destination is the display name, not a path, and the last argument comes back as
  // its tag. CanSave is false because the profile is derived from the frame's file.
  MakeDigitalFrameProfile(profile, data, frames[0].DisplayName, 10);
  EXPECT_EQ(profile.DisplayName(), "<FRAME (" + Root() + ")>");
  EXPECT_EQ(profile.Width, 800);
  EXPECT_EQ(profile.Height, 480);
  EXPECT_EQ(profile.Mode, foundation::RM_Crop);
  EXPECT_EQ(profile.Format, foundation::FM_Jpeg);
  EXPECT_EQ(profile.FilenameMask, "%F");
  EXPECT_EQ(profile.Destination, frames[0].DisplayName);
  EXPECT_FALSE(profile.CanSave);
  EXPECT_TRUE(profile.DigitalFrame);
  EXPECT_EQ(profile.DigitalFrameTag, 10);
}

}  // namespace
