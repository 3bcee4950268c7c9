// The parameter record by key: every writable key round-trips its text, bad
// numbers store the key's default, and the keys with their own rules.
#include "imageio/params/ImageParamsByName.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "imageio/formats/ImageIO.h"

using namespace imageio;

namespace {

// Two texts per kind of value, each read back exactly as written.
struct TSample {
  TParamKind Kind;
  std::u16string First, Second;
};
const TSample kSamples[] = {
    {pkInteger, u"7", u"-3"},           {pkEnum, u"1", u"0"},
    {pkBoolean, u"1", u"0"},            {pkColor, u"12,34,56", u"255,0,128"},
    {pkFloat, u"2.5", u"-0.125"},       {pkDate, u"2021-03-04", u"1899-12-30"},
    {pkText, u"Z\u00fcrich", u"plain"}, {pkWideText, u"\u00dcber", u"x"},
};

// Widens byte by byte, which is right only for ASCII; the key names, enumeration names and digits
// passed in are ASCII.
std::u16string KeyText(std::string_view key) { return std::u16string(key.begin(), key.end()); }

// The two counts leave seven read-only keys. Adding a key or changing its ReadOnly flag means
// updating these numbers.
TEST(ImageParamsByName, TableHas249KeysOf242Writable) {
  const auto keys = ImageParamsKeys();
  EXPECT_EQ(keys.size(), 249u);
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const TImageParamsKey& k) { return !k.ReadOnly; }), 242);
  EXPECT_EQ(keys.back().Key, "XMP_INFO");
}

TEST(ImageParamsByName, EveryWritableKeyRoundTripsItsText) {
  // The record is taken from a TImageIO because a record without an owner drops writes to
  // ABORTING, which would then fail the round trip.
  TImageIO io;
  TImageParams& p = io.Params();
  // Eight entries make COLORMAPITEM3 a valid index; a write outside the palette is dropped and
  // reads back as 0,0,0.
  p.SetColorMap(std::vector<raster::TRGB>(8));
  for (const TImageParamsKey& k : ImageParamsKeys()) {
    if (k.ReadOnly) continue;
    // The table lists the palette key without an index, while a caller appends the entry number to
    // it.
    const std::u16string key = k.Key == "COLORMAPITEM" ? u"COLORMAPITEM3" : KeyText(k.Key);
    const TSample& s = *std::find_if(std::begin(kSamples), std::end(kSamples),
                                     [&](const TSample& x) { return x.Kind == k.Kind; });
    // The two texts differ, so a key that ignores writes can match at most one of them. Each is
    // read back at once, before a linked key can overwrite it.
    for (const std::u16string& text : {s.First, s.Second}) {
      SetProperty(p, key, text);
      EXPECT_EQ(GetProperty(p, key), text) << k.Key;
    }
  }
}

// Every enumerated key takes its values by name (any letter case, blanks
// around) exactly as by number; a name no value has stores the key's default.
TEST(ImageParamsByName, EnumerationValuesByNameResolveLikeTheirNumbers) {
  for (const TImageParamsKey& k : ImageParamsKeys()) {
    if (k.Kind != pkEnum || k.ReadOnly) continue;
    SCOPED_TRACE(std::string(k.Key));
    // The position of a name in this list is its ordinal: names[i] must store i.
    const auto names = ImageParamsEnumNames(k.Key);
    ASSERT_FALSE(names.empty());
    for (size_t i = 0; i < names.size(); ++i) {
      // New records for each value, so a write that fails shows the default and not the value left
      // by the previous pass.
      TImageParams byName, byNumber;
      SetProperty(byNumber, KeyText(k.Key), KeyText(std::to_string(i)));
      SetProperty(byName, KeyText(k.Key), u" " + KeyText(names[i]) + u" ");
      // Pins the stored ordinal itself; the next check alone would also pass if both spellings
      // fell back to the same default.
      EXPECT_EQ(GetProperty(byName, KeyText(k.Key)), KeyText(std::to_string(i))) << names[i];
      EXPECT_EQ(GetProperty(byName, KeyText(k.Key)), GetProperty(byNumber, KeyText(k.Key)));
    }
  }
  // The ioJPEG_999 row reads 1 although an untouched record reads 2, so the key's fallback differs
  // from the record's initial value.
  const struct {
    std::u16string_view Key, Value;
    std::u16string_view Reads;
  } cases[] = {
      {u"JPEG_CROMASUBSAMPLING", u"ioJPEG_411", u"0"}, {u"JPEG_CROMASUBSAMPLING", u"IOJPEG_444", u"3"},
      {u"JPEG_CROMASUBSAMPLING", u"ioJPEG_999", u"1"},  // not a name: the key's default
      {u"JPEG_SCALE", u"ioJPEG_EIGHTH", u"4"},          {u"TIFF_COMPRESSION", u"ioTIFF_LZW", u"5"},
      {u"TIFF_PHOTOMETINTEPRET", u"ioTIFF_YCBCR", u"6"}, {u"J2000_SCALABLEBY", u"ioJ2000_Resolution", u"1"},
      {u"BMPRAW_DATAFORMAT", u"dfTextHex", u"2"},       {u"PNG_FILTER", u"ioPNG_FILTER_ALL", u"5"},
  };
  for (const auto& c : cases) {
    TImageParams p;
    SetProperty(p, c.Key, c.Value);
    EXPECT_EQ(GetProperty(p, c.Key), c.Reads) << std::string(c.Value.begin(), c.Value.end());
  }
}

