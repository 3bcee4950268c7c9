// The frame loop of one file (ResizeImage): every frame is sized, decoded, resized, turned
// and given its effects; frames of multi-frame outputs are collected into one stream or the
// run's PDF document.
#include <algorithm>
#include <string>

#include "engine/Effects.h"
#include "engine/EngineStepMissing.h"
#include "engine/Encoding.h"
#include "engine/ImageItem.h"
#include "engine/PicVorpex.h"
#include "engine/TargetSize.h"
#include "engine/WriteOutput.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/strings/SafeFormat.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/formats/ImageIOMultiFrame.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/edit/PxEdit.h"

namespace engine {

using namespace foundation;
using namespace imageio;

namespace {

// How the frames of one file become the output.
enum class TFramesOut { Single, RunDocument, Tiff, Gif, ItemDocument };

struct TFramePlan {
  int32_t Frames = 1;
  TFramesOut Out = TFramesOut::Single;
};

int32_t HeaderFrameCount(const TImageParams& params) {
  if (params.FileType() == pxftTIFF) return params.TIFF_ImageCount();
  if (params.FileType() == pxftGIF) return params.GIF_ImageCount();
  return 1;
}

// Several frames only for GIF sources written as GIF and TIFF sources written as TIFF or PDF;
// every page of a TIFF source becomes a page of the run's document, whatever its page format.
TFramePlan PlanFrames(const TImageItem& item, E_PicFormat format, int32_t count) {
  if (count > 1 && item.SrcFormat == sfTIFF && item.Profile().Action == AC_Pdf)
    return {count, TFramesOut::RunDocument};
  const bool gif = item.SrcFormat == sfGIF && (format == FM_Original || format == FM_Gif);
  const bool tiff = item.SrcFormat == sfTIFF && (format == FM_Original || format == FM_Tiff || format == FM_Pdf);
  if (!(gif || tiff) || count <= 1) return {};
  if (item.Profile().Action == AC_Pdf) return {count, TFramesOut::RunDocument};
  if (format == FM_Pdf) return {count, TFramesOut::ItemDocument};
  return {count, gif ? TFramesOut::Gif : TFramesOut::Tiff};
}

}  // namespace

// The frame loop's state for one file.
struct TFrameLoop {
  TPicVorpex& W;
  TImageItem& Item;
  TFramePlan Plan;

  std::string Source(int32_t frame) const {
    const std::string name = SourceFormatName(Item);
    if (Plan.Frames > 1) return SafeFormat("\"%s\" [%s, Idx:%d]", Item.Filename, name, frame);
    return SafeFormat("\"%s\" [%s]", Item.Filename, name);
  }

  void Setup() {
    // A GIF's frames keep their canvas between them; a single picture only takes its palette
    // form through the state (KeepsPalette).
    if (Item.SrcFormat == sfGIF) Item.GifFrames = std::make_unique<TGIFFrameState>();
    if (Plan.Out == TFramesOut::ItemDocument) {
      Item.MultiStream = std::make_unique<raster::TPxMemoryStream>();
      BeginItemDocument(W, Item);
    }
    if (Plan.Out != TFramesOut::Tiff && Plan.Out != TFramesOut::Gif) return;
    Item.MultiStream = std::make_unique<raster::TPxMemoryStream>();
    TImageParams& params = Item.Io->Params();
    params.SetDpiX(Item.DpiX);
    params.SetDpiY(Item.DpiY);
    const TVorpexProfile& profile = Item.Profile();
    const bool keep = profile.KeepQuality && Item.OriginalQuality >= 1;
    params.SetTIFF_JPEGQuality(keep ? Item.OriginalQuality : profile.Quality);
  }

