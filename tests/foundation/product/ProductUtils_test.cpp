/*
 * Checks the small product helpers: cleaning and numbering file names, converting numbers, probing
 * folders, joining paths, and starting and stopping the product module. Most tests feed literal
 * inputs to one function and compare its result, so a row in a table is the rule it pins down.
 * Those that need files work inside a ScratchDir. Format settings, environment variables and the
 * translation hook are shared by the whole process, so a test that changes one has to put it back
 * for the tests that follow.
 */
#include "foundation/product/ProductUtils.h"
#include "foundation/product/MakerAddresses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/product/ProductModule.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/product/ServiceHooks.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace foundation;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(SanitizeFileName, ReplacesAndRemovesTheReservedCharacters) {
  // The question mark and the quote each become an underscore, which gives the double one after c,
  // while the angle brackets vanish without a trace.
  EXPECT_EQ(SanitizeFileName("a:b*c?\"d<e>|f/g\\h"), "a_b_c__de_f_g_h");
  EXPECT_EQ(SanitizeFileName("plain name.jpg"), "plain name.jpg");
}

// The first table runs in an empty folder, so the number goes up by one even though the name
// passed in is itself free. Text after the bracket is dropped, as in "a(1)b" to "a(2)". A
// negative, empty or too large number counts as part of the name and gets a fresh " (2)". A
// bracket at the very start is kept as the name, yet its number is still counted on from.
TEST(NextFreeNumberedFileName, CountsOnFromTheNumberInBrackets) {
  ScratchDir dir;
  const std::string folder = dir.Path().string() + "/";
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"photo.jpg", "photo (2).jpg"}, {"photo (2).jpg", "photo (3).jpg"}, {"photo(5).jpg", "photo(6).jpg"},
      {"a(1)b.jpg", "a(2).jpg"},      {"x(-1).jpg", "x(-1) (2).jpg"},     {"(3).jpg", "(3) (4).jpg"},
      {"noext", "noext (2)"},         {"a().jpg", "a() (2).jpg"},         {"a(99999999999).jpg", "a(99999999999) (2).jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextFreeNumberedFileName(folder + c.name), folder + c.expected) << c.name;
  // With 2 and 3 taken, the search has to go on to 4 rather than stop at the first candidate.
  Touch(folder + "photo (2).jpg");
  Touch(folder + "photo (3).jpg");
  EXPECT_EQ(NextFreeNumberedFileName(folder + "photo.jpg"), folder + "photo (4).jpg");
}

TEST(ProductNumbers, PercentAndByteConversionsRoundHalvesToEven) {
  // 10 percent is 25.5 and goes up to 26, while 30 percent is 76.5 and goes down to 76: a half
  // goes to the even neighbour. This direction has no clamp, so -10 and 200 pass through to -26
  // and 510.
  const std::pair<int, int> toByte[] = {{10, 26}, {30, 76}, {50, 128}, {70, 178}, {100, 255}, {0, 0}, {-10, -26}, {200, 510}};
  for (auto [percent, byte] : toByte) EXPECT_EQ(PercentToByte(percent), byte) << percent;
  // The way back is clamped to 0..100, so 300 gives 100 and -5 gives 0.
  const std::pair<int, int> toPercent[] = {{128, 50}, {191, 75}, {300, 100}, {-5, 0}, {255, 100}, {0, 0}};
  for (auto [byte, percent] : toPercent) EXPECT_EQ(ByteToPercent(byte), percent) << byte;
}

TEST(ProductNumbers, IntegerTextsAreThoseOfThe32BitConversion) {
  for (const char* text : {"1", "-1", "0", "640", "+7", "$FF", "$ffffffff", "-2147483648", "2147483647"})
    EXPECT_TRUE(IsIntegerText(text)) << text;
  // Blanks are refused on either side, and so is a sign or dollar without digits. "$123456789" has
  // nine hex digits and no longer fits 32 bits.
  for (const char* text : {"", "word", "12ab", " 1", "1 ", "$", "-", "2147483648", "-2147483649", "$123456789", "1.5"})
    EXPECT_FALSE(IsIntegerText(text)) << text;
  int32_t value = 0;
  // Hex text may fill all 32 bits and is then read as a signed number, hence -1.
  ASSERT_TRUE(TryParseInteger("$FFFFFFFF", value));
  EXPECT_EQ(value, -1);
}

TEST(ProductNumbers, KilobyteSizesInTheLocalesNumberFormat) {
  TFormatSettings saved = FormatSettings();
  // Fixed separators make the expected texts independent of the machine's locale: 1536000 / 1024
  // is 1500, shown as "1,500".
  SetFormatSettings({".", ",", "$"});
  EXPECT_EQ(FormatKBSize(512), "0.5 KB");
  EXPECT_EQ(FormatKBSize(2048), "2 KB");
  EXPECT_EQ(FormatKBSize(1536000), "1,500 KB");
  EXPECT_EQ(FormatKBSize(-1024), "-1.0 KB");
  SetFormatSettings(saved);
}

TEST(IsFolderWritable, LeavesAUsersTestFileUntouched) {
  ScratchDir dir;
  // The user's file bears the name a write probe might pick. Its text and the count of one
  // directory entry show that the probe neither overwrote it nor left anything behind.
  const std::string mine = dir.File("WRITETST.TMP");
  std::ofstream(mine) << "my own notes";
  EXPECT_TRUE(IsFolderWritable(dir.Path().string()));
  std::ifstream in(mine);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "my own notes");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(IsFolderWritable, NeverFollowsALinkOutOfTheFolder) {
  ScratchDir dir, elsewhere;
  const std::string target = elsewhere.File("precious");
  std::ofstream(target) << "keep";
  // Plainly opening this name for writing would go through the link and cut off the file in the
  // other folder.
  ASSERT_EQ(symlink(target.c_str(), dir.File("WRITETST.TMP").c_str()), 0);
  EXPECT_TRUE(IsFolderWritable(dir.Path().string() + "/"));
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep");
}

