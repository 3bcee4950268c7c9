// UTF-8, UTF-16 and Latin-1 conversions of the metadata containers.
#include "imageio/Imagery/TextEncoding.h"

namespace imageio {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Decodes one code point at text[i] and moves i past it; an invalid sequence
// answers -1 and moves i by one byte.
int32_t DecodeUtf8(std::string_view text, size_t& i) {
  // The smallest code point each length may carry; a lower value is an overlong form, so C0 80,
  // which decodes to 0, is refused.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  const uint8_t lead = uint8_t(text[i]);
  const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // continuation bytes.
  char32_t c = extra <= 0 ? lead : lead & (0x3F >> extra);
  bool ok = extra >= 0 && i + size_t(extra) < text.size();
  for (int k = 1; ok && k <= extra; ++k) {
    const uint8_t next = uint8_t(text[i + size_t(k)]);
    ok = (next & 0xC0) == 0x80;
    c = (c << 6) | (next & 0x3F);
  }
  // The leading ok keeps kMin from being indexed with -1 for a bad lead byte.
  ok = ok && c >= kMin[extra] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
  i += ok ? size_t(extra) + 1 : 1;
  return ok ? int32_t(c) : -1;
}

}  // namespace

std::string Utf16ToUtf8(std::span<const uint8_t> bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // An odd last byte is dropped.
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char32_t {
    return bigEndian ? char32_t(bytes[2 * k] << 8 | bytes[2 * k + 1]) : char32_t(bytes[2 * k + 1] << 8 | bytes[2 * k]);
  };
  for (size_t k = 0; k < units; ++k) {
    char32_t c = unit(k);
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of k skips the
      // low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::vector<uint8_t> Utf8ToUtf16LE(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  auto put = [&](char32_t u) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    const int32_t c = DecodeUtf8(text, i);
    // Bad input costs one replacement per byte skipped: a text ending in the cut sequence E2 82
    // yields two.
    const char32_t cp = c < 0 ? kReplacement : char32_t(c);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (DecodeUtf8(text, i) < 0) return false;
  return true;
}

// Text up to the first NUL is kept as it stands if it is valid UTF-8; otherwise every byte is
// taken as Latin-1, so a lone E9 becomes C3 A9.
std::string SingleByteToUtf8(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // Without the cast, a signed char above 0x7F would widen to a huge code point.
  for (char ch : text) AppendUtf8(out, uint8_t(ch));
  return out;
}

}  // namespace imageio
