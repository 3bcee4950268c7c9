// The border dialog's value rules: edit texts, stored values and typing.
#include "dialogs/BorderValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace dialogs {
namespace {

// The text as a number: digits with at most one decimal point (and something on one side);
// nullopt for anything else.
std::optional<double> ReadNumber(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  bool point = false, digit = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

}  // namespace

int BorderEditMaxLength(TBorderUnit unit) { return unit == buPercent ? 7 : 4; }

std::string BorderEditText(TBorderUnit unit, int32_t stored) {
  if (unit != buPercent) return std::to_string(stored);
  const int64_t value = stored;
  const int64_t whole = value / 100, hundredths = std::abs(value % 100);
  std::string text = (value < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
  if (hundredths == 0) return text;
  char fraction[4];
  std::snprintf(fraction, sizeof fraction, "%02d", int(hundredths));
  text += '.';
  text += fraction;
  if (text.back() == '0') text.pop_back();
  return text;
}

int32_t BorderStoredValue(TBorderUnit unit, std::string_view text) {
  const std::optional<double> number = ReadNumber(text);
  if (!number) return 0;
  const double value = std::clamp(*number, double(kBorderMin), double(kBorderMax));
  return int32_t(std::nearbyint(unit == buPercent ? value * 100 : value));
}

bool BorderEditAccepts(TBorderUnit unit, std::string_view text) {
  if (int(text.size()) > BorderEditMaxLength(unit)) return false;
  const size_t points = size_t(std::count(text.begin(), text.end(), '.'));
  if (points > (unit == buPercent ? 1u : 0u)) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::string BorderSymmetricText(std::string_view text) {
  const std::optional<double> number = ReadNumber(text);
  if (!number) return {};
  return std::to_string(int64_t(std::nearbyint(std::min(*number, 1e9))));
}

}  // namespace dialogs
