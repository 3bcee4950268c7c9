// Parses the input as an IPTC buffer (resource block or bare datasets), writes
// the records back with and without the resource header, and checks that the
// written buffers read back to the same records.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "imageio/params/PxIPTCInfoList.h"

using imageio::TPxIPTCInfoList;

namespace {

// Records a save writes: every one except the record version (2:00) and empty ones.
bool Written(const TPxIPTCInfoList& l, int i) {
  return !(l.RecordNumber(i) == 2 && l.DataSet(i) == 0) && l.GetItemLength(i) > 0;
}

int NextWritten(const TPxIPTCInfoList& l, int i) {
  while (i < l.Count() && !Written(l, i)) ++i;
  return i;
}

void CheckSameRecords(const TPxIPTCInfoList& a, const TPxIPTCInfoList& b) {
  int i = NextWritten(a, 0), j = NextWritten(b, 0);
  for (; i < a.Count() && j < b.Count(); i = NextWritten(a, i + 1), j = NextWritten(b, j + 1)) {
    const auto x = a.ItemBytes(i), y = b.ItemBytes(j);
    if (a.RecordNumber(i) != b.RecordNumber(j) || a.DataSet(i) != b.DataSet(j) ||
        !std::equal(x.begin(), x.end(), y.begin(), y.end()))
      std::abort();
  }
  if (i < a.Count() || j < b.Count()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPxIPTCInfoList list;
  list.LoadFromStandardBuffer(data, int64_t(size));
  for (bool header : {true, false}) {
    const auto saved = list.SaveToStandardBuffer(header);
    TPxIPTCInfoList back;
    back.LoadFromStandardBuffer(saved.data(), int64_t(saved.size()));
    CheckSameRecords(list, back);
  }
  return 0;
}
