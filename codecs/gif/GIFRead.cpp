// The GIF reader: walks every block of the file to count the frames and
// collect the comments, and decodes the frame asked for into a raster, with
// its palette, position, delay, disposal and transparency.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/CodecReader.h"
#include "codecs/gif/GIFBlocks.h"
#include "codecs/gif/GIFCodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"

namespace codecs {
namespace {

using namespace gif;
using imageio::TImageParams;
using raster::TRGB;

constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};

// The frame being decoded: its descriptor, control bytes and colour table.
struct TFrame {
  // The accessors below index this without a check, so they may be called only after
  // ReadDescriptor has filled its nine bytes.
  std::vector<uint8_t> Descriptor;  // left, top, width, height, packed
  // Zeros stand for a frame with no control block: opaque, no delay, no disposal action.
  std::array<uint8_t, 4> Control{};  // packed, delay (2), transparent index
  TColourTable Table;
  int32_t X() const { return Get16(&Descriptor[0]); }
  int32_t Y() const { return Get16(&Descriptor[2]); }
  int32_t Width() const { return Get16(&Descriptor[4]); }
  int32_t Height() const { return Get16(&Descriptor[6]); }
  bool Interlaced() const { return (Descriptor[8] & 0x40) != 0; }
  bool Transparent() const { return (Control[0] & 1) != 0; }
  uint8_t TransparentIndex() const { return Control[3]; }
  // Table entries: 2^Bits, 8 bits of black entries when neither table exists.
  int32_t Bits() const { return Table.Bits > 0 ? Table.Bits : 8; }
};

// One instance serves one run. Run reads the screen descriptor and global table, then walks the
// blocks in file order. Control bytes met just before the wanted frame wait in fControl until
// ReadWantedImage copies them into its TFrame. That frame then goes through parameter fields,
// limit checks, LZW decoding, raster and mask. Other frames are stepped over, yet their
// descriptors are still read so that they count. ReadDescriptor and ReadWantedImage report through
// fFrameCounted whether a frame counts, apart from their return value, which says whether the walk
// goes on.
class TGIFReader {
 public:
  explicit TGIFReader(TPxDecodeArgs& Args) : fArgs(Args), fParams(Args.Params), fCursor(Args.Stream) {}

  void Run() {
    fArgs.ImageCount = 0;
    fArgs.EndPosition = 0;
    TProgressRec& progress = fArgs.Progress;
    progress.Report(0);
    if (progress.IsAborting()) return;
    const int32_t wanted = fParams.GIF_ImageIndex();
    if (!ReadScreen()) return Fail("the file does not start with a GIF header");
    // On a header read the reason is kept and control comes back here; the abort flag then keeps
    // the loop below from starting, and a count of 0 is stored.
    if (fCursor.AtEnd()) Fail("the GIF data ends after its screen descriptor: it holds no picture");
    // A resume position counts only when it lies past the screen descriptor and global table,
    // which are read again in either case because frames without a local table need them.
    const bool resuming = fArgs.ResumePosition > fCursor.Position();
    int32_t counter = 0;
    if (resuming) {
      fCursor.SetPosition(fArgs.ResumePosition);
      counter = fArgs.ResumeFrame;
    } else {
      // ReadExtension appends comments, so a walk from the start must clear the list or a second
      // read would double it. A resumed walk keeps what the earlier one gathered.
      fParams.GIF_Comments().clear();
      // -1 means that no loop count was found; ReadExtension replaces it only with a value of 0 or
      // more.
      fParams.SetGIF_LoopCount(-1);
    }
    bool walking = true;
    while (walking && !progress.IsAborting()) {
      const int32_t b = fCursor.Byte();
      if (b == kExtension) {
        // The counter holds the frames already passed, and a control block precedes its image.
        // With frame 2 wanted, the counter is 2 once images 0 and 1 are behind, so the next
        // control block belongs to frame 2.
        ReadExtension(counter == wanted);
      } else if (b == kImage) {
        const bool isWanted = counter == wanted;
        walking = isWanted ? ReadWantedImage() : SkipImage();
        // A frame whose descriptor is cut short is not counted; one that was counted stays so even
        // when a later step ends the walk.
        if (fFrameCounted) ++counter;
        if (isWanted && walking) fArgs.EndPosition = fCursor.Position();
        // A resumed run stops after its frame, so the count stored below is the frames up to and
        // including that one. A run from the start goes on to the trailer to count them all.
        if (isWanted && resuming) walking = false;
      } else if (b == kTrailer || b < 0) {
        walking = false;
      }
    }
    fParams.SetImageCount(counter);
    fArgs.ImageCount = counter;
    if (!progress.IsAborting()) progress.Report(100);
  }

