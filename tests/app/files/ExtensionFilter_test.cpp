// The extension registry: which names the program's registration accepts, how a second
// registration, the system decoders' list and the camera-raw library change it, and the
// exact filter strings of the open dialogs.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/files/ExtensionFilter.h"

namespace {

using namespace app;

// Follows extensions from registration through name matching to the filter texts of the dialogs.
// ProgramFilter builds the program's own set, optionally with system decoders and camera raw,
// while other tests register a few entries by hand to isolate one rule. DialogItems asks a filter
// for its dialog entries, and QtNameFilter turns such an entry into Qt's form. Tests compare group
// pointers as identities, so a group must keep its address while entries move between groups.
TExtensionFilter ProgramFilter(const std::string& systemDecoders = "", bool cameraRaw = false) {
  TExtensionFilter filter;
  RegisterProgramExtensions(filter, {.AllFilesCaption = "All supported image files",
                                     .CameraRawCaption = "Camera raw image files",
                                     .CameraRawPresent = cameraRaw,
                                     .SystemDecoderExtensions = systemDecoders});
  return filter;
}

std::vector<TFileTypeItem> DialogItems(const TExtensionFilter& filter) {
  std::vector<TFileTypeItem> items;
  // The empty type set and the null tag mean no restriction. foIncludeAll puts the entry for all
  // supported files in front, and foCompactByGroup gives one entry for each group instead of one
  // for each extension.
  filter.BuildExtFilterforVistaDlg({}, fstBoth, foIncludeAll | foCompactByGroup, nullptr, items);
  return items;
}

TEST(ExtensionFilter, TheProgramsRegistrationAcceptsItsExtensionsInAnyCaseAndNothingElse) {
  const TExtensionFilter filter = ProgramFilter();
  // Only the text after the last dot of the file name counts, so "photo.jpg.txt" is a txt file and
  // the dot in the folder of "/photos.jpg/README" is ignored. "raw.nef" fails here because this
  // filter is built without the camera-raw group.
  const std::pair<const char*, bool> cases[] = {
      {"photo.JPG", true},      {"photo.jpg", true},     {"/a.b/scan.Tiff", true}, {"x.webp", true},
      {"photo.jpg.txt", false}, {"README", false},       {"/photos.jpg/README", false},
      {"photo.", false},        {"raw.nef", false},      {"anim.gifx", false}};
  for (const auto& [name, accepted] : cases) EXPECT_EQ(filter.Matches(name), accepted) << name;
  // A null entry must stop the test here, since the next line reads through the pointer.
  ASSERT_NE(filter.FindExtensionEntry("JPEG"), nullptr);
  EXPECT_EQ(filter.FindExtensionEntry("JPEG")->Extensiongroup->Description, "JPEG");
  EXPECT_EQ(filter.FindExtensionEntry("jp"), nullptr);  // exact, not a prefix
  // The camera-raw group comes with the library beside the program.
  const TExtensionFilter raw = ProgramFilter("", true);
  EXPECT_TRUE(raw.Matches("DSC_0001.NEF"));
  EXPECT_EQ(raw.FindExtensionEntry("cr2")->Extensiongroup->Description, "Camera raw image files");
}

TEST(ExtensionFilter, ASecondRegistrationKeepsTheFirstUnlessItReplaces) {
  TExtensionFilter filter;
  TExtensiongroup* first = filter.RegisterExtensiongroup("First");
  TExtensiongroup* second = filter.RegisterExtensiongroup("Second");
  filter.RegisterExtension("abc", "ABC one", {}, first);
  // "ABC" and "abc" are the same extension, so this call changes neither the entry nor the counts.
  filter.RegisterExtension("ABC", "ABC two", {}, second);
  // An empty extension is not registered at all; the single entry checked below is "abc".
  filter.RegisterExtension("", "nothing", {}, second);
  ASSERT_EQ(filter.Entries().size(), 1u);
  EXPECT_EQ(filter.FindExtensionEntry("abc")->Description, "ABC one");
  EXPECT_EQ(filter.FindExtensionEntry("abc")->Extensiongroup, first);
  EXPECT_EQ(first->Count, 1);
  EXPECT_EQ(second->Count, 0);
  // The last argument asks for replacement. The entry moves to the second group, and both counts
  // must follow: the first drops to 0, the second rises to 1.
  filter.RegisterExtension("abc", "ABC three", {}, second, true);
  EXPECT_EQ(filter.FindExtensionEntry("abc")->Extensiongroup, second);
  EXPECT_EQ(first->Count, 0);
  EXPECT_EQ(second->Count, 1);
  // A group found again by description (any case) takes the new spelling; removing it
  // leaves its entries without a group.
  EXPECT_EQ(filter.RegisterExtensiongroup("SECOND"), second);
  EXPECT_EQ(second->Description, "SECOND");
  filter.UnregisterExtensiongroup(std::string("second"));
  EXPECT_EQ(filter.FindExtensionEntry("abc")->Extensiongroup, nullptr);
  filter.UnregisterExtension("ABC");
  EXPECT_TRUE(filter.Entries().empty());
}

TEST(ExtensionFilter, SystemDecodersAddOnlyTheExtensionsNoOtherGroupHolds) {
  // Without a system decoder the group stays empty and the dialog leaves it out.
  for (const TFileTypeItem& item : DialogItems(ProgramFilter()))
    EXPECT_EQ(item.DisplayName.find("WIC Codec"), std::string::npos);
  // The leading dots are dropped. jpg and png already belong to other groups and stay there, so
  // only heic and avif reach the "WIC Codec" group, and its mask lists them sorted, not in the
  // order given here.
  const TExtensionFilter filter = ProgramFilter(".jpg,.heic,.avif,.png");
  EXPECT_EQ(filter.FindExtensionEntry("jpg")->Extensiongroup->Description, "JPEG");
  EXPECT_EQ(filter.FindExtensionEntry("heic")->Extensiongroup->Description, "WIC Codec");
  EXPECT_TRUE(filter.Matches("IMG_0001.HEIC"));
  const std::vector<TFileTypeItem> items = DialogItems(filter);
  const auto wic = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.DisplayName == "WIC Codec"; });
  ASSERT_NE(wic, items.end());
  EXPECT_EQ(wic->Mask, "*.avif; *.heic");
}

