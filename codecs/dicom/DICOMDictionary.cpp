// The DICOM data dictionary: the VR of every public data element, searched by bisection.
#include <algorithm>
#include <iterator>

#include "codecs/dicom/DICOMCodec.h"

namespace codecs {
namespace {

struct TDictEntry {
  uint16_t Group;
  uint16_t Element;
  char VR[3];
};

constexpr TDictEntry kDictionary[] = {
#include "codecs/dicom/DICOMDictionary.inc"
};

}  // namespace

std::string_view DICOMDictionaryVR(uint16_t Group, uint16_t Element) {
  const uint32_t key = uint32_t(Group) << 16 | Element;
  const auto* it = std::lower_bound(std::begin(kDictionary), std::end(kDictionary), key,
                                    [](const TDictEntry& e, uint32_t k) { return (uint32_t(e.Group) << 16 | e.Element) < k; });
  if (it == std::end(kDictionary) || (uint32_t(it->Group) << 16 | it->Element) != key) return "xs";
  return std::string_view(it->VR, 2);
}

}  // namespace codecs
