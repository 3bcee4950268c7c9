/*
 * Checks how the system is described and where its folders lie. Most parsers are given their text
 * directly, so exact results can be expected; calls that ask the real machine are checked only for
 * what holds on any machine. Folder lookups run with the environment variables pointing into a
 * scratch folder. Path helpers follow Linux rules, where a backslash or a colon is an ordinary
 * character of a name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "foundation/system/FileUtils.h"
#include "foundation/system/OsVersion.h"
#include "foundation/system/FolderPaths.h"
#include "foundation/system/UnicodeUtils.h"
#include "platform/UserFolders.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace foundation;
using testsupport::ScopedEnv;

TEST(OsVersion, TheDescriptionComesFromOsReleaseAndTheKernel) {
  // The value may stand in double quotes, in single quotes or bare, and a backslash escapes a
  // quote inside double quotes. An unclosed quote or a missing key gives empty text.
  EXPECT_EQ(ParseOsReleasePrettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(ParseOsReleasePrettyName("PRETTY_NAME='Single \"quoted\"'"), "Single \"quoted\"");
  EXPECT_EQ(ParseOsReleasePrettyName("PRETTY_NAME=\"Esc\\\"aped\""), "Esc\"aped");
  EXPECT_EQ(ParseOsReleasePrettyName("PRETTY_NAME=Bare"), "Bare");
  EXPECT_EQ(ParseOsReleasePrettyName("PRETTY_NAME=\"unterminated"), "");
  EXPECT_EQ(ParseOsReleasePrettyName("NAME=x"), "");
  EXPECT_EQ(DescribeOs("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)");
  // With neither a name nor a kernel release the text falls back to Linux, so it is not empty.
  EXPECT_EQ(DescribeOs("", ""), "Linux");
  // Fills the global OsDescription, whose wording depends on the machine, so only its presence is
  // checked.
  DetectWindowsVersion();
  EXPECT_FALSE(OsDescription.empty());
  // Tested by the compiler: the flags have to stay compile-time constants with these values, or
  // the program no longer builds.
  static_assert(IsWinNT && IsVistaOrLater && IsWin7OrLater && !IsWinXP);
}

TEST(OsVersion, KernelReleasesGiveMajorMinorAndBuild) {
  int major = -1, minor = -1, build = -1;
  ASSERT_TRUE(ParseKernelRelease("6.1.0-18-amd64", major, minor, build));
  EXPECT_EQ((std::tuple{major, minor, build}), (std::tuple{6, 1, 0}));
  // A missing third number counts as build 0.
  ASSERT_TRUE(ParseKernelRelease("5.15", major, minor, build));
  EXPECT_EQ((std::tuple{major, minor, build}), (std::tuple{5, 15, 0}));
  EXPECT_FALSE(ParseKernelRelease("x.1", major, minor, build));
  // The major number does not fit an int, so the release is refused rather than wrapped.
  EXPECT_FALSE(ParseKernelRelease("99999999999.1", major, minor, build));
}

TEST(OsVersion, TheFixedVersionRecordComesFromTheVersionText) {
  const struct {
    const char* version;
    uint32_t ms, ls;
  } cases[] = {
      {"5.0.1.23", 0x00050000u, 0x00010017u},
      {"5.2", 0x00050002u, 0},
      {"70000.1.2.3", (70000u & 0xFFFFu) << 16 | 1u, 0x00020003u},  // cut to 16 bits
      {"1.2.3.4.5", 0x00010002u, 0x00030004u},
      {"", 0, 0},
      {"5.x1.2", 0x00050001u, 0x00020000u},  // other characters ignored
  };
  for (const auto& c : cases) {
    const TVSFixedFileInfo record = FixedVersionOf(c.version);
    EXPECT_EQ(record.dwSignature, 0xFEEF04BDu) << c.version;
    EXPECT_EQ(record.dwFileVersionMS, c.ms) << c.version;
    EXPECT_EQ(record.dwFileVersionLS, c.ls) << c.version;
    EXPECT_EQ(record.dwProductVersionMS, c.ms) << c.version;
    EXPECT_EQ(record.dwFileType, 1u) << c.version;
  }
  TVSFixedFileInfo record;
  ASSERT_TRUE(GetFileFixedVersion("", record));
  EXPECT_EQ(record.dwFileVersionMS, FixedVersionOf(GetFileVersionString("")).dwFileVersionMS);
  EXPECT_TRUE(GetFileFixedVersion(GetModuleFileNameLong(), record));
  // Cleared first, because the calls above have filled it; a signature of 0 afterwards then shows
  // that the failed call wrote no version.
  record = {};
  EXPECT_FALSE(GetFileFixedVersion("/bin/sh", record));
  EXPECT_EQ(record.dwSignature, 0u);
}

TEST(UnicodeUtils, PathsSplitAtSlashesOnly) {
  EXPECT_EQ(AddLongPathPrefix("/photos/a.jpg"), "/photos/a.jpg");
  EXPECT_EQ(UnicodeExtractFileName("/dir/a.jpg"), "a.jpg");
  EXPECT_EQ(UnicodeExtractFileName("C:a.jpg"), "C:a.jpg");
  EXPECT_EQ(UnicodeExtractFileName("a\\b.jpg"), "a\\b.jpg");
  // The folder comes back without its closing slash, and a bare file name has no folder at all.
  EXPECT_EQ(UnicodeExtractFilePath("/dir/a.jpg"), "/dir");
  EXPECT_EQ(UnicodeExtractFilePath("a.jpg"), "");
}

TEST(UnicodeUtils, FileExistsIsFalseForFolders) {
  testsupport::ScratchDir dir;
  std::ofstream(dir.File("f")) << "x";
  EXPECT_TRUE(UnicodeFileExists(dir.File("f")));
  EXPECT_FALSE(UnicodeFileExists(dir.Path().string()));
  EXPECT_FALSE(UnicodeFileExists(dir.File("none")));
}

TEST(CodePages, TheListIsSortedWithoutCaseAndStartsWithNoCodePage) {
  // Unsorted on purpose, with 1252 listed twice, and with one name that has no part in brackets.
  std::vector<platform::TCodePageInfo> pages = {
      {1252, "1252  (ANSI - Latin I)", "CP1252"}, {437, "437   (OEM - United States)", "CP437"},
      {1252, "1252  (ANSI - Latin I)", "CP1252"}, {99, "9Plain name", "X"}};
  // Numbers are padded to five digits so that sorting by text also sorts by number; unpadded, 1252
  // would come before 437. The double entry is dropped, so four pages and the fixed first line
  // make four lines. The last name loses its leading digit and gets no number.
  std::vector<TCodePageLine> list = BuildCodePageList(pages);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (TCodePageLine{"00000 (No code page)", 0}));
  EXPECT_EQ(list[1], (TCodePageLine{"00437 (OEM - United States)", 437}));
  EXPECT_EQ(list[2], (TCodePageLine{"01252 (ANSI - Latin I)", 1252}));
  EXPECT_EQ(list[3], (TCodePageLine{"Plain name", 99}));
  const std::vector<TCodePageLine>& installed = CodePageList();
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed[0].Text, "00000 (No code page)");
  // The installed pages differ between machines; UTF-8 is the one entry expected on each.
  EXPECT_NE(std::find(installed.begin(), installed.end(), TCodePageLine{"65001 (UTF-8)", 65001}), installed.end());
}

TEST(FolderPaths, FoldersComeFromTheXdgVariables) {
  testsupport::ScratchXdg xdg;
  ScopedEnv home("HOME", xdg.Dir().File("home"));
  const std::string data = xdg.Dir().File("data");
  EXPECT_EQ(GetAppDataDir(), data);
  EXPECT_EQ(ResolveSpecialPath(SP_APPDATA, "Pemberlake", "vorpex5_profiles.ini"), data + "/Pemberlake/vorpex5_profiles.ini");
  // An empty subfolder adds no second slash.
  EXPECT_EQ(ResolveSpecialPath(SP_APPDATA, "", "a.log"), data + "/a.log");
  EXPECT_EQ(ResolveSpecialPath(SP_ABSOLUTE, "/var/log", "a.log"), "/var/log/a.log");
  // The program folder already ends with its separator, so the name is joined on directly.
  EXPECT_EQ(ResolveSpecialPath(SP_EXELOCATION, "", "x"), platform::ProgramFolder() + "x");
  EXPECT_EQ(ResolveSpecialPath(SP_WINDOWS, "sub", "x"), "");  // no such folder: never a relative path
  EXPECT_EQ(ResolveSpecialPath(Tspecial_Path(42), "sub", "x"), "");
  // Documents: the user-dirs entry, else the home folder.
  EXPECT_EQ(GetShellFolderPath(CSIDL_PERSONAL), xdg.Dir().File("home"));
  // The entry is written only after the fallback to the home folder has been checked. A lookup
  // that kept its first answer would fail in the next check.
  std::filesystem::create_directories(xdg.Dir().File("config"));
  std::ofstream(xdg.Dir().File("config") + "/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(ResolveSpecialPath(SP_MYDOCUMENTS, "", "p.ini"), xdg.Dir().File("home") + "/Dokumente/p.ini");
  // The XDG rules accept absolute paths only, so a relative value counts as unset and the default
  // below HOME is used.
  ScopedEnv relative("XDG_DATA_HOME", "relative");
  EXPECT_EQ(GetAppDataDir(), xdg.Dir().File("home") + "/.local/share");
  ScopedEnv system("system", "/sys/root");
  EXPECT_EQ(GetSystemDir(), "/sys/root");
}

TEST(FolderPaths, UserDirsEntriesAreReadCarefully) {
  EXPECT_EQ(platform::ParseUserDirsEntry("XDG_DOCUMENTS_DIR=\"/abs/docs\"", "XDG_DOCUMENTS_DIR", "/h"), "/abs/docs");
  EXPECT_EQ(platform::ParseUserDirsEntry("XDG_DOCUMENTS_DIR=\"$HOME\"", "XDG_DOCUMENTS_DIR", "/h"), "/h");
  EXPECT_EQ(platform::ParseUserDirsEntry("XDG_DOCUMENTS_DIR=\"rel\"", "XDG_DOCUMENTS_DIR", "/h"), "");
  EXPECT_EQ(platform::ParseUserDirsEntry("XDG_DOCUMENTS_DIR=\"/open", "XDG_DOCUMENTS_DIR", "/h"), "");
  // The key must match as a whole; a longer key that merely starts with it does not count.
  EXPECT_EQ(platform::ParseUserDirsEntry("XDG_DOCUMENTS_DIRX=\"/x\"", "XDG_DOCUMENTS_DIR", "/h"), "");
}

}  // namespace