 private:
  // Sets the abort flag and gives Why, the reason a run logs: a decode of pixels raises with
  // it, a header read keeps it for the caller that asks why the file failed.
  void Fail(const std::string& Why) { Refuse(fArgs, Why); }

  bool ReadScreen() {
    THeader header;
    if (!ReadHeader(fCursor, header)) return false;
    fParams.SetGIF_Version(std::string(reinterpret_cast<const char*>(header.Bytes.data()), 6));
    fParams.SetGIF_WinWidth(header.Width());
    fParams.SetGIF_WinHeight(header.Height());
    fParams.SetGIF_Ratio(header.Bytes[12]);
    fParams.SetDpiX(imageio::DefaultDpiX());
    fParams.SetDpiY(imageio::DefaultDpiY());
    fParams.SetSamplesPerPixel(1);
    if (header.HasTable()) {
      std::vector<uint8_t> bytes;
      fCursor.Bytes(header.TableBytes(), bytes);
      fGlobal.Assign(bytes, (header.Bytes[10] & 7) + 1);
      // Without a global table this is not reached, and the background parameter keeps its earlier
      // value.
      fParams.SetGIF_Background(fGlobal.Entries[header.Bytes[11]]);
    }
    return true;
  }

  // The control block of the wanted frame is kept; comments of every frame
  // are collected; everything else is skipped by its sub-blocks.
  void ReadExtension(bool wantedFrame) {
    const int32_t label = fCursor.Byte();
    if (label != kControlLabel && label != kCommentLabel && label != kApplicationLabel) {
      fCursor.SubBlocks(nullptr);
      return;
    }
    std::vector<uint8_t> blocks;
    fCursor.SubBlocks(&blocks);
    if (label == kApplicationLabel) {
      if (const int32_t loops = LoopCountOf(blocks); loops >= 0) fParams.SetGIF_LoopCount(loops);
      return;
    }
    // The buffer keeps the length byte in front of each sub-block, so each step is the length plus
    // one; a zero length is the terminator.
    for (size_t at = 0; at < blocks.size() && blocks[at] != 0; at += size_t(blocks[at]) + 1) {
      // When the data ends early, a sub-block may announce more than is there: with 200 announced
      // and 50 bytes left, 50 are used.
      const size_t length = std::min<size_t>(blocks[at], blocks.size() - at - 1);
      const uint8_t* data = blocks.data() + at + 1;
      if (label == kCommentLabel) {
        // The text stops at the first NUL inside the sub-block, and each sub-block becomes a
        // comment entry of its own.
        const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
        if (!text.empty()) fParams.GIF_Comments().push_back(text);
      } else if (wantedFrame && at == 0) {
        // Clearing first means that a control block shorter than four bytes leaves zeros, not
        // bytes of an earlier control block.
        fControl.fill(0);
        std::copy_n(data, std::min<size_t>(length, fControl.size()), fControl.begin());
      }
    }
  }

  // Descriptor and local table; false when the data ends inside them.
  bool ReadDescriptor(TFrame& frame) {
    if (!fCursor.Bytes(kDescriptorSize, frame.Descriptor)) return false;
    const uint8_t packed = frame.Descriptor[8];
    if ((packed & 0x80) == 0) {
      frame.Table = fGlobal;
      return true;
    }
    // Set by any frame the walk meets, skipped ones included, not just by the wanted one.
    fArgs.LocalTables = true;
    std::vector<uint8_t> bytes;
    // Three bytes for each of 2^bits entries: packed 0x87 gives 7 + 1 = 8 bits, and 3 << 8 = 768
    // bytes.
    fCursor.Bytes(3 << ((packed & 7) + 1), bytes);
    frame.Table.Assign(bytes, (packed & 7) + 1);
    return true;
  }

  bool SkipImage() {
    TFrame frame;
    fFrameCounted = ReadDescriptor(frame);
    if (!fFrameCounted) return false;
    // The LZW minimum code size stands before the sub-blocks; left unread, it would be taken for
    // the first sub-block's length.
    fCursor.Byte();
    fCursor.SubBlocks(nullptr);
    return true;
  }