TEST(ExtensionFilter, TheAllSupportedMaskListsEachExtensionOnceSorted) {
  TExtensionFilter filter;
  TExtensiongroup* b = filter.RegisterExtensiongroup("Beta");
  TExtensiongroup* a = filter.RegisterExtensiongroup("alpha");
  filter.RegisterExtension("zz", "", {}, b);
  // The masks show the spelling as registered, while sorting ignores case: aa, Mm, zz. Sorting by
  // character code would put Mm first.
  filter.RegisterExtension("Mm", "", {}, a);
  filter.RegisterExtension("aa", "", {}, b);
  // The refused entry must not appear in Beta's mask either, which is why that mask holds aa and
  // zz alone.
  filter.RegisterExtension("mm", "", {}, b);  // taken already: stays in alpha
  filter.FAllFilesString = "All";
  // Sorted by caption without case, each caption followed by its mask; any-files last.
  EXPECT_EQ(filter.BuildExtFilter({}, fstBoth, kOpenDialogOptions | foIncludeAnyFiles),
            "All|*.aa; *.Mm; *.zz|alpha (*.Mm)|*.Mm|Beta (*.aa; *.zz)|*.aa; *.zz|Any files (*.*)|*.*");
  // Entry by entry, unsorted, captions falling back to the group and then the extension.
  TExtensionFilter loose;
  loose.RegisterExtension("bmp", "Bitmaps");
  loose.RegisterExtension("qq", "", {}, loose.RegisterExtensiongroup("Q group"));
  loose.RegisterExtension("xyz", "");
  // With no options there is no entry for all files, and the captions carry no mask in brackets.
  EXPECT_EQ(loose.BuildExtFilter({}, fstNone, 0), "Bitmaps|*.bmp|Q group|*.qq|xyz files|*.xyz");
}

