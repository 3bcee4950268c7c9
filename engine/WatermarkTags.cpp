// The tags of a watermark text: file tags, sequence numbers, environment variables, Exif and
// IPTC values, expanded in one pass over the text as typed, with inserted values kept from acting as markup.
#include "engine/WatermarkTags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <cctype>
#include <filesystem>
#include <limits>
#include <span>
#include <tuple>
#include <vector>

#include "foundation/product/ProductUtils.h"
#include "platform/MetadataLib.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// Matches prefix at offset at, ignoring case on both sides, so the tag tables may be spelled in
// mixed or lower case. The offset must not exceed text.size(): the subtraction is unsigned and
// would wrap. An offset exactly at the end is fine and matches only an empty prefix.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Compares character codes directly, so bytes of a multi-byte UTF-8 character never count as
// digits.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The cast to unsigned char is needed because isalnum is undefined for negative values, which
// bytes above 127 have where char is signed.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "-?digits" from at; its end, or npos when there is no digit.
size_t SignedNumberEnd(std::string_view text, size_t at) {
  size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t digits = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  // A lone "-" moves i but leaves no digits, so it counts as no number. On success the result may
  // equal text.size(), so callers test the bound before reading there.
  return i == digits ? std::string_view::npos : i;
}

// Expects text already delimited by SignedNumberEnd, as it does not check that the characters are
// digits. Returns nullopt only when the number does not fit 64 bits.
std::optional<int64_t> ParseInt64(std::string_view digits) {
  int64_t value = 0;
  bool negative = !digits.empty() && digits[0] == '-';
  for (char c : digits.substr(negative ? 1 : 0)) {
    // A negative number is built downwards by subtracting digits, so the smallest 64-bit value
    // parses without passing through a positive number that would not fit. For "-12" the value
    // goes 0, -1, -12.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, negative ? -(c - '0') : c - '0', &value))
      return std::nullopt;
  }
  return value;
}