  // A later page of a TIFF source describes itself: its colour kind, depth, compression and
  // page flag go into the item's record for that frame's output.
  void TakePageHeader(int32_t i) {
    if (i == 0 || Item.SrcFormat != sfTIFF || Plan.Frames <= 1) return;
    TImageIO scratch;
    scratch.Params().SetImageIndex(i);
    ParamsFromFileFormat(scratch, Item.Filename, pxftTIFF);
    const TImageParams& page = scratch.Params();
    if (scratch.Aborting() || page.FileType() != pxftTIFF) return;
    TImageParams& params = Item.Io->Params();
    params.SetTIFF_PhotometInterpret(page.TIFF_PhotometInterpret());
    params.SetBitsPerSample(page.BitsPerSample());
    params.SetSamplesPerPixel(page.SamplesPerPixel());
    params.SetTIFF_Compression(page.TIFF_Compression());
    params.SetTIFF_NewSubfileType(page.TIFF_NewSubfileType());
    Item.TIFF_PhotometInterpret = page.TIFF_PhotometInterpret();
    NoteBilevelColours(Item, page);
  }

  // Decodes frame i; false (logged) when it cannot be decoded.
  bool Decode(int32_t i) {
    Item.CurrentImgIdx = i;
    TakePageHeader(i);
    ComputeTargetSize(W, Item);
    const bool large = int64_t(Item.TargetWidth) * Item.TargetHeight > kReducedDecodeArea;
    if (Item.GifFrames != nullptr) {
      // A picture the resize only reads (resampled through its palette, or in true colour on
      // every road but a preview's) gives its canvas back (ReleaseInput) for the next frame
      // instead of a copy of it.
      Item.GifFrames->PaletteTransparency = KeepsPalette(Item);
      Item.GifFrames->GivesPictureBack = Item.GifFrames->PaletteTransparency || ReadsTrueColourOnly(Item);
    }
    const bool decoded = W.LoadIntoBitmap(Item.Filename, Item, large ? Item.TargetHeight : 0,
                                          large ? Item.TargetWidth : 0, i);
    // A single picture keeps no canvas for later frames.
    if (Item.GifFrames != nullptr && Plan.Frames <= 1) Item.GifFrames->DropCanvas();
    if (Item.Cancelled()) return false;
    if (decoded && !Item.BmpInput->IsEmpty()) {
      NotePictureBilevelColours(Item, *Item.BmpInput);
      // A source whose header no reader of ours parsed (WebP) is as large as it decoded.
      TImageParams& params = Item.Io->Params();
      if (params.Width() <= 0 || params.Height() <= 0) {
        params.SetWidth(Item.BmpInput->Width());
        params.SetHeight(Item.BmpInput->Height());
      }
      return true;
    }
    KeepDecodeFailure(UnknownContentReason(Item));  // unless a reader said why
    W.LogDecoderFailure(Item, Item.Filename);
    if (Plan.Frames > 1)
      W.LogFmt(Item, LK_ERROR, TT("Error loading \"%s\" [Idx:%d], skipped"), Item.Filename, i);
    else
      W.LogFmt(Item, LK_ERROR, TT("Error loading \"%s\", skipped"), Item.Filename);
    return false;
  }

  bool Resize(int32_t i) {
    ComputeTargetSize(W, Item);
    const TImageParams& params = Item.Io->Params();
    // Multithreaded runs name the source in their saved line instead.
    if (Plan.Frames > 1 || !Item.Settings().Multithread)
      W.LogFmt(Item, LK_INFO, TT("Resizing %s from %dx%d to %dx%d"), Source(i), params.Width(), params.Height(),
               Item.TargetWidth, Item.TargetHeight);
    try {
      ResizeFrame(W, Item);
      return true;
    } catch (const EEngineStepMissing&) {
      throw;
    } catch (const std::exception& e) {
      W.Log(Item, LK_ERROR, FormatLogTextWith(TranslatedLogText(TT("%s during resize")), ExceptionLogText(e)));
      return false;
    }
  }

  void ReleaseInput() {
    if (Item.GifFrames != nullptr && Plan.Frames > 1) TakeBackGIFPicture(*Item.GifFrames, *Item.BmpInput);
    if (Item.Preview())
      ParkPreviewInput(W, Item);
    else
      Item.BmpInput->FreeImage(true);
  }

