// Formatting that never fails: our own formatter of the Delphi-style patterns
// %[n:][-][w][.p]type over typed arguments; a pattern that does not fit its arguments is shown as written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace foundation {

// One argument of a format: an integer (32 or 64 bits, signed or not), a
// floating-point number, a text or a pointer.
class TFormatArg {
 public:
  enum class TKind { Integer, Float, Text, Pointer };

  TFormatArg(int v) : fKind(TKind::Integer), fInt(v), fBits(32) {}
  TFormatArg(unsigned v) : fKind(TKind::Integer), fInt(v), fBits(32), fUnsigned(true) {}
  TFormatArg(long v) : fKind(TKind::Integer), fInt(v), fBits(64) {}
  TFormatArg(long long v) : fKind(TKind::Integer), fInt(v), fBits(64) {}
  TFormatArg(unsigned long v) : fKind(TKind::Integer), fInt(int64_t(v)), fBits(64), fUnsigned(true) {}
  TFormatArg(unsigned long long v) : fKind(TKind::Integer), fInt(int64_t(v)), fBits(64), fUnsigned(true) {}
  TFormatArg(double v) : fKind(TKind::Float), fFloat(v) {}
  TFormatArg(float v) : fKind(TKind::Float), fFloat(v) {}
  TFormatArg(long double v) : fKind(TKind::Float), fFloat(double(v)) {}
  TFormatArg(std::string_view v) : fKind(TKind::Text), fText(v) {}
  TFormatArg(const std::string& v) : fKind(TKind::Text), fText(v) {}
  TFormatArg(const char* v) : fKind(TKind::Text), fText(v ? v : "") {}
  TFormatArg(char v) : fKind(TKind::Text), fIsChar(true), fChar(v) {}
  TFormatArg(const void* v) : fKind(TKind::Pointer), fInt(int64_t(reinterpret_cast<uintptr_t>(v))), fBits(64) {}
  TFormatArg(bool) = delete;  // Booleans are not formattable

  TKind Kind() const { return fKind; }
  int64_t Int() const { return fInt; }
  int Bits() const { return fBits; }
  bool IsUnsigned() const { return fUnsigned; }
  double Float() const { return fFloat; }
  std::string_view Text() const { return fIsChar ? std::string_view(&fChar, 1) : fText; }

 private:
  TKind fKind;
  int64_t fInt = 0;
  int fBits = 0;
  bool fUnsigned = false;
  double fFloat = 0;
  bool fIsChar = false;
  char fChar = 0;
  std::string_view fText;
};

// The locale facts that the number formats use.
struct TFormatSettings {
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
  std::string CurrencyString = "$";
};

// The settings in force: the user's locale (LC_NUMERIC, LC_MONETARY) read once, unless replaced.
TFormatSettings FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// Formats into result; false when the pattern does not fit its arguments (too few,
// a wrong type, a bad specifier), and then result is unspecified.
bool TryFormat(std::string_view format, std::span<const TFormatArg> args, std::string& result);

// The formatted text; the format itself, unchanged, when formatting fails.
std::string SafeFormatArgs(std::string_view format, std::span<const TFormatArg> args);

inline std::string SafeFormat(std::string_view format, std::initializer_list<TFormatArg> args) {
  return SafeFormatArgs(format, std::span<const TFormatArg>(args.begin(), args.size()));
}

template <class... TArgs>
std::string SafeFormat(std::string_view format, const TArgs&... args) {
  const TFormatArg list[] = {TFormatArg(args)..., TFormatArg(0)};
  return SafeFormatArgs(format, std::span<const TFormatArg>(list, sizeof...(TArgs)));
}

}  // namespace foundation