  // Reads the wanted frame; false leaves the block walk.
  bool ReadWantedImage() {
    TFrame frame;
    fFrameCounted = ReadDescriptor(frame);
    if (!fFrameCounted) return false;
    TProgressRec& progress = fArgs.Progress;
    progress.Report(30);
    if (progress.IsAborting()) return false;
    // Must come before StoreFrameFields, which takes delay, disposal and transparency from the
    // frame's copy.
    frame.Control = fControl;
    StoreFrameFields(frame);
    // A frame of no width or height has no pixels to draw: it is read as a frame that leaves
    // the raster unallocated.
    if (frame.Width() <= 0 || frame.Height() <= 0) return SkipImage(frame);
    const int32_t w = frame.Width(), h = frame.Height();
    // A header read refuses what the decode would refuse, saying why.
    if (!raster::PxWithinDecodeLimits(w, h)) {
      Fail("the GIF frame of " + std::to_string(w) + " x " + std::to_string(h) + " pixels exceeds the decode limits");
      return false;
    }
    // A header read has its fields by now; it skips the pixel data but lets the walk go on, so
    // later frames and comments are still collected.
    if (fArgs.HeaderOnly) return SkipImage(frame);
    // The indices, the raster and the transparency mask live together for a while.
    const int64_t pixelBytes = fParams.IsNativePixelFormat() ? 1 : 3;
    if (const std::string why = raster::PxMemoryShortfall("the GIF frame", w, h, int64_t(w) * h * (pixelBytes + 2));
        !why.empty())
      Fail(why);
    std::vector<uint8_t> indices;
    try {
      // Zero filled, so pixels the decoder never writes show table entry 0.
      indices.assign(size_t(int64_t(w) * h), 0);
    } catch (const std::bad_alloc&) {
      fFrameCounted = false;
      return false;
    }
    if (!DecodeIndices(frame, indices))
      Fail("the LZW data of GIF frame " + std::to_string(fParams.GIF_ImageIndex()) + " is invalid");
    progress.Report(70);
    if (progress.IsAborting()) return false;
    return Deliver(frame, indices);
  }

  bool SkipImage(const TFrame&) {
    fCursor.Byte();
    fCursor.SubBlocks(nullptr);
    return true;
  }

  void StoreFrameFields(const TFrame& frame) {
    fParams.SetGIF_TranspColor(frame.Table.Entries[frame.TransparentIndex()]);
    fParams.SetGIF_XPos(frame.X());
    fParams.SetGIF_YPos(frame.Y());
    fParams.SetWidth(frame.Width());
    fParams.SetHeight(frame.Height());
    fParams.SetOriginalWidth(frame.Width());
    fParams.SetOriginalHeight(frame.Height());
    fParams.SetGIF_DelayTime(Get16(&frame.Control[1]));
    fParams.SetGIF_FlagTranspColor(frame.Transparent());
    fParams.SetGIF_Interlaced(frame.Interlaced());
    // Disposal sits in bits 2 to 4: packed 0x09 gives (9 >> 2) & 7 = 2, with the transparency bit
    // set as well. Values 4 to 7 are stored as no action.
    const int32_t action = (frame.Control[0] >> 2) & 7;
    fParams.SetGIF_Action(action <= 3 ? imageio::TPxGIFAction(action) : imageio::ioGIF_None);
    const int32_t count = 1 << frame.Bits();
    fParams.SetColorMap(std::vector<TRGB>(frame.Table.Entries.begin(), frame.Table.Entries.begin() + count));
    fParams.SetBitsPerSample(frame.Bits());
  }

  // The LZW decoder fills the indices; false when it failed (did not move).
  bool DecodeIndices(const TFrame& frame, std::vector<uint8_t>& indices) {
    // A decoder set in the parameters takes precedence over the installed default.
    TGIFLZWDecompFunc decode = fParams.GIF_LZWDecompFunc();
    if (decode == nullptr) decode = imageio::DefaultLZWCoders().GIFDecomp;
    if (decode == nullptr) return false;
    const int64_t before = fCursor.Position();
    // The decoder reads the stream itself, not the cursor, so the stream is put at the cursor's
    // position first and the cursor is resynchronised afterwards; the block walk continues from
    // there.
    fArgs.Stream.SetPosition(before);
    decode(fArgs.Stream, frame.Height(), frame.Width(), frame.Interlaced(), indices.data());
    fCursor.Resync();
    return fCursor.Position() != before;
  }

