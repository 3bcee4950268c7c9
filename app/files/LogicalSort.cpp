// The natural comparison: digit runs by value, letters without case.
#include "app/files/LogicalSort.h"

#include <cctype>
#include <string_view>

namespace app {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
unsigned char Fold(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

// Symbols first, then digits, then letters (and every byte above ASCII, as UTF-8 letters).
int Rank(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (IsDigit(c)) return 1;
  if (std::isalpha(u) || u >= 0x80) return 2;
  return 0;
}

int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Compares the digit runs at a[i] and b[j] by value and moves past them; 0 when equal.
int CompareNumbers(std::string_view a, size_t& i, std::string_view b, size_t& j) {
  const auto skipZeros = [](std::string_view s, size_t& k) {
    while (k < s.size() && s[k] == '0') ++k;
  };
  skipZeros(a, i);
  skipZeros(b, j);
  size_t ei = i, ej = j;
  while (ei < a.size() && IsDigit(a[ei])) ++ei;
  while (ej < b.size() && IsDigit(b[ej])) ++ej;
  int result = Sign(static_cast<long long>(ei - i) - static_cast<long long>(ej - j));
  if (result == 0) result = Sign(a.substr(i, ei - i).compare(b.substr(j, ej - j)));
  i = ei;
  j = ej;
  return result;
}

// The comparison without case and without symbols that decides between texts the rules
// above rank equal.
int CompareWithoutSymbols(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && Rank(a[i]) == 0) ++i;
    while (j < b.size() && Rank(b[j]) == 0) ++j;
    if (i == a.size() || j == b.size()) return Sign(static_cast<long long>(a.size() - i) - static_cast<long long>(b.size() - j));
    if (Fold(a[i]) != Fold(b[j])) return Fold(a[i]) < Fold(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
}

}  // namespace

int LogicalCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      if (const int result = CompareNumbers(a, i, b, j)) return result;
      continue;
    }
    const int ra = Rank(a[i]), rb = Rank(b[j]);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (Fold(a[i]) != Fold(b[j])) return Fold(a[i]) < Fold(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return CompareWithoutSymbols(a, b);
}

}  // namespace app