TEST(ExtensionFilter, TheProgramsOpenDialogFilterStartsWithAllSupportedThenGroupsByCaption) {
  const TExtensionFilter filter = ProgramFilter();
  const std::string text = filter.BuildExtFilter({}, fstBoth, kOpenDialogOptions);
  // rfind with position 0 can match nowhere but at the start, so this tests the beginning of the
  // text.
  EXPECT_EQ(text.rfind("All supported image files|*.bmp; *.dcm; *.dib; *.dicom; *.emf; *.gif; *.ico; ", 0), 0u) << text;
  // The mask stands twice for each group: in brackets as part of the caption, then after the bar
  // as the pattern the dialog applies.
  EXPECT_NE(text.find("|Bitmap (*.bmp; *.dib)|*.bmp; *.dib|DICOM (*.dcm; *.dicom)|"), std::string::npos) << text;
  EXPECT_NE(text.find("|JPEG (*.jfif; *.jpe; *.jpeg; *.jpg; *.jps)|"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("|ZSoft PCX (*.pcx)|*.pcx")) << text;  // no closing "|"
  EXPECT_EQ(text.find("WIC Codec"), std::string::npos);
}

TEST(ExtensionFilter, WildcardsGroupTagsTypesAndDisabledEntries) {
  TExtensionFilter filter;
  // Tags are compared by address, not by value. Both hold 0, but as two static objects they have
  // different addresses and so mark different groups.
  static const int tagA = 0, tagB = 0;
  TExtensionTypes one, two;
  one.set(1);
  two.set(2);
  filter.RegisterExtension("jp?", "", one, filter.RegisterExtensiongroup("A", &tagA));
  filter.RegisterExtension("t*", "", two, filter.RegisterExtensiongroup("B", &tagB));
  // "?" stands for exactly one character, so "jp?" takes jpg but neither jp nor jpgg. "*" may
  // stand for nothing, so "t*" takes a plain t. An empty type set or a null tag does not restrict;
  // tagB rules out "a.jpg", whose entry is in group A.
  const std::tuple<const char*, const void*, TExtensionTypes, bool> cases[] = {
      {"a.JPG", nullptr, {}, true},  {"a.jpgg", nullptr, {}, false}, {"a.jp", nullptr, {}, false},
      {"a.tiff", nullptr, {}, true}, {"a.t", nullptr, {}, true},     {"a.jpg", &tagB, {}, false},
      {"a.tga", &tagB, {}, true},    {"a.jpg", nullptr, two, false}, {"a.jpe", nullptr, one, true}};
  for (const auto& [name, tag, types, matches] : cases) EXPECT_EQ(filter.Matches(name, types, tag), matches) << name;
  // The types come from the entry whose pattern matches, here "t*", although "tif" was never
  // registered by that name.
  EXPECT_EQ(filter.GetExtensionTypes("x.tif"), two);
  EXPECT_EQ(filter.BuildExtFilter(two, fstBoth, foCompactByGroup | foIncludeExtension, &tagB), "B (*.t*)|*.t*");
  // The lookup takes the pattern as literal text. It returns a pointer to const, and the cast is
  // legal because the filter itself is not const. Clearing Enabled is enough to stop the match;
  // the entry need not be unregistered.
  const_cast<TExtensionEntry&>(*filter.FindExtensionEntry("t*")).Enabled = false;
  EXPECT_FALSE(filter.Matches("a.tiff"));
}

TEST(ExtensionFilter, QtNameFiltersCarryUpperCasePatternsToo) {
  // Qt separates patterns by spaces, so the "; " goes. The upper-case copies let files such as
  // "A.JPG" show up where the dialog matches by exact case. "*.*" has no letters and is not
  // doubled.
  EXPECT_EQ(QtNameFilter({"JPEG", "*.jpe; *.jpg"}), "JPEG (*.jpe *.jpg *.JPE *.JPG)");
  EXPECT_EQ(QtNameFilter({"Any files", "*.*"}), "Any files (*.*)");
  const std::vector<TFileTypeItem> items = DialogItems(ProgramFilter());
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().DisplayName, "All supported image files");
  EXPECT_EQ(items[1].DisplayName, "Bitmap");
  EXPECT_EQ(QtNameFilter(items[1]), "Bitmap (*.bmp *.dib *.BMP *.DIB)");
}

}  // namespace
