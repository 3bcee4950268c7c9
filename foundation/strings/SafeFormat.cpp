// The pattern formatter: parses each specifier, checks its argument's type and
// renders numbers with std::to_chars, so no pattern ever reaches printf.
#include "foundation/strings/SafeFormat.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>

namespace foundation {
namespace {

using TKind = TFormatArg::TKind;

// Widths and precisions beyond this are refused, so a hostile pattern cannot ask for
// a text of gigabytes.
constexpr int kMaxWidth = 4096;
// Larger precisions are lowered to this for floats, not refused; Fixed's buffer relies on the
// limit.
constexpr int kMaxFloatDigits = 18;

// Guards gSettings, which stays empty until the first read or the first SetFormatSettings.
std::mutex gSettingsLock;
std::optional<TFormatSettings> gSettings;

// Builds a separate locale object from the environment, so the process's global locale is left
// alone. The strings belong to that object and are copied before it is freed. When it cannot be
// made, the defaults of TFormatSettings stand.
TFormatSettings SettingsFromLocale() {
  TFormatSettings settings;
  locale_t loc = ::newlocale(LC_NUMERIC_MASK | LC_MONETARY_MASK, "", locale_t(0));
  if (!loc) return settings;
  std::string radix = ::nl_langinfo_l(RADIXCHAR, loc);
  if (!radix.empty()) settings.DecimalSeparator = radix;
  settings.ThousandSeparator = ::nl_langinfo_l(THOUSEP, loc);
  std::string currency = ::nl_langinfo_l(CRNCYSTR, loc);  // first character tells the position
  if (currency.size() > 1) settings.CurrencyString = currency.substr(1);
  ::freelocale(loc);
  return settings;
}

// A precision of -1 means that none was given, which differs from 0: "%s" prints the whole text,
// "%.0s" nothing.
struct TConversion {
  bool Left = false;
  int Width = 0;
  int Precision = -1;  // none
  char Type = 0;
};

// Reads the specifier after "%" at format[pos]; advances pos past its type character.
class TFormatter {
 public:
  // The settings are copied once, so a SetFormatSettings from another thread cannot change
  // separators halfway through a text.
  TFormatter(std::string_view format, std::span<const TFormatArg> args)
      : fFormat(format), fArgs(args), fSettings(FormatSettings()) {}

  // Copies literal text up to each "%" and hands the rest to Specifier, which moves pos on. On
  // failure out holds the part rendered so far, so callers must not use it.
  bool Run(std::string& out) {
    out.clear();
    size_t pos = 0;
    while (pos < fFormat.size()) {
      size_t percent = fFormat.find('%', pos);
      out.append(fFormat.substr(pos, percent == std::string_view::npos ? fFormat.npos : percent - pos));
      if (percent == std::string_view::npos) break;
      pos = percent + 1;
      if (pos < fFormat.size() && fFormat[pos] == '%') {
        out += '%';
        ++pos;
        continue;
      }
      if (!Specifier(pos, out)) return false;
    }
    return true;
  }

 private:
  // A number of digits or "*" (taken from the next argument); -1 when none is there.
  std::optional<int> ReadCount(size_t& pos) {
    if (pos < fFormat.size() && fFormat[pos] == '*') {
      ++pos;
      const TFormatArg* arg = NextArg();
      // A "*" argument must be an integer from 0 to 4096; a missing one, another kind or a
      // negative number refuses the whole pattern.
      if (!arg || arg->Kind() != TKind::Integer || arg->Int() < 0 || arg->Int() > kMaxWidth) return std::nullopt;
      return int(arg->Int());
    }
    int value = -1;
    while (pos < fFormat.size() && fFormat[pos] >= '0' && fFormat[pos] <= '9') {
      // The limit is checked after each digit, so the value never passes 40969 (4096 * 10 + 9) and
      // cannot overflow.
      value = (value < 0 ? 0 : value * 10) + (fFormat[pos++] - '0');
      if (value > kMaxWidth) return std::nullopt;
    }
    return value;
  }

  const TFormatArg* NextArg() { return fNext < fArgs.size() ? &fArgs[fNext++] : nullptr; }

  // A leading number may be an argument index or a width; only the ":" after it tells. In
  // "%1:-8.3d" the 1 sets fNext, "-" aligns left, 8 is the width and 3 the precision. In "%8d" the
  // 8 is kept as the width.
  bool ParseConversion(size_t& pos, TConversion& conv) {
    std::optional<int> first = ReadCount(pos);
    if (!first) return false;
    if (pos < fFormat.size() && fFormat[pos] == ':') {
      if (*first < 0) return false;
      // Moves the common argument counter, so later specifiers continue from here: after "%1:d" a
      // plain "%d" takes argument 2, counted from 0. An index past the end fails in NextArg.
      fNext = size_t(*first);
      ++pos;
      first = -1;
    }
    if (*first < 0 && pos < fFormat.size() && fFormat[pos] == '-') {
      conv.Left = true;
      ++pos;
    }
    // Reads the width only if none was read yet; a second read after "%*d" would look for another
    // number.
    if (*first < 0) first = ReadCount(pos);
    if (!first) return false;
    conv.Width = std::max(*first, 0);
    if (pos < fFormat.size() && fFormat[pos] == '.') {
      ++pos;
      std::optional<int> precision = ReadCount(pos);
      if (!precision) return false;
      // A point without digits means precision 0.
      conv.Precision = std::max(*precision, 0);
    }
    if (pos >= fFormat.size()) return false;
    char type = fFormat[pos++];
    conv.Type = type >= 'A' && type <= 'Z' ? char(type - 'A' + 'a') : type;
    return true;
  }

