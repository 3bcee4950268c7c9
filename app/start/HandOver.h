// The single-instance hand-over: a new instance started with "-shell PATH" passes the path
// to the running one as a copy-data record (tag 0, byte count, UTF-16 path with its null).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

inline constexpr std::string_view kInstanceMutexName = "PMBK_Tarnowell";

// Replies of the running instance.
inline constexpr int32_t kHandOverTaken = 2016;  // the path was taken: the sender ends
inline constexpr int32_t kHandOverBusy = 2;      // a run is going on: the sender starts itself
inline constexpr int32_t kHandOverRefused = 0;   // anything else: try again

inline constexpr int kHandOverTries = 5;
inline constexpr int kHandOverPauseMs = 100;
inline constexpr int kHandOverReplyMs = 2000;

// The record's header on the wire: tag and byte count, 32-bit little-endian each.
inline constexpr size_t kHandOverHeaderSize = 8;
// The largest byte count a receiver reads.
inline constexpr uint32_t kHandOverMaxBytes = 64 * 1024;

struct TCopyDataHeader {
  uint32_t Tag = 0;
  uint32_t ByteCount = 0;
};

// Header and data of the path's record.
std::vector<uint8_t> EncodeHandOverRecord(const std::string& utf8Path);

// The header of received bytes (at least kHandOverHeaderSize of them).
TCopyDataHeader DecodeHandOverHeader(std::span<const uint8_t> bytes);
// Whether a receiver reads the data a header announces: an even count of at least one
// character and its null, at most kHandOverMaxBytes.
bool AcceptableHandOverHeader(const TCopyDataHeader& header);
// The path of the record's data (exactly the announced bytes): the UTF-16 text up to its
// null, as UTF-8; none when the data is not a non-empty text ending in its null.
std::optional<std::string> DecodeHandOverPath(std::span<const uint8_t> data);

}  // namespace app