TEST(ImageParamsByName, ReadOnlyKeysIgnoreWrites) {
  TImageParams p;
  // Gives FILETYPE a value other than the 5 written below, so a write that got through would be
  // noticed.
  p.SetFileType(3);
  for (const TImageParamsKey& k : ImageParamsKeys()) {
    if (!k.ReadOnly) continue;
    const std::u16string before = GetProperty(p, KeyText(k.Key));
    SetProperty(p, KeyText(k.Key), u"5");
    EXPECT_EQ(GetProperty(p, KeyText(k.Key)), before) << k.Key;
  }
  EXPECT_EQ(GetProperty(p, u"FILETYPE"), u"3");
}

TEST(ImageParamsByName, DefaultRecordReadsLowerCaseAndControlCharacterKeys) {
  TImageParams p;
  EXPECT_EQ(GetProperty(p, u"jpeg_quality"), u"80");
  EXPECT_EQ(GetProperty(p, u"JPEG_CROMASUBSAMPLING"), u"2");
  EXPECT_EQ(GetProperty(p, u"RAW_GAMMA"), u"0.6");
  // Tab, newline and 0x7F are dropped from the key before the lookup, which leaves JPEG_QUALITY.
  EXPECT_EQ(GetProperty(p, u"JPEG_\tQUAL\nITY\x7f"), u"80");
  EXPECT_EQ(GetProperty(p, u"NO_SUCH_KEY"), u"INVALID PROPERTY");
  // A letter outside ASCII is neither dropped nor folded to Y, so the key stays unknown.
  EXPECT_EQ(GetProperty(p, u"JPEG_QUALIT\u00dd"), u"INVALID PROPERTY");
}

TEST(ImageParamsByName, FloatsAcceptEitherSeparatorAndWriteAPoint) {
  TImageParams p;
  SetProperty(p, u"RAW_GAMMA", u"0,45");
  EXPECT_DOUBLE_EQ(p.RAW_Gamma(), 0.45);
  SetProperty(p, u"RAW_GAMMA", u"0.25");
  EXPECT_DOUBLE_EQ(p.RAW_Gamma(), 0.25);
  // A whole number is written without a decimal part, and 0.1 below comes back in its short form,
  // not as the digits of its nearest binary value.
  SetProperty(p, u"TGA_GAMMA", u"-1000");
  EXPECT_EQ(GetProperty(p, u"TGA_GAMMA"), u"-1000");
  SetProperty(p, u"TGA_GAMMA", u"0.1");
  EXPECT_EQ(GetProperty(p, u"TGA_GAMMA"), u"0.1");
}

