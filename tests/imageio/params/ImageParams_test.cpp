// The parameter record: defaults, ResetInfo and Assign walked over the field
// table, the linked setters, the Exif present-tag list, profiles and FileTypeStr.
#include "imageio/params/ImageParams.h"

#include <gtest/gtest.h>

#include <set>

#include "imageio/formats/PxCodecTable.h"

using namespace imageio;

namespace {

// A value different from the field's default.
TParamValue Probe(const TImageParamsField& f) {
  // Kind must agree with the type held in Default, or std::get throws. Enumerations stay on 0 or
  // 1: a default of 1 gives 0, any other gives 1. The text probe contains the field name, so two
  // text fields swapped by mistake show up. The date, wide text and colour probes are constants,
  // so a default equal to one of them would defeat the tests.
  switch (f.Kind) {
    case pkInteger: return std::get<int64_t>(f.Default) + 7;
    case pkEnum: return int64_t(std::get<int64_t>(f.Default) == 1 ? 0 : 1);
    case pkBoolean: return !std::get<bool>(f.Default);
    case pkFloat: return std::get<double>(f.Default) + 0.5;
    case pkDate: return TPxDateTime{12345.25};
    case pkText: return "probe " + f.Name;
    case pkWideText: return std::u16string(u"probe");
    case pkColor: return raster::TRGB{1, 2, 3};
  }
  return {};
}

// Exact comparison: both the held type and the value must match, with no tolerance for floats.
bool SameValue(const TParamValue& a, const TParamValue& b) { return a == b; }

struct TestOwner : TImageParamsOwner {
  // Not owned; the test that sets it keeps the bitmap alive for as long as the record.
  raster::TPxBitmap* Bitmap = nullptr;
  raster::TPxBitmap* AttachedPxBitmap() const override { return Bitmap; }
};

// Every field and every list of the record away from its default.
void FillRecord(TImageParams& p) {
  // StoreValue has to leave linked fields alone, because the tests below expect each field still
  // to hold its own probe. Aliases are skipped for the same reason.
  for (const TImageParamsField& f : ImageParamsFields())
    if (!f.Has(pfAlias)) f.StoreValue(p, Probe(f));
  // The length is passed because the data holds zero bytes; measuring it as a C string would stop
  // after four.
  p.JPEG_MarkerList().AddMarker(0xE1, "Exif\0\0", 6);
  p.JPEG_MarkerList().AddMarker(0xFE, "note", 4);
  p.IPTC_Info().AddStringItem(2, 120, "caption");
  p.DICOM_Tags().AddTag(8, 0x60, "CS", "MR", 2);
  p.GIF_Comments().push_back("gif");
  p.PNG_TextKeys().push_back("Title");
  p.PNG_TextValues().push_back("value");
  p.PXM_Comments().push_back("pxm");
  p.SetEXIF_Tags({0x829D, 0xA001});
  p.SetEXIF_Bitmap(std::make_unique<raster::TPxBitmap>(4, 3, raster::px24RGB));
  p.SetColorMap({raster::TRGB{1, 2, 3}, raster::TRGB{4, 5, 6}});
  p.ImagingAnnot().LoadFromStandardBuffer("annot", 5);
  p.InputICCProfile().LoadFromBuffer("not really a profile", 20);
  // Called only for its effect: the first access creates the profile, so the tests can see whether
  // it survives.
  p.OutputICCProfile();
  // Low byte first: entry count 1, then tag 1, type 3, value count 1 and value 9, in all 2 + 12 =
  // 14 bytes. The Assign test reads the value back with GetInteger(1).
  const uint8_t note[] = {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0};  // one SHORT entry, value 9
  raster::TPxMemStream s(note, sizeof note);
  p.EXIF_MakerNote().ReadFromStream(s, sizeof note, true);
  p.ICO_Sizes[3] = TIconSize{32, 32};
}

TEST(ImageParams, FieldNamesAreUniqueAndFoundWithoutCase) {
  std::set<std::string> names;
  // insert reports false in second for a name already in the set, so a duplicate is named in the
  // failure.
  for (const TImageParamsField& f : ImageParamsFields()) EXPECT_TRUE(names.insert(f.Name).second) << f.Name;
  ASSERT_NE(FindImageParamsField("jpeg_quality"), nullptr);
  EXPECT_EQ(FindImageParamsField("jpeg_quality")->Name, "JPEG_Quality");
  // An element of an indexed field has its own entry, with the index at the end of the name.
  EXPECT_NE(FindImageParamsField("EXIF_WhitePoint1"), nullptr);
  EXPECT_EQ(FindImageParamsField("NoSuchField"), nullptr);
}

TEST(ImageParams, EveryFieldStartsAtItsDefault) {
  TImageParams p;
  for (const TImageParamsField& f : ImageParamsFields()) {
    // For these fields the table's default is no guide to the initial value, so they are left out
    // of the comparison.
    if (f.Has(pfNoDefault)) continue;
    EXPECT_TRUE(SameValue(f.GetValue(p), f.Default)) << f.Name;
  }
  // A stand-alone record has no size and no resolution.
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.Height(), 0);
  EXPECT_EQ(p.DpiX(), 0);
  EXPECT_EQ(p.DpiY(), 0);
  EXPECT_EQ(p.TIFF_Orientation(), 1);
  EXPECT_EQ(p.EXIF_Orientation(), 0);
  // A lower bound keeps the test independent of the clock: day 40000 falls in July 2009.
  EXPECT_GT(p.TGA_Date().Value, 40000.0);  // today, counted from 1899-12-30
  EXPECT_EQ(p.ICO_Sizes[0], (TIconSize{64, 64}));
  EXPECT_EQ(p.ICO_BitCount[0], 8);
  EXPECT_EQ(p.ICO_BitCount[1], 0);
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_FALSE(p.HasOutputICCProfile());
}

