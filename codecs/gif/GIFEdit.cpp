// Rewrites of a whole GIF: the looping block, counting and deleting frames,
// and the registration of the GIF codec in the codec table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/gif/GIFBlocks.h"
#include "codecs/gif/GIFCodec.h"
#include "imageio/formats/ImageIOMultiFrame.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"

namespace codecs {
namespace {

using namespace gif;

// Rebuilds a GIF in memory and writes it back over itself from the position where it began.
// BeginRewrite supplies the header and global table, a TCursor reads the blocks behind them, and a
// byte vector collects those that stay. The stream is written only after the walk ends, since
// source and destination are the same bytes. The page callbacks wrap one walk that both counts and
// deletes, and registration hands them to the codec table.
constexpr char kLoopIdentifier[] = "NETSCAPE2.0";
constexpr int32_t kMaxScreenSide = 65535;

// Writes Bytes over the stream from Start and ends the stream after them.
void WriteBack(raster::TPxStream& Stream, int64_t Start, const std::vector<uint8_t>& Bytes) {
  Stream.SetPosition(Start);
  Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  // A rewrite that dropped blocks is shorter than the old data, whose tail would otherwise remain
  // behind it.
  Stream.SetSize(Start + int64_t(Bytes.size()));
}

// Copies every block after the header and global table into Out except the
// looping blocks, wherever they stand. Data that ends inside a block is copied
// as far as it goes.
void CopyWithoutLoopBlocks(TCursor& Cursor, std::vector<uint8_t>& Out) {
  for (;;) {
    const int32_t b = Cursor.Byte();
    if (b == kExtension) {
      std::vector<uint8_t> blocks;
      const int32_t label = Cursor.Byte();
      if (label < 0) return Out.push_back(kExtension);
      const bool whole = Cursor.SubBlocks(&blocks);
      // The sub-blocks are gathered before this test because only their content tells a looping
      // block from other application extensions.
      if (label != kApplicationLabel || !IsLoopBlock(blocks)) {
        Out.insert(Out.end(), {kExtension, uint8_t(label)});
        Out.insert(Out.end(), blocks.begin(), blocks.end());
      }
      if (!whole) return;
    } else if (b == kImage) {
      Out.push_back(kImage);
      const size_t at = Out.size();
      if (!Cursor.Bytes(kDescriptorSize, Out)) return;
      // The descriptor's last byte flags a local colour table and gives its size: 0x87 means 3 <<
      // 8 = 768 bytes.
      if ((Out[at + 8] & 0x80) != 0 && !Cursor.Bytes(3 << ((Out[at + 8] & 7) + 1), Out)) return;
      const int32_t minCodeSize = Cursor.Byte();
      if (minCodeSize < 0) return;
      Out.push_back(uint8_t(minCodeSize));
      if (!Cursor.SubBlocks(&Out)) return;
    } else if (b == kTrailer) {
      Out.push_back(kTrailer);
      return;
    } else if (b < 0) {
      return;
    }
  }
}

int32_t DeletePage(raster::TPxStream& Stream, int32_t Index, TProgressRec&) {
  return CountOrDeleteGIFImages(Stream, Index, true);
}

int32_t CountPages(raster::TPxStream& Stream) { return CountOrDeleteGIFImages(Stream, -1, false); }

}  // namespace

void SetGIFLoop(raster::TPxStream& Stream, int32_t LoopCount, int32_t MinWidth, int32_t MinHeight) {
  const int64_t start = Stream.Position();
  TCursor cursor(Stream);
  std::vector<uint8_t> out;
  if (!BeginRewrite(cursor, out)) return;
  // The screen never shrinks, and the result must fit the header's 16-bit field: a minimum of
  // 70000 is stored as 65535.
  Put16(&out[6], uint32_t(std::clamp(std::max<int32_t>(MinWidth, Get16(&out[6])), 0, kMaxScreenSide)));
  Put16(&out[8], uint32_t(std::clamp(std::max<int32_t>(MinHeight, Get16(&out[8])), 0, kMaxScreenSide)));
  // The one looping block goes right after the global table; any other is dropped.
  if (LoopCount >= 0) {
    out.insert(out.end(), {kExtension, kApplicationLabel, 11});
    out.insert(out.end(), kLoopIdentifier, kLoopIdentifier + 11);
    // A sub-block of three bytes: the 1 that LoopCountOf checks for, then the count, low byte
    // first.
    out.insert(out.end(), {3, 1});
    Append16(out, uint32_t(std::min(LoopCount, 65535)));
    out.push_back(0);
  }
  CopyWithoutLoopBlocks(cursor, out);
  WriteBack(Stream, start, out);
}

int32_t CountOrDeleteGIFImages(raster::TPxStream& Stream, int32_t Index, bool Delete) {
  const int64_t start = Stream.Position();
  TCursor cursor(Stream);
  std::vector<uint8_t> out;
  if (!BeginRewrite(cursor, out)) return 0;
  int32_t counter = 0, kept = 0;
  for (bool walking = true; walking;) {
    const int32_t b = cursor.Byte();
    if (b == kExtension) {
      const int32_t label = cursor.Byte();
      // A control extension precedes the image it applies to, so while counter equals Index it
      // belongs to the frame being left out.
      const bool skipped = label == kControlLabel && counter == Index;
      std::vector<uint8_t> block{kExtension, uint8_t(std::max(label, 0))};
      walking = label >= 0 && cursor.SubBlocks(&block);
      if (!skipped && label >= 0) out.insert(out.end(), block.begin(), block.end());
    } else if (b == kImage) {
      std::vector<uint8_t> image{kImage};
      walking = cursor.Bytes(kDescriptorSize, image);
      if (walking && (image[9] & 0x80) != 0) walking = cursor.Bytes(3 << ((image[9] & 7) + 1), image);
      const int32_t minCodeSize = walking ? cursor.Byte() : -1;
      if (minCodeSize >= 0) image.push_back(uint8_t(minCodeSize));
      walking = minCodeSize >= 0 && cursor.SubBlocks(&image);
      // The counter advances for every image, kept or not. With Index 1 and three whole frames,
      // images 0 and 2 are copied and the answer is 2; Index -1 matches none. An image cut short
      // is copied but not counted.
      if (counter++ != Index) {
        out.insert(out.end(), image.begin(), image.end());
        if (walking) ++kept;
      }
    } else if (b == kTrailer || b < 0) {
      // Data that ends between blocks gets a trailer too.
      out.push_back(kTrailer);
      walking = false;
    }
  }
  // When only counting, the rebuilt bytes are discarded.
  if (Delete) WriteBack(Stream, start, out);
  return kept;
}

void RegisterGIFCodec() {
  TPxCodecEntry entry;
  entry.Decode = &DecodeGIFStream;
  entry.Encode = &EncodeGIFStream;
  entry.InsertFrame = &InsertGIFFrame;
  entry.CountPages = &CountPages;
  entry.DeletePage = &DeletePage;
  imageio::RegisterCodec(imageio::pxftGIF, entry);
  imageio::SetGIFLoopFunction(&SetGIFLoop);
}

}  // namespace codecs