// The value printed with at least width digits (zero-padded after the sign).
std::string ZeroPadded(int64_t value, size_t width) {
  const bool negative = value < 0;
  std::string digits;
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit value,
  // whose signed negation would overflow.
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  // Runs at least once, so zero prints as "0" and not as an empty string.
  do {
    digits.insert(digits.begin(), char('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude);
  // The width counts digits only, with the sign added afterwards: -5 at width 3 becomes "-005". A
  // longer number is never cut.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Shared by the date tags without a bracketed format. The validity check comes first, so an absent
// date and one with impossible parts both print the missing marker and never reach the formatter.
std::string DateText(const std::optional<TDateTimeParts>& date) {
  if (!date || !IsValidDateTime(*date)) return std::string(kWatermarkMissing);
  return FormatDateTime(kDefaultDateTimeFormat, *date);
}

// Metadata getters and path parts may yield an empty string; this turns it into the marker, so the
// tag leaves a visible trace in the text.
std::string OrMissing(std::string value) { return value.empty() ? std::string(kWatermarkMissing) : value; }

// The result of a matcher. Length counts the characters of the input the tag occupies, from its
// opening "%" to its closing one, and is what the scan skips. Value is still raw:
// ExpandWatermarkTags passes it through InertTagValue before output.
struct TMatch {
  size_t Length = 0;
  std::string Value;
};

// "%SeqNum[start(,step)]%" at the text's place: start + step x FileNum, as wide as start was typed.
std::optional<TMatch> MatchSeqNum(std::string_view text, size_t at, const TWatermarkTagValues& v) {
  constexpr std::string_view head = "%seqnum[";
  if (!StartsWithNoCase(text, at, head)) return std::nullopt;
  const size_t startAt = at + head.size();
  const size_t startEnd = SignedNumberEnd(text, startAt);
  if (startEnd == std::string_view::npos) return std::nullopt;
  size_t i = startEnd;
  std::string_view stepText;
  // The step is optional, but a comma must be followed by a number; "%SeqNum[1,]%" is no tag and
  // stays in the text.
  if (i < text.size() && text[i] == ',') {
    const size_t stepEnd = SignedNumberEnd(text, i + 1);
    if (stepEnd == std::string_view::npos) return std::nullopt;
    stepText = text.substr(i + 1, stepEnd - i - 1);
    i = stepEnd;
  }
  // The closing "]%" must follow the numbers directly. The 2 added to i in the lengths below
  // stands for these two characters.
  if (!StartsWithNoCase(text, i, "]%")) return std::nullopt;
  const std::string_view startText = text.substr(startAt, startEnd - startAt);
  // A start too large for 64 bits falls back to 1, while a step that is too large takes the
  // warning path below.
  const int64_t start = ParseInt64(startText).value_or(1);
  const auto step = stepText.empty() ? std::optional<int64_t>(1) : ParseInt64(stepText);
  int64_t value = 0, product = 0;
  // Both the product and the sum are checked, since signed overflow would be undefined. On failure
  // the whole tag is returned as its own value, so it appears as typed and the scan still moves
  // past it.
  if (!step || __builtin_mul_overflow(*step, v.FileNum, &product) || __builtin_add_overflow(start, product, &value)) {
    if (v.Warn) v.Warn("Exception in DrawWatermarkText (HandleTags -> SeqNum)");
    return TMatch{i + 2 - at, std::string(text.substr(at, i + 2 - at))};
  }
  // Typed leading zeros set the width, held to 16 digits. "%SeqNum[001,5]%" with FileNum 2 gives 1
  // + 5 x 2 = 11, printed as "011".
  return TMatch{i + 2 - at, ZeroPadded(value, std::min<size_t>(startText.size(), 16))};
}

// "%EnvVar[name]%": the environment variable's value.
std::optional<TMatch> MatchEnvVar(std::string_view text, size_t at) {
  constexpr std::string_view head = "%envvar[";
  if (!StartsWithNoCase(text, at, head)) return std::nullopt;
  size_t i = at + head.size();
  const size_t nameAt = i;
  while (i < text.size() && IsWordChar(text[i])) ++i;
  // An empty name, or one with a character outside letters, digits and underscore, is no match,
  // and the text stays as typed.
  if (i == nameAt || !StartsWithNoCase(text, i, "]%")) return std::nullopt;
  const std::string name(text.substr(nameAt, i - nameAt));
  // The name is wrapped in percent signs because ExpandEnvVars takes text with such references.
  // Its result does not pass through OrMissing, so an empty one prints nothing instead of the
  // missing marker.
  return TMatch{i + 2 - at, foundation::ExpandEnvVars("%" + name + "%")};
}

// A bracketed date tag whose head (headSize characters) is at the text's place: the date through
// the format up to the shortest "]%" that closes it, "N/A" without a date; a format that raises
// gives the group's warning and leaves the tag as written.
std::optional<TMatch> BracketedDate(std::string_view text, size_t at, size_t headSize,
                                    const std::optional<TDateTimeParts>& date, const TWatermarkTagValues& v,
                                    std::string_view warning) {
  // The search starts one character after the head, so the format holds at least one character.
  // Without a closing "]%" there is no match, and the opening "%" is copied as plain text.
  const size_t close = text.find("]%", at + headSize + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view format = text.substr(at + headSize, close - at - headSize);
  try {
    // The format is used only with a valid date; without one, even a format that would raise gives
    // the missing marker and no warning.
    const bool valid = date && IsValidDateTime(*date);
    return TMatch{close + 2 - at, valid ? FormatDateTime(format, *date) : std::string(kWatermarkMissing)};
  } catch (const std::exception&) {
    if (v.Warn) v.Warn(warning);
    return TMatch{close + 2 - at, std::string(text.substr(at, close + 2 - at))};
  }
}

// ---- Exif

std::string Printf(const char* format, double value) {
  char buffer[64];
  // snprintf limits the output to the buffer and always terminates it, so a huge value printed
  // with "%f" is cut at 63 characters instead of overrunning.
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::optional<TDateTimeParts> ExifDate(const platform::TExifData& exif, uint16_t tag) {
  const auto d = exif.TagDateTime(tag);
  if (!d) return std::nullopt;
  return TDateTimeParts{d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second, 0};
}

// A finite non-zero number through the format, else missing.
std::string ExifNumber(const platform::TExifData& exif, uint16_t tag, const char* format) {
  const auto v = exif.TagFloat(tag);
  // Zero is treated like an absent value, so a zero focal length, for example, does not print as
  // "0 mm".
  if (!v || !std::isfinite(*v) || *v == 0) return std::string(kWatermarkMissing);
  return Printf(format, *v);
}

// Prints the exposure as a reduced fraction in seconds: 10/1250 has the common divisor 10 and
// becomes "1/125 s", while 4/2 becomes "2 s". A zero numerator or denominator counts as missing,
// which also keeps the division by the divisor valid.
std::string ExposureTime(const platform::TExifData& exif) {
  const auto r = exif.TagRational(0x829A);
  if (!r || r->second == 0 || r->first == 0) return std::string(kWatermarkMissing);
  int64_t n = r->first, d = r->second;
  // Moves a negative sign to the numerator, so the denominator is positive and the test for 1
  // below works.
  if (d < 0) n = -n, d = -d;
  const int64_t g = std::gcd(n, d);
  n /= g, d /= g;
  return (d == 1 ? std::to_string(n) : std::to_string(n) + "/" + std::to_string(d)) + " s";
}

// Reads the same tag as ExposureTime but as a decimal in milliseconds, always with six decimals:
// 0.008 s prints as "8.000000 ms".
std::string ExposureMs(const platform::TExifData& exif) {
  const auto v = exif.TagFloat(0x829A);
  if (!v || !std::isfinite(*v) || *v == 0) return std::string(kWatermarkMissing);
  return Printf("%f ms", *v * 1000.0);
}

// The APEX shutter value v as "1/" + round(2 to the power v); an exposure longer than a
// second (v below 0) as its seconds, 2 to the power -v to a tenth ("4 s", "1.4 s"); missing
// when that is no 64-bit number.
std::string ShutterSpeed(const platform::TExifData& exif) {
  const auto v = exif.TagFloat(0x9201);
  if (!v || !std::isfinite(*v)) return std::string(kWatermarkMissing);
  if (*v < 0) {
    // Rounds to tenths first, then splits the whole number of tenths, so no floating-point noise
    // is printed. For v = -0.5, 2 to the power 0.5 is 1.414, rounded to 1.4, giving 14 tenths and
    // "1.4 s"; v = -2 gives 40 tenths and "4 s".
    const double seconds = std::round(std::exp2(-*v) * 10) / 10;
    // The limit applies before the multiplication by ten, so the tenths still fit 64 bits. The
    // negated comparison also refuses infinity.
    if (!(seconds < 9.2e17)) return std::string(kWatermarkMissing);
    const int64_t tenths = int64_t(std::llround(seconds * 10));
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
  }
  const double p = std::round(std::exp2(*v));
  // The upper limit lies just under the largest 64-bit integer, because converting a larger double
  // would be undefined. A value of 7 gives 128 and prints "1/128 s".
  if (!(p >= 1) || p >= 9.2e18) return std::string(kWatermarkMissing);
  return "1/" + std::to_string(int64_t(p)) + " s";
}

// Uses the tag's integer as an index into names, so the order of a table is its meaning: entry 0
// belongs to value 0. Negative values are refused before the unsigned cast, and values past the
// end are missing.
std::string Listed(const platform::TExifData& exif, uint16_t tag, std::span<const std::string_view> names) {
  const auto v = exif.TagInteger(tag);
  if (!v || *v < 0 || uint64_t(*v) >= names.size()) return std::string(kWatermarkMissing);
  return std::string(names[size_t(*v)]);
}

// Lists each readable value of the tag, as in "ISO-100, ISO-200". With none it returns an empty
// string, which MatchExif turns into the missing marker.
std::string IsoRatings(const platform::TExifData& exif) {
  std::string out;
  for (int i = 0; i < exif.TagCount(0x8827); ++i)
    if (const auto v = exif.TagInteger(0x8827, i)) out += (out.empty() ? "ISO-" : ", ISO-") + std::to_string(*v);
  return out;
}

// The rating (tag 18246), missing when absent or negative.
std::string Rating(const platform::TExifData& exif) {
  const auto v = exif.TagInteger(0x4746);
  if (!v || *v < 0) return std::string(kWatermarkMissing);
  return std::to_string(*v);
}

// The value of an Exif tag at the text's place, when one is there.
std::optional<TMatch> MatchExif(std::string_view text, size_t at, const TWatermarkTagValues& v) {
  // May be null. A known tag is then still recognised and replaced by the missing marker, so the
  // reader never sees the raw tag.
  const platform::TExifData* exif = v.Exif;
  if (!StartsWithNoCase(text, at, "%exif.")) return std::nullopt;
  static constexpr std::string_view kModes[] = {"Auto", "Manual", "Auto Bracket"};
  static constexpr std::string_view kPrograms[] = {"Undefined", "Manual", "Normal", "Aperture Priority",
                                                   "Shutter Priority", "Creative", "Action", "Poratrait", "Landscape"};
  using TValue = std::string (*)(const platform::TExifData&);
  // Each entry includes its closing "%", so none can be the beginning of another and
  // "ShutterSpeedMs" cannot be taken for "ShutterSpeed". The lambdas capture nothing, which lets
  // them convert to plain function pointers.
  static const std::pair<std::string_view, TValue> kTags[] = {
      {"%Exif.Artist%", [](const platform::TExifData& e) { return e.Author(); }},
      {"%Exif.Camera%", [](const platform::TExifData& e) { return e.TagText(0x0110); }},
      {"%Exif.Copyright%", [](const platform::TExifData& e) { return e.TagText(0x8298); }},
      {"%Exif.DateMod%", [](const platform::TExifData& e) { return DateText(ExifDate(e, 0x0132)); }},
      {"%Exif.DateRec%", [](const platform::TExifData& e) { return DateText(ExifDate(e, 0x9003)); }},
      {"%Exif.DateDgt%", [](const platform::TExifData& e) { return DateText(ExifDate(e, 0x9004)); }},
      {"%Exif.Description%", [](const platform::TExifData& e) { return e.TagText(0x010E); }},
      {"%Exif.Software%", [](const platform::TExifData& e) { return e.TagText(0x0131); }},
      {"%Exif.LensModel%", [](const platform::TExifData& e) { return e.TagText(0xA434); }},
      {"%Exif.FNumber%", [](const platform::TExifData& e) { return ExifNumber(e, 0x829D, "f/%g"); }},
      {"%Exif.FocalLength%", [](const platform::TExifData& e) { return ExifNumber(e, 0x920A, "%g mm"); }},
      {"%Exif.Aperture%", [](const platform::TExifData& e) { return ExifNumber(e, 0x9202, "%g Av"); }},
      {"%Exif.ExposureTime%", ExposureTime},
      {"%Exif.ExposureMode%", [](const platform::TExifData& e) { return Listed(e, 0xA402, kModes); }},
      {"%Exif.ExposureProgram%", [](const platform::TExifData& e) { return Listed(e, 0x8822, kPrograms); }},
      {"%Exif.IsoSpeedRatings%", IsoRatings},
      {"%Exif.ShutterSpeedMs%", ExposureMs},
      {"%Exif.ShutterSpeed%", ShutterSpeed},
      {"%Exif.Rating%", Rating},
  };
  for (const auto& [tag, value] : kTags)
    if (StartsWithNoCase(text, at, tag)) return TMatch{tag.size(), exif ? OrMissing(value(*exif)) : std::string(kWatermarkMissing)};
  // "%Exif.DateMod[format]%" and its kin.
  static constexpr std::pair<std::string_view, uint16_t> kDates[] = {
      {"%exif.datemod[", 0x0132}, {"%exif.daterec[", 0x9003}, {"%exif.datedgt[", 0x9004}};
  // Reached only when no complete tag matched, since "[" stands where those have "%". A head
  // without its closing "]%" yields no match at all.
  for (const auto& [head, tag] : kDates)
    if (StartsWithNoCase(text, at, head))
      return BracketedDate(text, at, head.size(), exif ? ExifDate(*exif, tag) : std::nullopt, v,
                           "Exception in DrawWatermarkText (HandleTags -> Exif.Date)");
  return std::nullopt;
}


// ---- IPTC (record 2)

constexpr uint16_t kIptcRecord = 2;

// Skips empty entries, so no doubled separators appear: "a", "" and "b" give "a; b". An empty
// result becomes the missing marker in MatchIptc.
std::string Joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values)
    if (!v.empty()) out += (out.empty() ? "" : "; ") + v;
  return out;
}

// The digits of a text, separators left out ("2021-03-04" and "20210304" alike; a time's zone
// follows its first six digits).
std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (IsDigit(c)) digits += c;
  return digits;
}

// Reads n digits from at without any check; the caller must make sure that many exist and that all
// are digits. IptcDate does so through DigitsOf and its size tests.
int Number(std::string_view digits, size_t at, size_t n) {
  int value = 0;
  for (size_t i = at; i < at + n; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

// A date dataset (CCYYMMDD) with its time dataset (HHMMSS, its zone ignored).
std::optional<TDateTimeParts> IptcDate(const platform::TIPTCData& iptc, uint16_t dateSet, uint16_t timeSet) {
  const std::string date = DigitsOf(iptc.Dataset(kIptcRecord, dateSet));
  // Fewer than eight digits cannot fill year, month and day. "2021-03-04" is reduced to "20210304"
  // and split into 2021, 3 and 4.
  if (date.size() < 8) return std::nullopt;
  TDateTimeParts parts{Number(date, 0, 4), Number(date, 4, 2), Number(date, 6, 2), 0, 0, 0, 0};
  const std::string time = DigitsOf(iptc.Dataset(kIptcRecord, timeSet));
  // A missing or short time leaves midnight, and the date is still used. "143005+0100" becomes
  // "1430050100", of which only the first six digits are read: 14:30:05.
  if (time.size() >= 6) parts.Hour = Number(time, 0, 2), parts.Minute = Number(time, 2, 2), parts.Second = Number(time, 4, 2);
  // Checks date and time together, after the time is filled in; whatever the check refuses drops
  // the whole value, not just a part.
  if (!IsValidDateTime(parts)) return std::nullopt;
  return parts;
}

// Compares the dataset's text with the codes exactly, including case and any padding, so "05" does
// not match "5". Anything not in the table, an empty dataset included, is missing.
std::string IptcListed(const platform::TIPTCData& iptc, uint16_t set, std::span<const std::pair<std::string_view, std::string_view>> names) {
  const std::string v = iptc.Dataset(kIptcRecord, set);
  for (const auto& [code, name] : names)
    if (v == code) return std::string(name);
  return std::string(kWatermarkMissing);
}

// Pairs each byline with the title at the same index. Bylines A and B with titles "" and "Editor"
// give "A; B, Editor". Titles beyond the last byline are ignored, and empty ones must keep their
// place for the pairing to hold.
std::string BylineDetails(const platform::TIPTCData& iptc) {
  const auto bylines = iptc.Datasets(kIptcRecord, 80), titles = iptc.Datasets(kIptcRecord, 85);
  std::string out;
  for (size_t i = 0; i < bylines.size(); ++i) {
    std::string one = bylines[i];
    if (i < titles.size() && !titles[i].empty()) one += ", " + titles[i];
    out += (out.empty() ? "" : "; ") + one;
  }
  return out;
}

// The value of an IPTC tag at the text's place, when one is there.
std::optional<TMatch> MatchIptc(std::string_view text, size_t at, const TWatermarkTagValues& v) {
  // May be null, with the same effect as in MatchExif: known tags give the missing marker.
  const platform::TIPTCData* iptc = v.Iptc;
  if (!StartsWithNoCase(text, at, "%iptc.")) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kUrgency[] = {
      {"0", "N/A"},  {"1", "Lowest"},      {"2", "Very Low"},    {"3", "Low"},     {"4", "Normal"},   {"5", "Normal High"},
      {"6", "High"}, {"7", "Very High"},   {"8", "Highest"},     {"9", "User Defined"}, {"10", "Reserved"}};
  static constexpr std::pair<std::string_view, std::string_view> kOrientation[] = {
      {"L", "Landscape"}, {"P", "Portrait"}, {"S", "Square"}};
  // Ties a tag to its dataset number in record 2. List selects how it is read: all its values
  // joined with "; " when true, a single text when false.
  struct TIptcTag {
    std::string_view Tag;
    uint16_t Set;
    bool List;
  };
  // Plain texts and lists, in the order a longer name sharing a beginning is tried first.
  static constexpr TIptcTag kTags[] = {
      {"%Iptc.SubjectRefs%", 12, true},          {"%Iptc.ObjectName%", 5, false},
      {"%Iptc.EditStatus%", 7, false},           {"%Iptc.CategoryCode%", 15, false},
      {"%Iptc.SupplementaryCategories%", 20, true}, {"%Iptc.Keywords%", 25, true},
      {"%Iptc.SpecialInstructions%", 40, false}, {"%Iptc.OriginatingProgram%", 65, false},
      {"%Iptc.Bylines%", 80, true},              {"%Iptc.City%", 90, false},
      {"%Iptc.SubLocation%", 92, false},         {"%Iptc.ProvinceOrState%", 95, false},
      {"%Iptc.CountryCode%", 100, false},        {"%Iptc.CountryName%", 101, false},
      {"%Iptc.OriginalTransmissionRef%", 103, false}, {"%Iptc.Headline%", 105, false},
      {"%Iptc.Credit%", 110, false},             {"%Iptc.Source%", 115, false},
      {"%Iptc.Copyright%", 116, false},          {"%Iptc.Contacts%", 118, true},
      {"%Iptc.CaptionOrAbstract%", 120, false},  {"%Iptc.FixtureIdentifier%", 22, false},
      {"%Iptc.WritersOrEditors%", 122, true},    {"%Iptc.ImageType%", 130, false},
      {"%Iptc.LanguageIdentifier%", 135, false}, {"%Iptc.ContentLocationCodes%", 26, true},
      {"%Iptc.ContentLocationNames%", 27, true},
  };
  const auto missing = [] { return std::string(kWatermarkMissing); };
  for (const TIptcTag& t : kTags) {
    if (!StartsWithNoCase(text, at, t.Tag)) continue;
    if (!iptc) return TMatch{t.Tag.size(), missing()};
    return TMatch{t.Tag.size(), OrMissing(t.List ? Joined(iptc->Datasets(kIptcRecord, t.Set)) : iptc->Dataset(kIptcRecord, t.Set))};
  }
  using TValue = std::string (*)(const platform::TIPTCData&);
  // Tags whose value needs more than the stored text: code tables, bylines with titles, and dates
  // put together from a date and a time dataset.
  static const std::pair<std::string_view, TValue> kComputed[] = {
      {"%Iptc.Urgency%", [](const platform::TIPTCData& i) { return IptcListed(i, 10, kUrgency); }},
      {"%Iptc.ImageOrientation%", [](const platform::TIPTCData& i) { return IptcListed(i, 131, kOrientation); }},
      {"%Iptc.BylineDetails%", BylineDetails},
      {"%Iptc.DateCreated%", [](const platform::TIPTCData& i) { return DateText(IptcDate(i, 55, 60)); }},
      {"%Iptc.DigitalCreationDate%", [](const platform::TIPTCData& i) { return DateText(IptcDate(i, 62, 63)); }},
  };
  for (const auto& [tag, value] : kComputed)
    if (StartsWithNoCase(text, at, tag)) return TMatch{tag.size(), iptc ? OrMissing(value(*iptc)) : missing()};
  // "%Iptc.DateCreated[format]%" and "%Iptc.DigitalCreationDate[format]%".
  static constexpr std::tuple<std::string_view, uint16_t, uint16_t> kDates[] = {
      {"%iptc.datecreated[", 55, 60}, {"%iptc.digitalcreationdate[", 62, 63}};
  // Each head carries its pair of datasets, date first and time second, in the order IptcDate
  // takes them.
  for (const auto& [head, dateSet, timeSet] : kDates)
    if (StartsWithNoCase(text, at, head))
      return BracketedDate(text, at, head.size(), iptc ? IptcDate(*iptc, dateSet, timeSet) : std::nullopt, v,
                           "Exception in DrawWatermarkText (HandleTags -> IPTC.Date)");
  return std::nullopt;
}

}  // namespace

// Keeps inserted values from acting as markup in the styled text: a file name containing "<br>"
// must not start a new line. "<" becomes a similar-looking angle quotation mark in UTF-8, and
// braces become parentheses, so "a{b}" prints as "a(b)". A ">" may stay, since no "<" is left to
// open a tag.
std::string InertTagValue(std::string_view Value) {
  std::string out;
  out.reserve(Value.size());
  for (char c : Value) {
    if (c == '<') out += "\xE2\x80\xB9";
    else if (c == '{') out += '(';
    else if (c == '}') out += ')';
    else out += c;
  }
  return out;
}

// Expands the tags in one scan from left to right. Typed text is copied unchanged, so its markup
// keeps working, while inserted values are made inert and never scanned again: a file named
// "%FullPath%" shows that name and not a path.
std::string ExpandWatermarkTags(std::string_view Text, const TWatermarkTagValues& Values) {
  std::string text;
  for (size_t i = 0; i < Text.size(); ++i) {
    // Drops each CR LF pair: this step passes the CR and the loop's own step passes the LF. A lone
    // CR or LF stays. As this happens before matching, a tag broken across two typed lines is
    // still recognised.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    else text += Text[i];
  }
  const fs::path source(Values.SourcePath), output(Values.OutputPath);
  // All values are worked out once before the scan, whether used or not. For "/a/b/pic.jpg" the
  // name is "pic.jpg", the title "pic" and the folder "b".
  const std::pair<std::string_view, std::string> fixed[] = {
      {"%OriginalName%", source.filename().string()},
      {"%OriginalTitle%", source.stem().string()},
      {"%OutputName%", output.filename().string()},
      {"%OutputTitle%", output.stem().string()},
      {"%CreationDate%", DateText(Values.Created)},
      {"%ModificationDate%", DateText(Values.Modified)},
      {"%ImageCount%", std::to_string(Values.ImageCount)},
      {"%FullPath%", Values.SourcePath},
      {"%FolderName%", source.parent_path().filename().string()},
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    std::optional<TMatch> match;
    for (const auto& [tag, value] : fixed)
      if (StartsWithNoCase(text, i, tag)) {
        match = TMatch{tag.size(), OrMissing(value)};
        break;
      }
    // The matchers need different beginnings, so at most one can apply at a place. Each returns
    // nullopt for text that is not its tag, which lets the next one try.
    if (!match) match = MatchSeqNum(text, i, Values);
    if (!match) match = MatchEnvVar(text, i);
    if (!match) match = MatchExif(text, i, Values);
    if (!match) match = MatchIptc(text, i, Values);
    if (!match) {
      // Only the "%" itself is copied, so a tag may begin at the very next character: with 12
      // images, "100%%ImageCount%" becomes "100%12".
      out += text[i++];
      continue;
    }
    out += InertTagValue(match->Value);
    // Moves past the tag in the input. Length is never zero for a match, so the scan always
    // advances.
    i += match->Length;
  }
  return out;
}

}  // namespace engine