TEST(ImageParams, AnOwnedRecordTakesTheRasterSizeAndTheDefaultResolution) {
  // Declared before the owner and the record that refer to it, so it is destroyed last.
  raster::TPxBitmap bitmap(120, 80, raster::px24RGB);
  TestOwner owner;
  owner.Bitmap = &bitmap;
  TImageParams p(&owner);
  EXPECT_EQ(p.ImageIO(), &owner);
  EXPECT_EQ(p.Width(), 120);
  EXPECT_EQ(p.Height(), 80);
  EXPECT_EQ(p.DpiX(), 300);
  EXPECT_EQ(p.DpiY(), 300);
  // Setting the resolution also fills this field, as SetDpiX(96) gives 96.0 further down; without
  // the later Exif reset it would read 300.
  EXPECT_EQ(p.EXIF_XResolution(), 0.0);  // the Exif group is reset after the resolution
}

TEST(ImageParams, SetDefaultParamsRestoresEveryField) {
  TImageParams p;
  FillRecord(p);
  p.SetDefaultParams();
  TImageParams fresh;
  for (const TImageParamsField& f : ImageParamsFields()) {
    if (f.Has(pfNoDefault)) continue;
    // The reference is a newly built record, so the reset is held to what the constructor does and
    // not only to the table.
    EXPECT_TRUE(SameValue(f.GetValue(p), f.GetValue(fresh))) << f.Name;
  }
  // Counts are not negative, so a zero sum means that each list is empty.
  EXPECT_EQ(p.JPEG_MarkerList().Count() + p.IPTC_Info().Count() + p.DICOM_Tags().Count(), 0);
  EXPECT_TRUE(p.EXIF_MakerNote().IsEmpty());
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  EXPECT_FALSE(p.HasInputICCProfile() || p.HasOutputICCProfile() || p.HasImagingAnnot());
  EXPECT_EQ(p.ICO_Sizes[3], TIconSize{});
}

TEST(ImageParams, ResetInfoForgetsTheFileAndKeepsTheOptions) {
  TImageParams p;
  FillRecord(p);
  p.ResetInfo();
  for (const TImageParamsField& f : ImageParamsFields()) {
    if (f.Has(pfAlias)) continue;
    // File information and Exif fields return to their defaults, and the others keep the probe
    // from FillRecord. An integer option with default 80 was stored as 87 and must still read 87.
    const TParamValue expected = f.Has(pfInfo | pfExif) ? f.Default : Probe(f);
    EXPECT_TRUE(SameValue(f.GetValue(p), expected)) << f.Name;
  }
  EXPECT_EQ(p.JPEG_MarkerList().Count(), 0);
  EXPECT_EQ(p.IPTC_Info().Count(), 0);
  EXPECT_EQ(p.DICOM_Tags().Count(), 0);
  EXPECT_TRUE(p.GIF_Comments().empty() && p.PNG_TextKeys().empty() && p.PNG_TextValues().empty());
  EXPECT_TRUE(p.PXM_Comments().empty());
  EXPECT_TRUE(p.EXIF_Tags().empty());
  EXPECT_TRUE(p.EXIF_MakerNote().IsEmpty());
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  EXPECT_FALSE(p.HasImagingAnnot());
  EXPECT_FALSE(p.HasInputICCProfile());
  // The input profile describes the file and goes with it; the output profile is a setting and
  // stays.
  EXPECT_TRUE(p.HasOutputICCProfile());
  EXPECT_EQ(p.ColorMapCount(), 2);  // the palette is not file metadata the loaders reset
}

