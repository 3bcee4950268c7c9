// The DCX container: the magic and page table, page lengths, reading one page
// and inserting one, and the PCX and DCX entries of the codec table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/CodecBytes.h"
#include "codecs/CodecReader.h"
#include "codecs/pcx/PCXCodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxStream;

constexpr uint32_t kDCXMagic = 987654321;  // 0x3ADE68B1
constexpr int32_t kMaxTableEntries = 1024;  // the pages and the closing 0

// The page offsets (absolute stream positions) up to the closing 0 or 1024 entries;
// the stream stands at the magic. The position is restored.
std::vector<uint32_t> ReadTable(TPxStream& Stream, bool& Magic) {
  const int64_t start = Stream.Position();
  std::vector<uint32_t> pages;
  uint8_t b[4] = {};
  ReadPadded(Stream, b, 4);
  Magic = Le32(b) == kDCXMagic;
  for (int32_t i = 0; Magic && i < kMaxTableEntries; ++i) {
    if (ReadPadded(Stream, b, 4) < 4 || Le32(b) == 0) break;
    pages.push_back(Le32(b));
  }
  Stream.SetPosition(start);
  return pages;
}

// A page runs to the nearest larger offset of another page, or to the end of the stream.
int64_t PageLength(const std::vector<uint32_t>& pages, size_t index, int64_t streamSize) {
  int64_t end = streamSize;
  for (const uint32_t other : pages)
    if (other > pages[index] && int64_t(other) < end) end = other;
  return end - int64_t(pages[index]);
}

bool TableInside(const std::vector<uint32_t>& pages, int64_t size) {
  return std::all_of(pages.begin(), pages.end(), [&](uint32_t o) { return int64_t(o) < size; });
}

}  // namespace

bool ProbeDCXStream(TPxStream& Stream) {
  bool magic = false;
  const std::vector<uint32_t> pages = ReadTable(Stream, magic);
  return magic && TableInside(pages, Stream.Size());
}

int32_t CountDCXImages(TPxStream& Stream) {
  bool magic = false;
  return int32_t(ReadTable(Stream, magic).size());
}

void DecodeDCXStream(TPxDecodeArgs& Args) {
  TPxStream& s = Args.Stream;
  bool magic = false;
  const std::vector<uint32_t> pages = ReadTable(s, magic);
  if (!magic) return Refuse(Args, "the file does not start with a DCX header");
  if (pages.empty()) return Refuse(Args, "the DCX page table lists no page: it holds no picture");
  if (!TableInside(pages, s.Size())) return Refuse(Args, "the DCX page table points past the end of the file");
  const int32_t index = std::clamp<int32_t>(Args.Params.ImageIndex(), 0, int32_t(pages.size()) - 1);
  Args.Params.SetImageIndex(index);
  s.SetPosition(pages[size_t(index)]);
  TPxDecodeArgs page = Args;
  page.DataLength = PageLength(pages, size_t(index), s.Size());
  DecodePCXStream(page);
  Args.Params.SetImageCount(int32_t(pages.size()));
}

int32_t EncodeDCXStream(TPxEncodeArgs& Args) {
  TPxStream& s = Args.Stream;
  TProgressRec& p = Args.Progress;
  std::vector<uint32_t> pages;
  if (s.Size() > 0) {
    s.SetPosition(0);
    bool magic = false;
    pages = ReadTable(s, magic);
    if (!magic || !TableInside(pages, s.Size())) {
      p.Abort();
      return 0;
    }
  }
  // Room for the new page and the closing 0.
  if (int32_t(pages.size()) + 1 >= kMaxTableEntries) {
    p.Abort();
    return 0;
  }
  // An index past the pages appends the new one.
  const size_t insertAt = size_t(std::clamp<int32_t>(Args.Params.ImageIndex(), 0, int32_t(pages.size())));
  const size_t count = pages.size() + 1;
  raster::TPxMemoryStream out;
  std::vector<uint8_t> table(4 * (count + 2), 0);  // the magic, the offsets and the closing 0
  PutLe32(table.data(), kDCXMagic);
  out.WriteBuffer(table.data(), int64_t(table.size()));
  std::vector<uint8_t> copy;
  for (size_t k = 0; k < count; ++k) {
    PutLe32(table.data() + 4 * (k + 1), uint32_t(out.Position()));
    if (k == insertAt) {
      TPxEncodeArgs page{out, Args.Bitmap, Args.Params, p};
      if (EncodePCXStream(page) == 0 || p.IsAborting()) return 0;
      continue;
    }
    const size_t old = k < insertAt ? k : k - 1;
    const int64_t length = PageLength(pages, old, s.Size());
    if (!raster::PxBlobWithinLimits(length)) {
      p.Abort();
      return 0;
    }
    copy.resize(size_t(length));
    s.SetPosition(pages[old]);
    ReadPadded(s, copy.data(), length);
    out.WriteBuffer(copy.data(), length);
  }
  std::memcpy(out.Bytes().data(), table.data(), table.size());
  s.SetSize(0);
  s.SetPosition(0);
  if (!raster::SafeStreamWrite(s, p.Aborting, out.Bytes().data(), int64_t(out.Bytes().size()))) return 0;
  return int32_t(count);
}

void RegisterPCXCodec() {
  TPxCodecEntry pcx = imageio::CodecEntry(imageio::pxftPCX);
  pcx.Decode = DecodePCXStream;
  pcx.Encode = EncodePCXStream;
  imageio::RegisterCodec(imageio::pxftPCX, pcx);
  TPxCodecEntry dcx = imageio::CodecEntry(imageio::pxftDCX);
  dcx.Probe = ProbeDCXStream;
  dcx.Decode = DecodeDCXStream;
  dcx.Encode = EncodeDCXStream;
  dcx.CountPages = CountDCXImages;
  imageio::RegisterCodec(imageio::pxftDCX, dcx);
}

}  // namespace codecs