// A value that does not parse stores the key's own default.
TEST(ImageParamsByName, BadNumbersStoreTheKeyDefault) {
  struct TCase {
    const char16_t* Key;
    const char16_t* Value;
    const char16_t* Expected;
  };
  // Expected is the fallback for unparsable text, which can differ from the initial value:
  // JPEG_QUALITY starts at 80 but bad text stores 0. The 99999999999 row also guards against
  // wrapping, since its low 32 bits would give 1215752191.
  const TCase cases[] = {
      {u"WIDTH", u"wide", u"1"},           {u"DPIX", u"", u"1"},
      {u"BITSPERSAMPLE", u"x", u"8"},      {u"BMPRAW_ROWALIGN", u"x", u"8"},
      {u"PNG_COMPRESSION", u"x", u"1"},    {u"TIFF_GETTILE", u"x", u"-1"},
      {u"PDF_PAPERHEIGHT", u"x", u"842"},  {u"PS_PAPERWIDTH", u"x", u"595"},
      {u"HDP_IMAGEQUALITY", u"x", u"0.9"}, {u"EXIF_CONTRAST", u"x", u"-1"},
      {u"EXIF_DIGITALZOOMRATIO", u"x", u"-1"}, {u"JPEG_QUALITY", u"x", u"0"},
      {u"JPEG_QUALITY", u" 95 ", u"95"},   {u"JPEG_QUALITY", u"+12", u"12"},
      {u"JPEG_QUALITY", u"99999999999", u"0"},  // beyond 32 bits
      {u"JPEG_DCTMETHOD", u"99", u"0"},    {u"JPEG_DCTMETHOD", u"-1", u"0"},  // no such ordinal
      {u"EXIF_FLASH", u"x", u"-1"},        {u"EXIF_BRIGHTNESSVALUE", u"x", u"-1000"},
      {u"EXIF_EXIFIMAGEWIDTH", u"x", u"0"},
  };
  for (const TCase& c : cases) {
    TImageParams p;
    SetProperty(p, c.Key, c.Value);
    EXPECT_EQ(GetProperty(p, c.Key), c.Expected) << std::string(c.Key, c.Key + std::char_traits<char16_t>::length(c.Key));
  }
}

TEST(ImageParamsByName, ExifSettersKeepThePresentTagList) {
  TImageParams p;
  // Counting to exactly one also catches a tag that was listed twice.
  const auto has = [&p](int32_t tag) { return std::ranges::count(p.EXIF_Tags(), tag) == 1; };
  SetProperty(p, u"EXIF_FNUMBER", u"2.8");
  EXPECT_TRUE(has(0x829D));
  // The text does not parse, so the default -1 is stored; for this field -1 means absent, and its
  // tag leaves the list.
  SetProperty(p, u"EXIF_FNUMBER", u"f/2.8");
  EXPECT_DOUBLE_EQ(p.EXIF_FNumber(), -1.0);
  EXPECT_FALSE(has(0x829D));
  // Here the fallback 0.0 is not the absent marker, so even a bad text leaves the tag listed as
  // present.
  SetProperty(p, u"EXIF_EXPOSURETIME", u"not a time");
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime(), 0.0);
  EXPECT_TRUE(has(0x829A));
}

TEST(ImageParamsByName, ColoursFlagsAndLinkedIndexes) {
  TImageParams p;
  SetProperty(p, u"GIF_TRANSPCOLOR", u"255, 0,128");
  // The text runs in the opposite order to the TRGB initialiser: 255,0,128 becomes {128, 0, 255}.
  EXPECT_EQ(p.GIF_TranspColor(), (raster::TRGB{128, 0, 255}));
  EXPECT_EQ(GetProperty(p, u"GIF_TRANSPCOLOR"), u"255,0,128");
  SetProperty(p, u"PNG_BACKGROUND", u"300,-1");  // modulo 256, the missing part 0
  // 300 - 256 gives 44 and -1 + 256 gives 255.
  EXPECT_EQ(GetProperty(p, u"PNG_BACKGROUND"), u"44,255,0");
  // The writes alternate between true and false, so each has to change the flag. A lone t counts
  // as true, but yes does not.
  SetProperty(p, u"RAW_HALFSIZE", u"tRuE");
  EXPECT_TRUE(p.RAW_HalfSize());
  SetProperty(p, u"RAW_HALFSIZE", u"yes");
  EXPECT_FALSE(p.RAW_HalfSize());
  SetProperty(p, u"RAW_HALFSIZE", u"t");
  EXPECT_TRUE(p.RAW_HalfSize());
  SetProperty(p, u"GIF_IMAGEINDEX", u"2");
  EXPECT_EQ(GetProperty(p, u"TIFF_IMAGEINDEX"), u"2");
  EXPECT_EQ(GetProperty(p, u"IMAGEINDEX"), u"2");
  SetProperty(p, u"GIF_TRANSPARENT", u"1");
  EXPECT_TRUE(p.GIF_FlagTranspColor());
  // The resolution is cut to a whole number, not rounded: 72.9 gives 72.
  SetProperty(p, u"EXIF_XRESOLUTION", u"72.9");
  EXPECT_EQ(p.DpiX(), 72);
}