TEST(ImageParams, AssignCopiesEveryFieldAndContainer) {
  TImageParams source;
  FillRecord(source);
  TImageParams target;
  target.Assign(source);
  // Both sides are read through the same getter, so aliases and fields without a table default
  // need no exception here.
  for (const TImageParamsField& f : ImageParamsFields())
    EXPECT_TRUE(SameValue(f.GetValue(target), f.GetValue(source))) << f.Name;
  EXPECT_EQ(target.JPEG_MarkerList().Count(), 2);
  EXPECT_EQ(target.IPTC_Info().Count(), 1);
  EXPECT_EQ(target.DICOM_Tags().GetTagString(0), "MR");
  EXPECT_EQ(target.PNG_TextValues(), source.PNG_TextValues());
  EXPECT_EQ(target.EXIF_Tags(), source.EXIF_Tags());
  EXPECT_EQ(target.EXIF_MakerNote().GetInteger(1), 9);
  // Stops the test on a null thumbnail, before the next line dereferences it.
  ASSERT_NE(target.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(target.EXIF_Bitmap()->Width(), 4);
  EXPECT_TRUE(std::ranges::equal(target.ColorMap(), source.ColorMap()));
  EXPECT_TRUE(std::ranges::equal(target.ImagingAnnot().Data(), source.ImagingAnnot().Data()));
  EXPECT_TRUE(std::ranges::equal(target.InputICCProfile().RawBytes(), source.InputICCProfile().RawBytes()));
  EXPECT_EQ(target.ICO_Sizes[3], (TIconSize{32, 32}));
  // The built-in sRGB output profile has no bytes to copy; the copy is a working sRGB profile too.
  EXPECT_TRUE(source.OutputICCProfile().IsValid());
  EXPECT_TRUE(target.OutputICCProfile().IsValid());
  EXPECT_EQ(target.ImageIO(), nullptr);
}

TEST(ImageParams, AssignFromARecordWithoutThumbnailOrProfileKeepsOrFreesThem) {
  TImageParams target;
  target.SetEXIF_Bitmap(std::make_unique<raster::TPxBitmap>(2, 2, raster::px8g));
  target.InputICCProfile().LoadFromBuffer("bytes", 5);
  // The first access creates an empty annotation object, so that Assign has something to free.
  target.ImagingAnnot();
  TImageParams source;
  // A missing thumbnail in the source leaves the target's in place, while a missing input profile
  // or annotation object removes the target's.
  target.Assign(source);
  ASSERT_NE(target.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(target.EXIF_Bitmap()->Width(), 2);
  EXPECT_FALSE(target.HasInputICCProfile());
  EXPECT_FALSE(target.HasImagingAnnot());
}

TEST(ImageParams, AssignCompressionInfoCopiesOnlyTheEncodingOptions) {
  TImageParams source;
  FillRecord(source);
  TImageParams target;
  target.AssignCompressionInfo(source);
  for (const TImageParamsField& f : ImageParamsFields()) {
    // EXIF_Orientation is left out because it changes without being copied itself: the linked
    // setter for the TIFF orientation writes it.
    if (f.Has(pfAlias) || f.Has(pfNoDefault) || f.Name == "EXIF_Orientation") continue;
    const TParamValue expected = f.Has(pfCompression) ? f.GetValue(source) : f.Default;
    EXPECT_TRUE(SameValue(f.GetValue(target), expected)) << f.Name;
  }
  // The orientation goes through its linked setter.
  EXPECT_EQ(target.EXIF_Orientation(), source.TIFF_Orientation());
  EXPECT_EQ(target.IPTC_Info().Count(), 0);
}

TEST(ImageParams, LinkedSettersKeepTheirFieldsTogether) {
  TImageParams p;
  // Setting the index for one format moves the shared index and those of the other formats.
  p.SetGIF_ImageIndex(3);
  for (int32_t v : {p.ImageIndex(), p.TIFF_ImageIndex(), p.DCX_ImageIndex(), p.ICO_ImageIndex(), p.CUR_ImageIndex()})
    EXPECT_EQ(v, 3);
  // The link loses precision in one direction only: the integer DPI takes 71, while the Exif field
  // keeps 71.9.
  p.SetEXIF_XResolution(71.9);
  EXPECT_EQ(p.DpiX(), 71);
  EXPECT_EQ(p.EXIF_XResolution(), 71.9);
  p.SetDpiX(96);
  EXPECT_EQ(p.EXIF_XResolution(), 96.0);
  // Converting a double beyond the int32_t range directly is undefined behaviour in C++, so the
  // setter has to limit the value first.
  p.SetEXIF_YResolution(1e300);  // a hostile value truncates into range
  EXPECT_EQ(p.DpiY(), INT32_MAX);
  p.SetDpi(150);
  EXPECT_EQ(p.Dpi(), 150);
  EXPECT_EQ(p.DpiY(), 150);
  // The JPEG flag raises the general one but does not spread to RAW; setting the general flag
  // does.
  p.SetJPEG_GetExifThumbnail(true);
  EXPECT_TRUE(p.GetThumbnail());
  EXPECT_FALSE(p.RAW_GetExifThumbnail());
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  p.SetImageCount(5);
  EXPECT_EQ(p.TIFF_ImageCount(), 5);
  EXPECT_EQ(p.GIF_ImageCount(), 5);
  EXPECT_EQ(p.AVI_FrameCount(), 5);
  EXPECT_EQ(p.MEDIAFILE_FrameCount(), 5);
  // The link runs one way: ImageCount sets the frame counts, but a frame count does not change
  // ImageCount.
  p.SetAVI_FrameCount(2);
  EXPECT_EQ(p.ImageCount(), 5);
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation() && p.JPEG_EnableAdjustOrientation());
  p.SetEXIF_Orientation(6);
  EXPECT_EQ(p.TIFF_Orientation(), 6);
  // The reset clears the Exif value without going through the linked setter, which would have
  // pushed the 0 into TIFF_Orientation as well.
  p.ResetEXIF();
  EXPECT_EQ(p.EXIF_Orientation(), 0);
  EXPECT_EQ(p.TIFF_Orientation(), 6);
}

TEST(ImageParams, ExifSettersKeepThePresentTagList) {
  TImageParams p;
  p.SetEXIF_FNumber(2.8);
  // A second value for a tag already present must not list it again.
  p.SetEXIF_FNumber(4.0);
  EXPECT_EQ(p.EXIF_Tags(), std::vector<int32_t>{0x829D});
  // Each field has its own absent marker. For brightness -1 is a real value, and for the image
  // width only 0 means absent, so both tags are added after FNumber. Writing -1 to FNumber and 0
  // to the width below removes those two again.
  p.SetEXIF_BrightnessValue(-1.0);
  p.SetEXIF_ExifImageWidth(-1);
  EXPECT_EQ(p.EXIF_Tags(), (std::vector<int32_t>{0x829D, 0x9203, 0xA002}));
  p.SetEXIF_FNumber(-1.0);
  p.SetEXIF_ExifImageWidth(0);
  EXPECT_EQ(p.EXIF_Tags(), std::vector<int32_t>{0x9203});
  // Every tagged field: its marker makes it absent, anything else present.
  for (const TImageParamsField& f : ImageParamsFields()) {
    if (!f.Has(pfExifTagged)) continue;
    TImageParams q;
    // SetValue goes through the field's setter and so updates the tag list. Each pass uses a new
    // record, so the list must hold this one tag and nothing else.
    f.SetValue(q, Probe(f));
    EXPECT_EQ(q.EXIF_Tags(), std::vector<int32_t>{f.ExifTag}) << f.Name;
    // The default doubles as the absent marker, so storing it must take the tag out again.
    f.SetValue(q, f.Default);
    EXPECT_TRUE(q.EXIF_Tags().empty()) << f.Name;
  }
}

TEST(ImageParams, ResetExifDropsOnlyTheFirstExifSegment) {
  TImageParams p;
  TPxMarkerList& m = p.JPEG_MarkerList();
  // Three segments share marker 0xE1, so the reset has to look at the content. The differing
  // lengths tell the Exif ones apart: 4 + 1 + 5 = 10 bytes for the first, 4 + 1 + 6 = 11 for the
  // second.
  m.AddMarker(0xE1, "Exif\0first", 10);
  m.AddMarker(0xE1, "http://ns.adobe.com/xap/1.0/", 28);
  m.AddMarker(0xE1, "Exif\0second", 11);
  p.SetEXIF_GPSLatitudeDegrees(48.0);
  p.SetEXIF_ISOSpeedRatings(1, 200);
  p.ResetEXIF();
  ASSERT_EQ(m.Count(), 2);
  // The 11-byte segment now sits at index 1, behind the one that is not Exif, so only the 10-byte
  // one was removed.
  EXPECT_EQ(m.Data(1).size(), 11u);
  EXPECT_EQ(p.EXIF_GPSLatitudeDegrees(), 0.0);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(0), 0);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(1), 0);
  EXPECT_EQ(p.EXIF_WhitePoint(1), -1.0);
}

