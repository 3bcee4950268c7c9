// The tags of a watermark text: file tags, sequence numbers, environment variables, Exif and
// IPTC values, expanded in one pass over the text as typed, with inserted values kept from acting as markup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DateTimeFormat.h"

namespace platform {
class TExifData;
class TIPTCData;
}

namespace engine {

// What the tags of one file print.
struct TWatermarkTagValues {
  std::string SourcePath;  // full path of the source
  std::string OutputPath;  // full path of the output
  std::optional<TDateTimeParts> Created, Modified;  // the source file's times, when known
  int64_t ImageCount = 0;  // files in the run
  int64_t FileNum = 0;     // the file's number in the run, from 0
  const platform::TExifData* Exif = nullptr;  // the source's Exif block, when it was read
  const platform::TIPTCData* Iptc = nullptr;  // the source's IPTC records, when they were read
  // Gets the warning of a tag group whose expansion failed (the tag then stays as written).
  std::function<void(std::string_view)> Warn;
};

// What a missing value prints as.
inline constexpr std::string_view kWatermarkMissing = "N/A";

// An inserted value made inert for the markup parser: "<" becomes U+2039, "{" "(" and "}" ")".
std::string InertTagValue(std::string_view Value);

// The text with its CR LF pairs removed and every tag expanded, each tag looked for in any
// letter case at its place in the typed text; a value once inserted is never scanned again.
std::string ExpandWatermarkTags(std::string_view Text, const TWatermarkTagValues& Values);

}  // namespace engine