TEST(ImageParamsByName, PaletteEntriesOutsideTheMapAreIgnored) {
  TImageParams p;
  p.SetColorMap({raster::TRGB{1, 2, 3}, raster::TRGB{4, 5, 6}});
  EXPECT_EQ(GetProperty(p, u"COLORMAPITEM1"), u"6,5,4");
  EXPECT_EQ(GetProperty(p, u"COLORMAPITEMX"), u"3,2,1");  // not a number: entry 0
  // Index 2 is one past the end of a two-entry palette. The write must not grow it, and neither
  // may the negative index or the one too large for 32 bits.
  SetProperty(p, u"COLORMAPITEM2", u"9,9,9");
  SetProperty(p, u"COLORMAPITEM-1", u"9,9,9");
  SetProperty(p, u"COLORMAPITEM99999999999999", u"9,9,9");
  EXPECT_EQ(p.ColorMapCount(), 2);
  // Reading outside the palette gives black instead of the invalid-property text, because the key
  // itself is known.
  EXPECT_EQ(GetProperty(p, u"COLORMAPITEM2"), u"0,0,0");
  EXPECT_EQ(GetProperty(p, u"COLORMAPCOUNT"), u"2");
  SetProperty(p, u"COLORMAPITEM0", u"7,8,9");
  EXPECT_EQ(p.ColorMap()[0], (raster::TRGB{9, 8, 7}));
}

TEST(ImageParamsByName, AbortingNeedsAnOwner) {
  // The flag is reached through the owner, so without one the write is lost and the key reads 0.
  TImageParams alone;
  SetProperty(alone, u"ABORTING", u"1");
  EXPECT_EQ(GetProperty(alone, u"ABORTING"), u"0");
  TImageIO io;
  SetProperty(io.Params(), u"ABORTING", u"1");
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(GetProperty(io.Params(), u"ABORTING"), u"1");
}

TEST(ImageParamsByName, TextsAndDates) {
  TImageParams p;
  // The explicit length covers two bytes that cannot occur in UTF-8, a blank and three letters.
  // Reading them as text and writing that text back must restore the same six bytes.
  p.SetEXIF_Make(std::string("\xff\xfe odd", 6));  // not UTF-8: survives the round trip
  SetProperty(p, u"EXIF_MAKE", GetProperty(p, u"EXIF_MAKE"));
  EXPECT_EQ(p.EXIF_Make(), std::string("\xff\xfe odd", 6));
  SetProperty(p, u"TGA_AUTHOR", u"line\none");  // control characters leave the value
  EXPECT_EQ(p.TGA_Author(), "lineone");
  SetProperty(p, u"TGA_DATE", u"2024-02-29");
  const TPxDateTime leap = p.TGA_Date();
  // 2023 has no 29 February, and the next text has the wrong layout. Unlike a bad number, a bad
  // date leaves the stored value alone.
  SetProperty(p, u"TGA_DATE", u"2023-02-29");
  SetProperty(p, u"TGA_DATE", u"29/02/2024");
  EXPECT_EQ(p.TGA_Date(), leap);
  EXPECT_EQ(GetProperty(p, u"TGA_DATE"), u"2024-02-29");
  // The write has no effect: the name stays empty.
  SetProperty(p, u"FILENAME", u"other.jpg");
  EXPECT_EQ(p.FileName(), u"");
}

}  // namespace