TEST(ImageParams, ProfilesAppearOnFirstUse) {
  TImageParams p;
  EXPECT_TRUE(p.OutputICCProfile().IsValid());
  // Creates the input profile so that the reset has one to drop. Absence must be checked with the
  // Has methods, because the accessor would create the profile again.
  p.InputICCProfile();
  p.ResetInfo();
  EXPECT_TRUE(p.HasOutputICCProfile());
  EXPECT_FALSE(p.HasInputICCProfile());
  p.SetDefaultParams();
  EXPECT_FALSE(p.HasOutputICCProfile());
  EXPECT_TRUE(p.OutputICCProfile().IsValid());
}

TEST(ImageParams, ColorManagementFollowsTheProcessSwitchUnlessDecided) {
  TImageParams p;
  // The switch is shared by the whole process, so it is put back at the end. The EXPECT checks do
  // not leave the test early, so the restoring line is reached even after a failure.
  const bool saved = raster::PxEnableColorManagement.load();
  raster::PxEnableColorManagement = true;
  EXPECT_TRUE(p.IsColorManagementOn());
  p.SetColorManagement(cmOff);
  EXPECT_FALSE(p.IsColorManagementOn());
  raster::PxEnableColorManagement = false;
  // A new record has made no choice of its own and follows the switch; p would still answer from
  // its cmOff.
  EXPECT_FALSE(TImageParams().IsColorManagementOn());
  p.SetColorManagement(cmOn);
  EXPECT_TRUE(p.IsColorManagementOn());
  raster::PxEnableColorManagement = saved;
}