  bool Specifier(size_t& pos, std::string& out) {
    TConversion conv;
    if (!ParseConversion(pos, conv)) return false;
    // Taken after the parse, since "*" uses up arguments too: "%*.*f" takes width, precision and
    // then the value.
    const TFormatArg* arg = NextArg();
    if (!arg) return false;
    std::string text;
    if (!Render(conv, *arg, text)) return false;
    Pad(conv, text, out);
    return true;
  }

  bool Render(const TConversion& conv, const TFormatArg& arg, std::string& text) const;
  void Pad(const TConversion& conv, const std::string& text, std::string& out) const;

  std::string_view fFormat;
  std::span<const TFormatArg> fArgs;
  TFormatSettings fSettings;
  size_t fNext = 0;
};

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "é" is one although it has
// two bytes.
size_t CodePoints(std::string_view text) {
  size_t count = 0;
  for (char c : text)
    if ((uint8_t(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The first `limit` code points of the text.
std::string_view HeadCodePoints(std::string_view text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The count moves only on a lead byte, and the cut falls just before the one past the limit,
    // so no character is split.
    if ((uint8_t(text[i]) & 0xC0) != 0x80 && count++ == limit) return text.substr(0, i);
  }
  return text;
}

std::string Digits(uint64_t value, int base) {
  // Enough for the bases used here: a 64-bit value has at most 20 decimal or 16 hexadecimal
  // digits.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  std::string digits(buffer, end);
  for (char& c : digits)
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return digits;
}

// Zero-pads the digits to the precision, after the sign.
std::string WithMinimumDigits(bool negative, std::string digits, int precision) {
  // The sign is not counted: -5 with precision 3 gives "-005".
  if (precision > int(digits.size())) digits.insert(0, size_t(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// A 32-bit argument is narrowed first, so -1 prints as FFFFFFFF and not as sixteen F's.
uint64_t AsUnsigned(const TFormatArg& arg) {
  return arg.Bits() == 32 ? uint64_t(uint32_t(arg.Int())) : uint64_t(arg.Int());
}

std::string Fixed(double value, int decimals) {
  // The largest double has 309 whole digits; with 18 decimals, a point and a sign that makes 329
  // characters.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// "d.ddd" mantissa and decimal exponent of the value rounded to `digits` significant digits.
void Scientific(double value, int digits, std::string& mantissa, int& exponent) {
  char buffer[64];
  // One digit stands before the point, hence digits - 1 after it: 1234.5 with 3 digits gives
  // "1.23e+03", split into "1.23" and 3.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
  std::string text(buffer, end);
  size_t e = text.find('e');
  mantissa = text.substr(0, e);
  exponent = std::stoi(text.substr(e + 1));
}

// At least three exponent digits: 5 gives "E005", or "E+005" with the plus sign.
std::string ExponentText(int exponent, bool plusSign) {
  std::string digits = std::to_string(std::abs(exponent));
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return std::string("E") + (exponent < 0 ? "-" : plusSign ? "+" : "") + digits;
}

void TrimFractionZeros(std::string& number) {
  // Without a point the zeros are part of the whole number; trimming would turn "100" into "1".
  if (number.find('.') == std::string::npos) return;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
}

// The value in Delphi's general form: fixed when it has at most `precision` digits
// before the point and is at least 0.00001 in size, else scientific.
std::string General(double value, int precision) {
  // Zero is below the 0.00001 limit and would otherwise come out in scientific form.
  if (value == 0) return "0";
  std::string mantissa;
  int exponent = 0;
  Scientific(value, precision, mantissa, exponent);
  // The exponent is that of the rounded value: 999.9 with 3 digits rounds to 1.00e+03, needs four
  // whole digits and so becomes "1E003".
  if (exponent + 1 <= precision && std::fabs(value) >= 0.00001) {
    std::string fixed = Fixed(value, std::max(precision - exponent - 1, 0));
    TrimFractionZeros(fixed);
    return fixed;
  }
  TrimFractionZeros(mantissa);
  return mantissa + ExponentText(exponent, false);
}

}  // namespace

// Returns a copy made under the lock. The locale is read on the first call only, and not at all if
// settings were set before.
TFormatSettings FormatSettings() {
  std::lock_guard lock(gSettingsLock);
  if (!gSettings) gSettings = SettingsFromLocale();
  return *gSettings;
}

void SetFormatSettings(const TFormatSettings& settings) {
  std::lock_guard lock(gSettingsLock);
  gSettings = settings;
}

namespace {

// The plain number "-1234.5" with the locale's decimal separator and, when asked,
// thousands separators in its whole part.
std::string Localise(std::string number, const TFormatSettings& settings, bool grouped) {
  size_t start = number[0] == '-' ? 1 : 0;
  size_t point = number.find('.');
  // Found before the decimal separator is replaced; that changes only what follows, so the
  // position holds for a separator of several bytes too.
  size_t wholeEnd = point == std::string::npos ? number.size() : point;
  if (point != std::string::npos) number.replace(point, 1, settings.DecimalSeparator);
  if (grouped && !settings.ThousandSeparator.empty()) {
    // Works from right to left, so an insertion does not shift the places still to come: "1234567"
    // gets separators at 4 and then 1. Counting from start keeps "-123" from becoming "-,123".
    for (size_t at = wholeEnd; at > start + 3; at -= 3) number.insert(at - 3, settings.ThousandSeparator);
  }
  return number;
}

// Without a precision, e and g use 15 significant digits and the others 2 decimals. Significant
// digits are raised to at least 1, as Scientific needs one before the point.
std::string FloatText(char type, double value, int precision, const TFormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  switch (type) {
    case 'e': {
      std::string mantissa;
      int exponent = 0;
      Scientific(value, std::clamp(precision < 0 ? 15 : precision, 1, kMaxFloatDigits), mantissa, exponent);
      return Localise(mantissa, settings, false) + ExponentText(exponent, true);
    }
    case 'g': return Localise(General(value, std::clamp(precision < 0 ? 15 : precision, 1, kMaxFloatDigits)), settings, false);
    case 'f': return Localise(Fixed(value, std::min(precision < 0 ? 2 : precision, kMaxFloatDigits)), settings, false);
    case 'n': return Localise(Fixed(value, std::min(precision < 0 ? 2 : precision, kMaxFloatDigits)), settings, true);
    default: {  // 'm'
      // The size is formatted without its sign, so that the minus stands before the currency
      // string and not between it and the number.
      std::string number = Localise(Fixed(std::fabs(value), std::min(precision < 0 ? 2 : precision, kMaxFloatDigits)), settings, true);
      return (value < 0 ? "-" : "") + settings.CurrencyString + number;
    }
  }
}

}  // namespace

// The argument's kind must match the type letter exactly; nothing is converted, so an integer
// given to "%f" makes the format fail.
bool TFormatter::Render(const TConversion& conv, const TFormatArg& arg, std::string& text) const {
  switch (conv.Type) {
    case 'd': {
      if (arg.Kind() != TKind::Integer) return false;
      bool negative = !arg.IsUnsigned() && arg.Int() < 0;
      // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose positive
      // counterpart does not fit in a signed one.
      uint64_t magnitude = negative ? 0 - uint64_t(arg.Int()) : uint64_t(arg.Int());
      text = WithMinimumDigits(negative, Digits(magnitude, 10), conv.Precision);
      return true;
    }
    case 'u':
    case 'x':
      if (arg.Kind() != TKind::Integer) return false;
      text = WithMinimumDigits(false, Digits(AsUnsigned(arg), conv.Type == 'u' ? 10 : 16), conv.Precision);
      return true;
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm':
      if (arg.Kind() != TKind::Float) return false;
      text = FloatText(conv.Type, arg.Float(), conv.Precision, fSettings);
      return true;
    case 'p':
      if (arg.Kind() != TKind::Pointer) return false;
      // Pointers get 16 digits whatever precision the pattern gives.
      text = WithMinimumDigits(false, Digits(uint64_t(arg.Int()), 16), 16);
      return true;
    case 's':
      if (arg.Kind() != TKind::Text) return false;
      text = conv.Precision >= 0 ? std::string(HeadCodePoints(arg.Text(), size_t(conv.Precision))) : std::string(arg.Text());
      return true;
    default: return false;
  }
}

// Width counts code points, not bytes, so texts with accents line up. A text longer than the width
// is kept whole.
void TFormatter::Pad(const TConversion& conv, const std::string& text, std::string& out) const {
  size_t length = CodePoints(text);
  size_t fill = size_t(conv.Width) > length ? size_t(conv.Width) - length : 0;
  if (!conv.Left) out.append(fill, ' ');
  out += text;
  if (conv.Left) out.append(fill, ' ');
}

bool TryFormat(std::string_view format, std::span<const TFormatArg> args, std::string& result) {
  return TFormatter(format, args).Run(result);
}

std::string SafeFormatArgs(std::string_view format, std::span<const TFormatArg> args) {
  std::string result;
  // A refused pattern comes back as it was written, and the partly rendered result is dropped.
  if (!TryFormat(format, args, result)) return std::string(format);
  return result;
}

}  // namespace foundation
