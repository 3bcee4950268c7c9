// The Windows code-page table and its filter through iconv_open.
#include "platform/CodePages.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

struct TCodePageEntry {
  uint32_t CodePage;
  const char* Name;
  const char* Iconv;
};

constexpr TCodePageEntry kCodePages[] = {
    {37, "(IBM EBCDIC - U.S./Canada)", "IBM037"},
    {437, "(OEM - United States)", "CP437"},
    {500, "(IBM EBCDIC - International)", "IBM500"},
    {708, "(Arabic - ASMO)", "ASMO-708"},
    {737, "(OEM - Greek 437G)", "CP737"},
    {775, "(OEM - Baltic)", "CP775"},
    {850, "(OEM - Multilingual Latin I)", "CP850"},
    {852, "(OEM - Latin II)", "CP852"},
    {855, "(OEM - Cyrillic)", "CP855"},
    {857, "(OEM - Turkish)", "CP857"},
    {858, "(OEM - Multilingual Latin I + Euro)", "CP858"},
    {860, "(OEM - Portuguese)", "CP860"},
    {861, "(OEM - Icelandic)", "CP861"},
    {862, "(OEM - Hebrew)", "CP862"},
    {863, "(OEM - Canadian French)", "CP863"},
    {864, "(OEM - Arabic)", "CP864"},
    {865, "(OEM - Nordic)", "CP865"},
    {866, "(OEM - Russian)", "CP866"},
    {869, "(OEM - Modern Greek)", "CP869"},
    {874, "(ANSI/OEM - Thai)", "CP874"},
    {875, "(IBM EBCDIC - Modern Greek)", "IBM875"},
    {932, "(ANSI/OEM - Japanese Shift-JIS)", "CP932"},
    {936, "(ANSI/OEM - Simplified Chinese GBK)", "CP936"},
    {949, "(ANSI/OEM - Korean)", "CP949"},
    {950, "(ANSI/OEM - Traditional Chinese Big5)", "CP950"},
    {1026, "(IBM EBCDIC - Turkish (Latin-5))", "IBM1026"},
    {1047, "(IBM EBCDIC - Latin-1/Open System)", "IBM1047"},
    {1140, "(IBM EBCDIC - U.S./Canada (37 + Euro))", "IBM1140"},
    {1200, "(Unicode UTF-16, little endian)", "UTF-16LE"},
    {1201, "(Unicode UTF-16, big endian)", "UTF-16BE"},
    {1250, "(ANSI - Central Europe)", "CP1250"},
    {1251, "(ANSI - Cyrillic)", "CP1251"},
    {1252, "(ANSI - Latin I)", "CP1252"},
    {1253, "(ANSI - Greek)", "CP1253"},
    {1254, "(ANSI - Turkish)", "CP1254"},
    {1255, "(ANSI - Hebrew)", "CP1255"},
    {1256, "(ANSI - Arabic)", "CP1256"},
    {1257, "(ANSI - Baltic)", "CP1257"},
    {1258, "(ANSI/OEM - Viet Nam)", "CP1258"},
    {1361, "(Korean - Johab)", "JOHAB"},
    {10000, "(MAC - Roman)", "MACINTOSH"},
    {10007, "(MAC - Cyrillic)", "MAC-CYRILLIC"},
    {10017, "(MAC - Ukraine)", "MACUKRAINIAN"},
    {10029, "(MAC - Latin II)", "MAC-CENTRALEUROPE"},
    {10079, "(MAC - Icelandic)", "MAC-IS"},
    {12000, "(Unicode UTF-32, little endian)", "UTF-32LE"},
    {20127, "(US-ASCII)", "US-ASCII"},
    {20866, "(Russian - KOI8-R)", "KOI8-R"},
    {20932, "(JIS X 0208-1990 & 0212-1990)", "EUC-JP"},
    {20936, "(Simplified Chinese GB2312)", "GB2312"},
    {21866, "(Ukrainian - KOI8-U)", "KOI8-U"},
    {28591, "(ISO 8859-1 Latin I)", "ISO-8859-1"},
    {28592, "(ISO 8859-2 Central Europe)", "ISO-8859-2"},
    {28593, "(ISO 8859-3 Latin 3)", "ISO-8859-3"},
    {28594, "(ISO 8859-4 Baltic)", "ISO-8859-4"},
    {28595, "(ISO 8859-5 Cyrillic)", "ISO-8859-5"},
    {28596, "(ISO 8859-6 Arabic)", "ISO-8859-6"},
    {28597, "(ISO 8859-7 Greek)", "ISO-8859-7"},
    {28598, "(ISO 8859-8 Hebrew: Visual Ordering)", "ISO-8859-8"},
    {28599, "(ISO 8859-9 Latin 5)", "ISO-8859-9"},
    {28603, "(ISO 8859-13 Latin 7)", "ISO-8859-13"},
    {28605, "(ISO 8859-15 Latin 9)", "ISO-8859-15"},
    {50220, "(ISO-2022 Japanese with no halfwidth Katakana)", "ISO-2022-JP"},
    {50225, "(ISO-2022 Korean)", "ISO-2022-KR"},
    {50227, "(ISO-2022 Simplified Chinese)", "ISO-2022-CN"},
    {51932, "(EUC - Japanese)", "EUC-JP"},
    {51936, "(EUC - Simplified Chinese)", "EUC-CN"},
    {51949, "(EUC - Korean)", "EUC-KR"},
    {54936, "(GB18030 Simplified Chinese)", "GB18030"},
    {65000, "(UTF-7)", "UTF-7"},
    {65001, "(UTF-8)", "UTF-8"},
};

bool IconvCanConvert(const char* name) {
  iconv_t cd = ::iconv_open("UTF-8", name);
  if (cd == iconv_t(-1)) return false;
  ::iconv_close(cd);
  return true;
}

// Bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Converts through an open descriptor, one "?" for each character it cannot take.
std::string ConvertWithReplacement(iconv_t cd, std::string_view text) {
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer, size_t(dst - buffer));
    if (rc != size_t(-1) || errno == E2BIG) continue;
    // An unconvertible or broken sequence: one "?" and on past it.
    const size_t skip = std::min(inLeft, Utf8SequenceLength(static_cast<unsigned char>(*in)));
    out += '?';
    in += skip;
    inLeft -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, size_t(dst - buffer));
  return out;
}

}  // namespace

std::string Utf8ToCodePage(std::string_view Utf8, int32_t CodePage) {
  const char* name = nullptr;
  for (const TCodePageEntry& entry : kCodePages)
    if (int64_t(entry.CodePage) == CodePage) name = entry.Iconv;
  iconv_t cd = name ? ::iconv_open(name, "UTF-8") : iconv_t(-1);
  if (cd == iconv_t(-1)) {
    std::string out;
    for (size_t i = 0; i < Utf8.size(); i += Utf8SequenceLength(static_cast<unsigned char>(Utf8[i]))) out += '?';
    return out;
  }
  std::string out = ConvertWithReplacement(cd, Utf8);
  ::iconv_close(cd);
  return out;
}

std::vector<TCodePageInfo> InstalledCodePages() {
  std::vector<TCodePageInfo> pages;
  for (const TCodePageEntry& entry : kCodePages) {
    if (!IconvCanConvert(entry.Iconv)) continue;
    pages.push_back({entry.CodePage, std::to_string(entry.CodePage) + "  " + entry.Name, entry.Iconv});
  }
  return pages;
}

}  // namespace platform