  bool Deliver(const TFrame& frame, const std::vector<uint8_t>& indices) {
    // Only a table of exactly black then white qualifies, because the 1-bit raster is given the
    // index bits with no palette. White then black takes the palette or 24-bit route.
    const bool bilevel = frame.Table.Bits == 1 && frame.Table.Entries[0] == kBlack && frame.Table.Entries[1] == kWhite;
    raster::TPxBitmap* bitmap = fArgs.Bitmap;
    // With no raster to fill, the frame still counts as read, and no mask is delivered either.
    if (bitmap == nullptr) return true;
    const raster::TPxPixelFormat format =
        bilevel ? raster::px1g : fParams.IsNativePixelFormat() ? raster::px8p : raster::px24RGB;
    if (!bitmap->Allocate(frame.Width(), frame.Height(), format))
      Fail("no memory for a GIF frame of " + std::to_string(frame.Width()) + " x " + std::to_string(frame.Height()) +
           " pixels");
    if (format == raster::px8p) SetPalette(*bitmap, frame, indices);
    FillRows(*bitmap, frame, indices);
    DeliverMask(frame, indices);
    return true;
  }

  // The table as the raster's palette, long enough for every index used.
  static void SetPalette(raster::TPxBitmap& bitmap, const TFrame& frame, const std::vector<uint8_t>& indices) {
    const uint8_t top = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
    // Pixel data may use indices beyond the table: a 2-bit table has 4 entries, but a highest
    // index of 9 makes the palette 10 long.
    const int32_t length = std::max(1 << frame.Bits(), int32_t(top) + 1);
    bitmap.AllocatePalette(length);
    for (int32_t i = 0; i < length; ++i) bitmap.SetPaletteEntry(i, frame.Table.Entries[size_t(i)]);
  }

  static void FillRows(raster::TPxBitmap& bitmap, const TFrame& frame, const std::vector<uint8_t>& indices) {
    const int32_t width = frame.Width();
    for (int32_t y = 0; y < frame.Height(); ++y) {
      const uint8_t* src = indices.data() + int64_t(y) * width;
      uint8_t* row = bitmap.GetScanline(y);
      switch (bitmap.PixelFormat()) {
        case raster::px1g:
          // The loop below only sets bits, so the row must start at zero. The leftmost pixel is
          // the top bit: x = 10 falls in byte 1 with mask 0x80 >> 2 = 0x20.
          std::fill_n(row, (width + 7) / 8, 0);
          for (int32_t x = 0; x < width; ++x)
            if (src[x] & 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
          break;
        case raster::px8p: std::copy_n(src, width, row); break;
        default:
          for (int32_t x = 0; x < width; ++x) {
            const TRGB c = frame.Table.Entries[src[x]];
            // The raster stores its 24-bit pixels in B, G, R order.
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
          }
      }
    }
  }

  void DeliverMask(const TFrame& frame, const std::vector<uint8_t>& indices) {
    if (fArgs.IgnoreAlpha || !frame.Transparent() || fArgs.AlphaMask == nullptr) return;
    std::unique_ptr<raster::TPxMask>& mask = *fArgs.AlphaMask;
    if (mask == nullptr) mask = std::make_unique<raster::TPxMask>();
    mask->AllocateBits(frame.Width(), frame.Height(), 8);
    // Every pixel starts opaque, and those holding the transparent index are then set to 0.
    mask->Fill(255);
    const int32_t width = frame.Width();
    const uint8_t transparent = frame.TransparentIndex();
    for (int32_t y = 0; y < frame.Height(); ++y) {
      const uint8_t* src = indices.data() + int64_t(y) * width;
      uint8_t* row = mask->GetScanline(y);
      if (row == nullptr) continue;
      for (int32_t x = 0; x < width; ++x)
        if (src[x] == transparent) row[x] = 0;
    }
    mask->SyncFull();
    // A frame that declares a transparent index but never uses it ends with a full mask; it is
    // dropped, so the caller finds a null pointer.
    if (mask->Full()) mask.reset();
  }

  TPxDecodeArgs& fArgs;
  TImageParams& fParams;
  TCursor fCursor;
  TColourTable fGlobal;
  // Filled only by a control block met while the wanted frame is next, and kept here because it
  // arrives before the TFrame exists.
  std::array<uint8_t, 4> fControl{};
  bool fFrameCounted = false;
};

}  // namespace

void DecodeGIFStream(TPxDecodeArgs& Args) { TGIFReader(Args).Run(); }

}  // namespace codecs