TEST(IsFolderWritable, AMissingFolderIsJudgedByItsParentAndCreatesNothing) {
  ScratchDir dir;
  // None of the three levels exists, so the answer has to come from the scratch folder above them,
  // and asking must not create any of them.
  EXPECT_TRUE(IsFolderWritable(dir.File("not/yet/there")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("not")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
  if (geteuid() != 0) {  // root writes anywhere
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    EXPECT_FALSE(IsFolderWritable(dir.Path().string()));
    chmod(dir.Path().c_str(), 0755);
  }
}

TEST(PathHelpers, RelativePathsAreJoinedWithoutTouchingTheCurrentFolder) {
  // Taken before the calls and compared after them, so an implementation that changes the current
  // folder and does not return is caught.
  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(ExpandPathRelativeTo("sub/../x.jpg", "/base/dir"), "/base/dir/x.jpg");
  EXPECT_EQ(ExpandPathRelativeTo("/abs/./y", "/base"), "/abs/y");
  // Surplus parent steps stop at the root instead of failing.
  EXPECT_EQ(ExpandPathRelativeTo("../../../z", "/a"), "/z");
  EXPECT_EQ(ExpandPathRelativeTo("", "/a"), "");
  // A relative base is itself resolved against the current folder.
  EXPECT_EQ(ExpandPathRelativeTo("f", "rel"), (cwd / "rel/f").lexically_normal().string());
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  EXPECT_EQ(CombinePath("/photos", "out/a.jpg"), "/photos/out/a.jpg");
  EXPECT_EQ(CombinePath("/photos/", "../b.jpg"), "/b.jpg");
  EXPECT_EQ(CombinePath("/photos", "/abs.jpg"), "/abs.jpg");
  EXPECT_EQ(CombinePath("", "c.jpg"), "c.jpg");
  EXPECT_EQ(CombinePath("/photos", ""), "/photos");
}

TEST(PathHelpers, EnvironmentReferencesAreExpanded) {
  ScopedEnv a("TW_TEST_A", "alpha");
  EXPECT_EQ(ExpandEnvVars("%TW_TEST_A%/x"), "alpha/x");
  // An unset name stays in the text with both percent signs, and the reference after it is still
  // expanded.
  EXPECT_EQ(ExpandEnvVars("a%TW_TEST_UNSET_VAR%b%TW_TEST_A%"), "a%TW_TEST_UNSET_VAR%balpha");
  EXPECT_EQ(ExpandEnvVars("100% sure"), "100% sure");
  EXPECT_EQ(ExpandEnvVars("%%"), "%%");
}

TEST(PathHelpers, FileNamesAndFolders) {
  // Only the last extension goes, and the dot in the folder name plays no part.
  EXPECT_EQ(ExtractFileBaseName("/a.b/photo.2.jpg"), "photo.2");
  EXPECT_EQ(ExtractFileBaseName("noext"), "noext");
  ScratchDir dir;
  std::ofstream(dir.File("five")) << "12345";
  EXPECT_EQ(GetFileSizeByName(dir.File("five")), 5);
  // A missing file reports 0, which a caller cannot tell from an empty file.
  EXPECT_EQ(GetFileSizeByName(dir.File("none")), 0);
  // The trailing slash lets a file name be appended directly.
  EXPECT_EQ(GetExeFolder().back(), '/');
  EXPECT_EQ(GetTempFolder().back(), '/');
}

TEST(ProductModule, PortableModeLooksAtTheProgramsOwnNameOnly) {
  EXPECT_TRUE(IsPortableProgramFile("/opt/tw/TarnowellPortable"));
  EXPECT_TRUE(IsPortableProgramFile("tarnowell-PORTABLE.bin"));
  // A folder called "portable" must not switch the mode on; in the file name itself, letter case
  // is ignored.
  EXPECT_FALSE(IsPortableProgramFile("/opt/portable/tarnowell"));
  EXPECT_FALSE(IsWow64());
  EXPECT_FALSE(IsRunningUnderWine());
}

TEST(ProductModule, StartUpReadsTheLogPathAndSetsTheStatisticsCategory) {
  testsupport::ScratchXdg xdg;
  // The value has to be stored before start-up, because StartProductModule copies it into the
  // global LogPath, which stopping empties again.
  WriteRegString(HKEY_CURRENT_USER, kRegistrySettingsKey, "LogPath", "/logs/here");
  StartProductModule();
  EXPECT_EQ(LogPath, "/logs/here");
  EXPECT_EQ(StatsCategory(), "Tarnowell5");
  EXPECT_FALSE(KernelVersionText.empty());
  StopProductModule("-unregserver");
  EXPECT_EQ(LogPath, "");
}

TEST(ProductModule, AnAddressGoesThroughTheTranslationHookAndAnEmptyOneStaysEmpty) {
  // The hook ignores its input, so a non-empty answer for the empty address would show that the
  // hook had been asked.
  SetTranslateTextHook([](std::string_view) { return std::string("https://example.invalid/de/"); });
  EXPECT_EQ(TranslatedAddress("https://example.invalid/"), "https://example.invalid/de/");
  EXPECT_EQ(TranslatedAddress(""), "");
  // The homepage may be empty, so both outcomes are allowed for.
  EXPECT_EQ(GetHomepageUrl(), HomepageUrl().empty() ? "" : "https://example.invalid/de/");
  SetTranslateTextHook(nullptr);
}

}  // namespace
