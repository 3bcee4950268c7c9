// The per-file metadata record: ratings, the Exif summary, and the record's
// XML in a backup-stream layout or a file's extended attribute.
#include "imageio/metadata/ZefMetaData.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>

#include <pugixml.hpp>

#include "imageio/metadata/TextEncoding.h"
#include "platform/ExtendedAttributes.h"

namespace imageio {

using raster::TPxStream;

namespace {

// Keeps the metadata record of one file: it fills an Exif summary from tags, combines the ratings,
// and stores interest and comment as a small XML element. FillExifData offers a tag to
// FillSpecialTag first and then to FillTableTag, whose tables lead from tag numbers to summary
// fields. SetRating spreads a value over the record, the Exif summary and the XMP packet, while
// Rating answers the highest of them. The GPS setters of TExifData raise FGpsModified in the
// owning record. ToXml feeds both WriteToStream and the summary attribute, and ReadFromStream
// parses that XML.
constexpr const char* kRootName = "ZefMetaData";
constexpr uint32_t kAlternateDataStreamId = 4;
constexpr int64_t kMaxRecordXml = 1 << 20;

// ---- dates ----

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so the leap day falls at the end and one formula serves all
  // months. For 1970-01-01 this gives y 1969, era 4, yoe 369 and doy 306: 584388 + 134685 + 92 - 3
  // + 306 - 719468 = 0.
  y -= m <= 2;
  // Integer division cuts towards zero, so 399 is taken off first to round negative years down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;  // days since 1970-01-01
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table unchecked and must be 1 to 12.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// A whole decimal number; 0 when the text is not one.
int ToIntOrZero(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Neighbouring separators give empty parts and a text without any gives one part, so callers can
// test for an exact count: "a||b" split at | has three. The parts are views into text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// ---- Exif tag values ----

std::optional<int64_t> IntOf(const TExifTag& tag) {
  if (const int64_t* v = std::get_if<int64_t>(&tag.Value)) return *v;
  return std::nullopt;
}

std::string TextOf(const TExifTag& tag) {
  const std::string* v = std::get_if<std::string>(&tag.Value);
  // A tag that does not hold text gives an empty string.
  return v ? SingleByteToUtf8(*v) : std::string();
}

// The quotient of the pair at index; none without that pair or with a zero denominator.
std::optional<double> QuotientOf(const TExifTag& tag, size_t index) {
  const TRational* r = std::get_if<TRational>(&tag.Value);
  // Pair n sits at elements 2n and 2n + 1, so index 2 needs at least six elements.
  if (!r || r->size() < 2 * index + 2 || (*r)[2 * index + 1] == 0) return std::nullopt;
  const int32_t num = (*r)[2 * index], den = (*r)[2 * index + 1];
  if (tag.TagType == ettSRational) return double(num) / double(den);
  // The numbers are held as signed 32-bit values. For unsigned rationals the same bits are read as
  // unsigned, so a held -1 counts as 4294967295.
  return double(uint32_t(num)) / double(uint32_t(den));
}

void FillGps(const TExifTag& tag, TExifData::TGpsValue& target) {
  const bool rational = tag.TagType == ettRational || tag.TagType == ettSRational;
  const TRational* pairs = std::get_if<TRational>(&tag.Value);
  // Three pairs of two 4-byte numbers make 24 bytes. A tag of another shape leaves target
  // unchanged, while a zero denominator in a well-formed one sets just that part to 0.
  if (!rational || tag.Length < 24 || !pairs || pairs->size() < 6) return;
  for (size_t i = 0; i < 3; ++i) target[i] = QuotientOf(tag, i).value_or(0);
}

// One row ties a tag number to the summary field that receives it through a member pointer, so
// another plain text tag needs only another row.
struct TTextTag {
  int32_t Tag;
  std::string TExifSummary::*Field;
};
constexpr TTextTag kTextTags[] = {{270, &TExifSummary::Description}, {272, &TExifSummary::CameraModel},
                                  {305, &TExifSummary::Software},    {315, &TExifSummary::Artist},
                                  {33432, &TExifSummary::Copyright}};

struct TIntTag {
  int32_t Tag;
  int32_t TExifSummary::*Field;
};
constexpr TIntTag kIntTags[] = {{256, &TExifSummary::ImageWidth},      {257, &TExifSummary::ImageHeight},
                                {18246, &TExifSummary::Rating},        {18249, &TExifSummary::MsRating},
                                {34850, &TExifSummary::ExposureProgram}, {34855, &TExifSummary::IsoSpeed},
                                {40961, &TExifSummary::ColorSpace}};

struct TQuotientTag {
  int32_t Tag;
  double TExifSummary::*Field;
};
constexpr TQuotientTag kQuotientTags[] = {{33434, &TExifSummary::ExposureTime}, {33437, &TExifSummary::FNumber},
                                          {37377, &TExifSummary::ShutterSpeed}, {37378, &TExifSummary::Aperture},
                                          {37382, &TExifSummary::SubjectDistance},
                                          {37386, &TExifSummary::FocalLength}};

struct TDateTag {
  int32_t Tag;
  TDateTime TExifSummary::*Field;
};
constexpr TDateTag kDateTags[] = {{306, &TExifSummary::Date},
                                  {36867, &TExifSummary::DateOriginal},
                                  {36868, &TExifSummary::DateDigitized}};

// Tags whose number picks a text; any other number gives the first.
struct TChoiceTag {
  int32_t Tag;
  std::string TExifSummary::*Field;
  // Rows with fewer than four texts leave the rest empty, which ChoiceText treats as no match.
  std::string_view Texts[4];
};
constexpr TChoiceTag kChoiceTags[] = {
    {41987, &TExifSummary::WhiteBalance, {"Auto", "Manual"}},
    {41990, &TExifSummary::SceneCapture, {"Standard", "Landscape", "Portrait", "Night Scene"}},
    {41993, &TExifSummary::Saturation, {"Normal", "Low", "High"}},
    {41994, &TExifSummary::Sharpness, {"Normal", "Soft", "Hard"}},
    {41996, &TExifSummary::SubjectDistanceRange, {"Unknown", "Macro", "Close", "Distant"}}};

std::string_view ChoiceText(const TChoiceTag& row, std::optional<int64_t> value) {
  // The range test has to come before the value is used as an index. Saturation 3 is in range but
  // has no text, so it gives "Normal", as a missing value does.
  if (!value || *value < 1 || *value > 3 || row.Texts[*value].empty()) return row.Texts[0];
  return row.Texts[*value];
}

// Fills the fields that the tables above do not cover; false when the tag is not one of them.
bool FillSpecialTag(TExifData& exif, const TExifTag& tag) {
  switch (tag.TagId) {
    case 1: exif.SetGpsLatitudeRef(TextOf(tag)); return true;
    case 2: FillGps(tag, exif.GpsLatitude); return true;
    case 3: exif.SetGpsLongitudeRef(TextOf(tag)); return true;
    case 4: FillGps(tag, exif.GpsLongitude); return true;
    case 274:
      // A tag without an integer leaves both fields alone but still answers true, so the tables
      // are not searched for it.
      if (auto v = IntOf(tag)) exif.Orientation = exif.OrgOrientation = int32_t(*v);
      return true;
    case 282:
      if (auto q = QuotientOf(tag, 0)) exif.DpiX = float(*q);
      return true;
    case 283:
      if (auto q = QuotientOf(tag, 0)) exif.DpiY = float(*q);
      return true;
    case 37385:
      // Only the lowest bit counts: 25 gives true and 24 gives false.
      if (auto v = IntOf(tag)) exif.Flash = (*v & 1) != 0;
      return true;
    default: return false;
  }
}

void FillTableTag(TExifData& exif, const TExifTag& tag) {
  const int32_t id = tag.TagId;
  // Integer and quotient fields keep their old value when the tag holds no usable one. Text, date
  // and choice fields are overwritten even then, with an empty text, 0 or the first choice.
  for (const TTextTag& row : kTextTags)
    if (row.Tag == id) exif.*row.Field = TextOf(tag);
  for (const TIntTag& row : kIntTags)
    if (auto v = IntOf(tag); row.Tag == id && v) exif.*row.Field = int32_t(*v);
  for (const TQuotientTag& row : kQuotientTags)
    if (auto q = QuotientOf(tag, 0); row.Tag == id && q) exif.*row.Field = *q;
  for (const TDateTag& row : kDateTags)
    if (row.Tag == id) exif.*row.Field = ParseExifDateTime(TextOf(tag));
  for (const TChoiceTag& row : kChoiceTags)
    if (row.Tag == id) exif.*row.Field = std::string(ChoiceText(row, IntOf(tag)));
}

// ---- ratings ----

struct TStarRange {
  int32_t From, To, Stars;
};
// Microsoft rating percentages and their stars; 90 to 98 count as five stars.
constexpr TStarRange kStarRanges[] = {{-1, -1, -1}, {0, 0, 0},   {1, 24, 1}, {25, 49, 2},
                                      {50, 74, 3},  {75, 89, 4}, {90, 99, 5}};
// Indexed by stars. Each value lies in the range of its own star count in kStarRanges, so 4 stars
// give 75 and 75 gives 4 again; a change to one table has to keep this true.
constexpr int32_t kPercentOfStars[] = {0, 1, 25, 50, 75, 99};

std::string GpsText(const TExifData::TGpsValue& v) {
  std::string text;
  for (size_t i = 0; i < v.size(); ++i) {
    char buf[32];
    // Writes the shortest form that reads back as the same double, for which 32 bytes are enough,
    // with a point as separator in any locale. Parts 51, 30 and 7.5 become "51|30|7.5".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v[i]);
    text.append(i ? "|" : "").append(buf, ec == std::errc() ? end : buf);
  }
  return text;
}

}  // namespace

TDateTime EncodeExifDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The month is tested before DaysInMonth uses it as an index. A field out of range makes the
  // whole result 0, as does 29 February 2023.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
  constexpr int64_t kEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01
  const double days = double(DaysFromCivil(year, month, day) + kEpochOffset);
  const double time = double(hour * 3600 + minute * 60 + second) / 86400.0;
  // Days before 1899-12-30 are negative, and there the time is subtracted so that the fraction
  // still holds the time of day: 1899-12-29 06:00 gives -1.25, 1970-01-01 12:00 gives 25569.5.
  return days >= 0 ? days + time : days - time;
}

TDateTime ParseExifDateTime(std::string_view text) {
  const std::vector<std::string_view> halves = Split(text, ' ');
  if (halves.size() != 2) return 0;
  const auto date = Split(halves[0], ':'), time = Split(halves[1], ':');
  if (date.size() != 3 || time.size() != 3) return 0;
  // A part that is not a number becomes 0. That makes a year, month or day invalid and the result
  // 0, whereas an hour, minute or second simply counts as 0.
  return EncodeExifDateTime(ToIntOrZero(date[0]), ToIntOrZero(date[1]), ToIntOrZero(date[2]), ToIntOrZero(time[0]),
                            ToIntOrZero(time[1]), ToIntOrZero(time[2]));
}

// Both ends belong to a range: 60 lies in 50 to 74 and gives 3. The value -1 stays -1, and numbers
// below it or above 99 fall through to 0.
int32_t MsRatingToStars(int32_t percent) {
  for (const TStarRange& r : kStarRanges)
    if (percent >= r.From && percent <= r.To) return r.Stars;
  return 0;
}

int32_t StarsToMsRating(int32_t stars) {
  // -1 stands for no rating on both scales; passing it on lets SetRating delete the Microsoft
  // property as well.
  if (stars == -1) return -1;
  return stars >= 0 && stars <= 5 ? kPercentOfStars[stars] : 0;
}

// ---- TExifTag, TExifList ----

void TExifTag::AssignTo(TExifTag& dest) const {
  dest.TagId = TagId;
  dest.TagType = TagType;
  dest.Length = Length;
  dest.Value = Value;
}

// Each tag has its own heap block, so the returned reference stays valid while the list grows,
// until the tag is removed or the list cleared.
TExifTag& TExifList::Add() { return *FTags.emplace_back(std::make_unique<TExifTag>()); }

const TExifTag* TExifList::GetTagById(int32_t tagId) const {
  // Searching from the back finds the tag added last when a number occurs more than once.
  auto it = std::find_if(FTags.rbegin(), FTags.rend(), [&](const auto& t) { return t->TagId == tagId; });
  return it == FTags.rend() ? nullptr : it->get();
}

bool TExifList::Remove(const TExifTag* tag) {
  // Compares addresses, not tag numbers, so a duplicate elsewhere in the list stays. After a true
  // answer the caller's pointer no longer refers to a living tag.
  auto it = std::find_if(FTags.begin(), FTags.end(), [&](const auto& t) { return t.get() == tag; });
  if (it == FTags.end()) return false;
  FTags.erase(it);
  return true;
}

void TExifList::Assign(const TExifList& other) {
  // Without this test Clear would destroy the very tags that are to be copied.
  if (&other == this) return;
  Clear();
  for (const auto& tag : other.FTags) tag->AssignTo(Add());
}

// ---- TExifData ----

void TExifData::Reset() {
  // Assigns only the summary base; the GPS fields belong to TExifData itself and follow one by
  // one, and the tie to the owner is left alone.
  static_cast<TExifSummary&>(*this) = TExifSummary{};
  SetGpsLatitudeRef("");
  SetGpsLongitudeRef("");
  GpsLatitude = {};
  GpsLongitude = {};
}

void TExifData::Assign(const TExifData& other) {
  static_cast<TExifSummary&>(*this) = other;
  // Going through the setter raises the flag in this object's owner, not in that of other.
  SetGpsLatitudeRef(other.FGpsLatitudeRef);
  SetGpsLongitudeRef(other.FGpsLongitudeRef);
  GpsLatitude = other.GpsLatitude;
  GpsLongitude = other.GpsLongitude;
}

void TExifData::SetGpsLatitudeRef(const std::string& value) {
  FGpsLatitudeRef = value;
  FOwner.FGpsModified = true;
}

void TExifData::SetGpsLongitudeRef(const std::string& value) {
  FGpsLongitudeRef = value;
  FOwner.FGpsModified = true;
}

std::string TExifData::GpsLatitudeStr() const { return GpsText(GpsLatitude); }
std::string TExifData::GpsLongitudeStr() const { return GpsText(GpsLongitude); }
void TExifData::SetGpsLatitudeStr(std::string_view text) { SetGpsText(GpsLatitude, text); }
void TExifData::SetGpsLongitudeStr(std::string_view text) { SetGpsText(GpsLongitude, text); }

void TExifData::SetGpsText(TGpsValue& target, std::string_view text) {
  FOwner.FGpsModified = true;
  const std::vector<std::string_view> parts = Split(text, '|');
  // A wrong number of parts leaves the old values standing, while a part that is not a number
  // becomes 0: "51|30|x" gives 51, 30 and 0.
  if (parts.size() != 3) return;
  for (size_t i = 0; i < 3; ++i) {
    double value = 0;
    const auto [end, ec] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), value);
    target[i] = ec == std::errc() && end == parts[i].data() + parts[i].size() ? value : 0;
  }
}

