/*
 * Runs the profile list against real files in a scratch folder: text goes in, the list loads it, a
 * test changes or deletes profiles, and the saved bytes or a second list show what was kept. The
 * Harness supplies the list's services and records its warnings and errors, so a failure has to be
 * reported as well as returned. Other tests pin down the text forms of single values, since files
 * and registry entries already stored must stay readable. The later tests cover failed reads,
 * broken-off writes and profiles moved out of the list and back.
 */
#include "foundation/profiles/VorpexProfileList.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <fstream>
#include <map>

#include "platform/Registry.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

using namespace foundation;

namespace {

// The services capture this, so a Harness must stay where it was built. The vectors are declared
// before the list and are therefore destroyed after it, which keeps the callbacks valid for the
// list's whole life; the scratch folder goes last.
struct Harness {
  testsupport::ScratchDir dir;
  std::vector<std::string> warnings, errors;
  // Read through a callback each time the list asks, so a test can still switch it after
  // construction.
  bool portable = false;
  TVorpexProfileList list{TProfileListServices{
      [this](const std::string& s) { warnings.push_back(s); },
      [this](const std::string& s) { errors.push_back(s); },
      [] { return std::string("5.0.1.7"); },
      [this] { return portable; },
      {},
  }};
  // Only the path is set here. The folder does not exist until WriteProfiles or a save creates it,
  // so a new Harness stands for a first start.
  Harness() { list.Filename = dir.File("Pemberlake/vorpex5_profiles.ini"); }
  void WriteProfiles(const std::string& text) {
    std::filesystem::create_directories(dir.Path() / "Pemberlake");
    testsupport::WriteFileBytes(list.Filename, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Returns the raw bytes, so the byte-order mark and line ends can be checked too.
  std::string FileText() {
    auto bytes = testsupport::ReadFileBytes(list.Filename);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST(PersistedValues, FloatsAreWrittenAsEightyBitExtendedHex) {
  // The bytes run from the lowest up: eight of mantissa, then two of sign and exponent. 90 is
  // 1.40625 times 2^6, so the mantissa ends in B4 and the exponent is 16383 + 6 = 0x4005, written
  // 0540.
  EXPECT_EQ(DoubleToExtendedHex(90), "00000000000000B40540");
  EXPECT_EQ(DoubleToExtendedHex(1), "0000000000000080FF3F");
  EXPECT_EQ(DoubleToExtendedHex(0), "00000000000000000000");
  // Exact comparison is right here, because the 64-bit mantissa holds every bit of a double's 53.
  for (double v : {-180.0, 0.1, 12.5, 1e-300, 123456789.123})
    EXPECT_EQ(ExtendedHexToDouble(DoubleToExtendedHex(v)), v) << v;
  // Besides the empty text these have too few digits, one digit too many, and the right length
  // with a character that is not hex.
  for (const char* bad : {"", "0000", "00000000000000B405400", "00000000000000B4054G"})
    EXPECT_FALSE(ExtendedHexToDouble(bad)) << bad;
}

// The result type is 64 bits wide, but the accepted range is that of 32 bits: 2147483648 is
// refused and $FFFFFFFF wraps to -1. Blanks around the number are allowed.
TEST(PersistedValues, OneIntegerParserForEveryStore) {
  struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {{"42", 42},          {" -7 ", -7},     {"$FF", 255},          {"$FFFFFFFF", -1},
               {"2147483647", INT32_MAX}, {"2147483648", std::nullopt}, {"12a", std::nullopt},
               {"", std::nullopt},  {"$", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseIntegerText(c.text), c.value) << c.text;
}

TEST(ProfileList, SavedProfileHasEveryKeyInTableOrderAndLoadsBackEqual) {
  Harness h;
  TVorpexProfile& p = h.list.Add(true);
  p.SetDisplayName("P");
  p.RotateAngle = 90;
  // An ini value is a single line, so the line break is lost on saving and the file holds
  // "twolines".
  p.WatermarkInfo().Text = "two\r\nlines";
  ASSERT_TRUE(h.list.Save(p));
  EXPECT_FALSE(p.NewUnsaved());
  const std::string text = h.FileText();
  // Searching backwards from position 0 can match only at the start, so this checks the very first
  // bytes of the file.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[P]\r\nWidth=0\r\nHeight=0\r\nResUnit=RU_Pixel\r\n", 0), 0u) << text.substr(0, 80);
  for (const char* line : {"RotateAngle=00000000000000B40540\r\n", "PadColor=clBlack\r\n", "Version=5.0.1.7\r\n",
                           "WatermarkBackground=clNone\r\n", "WatermarkShadowColor=clGray\r\n",
                           "WatermarkAngle=00000000000000000000\r\n", "WatermarkText=twolines\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  size_t last = 0;
  for (const auto& prop : ProfileProperties()) {
    // The line end in front ties the match to a whole key, so that "Width=" is not found inside a
    // longer key that ends the same way.
    size_t at = text.find("\r\n" + std::string(prop.Name) + "=");
    ASSERT_NE(at, std::string::npos) << prop.Name;
    // Strictly rising positions prove that the keys stand in the order of the property table.
    EXPECT_GT(at, last) << prop.Name;
    last = at;
  }

  TVorpexProfileList other;
  other.Filename = h.list.Filename;
  other.Load();
  ASSERT_EQ(other.Count(), 1);
  for (const auto& prop : ProfileProperties()) {
    // The one property that cannot come back equal, because its line break was dropped.
    if (prop.Name == "WatermarkText") continue;
    EXPECT_EQ(prop.Get(*other.Item(0)), prop.Get(p)) << prop.Name;
  }
}

TEST(ProfileList, LoadSkipsHiddenBuiltInDeletedAndDuplicateSections) {
  Harness h;
  // Left out are the name with a leading dot, the one in angle brackets, the one marked deleted
  // and the second A. The lower-case a stays, since names differ by case.
  h.WriteProfiles("[A]\nQuality=10\n[.b]\nQuality=1\n[<c>]\n[d]\nDeleted=*\n[a]\nQuality=20\n[A]\nQuality=30\n");
  h.list.Load();
  EXPECT_EQ(h.list.ProfileList(), (std::vector<std::string>{"A", "a"}));
  // The first of two equal sections wins, so the later 30 is ignored.
  EXPECT_EQ(h.list.GetProfileByName("A")->Quality, 10);
  EXPECT_EQ(h.warnings, (std::vector<std::string>{"Profile named \"A\" already loaded, dupe skipped."}));
  h.warnings.clear();
  // Loading again must replace the profiles of the first load instead of taking them for
  // duplicates.
  h.list.Load();
  EXPECT_EQ(h.list.Count(), 2);
  EXPECT_EQ(h.warnings.size(), 1u) << "the file's own repetition is reported again, nothing else";
}

TEST(ProfileList, OldFormatValuesConvert) {
  // KeepAspectRatio=0 turns only RM_Fit into RM_Stretch and leaves RM_Crop alone. An alpha with a
  // percent sign is scaled, so 50% is 127.5 and becomes 128, and the result is capped at 255;
  // without the sign, 200 is taken as it stands. Positions are read with or without their prefix,
  // and a mode may be given as a number. Values out of range or unreadable leave the default, such
  // as quality 90.
  struct {
    const char* keys;
    std::function<bool(const TVorpexProfile&)> check;
  } cases[] = {
      {"KeepAspectRatio=0\nMode=RM_Fit", [](const auto& p) { return p.Mode == RM_Stretch; }},
      {"KeepAspectRatio=1\nMode=RM_Fit", [](const auto& p) { return p.Mode == RM_Fit; }},
      {"KeepAspectRatio=0\nMode=RM_Crop", [](const auto& p) { return p.Mode == RM_Crop; }},
      {"WatermarkAlpha=50%", [](const auto& p) { return p.WatermarkInfo().Alpha == 128; }},
      {"WatermarkAlpha=10%", [](const auto& p) { return p.WatermarkInfo().Alpha == 26; }},
      {"WatermarkAlpha=200%", [](const auto& p) { return p.WatermarkInfo().Alpha == 255; }},
      {"WatermarkAlpha=x%", [](const auto& p) { return p.WatermarkInfo().Alpha == 255; }},
      {"WatermarkAlpha=200", [](const auto& p) { return p.WatermarkInfo().Alpha == 200; }},
      {"WatermarkPosition=BottomRight", [](const auto& p) { return p.WatermarkInfo().Position == WP_BottomRight; }},
      {"WatermarkPosition=WP_CenterLeft", [](const auto& p) { return p.WatermarkInfo().Position == WP_CenterLeft; }},
      {"Mode=3", [](const auto& p) { return p.Mode == RM_Crop; }},
      {"Mode=17\nQuality=1e", [](const auto& p) { return p.Mode == RM_Fit && p.Quality == 90; }},
      {"PadColor=clbtnface\nCopyExif=n", [](const auto& p) { return p.PadColor == TColor(0xFF00000F) && !p.CopyExif; }},
  };
  for (const auto& c : cases) {
    // A new harness for each case keeps one conversion from affecting the next.
    Harness h;
    h.WriteProfiles(std::string("[X]\n") + c.keys + "\n");
    h.list.Load();
    ASSERT_EQ(h.list.Count(), 1) << c.keys;
    EXPECT_TRUE(c.check(*h.list.Item(0))) << c.keys;
  }
}

TEST(ProfileList, OneBrokenFontDoesNotHideLaterProfiles) {
  Harness h;
  // The font size "big" is not a number. The quality after it in the same section and the three
  // profiles that follow must still be read.
  h.WriteProfiles("[p1]\n[p2]\nWatermarkFont=Arial|big|$0|0\nQuality=11\n[p3]\n[p4]\n[p5]\nQuality=55\n");
  h.list.Load();
  EXPECT_EQ(h.list.Count(), 5);
  EXPECT_EQ(h.list.GetProfileByName("p2")->Quality, 11);
  // A font that cannot be parsed is refused as a whole, so the profile shows its default font
  // rather than a mixture.
  EXPECT_EQ(h.list.GetProfileByName("p2")->WatermarkFont(), "Arial|36|$0000FFFF|0");
  EXPECT_EQ(h.list.GetProfileByName("p5")->Quality, 55);
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_NE(h.warnings[0].find("p2"), std::string::npos);
}

TEST(ProfileList, DisplayOrderAndClearNormal) {
  Harness h;
  // The two flags decide the group: a profile that can be saved is a normal one, and the others
  // are either built in or digital frames.
  auto add = [&](const char* name, bool canSave, bool frame) {
    TVorpexProfile& p = h.list.Add(false);
    p.SetDisplayName(name);
    p.CanSave = canSave;
    p.DigitalFrame = frame;
  };
  add("B1", false, false);
  add("b", true, false);
  add("D1", false, true);
  add("B2", false, false);
  add("a", true, false);
  add("D2", false, true);
  add("A", true, false);
  // Byte order puts "A" before "a" before "b", so the expected list does not hang on a locale.
  h.list.SortProc = [](const std::string& x, const std::string& y) { return x.compare(y); };
  // Built-in profiles come first in the order they were added, then the frames with the newest
  // first, then the normal ones. Only this last group is sorted.
  EXPECT_EQ(h.list.ProfileList(), (std::vector<std::string>{"B1", "B2", "D2", "D1", "A", "a", "b"}));
  h.list.Sort = false;
  EXPECT_EQ(h.list.ProfileList(), (std::vector<std::string>{"B1", "B2", "D2", "D1", "b", "a", "A"}));
  // Normal profiles are the ones removed; the built-in ones and the frames keep their order.
  h.list.ClearNormal();
  EXPECT_EQ(h.list.ProfileList(), (std::vector<std::string>{"B1", "B2", "D2", "D1"}));
}

TEST(ProfileList, DeleteMarksTheSectionOutsidePortableMode) {
  // Outside portable mode the emptied section stays with its marker, which is what stops a stock
  // merge from bringing the profile back. In portable mode the section goes altogether.
  for (bool portable : {false, true}) {
    Harness h;
    h.portable = portable;
    h.WriteProfiles("[Keep]\n[Gone]\nQuality=3\n");
    h.list.Load();
    ASSERT_TRUE(h.list.Delete(*h.list.GetProfileByName("Gone"), true));
    EXPECT_EQ(h.list.Count(), 1);
    const std::string text = h.FileText();
    EXPECT_EQ(text.find("Quality=3"), std::string::npos);
    EXPECT_EQ(text.find("[Gone]\r\nDeleted=*") != std::string::npos, !portable) << text;
  }
}

TEST(ProfileList, AFileThatCannotBeWrittenIsReported) {
  Harness h;
  // /proc/version is a file, so no folder or file can be created below it, not even by root.
  h.list.Filename = "/proc/version/profiles.ini";
  TVorpexProfile& p = h.list.Add(true);
  p.SetDisplayName("P");
  EXPECT_FALSE(h.list.SaveAll());
  EXPECT_FALSE(h.list.Save(p));
  // A failed save must leave the profile marked as unsaved, or its changes would look stored.
  EXPECT_TRUE(p.NewUnsaved());
  EXPECT_EQ(h.errors.size(), 2u);
}

TEST(ProfileList, BuiltInNamesAreNeverWritten) {
  Harness h;
  TVorpexProfile& p = h.list.Add(false);
  p.SetDisplayName("<Original Resolution>");
  ASSERT_TRUE(h.list.SaveAll());
  EXPECT_EQ(p.Version, "5.0.1.7") << "stamped although not written";
  // SaveAll still succeeds and creates the file, which then holds nothing but the byte-order mark.
  EXPECT_EQ(h.FileText(), "\xEF\xBB\xBF");
}

TEST(PersistedValues, EachTypeReadsTheFormsItsStoreMayHold) {
  // One property for each kind of value: enumeration, boolean, colour, double, float and text.
  const TProfileProperty* mode = FindProfileProperty("Mode");
  const TProfileProperty* copyExif = FindProfileProperty("CopyExif");
  const TProfileProperty* pad = FindProfileProperty("PadColor");
  const TProfileProperty* rotate = FindProfileProperty("RotateAngle");
  const TProfileProperty* angle = FindProfileProperty("WatermarkAngle");
  const TProfileProperty* name = FindProfileProperty("FilenameMask");
  // The table below uses these pointers without further checks, so a missing property has to end
  // the test here.
  ASSERT_TRUE(mode && copyExif && pad && rotate && angle && name);
  struct {
    const TProfileProperty* prop;
    const char* text;
    std::optional<TPropValue> value;  // nullopt: unreadable, the property keeps its value
  } cases[] = {
      {copyExif, "TRUE", true},   {copyExif, "yes", true},     {copyExif, "y", true},
      {copyExif, "False", false}, {copyExif, "NO", false},     {copyExif, "n", false},
      {copyExif, "0", false},     {copyExif, "-5", true},      {copyExif, "maybe", std::nullopt},
      {mode, "rm_crop", int64_t(RM_Crop)}, {mode, "4", int64_t(RM_SeamCarving)},
      {mode, "5", std::nullopt},  {mode, "-1", std::nullopt},  {mode, "RM_Nothing", std::nullopt},
      {pad, "clRed", int64_t(0x000000FF)}, {pad, "CLWINDOW", int64_t(int32_t(0xFF000005))},
      {pad, "255", int64_t(255)}, {pad, "$FF", int64_t(255)},  {pad, "clNothing", std::nullopt},
      {rotate, "00000000000000B40540", 90.0}, {rotate, "0000000000000080FF3F", 1.0},
      {rotate, "00000000000000B405", std::nullopt},
      {rotate, "0000000000000080FF7F", std::nullopt},  // infinity
      {rotate, "00000000000000804B44", std::nullopt},  // 2^1100: too large for a double
      {angle, "0000000000000080C740", std::nullopt},   // 2^200: too large for a float
      {name, "  %F_small  ", std::string("%F_small")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prop->Name) + "=" + c.text);
    auto value = TextToProperty(c.prop->Shape, c.text);
    // The parser alone cannot settle these cases: 2^200 is a good double, and only the float field
    // turns it down. The text therefore goes the whole way through a store into a new profile,
    // which must report the property as unreadable and keep its old value.
    if (!c.value) {
      // Either the text is refused or the field refuses the value: the profile keeps its value.
      TVorpexProfile profile;
      const TPropValue before = c.prop->Get(profile);
      TIniDocument ini;
      ini.WriteString("P", c.prop->Name, c.text);
      TIniSectionStore store(ini, "P");
      auto unreadable = ReadProperties<TVorpexProfile>(store, ProfileProperties(), profile);
      EXPECT_EQ(unreadable, std::vector<std::string_view>{c.prop->Name});
      EXPECT_EQ(c.prop->Get(profile), before);
      continue;
    }
    // Ends the test on an empty result before the next line reads its value.
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, *c.value);
  }
}

TEST(ProfileList, TheDefaultProfileLivesInTheRegistrysDefaultsKey) {
  // Has to come first, so that the defaults go to a scratch configuration and not to that of the
  // person running the test.
  testsupport::ScratchXdg xdg;
  Harness h;
  TVorpexProfile& p = h.list.Add(true);
  p.Quality = 42;
  p.RotateAngle = 90;
  p.PadColor = 0x123456;
  p.Mode = RM_Crop;
  p.FilenameMask = "%F_small";
  ASSERT_TRUE(p.SaveDefaults());
  EXPECT_TRUE(h.errors.empty());

  platform::TRegistry reg;
  // The key is spelled out, so a changed location, which would lose defaults already stored, fails
  // here.
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Pemberlake\\Tarnowell\\5.0\\Defaults"));
  // One value for each property in the table, without extras or gaps.
  EXPECT_EQ(reg.GetValueNames().size(), ProfileProperties().size());
  EXPECT_EQ(reg.ReadString("Mode"), "RM_Crop");

  TVorpexProfileList other;
  TVorpexProfile& back = other.Add(true);
  back.LoadDefaults();
  // No property is left out here, unlike in the comparison through the file, because no text with
  // a line break was set.
  for (const auto& prop : ProfileProperties()) EXPECT_EQ(prop.Get(back), prop.Get(p)) << prop.Name;

  // A missing key leaves the profile as it was.
  testsupport::ScratchXdg empty;
  // The second scratch configuration now in force holds no defaults key, so the 7 set next has to
  // survive the load.
  TVorpexProfile& untouched = other.Add(true);
  untouched.Quality = 7;
  untouched.LoadDefaults();
  EXPECT_EQ(untouched.Quality, 7);
}

TEST(ProfileList, RestoreRereadsTheSavedSectionAndUpdateRefreshesTheDropDown) {
  struct TDropDown : IProfileDropDown {
    std::string text;
    std::vector<std::string> items;
    // The index starts at -2, which is neither a line nor the usual -1 for no selection, so an
    // index that was never set would show.
    int index = -2, refreshes = 0;
    std::string Text() const override { return text; }
    void SetItems(const std::vector<std::string>& v) override {
      items = v;
      ++refreshes;
    }
    void SetItemIndex(int i) override { index = i; }
  } dropDown;
  Harness h;
  h.WriteProfiles("[Small]\nQuality=60\n[Web]\nQuality=70\n");
  h.list.LinkedComboBox = &dropDown;
  // Set before the load, because the list looks up the shown text in order to select the same line
  // again afterwards.
  dropDown.text = "Web";
  h.list.Load();
  EXPECT_EQ(dropDown.refreshes, 1) << "one refresh for the whole load";
  EXPECT_EQ(dropDown.items, (std::vector<std::string>{"Small", "Web"}));
  EXPECT_EQ(dropDown.index, 1) << "the shown profile stays selected";

  TVorpexProfile& web = *h.list.GetProfileByName("Web");
  web.Quality = 5;
  web.Grayscale = true;
  EXPECT_TRUE(web.Restore());
  EXPECT_EQ(web.Quality, 70);
  // The file has no Grayscale key, so Restore must go back to the defaults before it reads the
  // section; reading alone would leave the flag on.
  EXPECT_FALSE(web.Grayscale);

  TVorpexProfile& fresh = h.list.Add(true);
  fresh.SetDisplayName("Unsaved");
  // A profile that was never written has no section to read back, which is reported by false and
  // not by an exception.
  EXPECT_FALSE(fresh.Restore());
  dropDown.text = "gone";
  ASSERT_TRUE(fresh.Delete(false));
  EXPECT_EQ(dropDown.items, (std::vector<std::string>{"Small", "Web"}));
  EXPECT_EQ(dropDown.index, 0) << "a vanished text selects the first line";

  // A profile outside any list has no file behind it: saving throws, while restoring merely
  // returns false.
  TVorpexProfile loose;
  EXPECT_THROW(loose.Save(), std::logic_error);
  EXPECT_FALSE(loose.Restore());
}

TEST(ProfileList, AProfilesFileThatCannotBeReadIsNeverReplaced) {
  Harness h;
  h.WriteProfiles("[Mine]\nQuality=10\n");
  // One byte over the limit makes the loader refuse the file, while the original text still stands
  // at its start.
  std::filesystem::resize_file(h.list.Filename, uintmax_t(TIniDocument::kMaxFileSize) + 1);  // sparse
  h.list.Load();
  EXPECT_EQ(h.list.Count(), 0);
  ASSERT_EQ(h.warnings.size(), 1u);
  TVorpexProfile& p = h.list.Add(true);
  p.SetDisplayName("New");
  // The list is empty only because the read failed. Writing it out now would wipe the user's
  // profiles, so both kinds of save have to refuse.
  EXPECT_FALSE(h.list.SaveAll());
  EXPECT_FALSE(h.list.Save(p));
  EXPECT_EQ(h.errors.size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(h.list.Filename), uintmax_t(TIniDocument::kMaxFileSize) + 1);
  // Six characters are read into seven zeroed bytes, which leaves the terminator that the string
  // comparison needs.
  char head[7] = {};
  std::ifstream(h.list.Filename, std::ios::binary).read(head, 6);
  EXPECT_STREQ(head, "[Mine]");

  // Once it can be read again, the next load binds it afresh.
  h.WriteProfiles("[Mine]\nQuality=10\n");
  // The ban on saving belongs to the failed load, not to the list for good, so a load that works
  // lifts it.
  h.list.Load();
  EXPECT_TRUE(h.list.SaveAll());
  EXPECT_TRUE(h.errors.size() == 2u);
}

TEST(ProfileList, SavingKeepsSectionOrderCaseAndKeysItDoesNotKnow) {
  Harness h;
  // Holds what a careless rewrite would lose: a key the program does not know, one that differs
  // only in case, a hidden section and an order that is not alphabetical.
  h.WriteProfiles("\xEF\xBB\xBF; my notes\r\n[zeta]\r\nQuality=5\r\nMyOwnKey=kept as is\r\nquality=lower case key\r\n"
                  "[.hidden]\r\nAnything=1\r\n[Alpha]\r\nQuality=6\r\n");
  h.list.Load();
  ASSERT_EQ(h.list.Count(), 2);
  h.list.GetProfileByName("zeta")->Quality = 50;
  ASSERT_TRUE(h.list.SaveAll());
  TIniDocument ini;
  ASSERT_TRUE(ini.LoadFromFile(h.list.Filename));
  std::vector<std::string> names;
  for (const auto& section : ini.Sections()) names.push_back(section.Name);
  // The hidden section is not loaded as a profile, yet saving must leave it in its place between
  // the others.
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", ".hidden", "Alpha"}));
  EXPECT_EQ(ini.ReadString("zeta", "Quality"), "50");
  EXPECT_EQ(ini.ReadString("zeta", "MyOwnKey"), "kept as is");
  EXPECT_EQ(ini.ReadString("zeta", "quality"), "lower case key") << "keys compare with their case";
  EXPECT_EQ(ini.ReadString(".hidden", "Anything"), "1");
  // The first section follows the mark directly, so the comment line that opened the file is not
  // carried over.
  EXPECT_EQ(h.FileText().rfind("\xEF\xBB\xBF[zeta]\r\n", 0), 0u) << "UTF-8 with a byte-order mark, CR LF";
}

TEST(ProfileList, AWriteThatBreaksOffLeavesTheOldFileWhole) {
  Harness h;
  const std::string original = "[One]\r\nQuality=1\r\n[Two]\r\nQuality=2\r\n";
  h.WriteProfiles(original);
  // The limit set below holds for the rest of a process's life, so the failing save runs in a
  // child and the parent judges the file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit cuts the new file short, as a full disk or a crash would.
    ::signal(SIGXFSZ, SIG_IGN);
    // A saved profile writes every key, so 64 bytes run out early. With the signal ignored, the
    // write returns an error instead of killing the child.
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    h.list.Load();
    h.list.GetProfileByName("Two")->Quality = 20;
    // The child reports through its exit code, 0 meaning that the save failed with exactly one
    // error. It leaves by _exit, so no destructor runs that could remove the folder the parent
    // still reads.
    const bool saved = h.list.SaveAll();
    ::_exit(!saved && h.errors.size() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save is reported";
  EXPECT_EQ(h.FileText(), original);
  // The temporary file takes the profile file's name plus a suffix; a failed save has to remove
  // it.
  EXPECT_EQ(testsupport::FilesStartingWith((h.dir.Path() / "Pemberlake").string(), "vorpex5_profiles.ini.").size(), 0u);
}

}  // namespace

namespace {

TEST(VorpexProfileList, AProfileTakenOutSurvivesALoadAndComesBackWithoutAWrite) {
  Harness h;
  h.WriteProfiles("[Web]\nQuality=70\n");
  h.list.Load();
  TVorpexProfile& fresh = h.list.Add(true);
  fresh.SetDisplayName("Fresh");
  const std::string before = h.FileText();
  // Ownership passes to the caller, and the address stays the same, so the reference above remains
  // valid as long as kept holds the profile.
  std::unique_ptr<TVorpexProfile> kept = h.list.Extract(fresh);
  ASSERT_EQ(kept.get(), &fresh);
  EXPECT_EQ(h.list.GetProfileByName("Fresh"), nullptr);
  EXPECT_EQ(h.list.Extract(fresh), nullptr);  // no longer in the list
  // This load replaces the list's contents, and the extracted profile survives because the list no
  // longer owns it.
  h.list.Load();
  TVorpexProfile& back = h.list.Adopt(std::move(kept));
  EXPECT_EQ(h.list.GetProfileByName("Fresh"), &back);
  EXPECT_NE(h.list.GetProfileByName("Web"), nullptr);
  // Taking out, loading and putting back must not touch the file; the profile still exists only in
  // memory.
  EXPECT_EQ(h.FileText(), before);
  int updates = 0;
  // Attached after Adopt, so the count of one belongs to the rename alone.
  h.list.OnUpdate = [&] { ++updates; };
  back.SetDisplayName("Renamed");  // an adopted profile reports its new name
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(h.list.Save(back));
  EXPECT_NE(h.FileText().find("[Renamed]"), std::string::npos);
}

}  // namespace
