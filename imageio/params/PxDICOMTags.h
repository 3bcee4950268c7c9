// The data elements a DICOM decoder found in a file: group, element, value
// representation and the element's bytes, each kept with a terminating zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imageio {

struct TPxDICOMTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  char DataType[2] = {0, 0};   // value representation such as "OB"; zeros when unknown
  std::vector<uint8_t> Data;   // DataLen bytes and one zero byte; empty when DataLen is 0
  int32_t DataLen = 0;
};

class TPxDICOMTags {
 public:
  TPxDICOMTags() = default;
  TPxDICOMTags(const TPxDICOMTags&) = delete;
  TPxDICOMTags& operator=(const TPxDICOMTags&) = delete;

  int Count() const { return int(fTags.size()); }
  // Appends a copy of DataLen bytes of Data; DataType is kept only when it has
  // exactly two characters; a negative DataLen stores no data. The new index.
  int AddTag(uint16_t Group, uint16_t Element, std::string_view DataType, const void* Data, int32_t DataLen);
  // The first element with that group and element number, -1 when none.
  int IndexOf(uint16_t Group, uint16_t Element) const;
  // nullptr outside 0..Count-1.
  const TPxDICOMTag* GetTag(int index) const;
  // The data read as a zero-terminated 8-bit text; empty outside the range.
  std::string GetTagString(int index) const;
  void DeleteTag(int index);
  void Clear() { fTags.clear(); }
  void Assign(const TPxDICOMTags* Source);

 private:
  std::vector<TPxDICOMTag> fTags;
};

}  // namespace imageio