  // Frame 0 starts the stream; every later frame is inserted at its index (the stream
  // rewound first). A format whose writer or frame insertion this build lacks fails the file.
  void AppendToStream(int32_t i, int32_t fileType) {
    const codecs::TPxCodecEntry codec = CodecEntry(fileType);
    const bool gif = fileType == pxftGIF;
    if (codec.Encode == nullptr) throw EEngineStepMissing(gif ? "GIF writer" : "TIFF writer");
    if (i > 0 && gif && codec.InsertFrame == nullptr) throw EEngineStepMissing("GIF frame insertion");
    TImageIO& io = *Item.Io;
    io.SetAttachedPxBitmap(Item.BmpOutput.get());
    Item.MultiStream->SetPosition(0);
    if (gif) io.Params().SetGIF_ImageIndex(i);
    if (gif && Item.GifFrames != nullptr) {
      // Every frame keeps its own delay; the frames are whole composed pictures, each shown
      // alone (taken away before the next: a picture's transparent pixels show no frame before it).
      io.Params().SetGIF_DelayTime(Item.GifFrames->DelayTime);
      io.Params().SetGIF_XPos(0);
      io.Params().SetGIF_YPos(0);
      io.Params().SetGIF_Action(ioGIF_DrawBackground);
      // So the logical screen is that of the output's frames, not the source's: made smaller
      // or larger with them (a later, larger frame widens it).
      if (i == 0) {
        io.Params().SetGIF_WinWidth(Item.BmpOutput->Width());
        io.Params().SetGIF_WinHeight(Item.BmpOutput->Height());
      }
    }
    if (i == 0) {
      io.SaveToStream(*Item.MultiStream, fileType);
    } else if (gif) {
      InsertToStreamGIF(io, *Item.MultiStream);
    } else {
      io.Params().SetTIFF_ImageIndex(i);
      InsertToStreamTIFF(io, *Item.MultiStream);
    }
    io.SetAttachedPxBitmap(nullptr);
    if (io.Aborting()) throw std::runtime_error(SafeFormat("frame %d could not be written", i));
  }

  // Collects output frame i (the tiles of a GIF's first picture make one output frame).
  void Collect(int32_t i) {
    switch (Plan.Out) {
      case TFramesOut::Single: return;
      case TFramesOut::RunDocument:
        if (Item.Preview()) return;  // a preview has no run document: the frames are only rendered
        W.RemoveAlpha(Item, *Item.BmpOutput);
        return AddRunDocumentPage(W, Item, i > 0);
      case TFramesOut::Tiff:
        W.RemoveAlpha(Item, *Item.BmpOutput);
        KeepBilevelColours(Item, *Item.BmpOutput, FM_Tiff);
        return AppendToStream(i, pxftTIFF);
      case TFramesOut::Gif: return AppendToStream(i, pxftGIF);
      case TFramesOut::ItemDocument:
        AddItemDocumentPage(W, Item, i > 0);
        if (i == Plan.Frames - 1) EndItemDocument(W, Item);
        return;
    }
  }
};

bool TPicVorpex::ResizeImage(TImageItem& Item) {
  DebugTrace(SafeFormat("TPicVorpex.ResizeImage(\"%s\", \"%s\") Begin", Item.Filename, Item.OutputFilename));
  if (!Item.BmpOutput->IsEmpty()) raster::Fill(*Item.BmpOutput, 0);
  const int32_t count = HeaderFrameCount(Item.Io->Params());
  if (count > kMaxFrameCount) {
    LogFmt(Item, LK_ERROR, TT("Error loading \"%s\", skipped"), Item.Filename);
    return false;
  }
  TFrameLoop loop{*this, Item, PlanFrames(Item, GetOutputFormat(*this, Item), count)};
  loop.Setup();
  bool result = true;
  int32_t collected = 0;
  for (int32_t i = 0; i < loop.Plan.Frames; ++i) {
    if (!loop.Decode(i) || !loop.Resize(i) || Item.Cancelled()) return false;
    loop.ReleaseInput();
    // A frame whose rotation or effects failed is still collected and the frames after it
    // are made; the file fails with it, as its output lacks what the profile asks for.
    const bool turned = ApplyRotation(*this, Item);
    if (!(turned && ApplyEffects(*this, Item))) result = false;
    loop.Collect(collected++);
    // The tiles of a GIF's first picture were composed with it: one frame of the output.
    if (Item.GifFrames != nullptr) i = std::max(i, Item.GifFrames->NextFrame - 1);
  }
  DebugTrace("TPicVorpex.ResizeImage End");
  return result;
}

}  // namespace engine
