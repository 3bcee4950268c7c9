// The record's bytes: little-endian header, then the path as little-endian UTF-16 with its null.
#include "app/start/HandOver.h"

#include "foundation/strings/Utf16.h"

namespace app {
namespace {

// Does not check bounds: the caller must ensure four bytes from at. Each byte is widened before
// its shift, so a high top byte cannot overflow a signed int.
uint32_t ReadLE32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

void AppendLE32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
}

}  // namespace

std::vector<uint8_t> EncodeHandOverRecord(const std::string& utf8Path) {
  std::u16string units = foundation::Utf8ToUtf16(utf8Path);
  units.push_back(u'\0');
  const std::vector<uint8_t> data = foundation::Utf16ToLEBytes(units);
  std::vector<uint8_t> record;
  record.reserve(kHandOverHeaderSize + data.size());
  AppendLE32(record, 0);
  // The count is in bytes and includes the closing null: "/a" is three units, so 6.
  AppendLE32(record, uint32_t(data.size()));
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

TCopyDataHeader DecodeHandOverHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHandOverHeaderSize) return {};
  return {ReadLE32(bytes, 0), ReadLE32(bytes, 4)};
}

// Four bytes are the least that hold one unit and the null; an odd count cannot be UTF-16.
bool AcceptableHandOverHeader(const TCopyDataHeader& header) {
  return header.ByteCount >= 4 && header.ByteCount % 2 == 0 && header.ByteCount <= kHandOverMaxBytes;
}

// Checks the size again on the actual data, then cuts at the first null and ignores what follows.
// Data without a null, or starting with one, gives no path.
std::optional<std::string> DecodeHandOverPath(std::span<const uint8_t> data) {
  if (data.size() < 4 || data.size() % 2 != 0 || data.size() > kHandOverMaxBytes) return std::nullopt;
  const std::u16string units = foundation::Utf16FromLEBytes(data);
  const size_t end = units.find(u'\0');
  if (end == std::u16string::npos || end == 0) return std::nullopt;
  return foundation::Utf16ToUtf8(std::u16string_view(units).substr(0, end));
}

}  // namespace app
