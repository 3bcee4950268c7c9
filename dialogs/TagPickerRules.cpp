// What the date and sequence-number pickers offer and write.
#include "dialogs/TagPickerRules.h"

#include <algorithm>

#include "foundation/ProductUtils.h"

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

std::string SeqNumSample(int64_t start, int64_t increment, int digits) {
  std::string sample;
  for (int64_t i = 0; i < 3; ++i) {
    int64_t product = 0, value = 0;
    if (__builtin_mul_overflow(increment, i, &product) || __builtin_add_overflow(start, product, &value)) break;
    sample += Padded(value, digits) + ", ";
  }
  return sample + "...";
}

}  // namespace dialogs
