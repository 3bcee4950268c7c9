// DICOM element list.
#include "imageio/params/PxDICOMTags.h"

#include <cstring>

namespace imageio {

// Keeps the elements in the order they were added and addresses them by position, so an index from
// AddTag or IndexOf can go stale once DeleteTag, Clear or Assign changes the list. GetTag makes
// the range check that GetTagString and DeleteTag build on.
int TPxDICOMTags::AddTag(uint16_t Group, uint16_t Element, std::string_view DataType, const void* Data,
                         int32_t DataLen) {
  TPxDICOMTag tag;
  tag.Group = Group;
  tag.Element = Element;
  if (DataType.size() == 2) std::memcpy(tag.DataType, DataType.data(), 2);
  if (DataLen > 0 && Data != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(Data);
    tag.Data.assign(bytes, bytes + DataLen);
    // GetTagString reads up to the first zero, and this one stops it when the data hold none.
    // DataLen leaves it out: "AB" is stored as three bytes with DataLen 2.
    tag.Data.push_back(0);
    tag.DataLen = DataLen;
  }
  fTags.push_back(std::move(tag));
  return Count() - 1;
}

int TPxDICOMTags::IndexOf(uint16_t Group, uint16_t Element) const {
  for (int i = 0; i < Count(); ++i)
    if (fTags[size_t(i)].Group == Group && fTags[size_t(i)].Element == Element) return i;
  return -1;
}

const TPxDICOMTag* TPxDICOMTags::GetTag(int index) const {
  return index >= 0 && index < Count() ? &fTags[size_t(index)] : nullptr;
}

std::string TPxDICOMTags::GetTagString(int index) const {
  const TPxDICOMTag* tag = GetTag(index);
  if (tag == nullptr || tag->Data.empty()) return {};
  return std::string(reinterpret_cast<const char*>(tag->Data.data()));
}

void TPxDICOMTags::DeleteTag(int index) {
  if (GetTag(index) != nullptr) fTags.erase(fTags.begin() + index);
}

void TPxDICOMTags::Assign(const TPxDICOMTags* Source) {
  if (Source != nullptr && Source != this) fTags = Source->fTags;
}

}  // namespace imageio
