// The stock profiles that ship beside the program, read by the program's own profile loader:
// every key and value is one the loader takes, and each profile is what its name promises.
#include <gtest/gtest.h>

#include "foundation/ini/IniDocument.h"
#include "foundation/profiles/VorpexProfileList.h"

using namespace foundation;

namespace {

// The path comes from a macro that has to be defined as a string literal when the test is
// compiled.
constexpr const char* kStockFile = TW_STOCK_PROFILES;

// Walks the raw entries instead of loading profiles, because the loader lets a property keep its
// value when a text is unreadable, and a typing error could then pass unnoticed.
TEST(StockProfiles, EveryKeyAndValueIsOneTheLoaderTakes) {
  TIniDocument ini(true);
  ASSERT_TRUE(ini.LoadFromFile(kStockFile));
  // Without a lower bound, an empty file would pass, since the loop would have nothing to check.
  ASSERT_GE(ini.Sections().size(), 8u);
  for (const TIniDocument::Section& section : ini.Sections()) {
    EXPECT_TRUE(IsValidProfileSectionName(section.Name)) << section.Name;
    for (const TIniDocument::Entry& entry : section.Entries) {
      const TProfileProperty* property = FindProfileProperty(entry.Key);
      // This has to be an assertion that ends the test, as the pointer is used on the next line.
      ASSERT_NE(property, nullptr) << section.Name << ": " << entry.Key;
      EXPECT_EQ(property->Name, entry.Key) << section.Name;  // the loader compares names exactly
      EXPECT_TRUE(TextToProperty(property->Shape, entry.Value)) << section.Name << ": " << entry.Key << "=" << entry.Value;
    }
    // A stock profile is never taken for one the user saved, so the merge may replace it.
    EXPECT_EQ(ini.ReadString(section.Name, "UserDefined"), "FALSE") << section.Name;
    // Saving a profile stamps it with the program version, so a stock section has to come without
    // one.
    EXPECT_FALSE(ini.ValueExists(section.Name, "Version")) << section.Name;
  }
}

TEST(StockProfiles, EachProfileLoadsAsItsNameSays) {
  struct TExpect {
    const char* Name;
    int32_t Width, Height;
    E_ResUnit Unit;
    E_PicFormat Format;
    int32_t Quality;  // 0: the format keeps its own
    E_ResizeMode Mode;
    E_Action Action;
    bool CopyExif;
  };
  // Pixel and percent sizes are plain numbers, but lengths are in hundredths of the unit: 1500 by
  // 1000 centimetre units are 15 by 10 cm, and 826 by 1169 inch units are 8.26 by 11.69 inches,
  // which is A4.
  const TExpect expected[] = {
      {"E-mail (800 px)", 800, 800, RU_Pixel, FM_Jpeg, 80, RM_Fit, AC_Copies, false},
      {"Web (1920 px)", 1920, 1920, RU_Pixel, FM_Jpeg, 85, RM_Fit, AC_Copies, true},
      {"4K screen (3840 x 2160)", 3840, 2160, RU_Pixel, FM_Jpeg, 90, RM_Fit, AC_Copies, true},
      {"Phone (1080 px)", 1080, 1920, RU_Pixel, FM_Jpeg, 85, RM_Fit, AC_Copies, true},
      {"Half size (50 percent)", 50, 50, RU_Percent, FM_Original, 0, RM_Fit, AC_Copies, true},
      {"Print 10 x 15 cm (300 dpi)", 1500, 1000, RU_Centimeter, FM_Jpeg, 95, RM_Crop, AC_Copies, true},
      {"Thumbnails (160 px)", 160, 160, RU_Pixel, FM_Jpeg, 85, RM_Fit, AC_Copies, false},
      {"Lossless PNG copy", 100, 100, RU_Percent, FM_Png, 0, RM_Fit, AC_Copies, true},
      {"PDF on A4 pages", 826, 1169, RU_Inch, FM_Jpeg, 85, RM_Fit, AC_Pdf, true},
      {"WebP for the web (1920 px)", 1920, 1920, RU_Pixel, FM_WebP, 80, RM_Fit, AC_Copies, true},
  };
  std::vector<std::string> warnings;
  TProfileListServices services;
  services.LogWarning = [&](const std::string& text) { warnings.push_back(text); };
  // Errors land in the same list as warnings, so one check covers both. This copies the function
  // and therefore has to follow the line that sets it.
  services.LogError = services.LogWarning;
  // The services are moved into the list, so they must be complete by now. The recorder refers to
  // the vector declared above, which has to outlive the list.
  TVorpexProfileList list{std::move(services)};
  list.Filename = kStockFile;
  list.Load();
  // The front of the vector is read only if the check fails, and then it is not empty.
  EXPECT_TRUE(warnings.empty()) << warnings.front();  // no name twice
  // An equal count, together with finding every expected name below, rules out a stock profile
  // that the table does not list.
  ASSERT_EQ(list.ProfileList().size(), std::size(expected));
  for (const TExpect& want : expected) {
    SCOPED_TRACE(want.Name);
    const TVorpexProfile* p = list.GetProfileByName(want.Name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Width, want.Width);
    EXPECT_EQ(p->Height, want.Height);
    EXPECT_EQ(p->ResUnit, want.Unit);
    EXPECT_EQ(p->Format, want.Format);
    // A 0 in the table skips the quality checks for the rows with the original format and PNG.
    if (want.Quality) {
      EXPECT_EQ(p->Quality, want.Quality);
      EXPECT_FALSE(p->KeepQuality);
      EXPECT_EQ(p->QualityType, QT_Quality);
    }
    EXPECT_EQ(p->Mode, want.Mode);
    EXPECT_EQ(p->Action, want.Action);
    EXPECT_EQ(p->CopyExif, want.CopyExif);
    EXPECT_EQ(p->Destination, "<original>");
    // Copies beside the originals need a name of their own.
    if (p->Action == AC_Copies) {
      // The mask has to put something after the original name, otherwise a copy of the same format
      // would claim the name of its source.
      EXPECT_NE(p->FilenameMask.find("%F ("), std::string::npos) << p->FilenameMask;
    }
  }
  // These lookups are used without a null check because the loop above has already ended the test
  // if a listed name was missing.
  const TVorpexProfile* print = list.GetProfileByName("Print 10 x 15 cm (300 dpi)");
  EXPECT_TRUE(print->ChangeDpi);
  EXPECT_EQ(print->Dpi, 300);
  EXPECT_TRUE(print->AdjustPortrait);
  const TVorpexProfile* pdf = list.GetProfileByName("PDF on A4 pages");
  // 8.26 inches times 72 points is 594.7, rounded to 595.
  EXPECT_EQ(pdf->PdfPageWidth, 595);  // A4 in points
  EXPECT_EQ(pdf->PdfPageHeight, 842);
  for (const char* name : {"E-mail (800 px)", "Web (1920 px)", "4K screen (3840 x 2160)", "Phone (1080 px)",
                           "Thumbnails (160 px)"})
    EXPECT_EQ(list.GetProfileByName(name)->Policy, RP_OnlyReduce) << name;
  EXPECT_TRUE(list.GetProfileByName("E-mail (800 px)")->QuickAccess);
  EXPECT_TRUE(list.GetProfileByName("Web (1920 px)")->QuickAccess);
}

}  // namespace
