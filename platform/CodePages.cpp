// The Windows code-page table and its filter through iconv_open.
#include "platform/CodePages.h"

#include <iconv.h>

#include <array>

#include "platform/Utf8.h"

namespace platform {
namespace {

// Converts UTF-8 text to Windows code pages through iconv and lists the pages that iconv can open.
// Both jobs start from one constant table that ties a page number to a display name and an iconv
// name. Utf8ToCodePage looks up the iconv name, opens one TIconvTo for the whole text and feeds it
// single characters, so one that cannot be converted costs a "?" and not the rest of the text.
// InstalledCodePages instead probes each entry by opening and closing a descriptor.
struct TCodePageEntry {
  uint32_t CodePage;
  const char* Name;
  const char* Iconv;
};

// The order here is the order of InstalledCodePages, and a lookup takes the first entry with the
// number. Several numbers may share an iconv name, as 20932 and 51932 do with EUC-JP.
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

// Probes the direction from the page to UTF-8, the reverse of what TIconvTo opens.
bool IconvCanConvert(const char* name) {
  iconv_t cd = ::iconv_open("UTF-8", name);
  if (cd == iconv_t(-1)) return false;
  ::iconv_close(cd);
  return true;
}

// Gives nullptr for a number not in the table. The comparison is made in 64 bits, so a negative
// number matches no entry instead of wrapping to a large unsigned one.
const char* IconvName(int32_t CodePage) {
  for (const TCodePageEntry& entry : kCodePages)
    if (int64_t(entry.CodePage) == CodePage) return entry.Iconv;
  return nullptr;
}

// An iconv descriptor from UTF-32 (host order) to one code page, closed on every way out.
class TIconvTo {
 public:
  // A null name leaves the descriptor invalid without calling iconv_open, so an unlisted page and
  // one iconv refuses look the same to the caller.
  explicit TIconvTo(const char* name) : fCd(name ? ::iconv_open(name, "UTF-32LE") : iconv_t(-1)) {}
  ~TIconvTo() {
    if (Valid()) ::iconv_close(fCd);
  }
  // A copy would close the same descriptor a second time.
  TIconvTo(const TIconvTo&) = delete;
  TIconvTo& operator=(const TIconvTo&) = delete;
  bool Valid() const { return fCd != iconv_t(-1); }

  // One character in the page, or "?" when the page lacks it.
  void Append(char32_t c, std::string& out) {
    // Low byte first, to match the UTF-32LE named in the constructor whatever the host's byte
    // order: U+20AC becomes AC 20 00 00.
    std::array<char, 4> in{char(c & 0xFF), char(c >> 8 & 0xFF), char(c >> 16 & 0xFF), char(c >> 24 & 0xFF)};
    std::array<char, 16> buffer{};
    char* src = in.data();
    char* dst = buffer.data();
    size_t inLeft = in.size(), outLeft = buffer.size();
    ::iconv(fCd, nullptr, nullptr, nullptr, nullptr);
    // The second call writes whatever returns the output to its initial shift state. Pages such as
    // ISO-2022-JP switch character sets with escape sequences, so each character is appended
    // complete, with its closing sequence, and does not depend on its neighbours.
    const bool ok = ::iconv(fCd, &src, &inLeft, &dst, &outLeft) != size_t(-1) &&
                    ::iconv(fCd, nullptr, nullptr, &dst, &outLeft) != size_t(-1);
    // Nothing is appended from buffer until both calls have succeeded, so a failed character
    // leaves no partial bytes behind. A conversion that yields no bytes also counts as lacking.
    if (ok && dst != buffer.data())
      out.append(buffer.data(), size_t(dst - buffer.data()));
    else
      out += '?';
  }

 private:
  iconv_t fCd;
};

// Lone surrogates stand for bytes that were not UTF-8 (see ToUtf32).
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string Utf8ToCodePage(std::string_view Utf8, int32_t CodePage) {
  TIconvTo converter(IconvName(CodePage));
  std::string out;
  // Only a starting size: ASCII text doubles in length in UTF-16.
  out.reserve(Utf8.size());
  // Surrogates are sorted out before the converter is asked, so they give "?" on any page. With a
  // valid converter "é" becomes the byte E9 in 1252; without one it becomes "?", while ASCII
  // passes unchanged.
  for (const char32_t c : ToUtf32(Utf8)) {
    if (IsSurrogate(c))
      out += '?';
    else if (converter.Valid())
      converter.Append(c, out);
    else
      out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

// Probes afresh on each call and keeps no result, so a caller that needs the list often should
// hold on to it.
std::vector<TCodePageInfo> InstalledCodePages() {
  std::vector<TCodePageInfo> pages;
  for (const TCodePageEntry& entry : kCodePages) {
    if (!IconvCanConvert(entry.Iconv)) continue;
    // Page 1252 is named "1252  (ANSI - Latin I)", with two blanks after the number.
    pages.push_back({entry.CodePage, std::to_string(entry.CodePage) + "  " + entry.Name, entry.Iconv});
  }
  return pages;
}

}  // namespace platform
