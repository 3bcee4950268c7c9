// The GIF loader: frames 0 up to the one asked for are decoded and composed on
// a canvas the way an animation shows them (disposal, position, transparency);
// tiles laid out as the file's first picture are composed together, and so is
// a frame shown for no time with the frame after it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "raster/edit/PxColor.h"
#include "raster/convert/PxConvert.h"
#include "raster/edit/PxEdit.h"
#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

using raster::TPxBitmap;

double ColourValue(raster::TRGB c) { return double(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16); }

// The canvas of an animation between frames, kept in a frame state.
class TGIFCanvas {
 public:
  TGIFCanvas(TImageParams& Params, TGIFFrameState& State) : fParams(Params), fState(State) {}

  // Draws Frame (with its alpha) at the record's frame position on a canvas of
  // ScreenW x ScreenH; Frame then becomes a copy of the canvas. An empty Frame
  // (a frame without pixels) draws nothing.
  void Compose(TPxBitmap& Frame, int32_t ScreenW, int32_t ScreenH) {
    const double background = ColourValue(fParams.GIF_Background());
    TPxBitmap& canvas = fState.Canvas;
    if (fState.PreviousAction == ioGIF_RestorePrev && !fState.Saved.IsEmpty()) {
      // The previous frame is taken away again: the canvas as it was before it.
      canvas.Assign(fState.Saved);
      fState.Saved.FreeImage(true);
    } else if (fState.PreviousAction == ioGIF_DrawBackground && fState.PreviousWidth > 0 &&
               fState.PreviousHeight > 0) {
      const int32_t x1 = fState.PreviousX + fState.PreviousWidth - 1, y1 = fState.PreviousY + fState.PreviousHeight - 1;
      raster::FillRect(canvas, fState.PreviousX, fState.PreviousY, x1, y1, background);
      raster::FillRect(*canvas.AlphaChannel(), fState.PreviousX, fState.PreviousY, x1, y1, 0);
    }
    Prepare(ScreenW, ScreenH, background);
    if (fParams.GIF_Action() == ioGIF_RestorePrev) fState.Saved.Assign(canvas);
    const int32_t x = fParams.GIF_XPos(), y = fParams.GIF_YPos();
    if (!Frame.IsEmpty()) {
      TPxBitmap colour;
      colour.Assign(Frame);
      if (colour.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(colour, raster::px24RGB);
      raster::MergeWithAlpha(canvas, colour, x, y, -1, -1, 255, raster::rfNone, raster::pxlNormal);
      raster::MergeAlphaRectTo(colour, canvas, 0, 0, x, y, Frame.Width(), Frame.Height());
    }
    fState.PreviousX = x;
    fState.PreviousY = y;
    fState.PreviousWidth = Frame.Width();
    fState.PreviousHeight = Frame.Height();
    fState.PreviousAction = fParams.GIF_Action();
    Frame.Assign(canvas);
    fParams.SetGIF_Action(ioGIF_DrawBackground);
    fParams.SetGIF_XPos(0);
    fParams.SetGIF_YPos(0);
  }

 private:
  // A fresh canvas is background-coloured and transparent; a smaller one
  // grows at the bottom right with opaque background.
  void Prepare(int32_t ScreenW, int32_t ScreenH, double Background) {
    TPxBitmap& canvas = fState.Canvas;
    if (canvas.IsEmpty()) {
      if (!canvas.Allocate(ScreenW, ScreenH, raster::px24RGB)) return;
      raster::Fill(canvas, Background);
      raster::Fill(*canvas.AlphaChannel(), 0);
      return;
    }
    if (canvas.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(canvas, raster::px24RGB);
    if (canvas.Width() < ScreenW || canvas.Height() < ScreenH)
      raster::Resize(canvas, std::max(ScreenW, canvas.Width()), std::max(ScreenH, canvas.Height()), Background, 255,
                     raster::pxhLeft, raster::pxvTop);
  }

  TImageParams& fParams;
  TGIFFrameState& fState;
};

// The first picture takes at most this many tiles; later frames are frames of their own.
constexpr size_t kMaxTiles = 4096;

bool Overlap(const TGIFTile& a, const TGIFTile& b) {
  return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height && b.Y < a.Y + a.Height;
}

// True when Tile, the frame after the last one composed, still belongs to the first picture.
bool IsNextTile(const TGIFFrameState& State, const TGIFTile& Tile) {
  if (!State.Tiling || State.Tiles.size() >= kMaxTiles || Tile.Width <= 0 || Tile.Height <= 0) return false;
  return std::none_of(State.Tiles.begin(), State.Tiles.end(), [&](const TGIFTile& t) { return Overlap(t, Tile); });
}

// Counts a composed frame into the first picture or ends that picture: a frame shown for a
// while, taken away again or drawn over another is a frame of an animation.
void TakeTile(TGIFFrameState& State, const TGIFTile& Tile, int32_t Delay, TPxGIFAction Action) {
  State.Tiling = IsNextTile(State, Tile) && Delay == 0 && (Action == ioGIF_None || Action == ioGIF_DontRemove);
  if (State.Tiling)
    State.Tiles.push_back(Tile);
  else
    State.Tiles.clear();
}

// Whether frame Index, the one after the last composed, is shown together with it: a tile of
// the first picture, or the frame with a delay that follows a frame shown for no time at all
// (that one is drawn, then the next drawn over it before anything is shown). The frame's
// descriptor and control block are read alone into a record of their own.
bool NextFrameJoins(TPxLoadContext& Context, const TGIFFrameState& State, int32_t Index) {
  if (!State.Tiling && State.DelayTime != 0) return false;
  raster::TPxStream& stream = Context.Stream;
  const int64_t at = stream.Position();
  TImageParams peek;
  peek.SetImageIndex(Index);
  std::atomic<bool> failed{false};
  codecs::TProgressRec progress;
  progress.Aborting = &failed;
  stream.SetPosition(State.Start);
  codecs::TPxDecodeArgs args{stream, nullptr, peek, progress};
  args.HeaderOnly = true;
  args.IgnoreAlpha = true;
  if (State.Resume > 0) {
    args.ResumePosition = State.Resume;
    args.ResumeFrame = Index;
  }
  CodecDecode(pxftGIF, args);
  stream.SetPosition(at);
  if (failed || args.EndPosition <= 0) return false;
  return IsNextTile(State, {peek.GIF_XPos(), peek.GIF_YPos(), peek.Width(), peek.Height()}) ||
         (State.DelayTime == 0 && peek.GIF_DelayTime() > 0);
}

// A returned mask becomes the frame's alpha plane.
void MaskToAlpha(TPxBitmap& Frame, std::unique_ptr<raster::TPxMask>& Mask) {
  if (Mask == nullptr || Mask->Width() != Frame.Width() || Mask->Height() != Frame.Height()) return;
  TPxBitmap* alpha = Frame.AlphaChannel();
  if (alpha == nullptr) return;
  raster::CopyFromTPxMask(*alpha, Mask.get());
  if (alpha->PixelFormat() != raster::px8g) raster::ConvertPixelFormat(*alpha, raster::px8g);
}

}  // namespace

// Frames 0..k are composed in order, and the frames after k that are shown together with it
// (the tiles of the first picture, the frame with a delay after one without); a frame state
// that holds the canvas of an earlier frame of the same stream lets the walk go on from there.
void ComposeGIFFrames(TPxLoadContext& Context) {
  TImageIO& io = Context.IO;
  TImageParams& params = io.Params();
  raster::TPxStream& stream = Context.Stream;
  const int32_t wanted = params.ImageIndex();
  const int64_t start = stream.Position();
  codecs::TProgressRec progress = Context.Progress;
  if (wanted >= 1) progress.fOnProgress = {};  // this loader reports progress itself
  TGIFFrameState local;
  TGIFFrameState& state = io.GIFFrames != nullptr ? *io.GIFFrames : local;
  const bool goOn = state.NextFrame > 0 && state.NextFrame <= wanted && state.Start == start && state.Resume > 0;
  if (!goOn) {
    state.Reset();
    state.Start = start;
  }
  TGIFCanvas canvas(params, state);
  int32_t count = state.FrameCount;
  for (int32_t i = state.NextFrame;; ++i) {
    TPxBitmap frame;
    std::unique_ptr<raster::TPxMask> mask;
    stream.SetPosition(start);
    params.SetImageIndex(i);
    if (i > wanted) progress.fOnProgress = {};  // a later tile of the picture asked for
    codecs::TPxDecodeArgs args{stream, &frame, params, progress};
    args.AlphaMask = &mask;
    if (i > 0) {
      args.ResumePosition = state.Resume;
      args.ResumeFrame = i;
    }
    CodecDecode(pxftGIF, args);
    if (i == 0) count = args.ImageCount;
    params.SetImageCount(count);
    state.FrameCount = count;
    state.Resume = args.EndPosition;
    state.NextFrame = i + 1;
    state.DelayTime = params.GIF_DelayTime();
    const raster::TPxPixelFormat format = frame.PixelFormat();
    io.ApplyDefaultDPI();
    const int32_t screenW = std::max(params.GIF_WinWidth(), frame.Width());
    const int32_t screenH = std::max(params.GIF_WinHeight(), frame.Height());
    MaskToAlpha(frame, mask);
    // An animation, or a picture that covers only part of its logical screen or stands away
    // from its top left corner, shows on the screen's canvas.
    const bool part = (frame.Width() < screenW || frame.Height() < screenH || params.GIF_XPos() != 0 ||
                       params.GIF_YPos() != 0) &&
                      raster::PxWithinDecodeLimits(screenW, screenH);
    // A frame without pixels (no width or height), and a file without any frame, show the
    // screen with nothing drawn on it.
    const bool blank = frame.IsEmpty() && !io.Aborting() &&
                       (count == 0 ? wanted == 0 : params.Width() <= 0 || params.Height() <= 0) &&
                       raster::PxWithinDecodeLimits(screenW, screenH);
    const TGIFTile tile{params.GIF_XPos(), params.GIF_YPos(), frame.Width(), frame.Height()};
    const TPxGIFAction action = params.GIF_Action();
    if (blank || ((count > 1 || part) && !frame.IsEmpty())) canvas.Compose(frame, screenW, screenH);
    TakeTile(state, tile, state.DelayTime, action);
    if (io.Aborting()) {
      state.Reset();
      break;
    }
    if (count > 0 || blank) {
      io.PxBitmap()->Assign(frame);
      if (io.PxBitmap()->PixelFormat() != format && format != raster::pxnull)
        raster::ConvertPixelFormat(*io.PxBitmap(), format);
    }
    io.DoIntProgress(&io, count > 0 ? int32_t(std::trunc(i * (100.0 / count))) : 0);
    if (i + 1 >= count || (i >= wanted && !NextFrameJoins(Context, state, i + 1))) break;
  }
  params.SetImageIndex(wanted);
  Context.Result = count;
  io.Background = raster::TColor(ColourValue(params.GIF_FlagTranspColor() ? params.GIF_TranspColor()
                                                                          : params.GIF_Background()));
}

}  // namespace imageio
