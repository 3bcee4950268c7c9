// The GIF loader: frames 0 up to the one asked for are decoded and composed on
// a canvas the way an animation shows them (disposal, position, transparency).
#include <cmath>
#include <memory>

#include "imageio/ImageIO.h"
#include "imageio/PxCodecTable.h"
#include "imageio/PxFileFormats.h"
#include "imageio/PxFormatHandlers.h"
#include "raster/PxColor.h"
#include "raster/PxConvert.h"
#include "raster/PxEdit.h"

namespace imageio {

namespace {

using raster::TPxBitmap;

double ColourValue(raster::TRGB c) { return double(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16); }

struct TFrameRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The canvas of an animation between frames.
class TGIFCanvas {
 public:
  explicit TGIFCanvas(TImageParams& Params) : fParams(Params) {}

  // Draws Frame (with its alpha) at the record's frame position on a canvas of
  // ScreenW x ScreenH; Frame then becomes a copy of the canvas.
  void Compose(TPxBitmap& Frame, int32_t ScreenW, int32_t ScreenH) {
    const double background = ColourValue(fParams.GIF_Background());
    if (fPreviousAction == ioGIF_DrawBackground && fPrevious.Width > 0 && fPrevious.Height > 0) {
      const TFrameRect& r = fPrevious;
      raster::FillRect(fCanvas, r.X, r.Y, r.X + r.Width - 1, r.Y + r.Height - 1, background);
      raster::FillRect(*fCanvas.AlphaChannel(), r.X, r.Y, r.X + r.Width - 1, r.Y + r.Height - 1, 0);
    }
    Prepare(ScreenW, ScreenH, background);
    const TFrameRect rect{fParams.GIF_XPos(), fParams.GIF_YPos(), Frame.Width(), Frame.Height()};
    TPxBitmap colour;
    colour.Assign(Frame);
    if (colour.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(colour, raster::px24RGB);
    raster::MergeWithAlpha(fCanvas, colour, rect.X, rect.Y, -1, -1, 255, raster::rfNone, raster::pxlNormal);
    raster::MergeAlphaRectTo(colour, fCanvas, 0, 0, rect.X, rect.Y, rect.Width, rect.Height);
    fPrevious = rect;
    fPreviousAction = fParams.GIF_Action();
    Frame.Assign(fCanvas);
    fParams.SetGIF_Action(ioGIF_DrawBackground);
    fParams.SetGIF_XPos(0);
    fParams.SetGIF_YPos(0);
  }

 private:
  // A fresh canvas is background-coloured and transparent; a smaller one
  // grows at the bottom right with opaque background.
  void Prepare(int32_t ScreenW, int32_t ScreenH, double Background) {
    if (fCanvas.IsEmpty()) {
      if (!fCanvas.Allocate(ScreenW, ScreenH, raster::px24RGB)) return;
      raster::Fill(fCanvas, Background);
      raster::Fill(*fCanvas.AlphaChannel(), 0);
      return;
    }
    if (fCanvas.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(fCanvas, raster::px24RGB);
    if (fCanvas.Width() < ScreenW || fCanvas.Height() < ScreenH)
      raster::Resize(fCanvas, std::max(ScreenW, fCanvas.Width()), std::max(ScreenH, fCanvas.Height()), Background, 255,
                     raster::pxhLeft, raster::pxvTop);
  }

  TImageParams& fParams;
  TPxBitmap fCanvas;
  TFrameRect fPrevious;
  TPxGIFAction fPreviousAction = ioGIF_None;
};

// A returned mask becomes the frame's alpha plane.
void MaskToAlpha(TPxBitmap& Frame, std::unique_ptr<raster::TPxMask>& Mask) {
  if (Mask == nullptr || Mask->Width() != Frame.Width() || Mask->Height() != Frame.Height()) return;
  TPxBitmap* alpha = Frame.AlphaChannel();
  if (alpha == nullptr) return;
  raster::CopyFromTPxMask(*alpha, Mask.get());
  if (alpha->PixelFormat() != raster::px8g) raster::ConvertPixelFormat(*alpha, raster::px8g);
}

}  // namespace

void ComposeGIFFrames(TPxLoadContext& Context) {
  TImageIO& io = Context.IO;
  TImageParams& params = io.Params();
  raster::TPxStream& stream = Context.Stream;
  const int32_t wanted = params.ImageIndex();
  const int64_t start = stream.Position();
  codecs::TProgressRec progress = Context.Progress;
  if (wanted >= 1) progress.fOnProgress = {};  // this loader reports progress itself
  TGIFCanvas canvas(params);
  int32_t count = 0;
  for (int32_t i = 0;; ++i) {
    TPxBitmap frame;
    std::unique_ptr<raster::TPxMask> mask;
    stream.SetPosition(start);
    params.SetImageIndex(i);
    codecs::TPxDecodeArgs args{stream, &frame, params, progress};
    args.AlphaMask = &mask;
    CodecDecode(pxftGIF, args);
    count = args.ImageCount;
    const raster::TPxPixelFormat format = frame.PixelFormat();
    io.ApplyDefaultDPI();
    const int32_t screenW = std::max(params.GIF_WinWidth(), frame.Width());
    const int32_t screenH = std::max(params.GIF_WinHeight(), frame.Height());
    MaskToAlpha(frame, mask);
    if (count > 1 && !frame.IsEmpty()) canvas.Compose(frame, screenW, screenH);
    if (io.Aborting()) break;
    if (count > 0) {
      io.PxBitmap()->Assign(frame);
      if (io.PxBitmap()->PixelFormat() != format && format != raster::pxnull)
        raster::ConvertPixelFormat(*io.PxBitmap(), format);
    }
    io.DoIntProgress(&io, count > 0 ? int32_t(std::trunc(i * (100.0 / count))) : 0);
    if (i >= wanted || i + 1 >= count) break;
  }
  params.SetImageIndex(wanted);
  Context.Result = count;
  io.Background = raster::TColor(ColourValue(params.GIF_FlagTranspColor() ? params.GIF_TranspColor()
                                                                          : params.GIF_Background()));
}

}  // namespace imageio
