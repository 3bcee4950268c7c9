// What the date and sequence-number pickers offer and write.
#include "dialogs/TagPickerRules.h"

#include <algorithm>

#include "engine/WatermarkTags.h"
#include "foundation/product/ProductUtils.h"

namespace dialogs {

namespace {

// The value with at least `digits` digits after its sign.
std::string Padded(int64_t value, int digits) {
  const bool negative = value < 0;
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  std::string text;
  do {
    text.insert(text.begin(), char('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude);
  const size_t width = size_t(std::clamp(digits, kMinSeqDigits, kMaxSeqDigits));
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return negative ? "-" + text : text;
}

}  // namespace

std::vector<std::string> DateFormats(bool fileSafe) {
  std::vector<std::string> formats = {"yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss", "mm/dd/yyyy", "mm/dd/yyyy hh:nn:ss",
                                      "dd/mm/yyyy", "dd/mm/yyyy hh:nn:ss", "mm/dd/yy hh:nn:ss am/pm"};
  if (fileSafe)
    for (std::string& format : formats) {
      format = foundation::SanitizeFileName(format);
      if (const size_t at = format.find("am_pm"); at != std::string::npos) format.replace(at, 5, "am/pm");
    }
  return formats;
}

std::string DateSample(const std::string& format, const engine::TDateTimeParts& moment) {
  try {
    return engine::FormatDateTime(format, moment);
  } catch (const std::exception&) {
    return {};
  }
}

std::string SeqNumParameter(int64_t start, int64_t increment, int digits) {
  return Padded(start, digits) + "," + std::to_string(increment);
}

// The run's own expansion of the tag the picker writes, for the first three files: the
// sample shows what the run prints (its width is that of the start as written, sign included).
std::string SeqNumSample(int64_t start, int64_t increment, int digits) {
  const std::string tag = "%SeqNum[" + SeqNumParameter(start, increment, digits) + "]%";
  std::string sample;
  for (int64_t i = 0; i < 3; ++i) {
    engine::TWatermarkTagValues values;
    values.FileNum = i;
    bool failed = false;
    values.Warn = [&failed](std::string_view) { failed = true; };
    const std::string value = engine::ExpandWatermarkTags(tag, values);
    if (failed) break;  // beyond the 64-bit range
    sample += value + ", ";
  }
  return sample + "...";
}

}  // namespace dialogs
