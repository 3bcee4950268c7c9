// The tags of a watermark text: file tags, sequence numbers, environment variables and Exif,
// expanded in one pass over the text as typed, with inserted values kept from acting as markup.
#include "engine/WatermarkTags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <cctype>
#include <filesystem>
#include <limits>

#include "foundation/ProductUtils.h"
#include "platform/MetadataLib.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "-?digits" from at; its end, or npos when there is no digit.
size_t SignedNumberEnd(std::string_view text, size_t at) {
  size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t digits = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i == digits ? std::string_view::npos : i;
}

std::optional<int64_t> ParseInt64(std::string_view digits) {
  int64_t value = 0;
  bool negative = !digits.empty() && digits[0] == '-';
  for (char c : digits.substr(negative ? 1 : 0)) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, negative ? -(c - '0') : c - '0', &value))
      return std::nullopt;
  }
  return value;
}

// The value printed with at least width digits (zero-padded after the sign).
std::string ZeroPadded(int64_t value, size_t width) {
  const bool negative = value < 0;
  std::string digits;
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  do {
    digits.insert(digits.begin(), char('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

std::string DateText(const std::optional<TDateTimeParts>& date) {
  if (!date || !IsValidDateTime(*date)) return std::string(kWatermarkMissing);
  return FormatDateTime(kDefaultDateTimeFormat, *date);
}

std::string OrMissing(std::string value) { return value.empty() ? std::string(kWatermarkMissing) : value; }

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
  if (i < text.size() && text[i] == ',') {
    const size_t stepEnd = SignedNumberEnd(text, i + 1);
    if (stepEnd == std::string_view::npos) return std::nullopt;
    stepText = text.substr(i + 1, stepEnd - i - 1);
    i = stepEnd;
  }
  if (!StartsWithNoCase(text, i, "]%")) return std::nullopt;
  const std::string_view startText = text.substr(startAt, startEnd - startAt);
  const int64_t start = ParseInt64(startText).value_or(1);
  const auto step = stepText.empty() ? std::optional<int64_t>(1) : ParseInt64(stepText);
  int64_t value = 0, product = 0;
  if (!step || __builtin_mul_overflow(*step, v.FileNum, &product) || __builtin_add_overflow(start, product, &value)) {
    if (v.Warn) v.Warn("Exception in DrawWatermarkText (HandleTags -> SeqNum)");
    return TMatch{i + 2 - at, std::string(text.substr(at, i + 2 - at))};
  }
  return TMatch{i + 2 - at, ZeroPadded(value, std::min<size_t>(startText.size(), 16))};
}

// "%EnvVar[name]%": the environment variable's value.
std::optional<TMatch> MatchEnvVar(std::string_view text, size_t at) {
  constexpr std::string_view head = "%envvar[";
  if (!StartsWithNoCase(text, at, head)) return std::nullopt;
  size_t i = at + head.size();
  const size_t nameAt = i;
  while (i < text.size() && IsWordChar(text[i])) ++i;
  if (i == nameAt || !StartsWithNoCase(text, i, "]%")) return std::nullopt;
  const std::string name(text.substr(nameAt, i - nameAt));
  return TMatch{i + 2 - at, foundation::ExpandEnvVars("%" + name + "%")};
}

// ---- Exif

std::string Printf(const char* format, double value) {
  char buffer[64];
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
  if (!v || !std::isfinite(*v) || *v == 0) return std::string(kWatermarkMissing);
  return Printf(format, *v);
}

std::string ExposureTime(const platform::TExifData& exif) {
  const auto r = exif.TagRational(0x829A);
  if (!r || r->second == 0 || r->first == 0) return std::string(kWatermarkMissing);
  int64_t n = r->first, d = r->second;
  if (d < 0) n = -n, d = -d;
  const int64_t g = std::gcd(n, d);
  n /= g, d /= g;
  return (d == 1 ? std::to_string(n) : std::to_string(n) + "/" + std::to_string(d)) + " s";
}

std::string ExposureMs(const platform::TExifData& exif) {
  const auto v = exif.TagFloat(0x829A);
  if (!v || !std::isfinite(*v) || *v == 0) return std::string(kWatermarkMissing);
  return Printf("%f ms", *v * 1000.0);
}

// The APEX shutter value v as "1/" + round(2 to the power v); missing when that is no 64-bit number.
std::string ShutterSpeed(const platform::TExifData& exif) {
  const auto v = exif.TagFloat(0x9201);
  if (!v || !std::isfinite(*v)) return std::string(kWatermarkMissing);
  const double p = std::round(std::exp2(*v));
  if (!(p >= 1) || p >= 9.2e18) return std::string(kWatermarkMissing);
  return "1/" + std::to_string(int64_t(p)) + " s";
}

std::string Listed(const platform::TExifData& exif, uint16_t tag, std::span<const std::string_view> names) {
  const auto v = exif.TagInteger(tag);
  if (!v || *v < 0 || uint64_t(*v) >= names.size()) return std::string(kWatermarkMissing);
  return std::string(names[size_t(*v)]);
}

std::string IsoRatings(const platform::TExifData& exif) {
  std::string out;
  for (int i = 0; i < exif.TagCount(0x8827); ++i)
    if (const auto v = exif.TagInteger(0x8827, i)) out += (out.empty() ? "ISO-" : ", ISO-") + std::to_string(*v);
  return out;
}

// The value of an Exif tag at the text's place, when one is there.
std::optional<TMatch> MatchExif(std::string_view text, size_t at, const platform::TExifData* exif) {
  if (!StartsWithNoCase(text, at, "%exif.")) return std::nullopt;
  static constexpr std::string_view kModes[] = {"Auto", "Manual", "Auto Bracket"};
  static constexpr std::string_view kPrograms[] = {"Undefined", "Manual", "Normal", "Aperture Priority",
                                                   "Shutter Priority", "Creative", "Action", "Poratrait", "Landscape"};
  using TValue = std::string (*)(const platform::TExifData&);
  static const std::pair<std::string_view, TValue> kTags[] = {
      {"%Exif.Artist%", [](const platform::TExifData& e) { return e.TagText(0x013B); }},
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
  };
  for (const auto& [tag, value] : kTags)
    if (StartsWithNoCase(text, at, tag)) return TMatch{tag.size(), exif ? OrMissing(value(*exif)) : std::string(kWatermarkMissing)};
  // "%Exif.DateMod[format]%" and its kin: the shortest bracket that closes the tag.
  static constexpr std::pair<std::string_view, uint16_t> kDates[] = {
      {"%exif.datemod[", 0x0132}, {"%exif.daterec[", 0x9003}, {"%exif.datedgt[", 0x9004}};
  for (const auto& [head, tag] : kDates) {
    if (!StartsWithNoCase(text, at, head)) continue;
    const size_t close = text.find("]%", at + head.size() + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view format = text.substr(at + head.size(), close - at - head.size());
    const auto date = exif ? ExifDate(*exif, tag) : std::nullopt;
    const bool valid = date && IsValidDateTime(*date);
    return TMatch{close + 2 - at, valid ? FormatDateTime(format, *date) : std::string(kWatermarkMissing)};
  }
  return std::nullopt;
}

}  // namespace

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

std::string ExpandWatermarkTags(std::string_view Text, const TWatermarkTagValues& Values) {
  std::string text;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    else text += Text[i];
  }
  const fs::path source(Values.SourcePath), output(Values.OutputPath);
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
    if (!match) match = MatchSeqNum(text, i, Values);
    if (!match) match = MatchEnvVar(text, i);
    if (!match) match = MatchExif(text, i, Values.Exif);
    if (!match) {
      out += text[i++];
      continue;
    }
    out += InertTagValue(match->Value);
    i += match->Length;
  }
  return out;
}

}  // namespace engine