// ---- TZefMetaData ----

TZefMetaData::TZefMetaData() : XmpData(this), IptcData(this), IccProfile(this), FExifData(*this) { ResetValues(); }

int32_t TZefMetaData::Rating() const {
  int32_t r = 0;
  // Missing ratings are -1, and the 0 in the list keeps r from going below zero. An XMP rating of
  // 4 with a Microsoft rating of 99 gives 5, and an interest of 2 does not lower that.
  if (XmpData.HasXmp()) r = std::max({XmpData.XmpRating(), 0, MsRatingToStars(XmpData.MSPhotoRating())});
  if (FHasEXIF) r = std::max({r, FExifData.Rating, MsRatingToStars(FExifData.MsRating)});
  return std::max(FInterest, r);
}

void TZefMetaData::SetRating(int32_t value) {
  if (value == FInterest) return;
  FInterest = value;
  FExifData.Rating = value;
  // The Microsoft scale is a percentage, so 3 stars are kept as 50. The XMP calls below edit the
  // packet tree too: -1 removes the properties, and values from 0 up create them when needed.
  FExifData.MsRating = StarsToMsRating(value);
  XmpData.SetXmpRating(value);
  XmpData.SetMSPhotoRating(StarsToMsRating(value));
}

void TZefMetaData::ResetValues() {
  FInterest = 0;
  FStreamName = kDefaultStreamName;
  FHasEXIF = false;
  FExifData.Reset();
  Comment.clear();
  ExifList.Clear();
  XmpData.Clear();
  IptcData.Clear();
  IccProfile.Clear();
  FSystemData = {};
  FMetaDataType = {};
}