TEST(ImageParams, FileTypeStrNamesTheFormatAndItsOptions) {
  // The lookup fills in name and extension and returns whether it knows the type. It is
  // process-wide, so the test clears it at the end.
  SetFileTypeNameLookup([](int32_t type, std::string& name, std::string& ext) {
    if (type == 1) name = "TIFF Bitmap", ext = "tif";
    if (type == 20) name = "Camera RAW", ext = "CRW";
    return type == 1 || type == 20;
  });
  TImageParams p;
  p.SetFileType(1);
  p.SetTIFF_Compression(ioTIFF_LZW);
  // The extension was supplied as tif and appears in capitals.
  EXPECT_EQ(p.FileTypeStr(), "TIFF Bitmap (TIF) LZW");
  p.SetTIFF_Compression(ioTIFF_UNKNOWN);
  EXPECT_EQ(p.FileTypeStr(), "TIFF Bitmap (TIF)");
  p.SetFileType(20);
  p.SetRAW_Camera("Canon EOS");
  EXPECT_EQ(p.FileTypeStr(), "Camera RAW (CRW) (Canon EOS)");
  p.SetFileType(3);  // no registry entry: the detail alone
  p.SetJPEG_ColorSpace(ioJPEG_CMYK);
  // The leading blank is the separator that goes before the detail even when there is no name in
  // front of it.
  EXPECT_EQ(p.FileTypeStr(), " CMYK");
  p.SetFileType(11);
  p.SetTGA_Compressed(false);
  EXPECT_EQ(p.FileTypeStr(), " Uncompressed");
  SetFileTypeNameLookup(nullptr);
}

TEST(ImageParams, LzwRoutinesDefaultToTheProcessCoders) {
  // These defaults are also process-wide, so they are saved here and put back after the checks.
  const TPxLZWCoders saved = DefaultLZWCoders();
  TPxLZWCoders coders;
  coders.TIFFDecomp = [](const uint8_t*, int64_t, int32_t, void*&, int32_t) -> uint8_t* { return nullptr; };
  SetDefaultLZWCoders(coders);
  TImageParams p;
  EXPECT_EQ(p.TIFF_LZWDecompFunc(), coders.TIFFDecomp);
  // Only the TIFF decoder was filled in, so the GIF one stays null: a missing routine is not
  // replaced by another.
  EXPECT_EQ(p.GIF_LZWDecompFunc(), nullptr);
  SetDefaultLZWCoders(saved);
}

}  // namespace