void TZefMetaData::Assign(const TZefMetaData& other) {
  if (&other == this) return;
  FSystemData = other.FSystemData;
  FImageData = other.FImageData;
  FInterest = other.FInterest;
  FStreamName = other.FStreamName;
  Comment = other.Comment;
  FHasEXIF = other.FHasEXIF;
  FExifData.Assign(other.FExifData);
  ExifList.Assign(other.ExifList);
  XmpData.Assign(other.XmpData);
  IptcData.Assign(other.IptcData);
  IccProfile.Assign(other.IccProfile);
  FMetaDataType = other.FMetaDataType;
}

std::string TZefMetaData::ToXml() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child(kRootName);
  root.append_attribute("Interest").set_value(FInterest);
  root.append_attribute("Comment").set_value(Comment.c_str());
  std::ostringstream out;
  // format_raw writes no indentation or line breaks. pugixml escapes the attribute values, so a
  // comment may contain quotes and angle brackets.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

void TZefMetaData::ReadFromStream(TPxStream& stream) {
  const int64_t size = stream.Size();
  // An empty stream or one above 1,048,576 bytes leaves the record unchanged, and so do a short
  // read, XML that does not parse and a root of another name.
  if (size <= 0 || size > kMaxRecordXml) return;
  std::string text(size_t(size), '\0');
  // Reads from the start wherever the stream stood, and expects the bare XML that ToXml makes,
  // with nothing in front of it.
  stream.SetPosition(0);
  if (stream.Read(text.data(), size) != size) return;
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto)) return;
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != kRootName) return;
  // Each attribute on its own: an Interest that is not a 32-bit integer stays
  // as it was and never costs the comment.
  const std::string_view interest = root.attribute("Interest").as_string("0");
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(interest.data(), interest.data() + interest.size(), value);
  // A missing attribute was read as "0" and sets the interest to 0, while "3x" fails the end check
  // and changes nothing.
  if (ec == std::errc() && end == interest.data() + interest.size()) FInterest = value;
  // A missing attribute gives an empty text, which replaces the old comment.
  Comment = root.attribute("Comment").as_string();
}

void TZefMetaData::WriteToStream(TPxStream& stream) const {
  const std::string xml = ToXml();
  const std::vector<uint8_t> name = Utf8ToUtf16LE(FStreamName);
  std::vector<uint8_t> out;
  auto putLE = [&](uint64_t v, int bytes) {
    // Puts the lowest byte first whatever the byte order of the machine: 4 in four bytes becomes
    // 04 00 00 00.
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  // The fixed header takes 20 bytes: id 4, a zero field 4, data size 8 and name size 4. The name
  // size counts bytes of UTF-16, two for each unit, not characters. The name and then the XML
  // follow without a gap.
  putLE(kAlternateDataStreamId, 4);
  putLE(0, 4);
  putLE(xml.size(), 8);
  putLE(name.size(), 4);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), xml.begin(), xml.end());
  // Emptying the stream first keeps the tail of longer earlier content from remaining behind the
  // new record.
  stream.SetSize(0);
  stream.SetPosition(0);
  stream.WriteBuffer(out);
}

bool TZefMetaData::WriteSummaryAttribute(const std::string& fileName) const {
  return platform::SetExtendedAttribute(fileName, std::string(kSummaryAttribute), ToXml());
}

bool TZefMetaData::ReadSummaryAttribute(const std::string& fileName) {
  std::string xml;
  if (!platform::GetExtendedAttribute(fileName, std::string(kSummaryAttribute), xml)) return false;
  raster::TPxMemStream stream(xml.data(), int64_t(xml.size()));
  ReadFromStream(stream);
  // True says only that the attribute could be read; ReadFromStream does not report when it leaves
  // the record unchanged.
  return true;
}

void TZefMetaData::FillExifData(const TExifTag& tag) {
  if (!FillSpecialTag(FExifData, tag)) FillTableTag(FExifData, tag);
  // Reading a tag is not an edit, but the setters for the GPS references have raised the flag on
  // the way, so it is lowered again after each tag.
  FGpsModified = false;
}

}  // namespace imageio
