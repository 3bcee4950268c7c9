// The GIF loader: frames 0 up to the one asked for are decoded and composed on
// a canvas the way an animation shows them (disposal, position, transparency);
// tiles laid out as the file's first picture are composed together, and so is
// a frame shown for no time with the frame after it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "raster/edit/PxColor.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

using raster::TPxBitmap;

double ColourValue(raster::TRGB c) { return double(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16); }

// The colours a frame's indices name: its palette, black and white for a bilevel frame, none
// for a frame of true colour.
std::vector<raster::TRGB> FrameColours(TPxBitmap& Frame) {
  switch (Frame.PixelFormat()) {
    case raster::px1g: return {raster::TRGB{0, 0, 0}, raster::TRGB{255, 255, 255}};
    case raster::px8p: {
      std::vector<raster::TRGB> colours(size_t(std::max(Frame.PaletteLength(), 0)));
      for (size_t i = 0; i < colours.size(); ++i) colours[i] = Frame.GetPaletteEntry(int32_t(i));
      return colours;
    }
    default: return {};
  }
}

// Converts Bitmap to Format with its alpha plane moved across rather than copied.
void ConvertKeepingAlpha(TPxBitmap& Bitmap, raster::TPxPixelFormat Format) {
  if (Bitmap.PixelFormat() == Format || Format == raster::pxnull) return;
  auto alpha = std::make_unique<TPxBitmap>();
  if (Bitmap.HasAlphaChannel()) Bitmap.AlphaChannel()->SwitchTo(*alpha);
  Bitmap.RemoveAlphaPlane();
  raster::ConvertPixelFormat(Bitmap, Format);
  if (!alpha->IsEmpty()) Bitmap.SetAlphaChannel(std::move(alpha));
}

// Raises with the reason when rasters of Bytes for a screen of Width x Height do not fit the
// memory that is free.
void RequireMemory(int64_t Width, int64_t Height, int64_t Bytes) {
  if (const std::string why = raster::PxMemoryShortfall("the GIF screen", Width, Height, Bytes); !why.empty())
    throw raster::EAbort(why);
}

// What the frame handed to the canvas holds after it was drawn: nothing (the canvas stays for
// the frames of the same load), a copy of the canvas (which stays for a later load), or the
// canvas itself.
enum class TCanvasAfter { Stays, Copied, Moved };

// What the frame holds after it was drawn, by the form the canvas then has: indices of one
// table, or true colour.
struct TCanvasAfterForm {
  TCanvasAfter Indexed = TCanvasAfter::Stays, TrueColour = TCanvasAfter::Stays;
  TCanvasAfter For(bool indexed) const { return indexed ? Indexed : TrueColour; }
};

// The canvas of an animation between frames, kept in a frame state. While every frame drawn
// on it names its colours from one table it holds that table's indices, one byte a pixel: an
// index after the table's colours stands for transparent pixels (and the one after it for an
// index a frame's table does not hold), or, where the palette has no room for them, a byte of
// alpha beside each index. The first frame with other colours turns it to true colour (three
// bytes and a byte of alpha).
class TGIFCanvas {
 public:
  TGIFCanvas(TImageParams& Params, TGIFFrameState& State) : fParams(Params), fState(State) {}

  // Draws Frame (with its alpha) at the record's frame position on a canvas of ScreenW x
  // ScreenH; After says what Frame then holds, by the canvas's form. An empty Frame (a frame
  // without pixels) draws nothing. Raises when the canvas would not fit the memory that is free.
  void Compose(TPxBitmap& Frame, int32_t ScreenW, int32_t ScreenH, TCanvasAfterForm After) {
    TPxBitmap& canvas = fState.Canvas;
    if (fState.PreviousAction == ioGIF_RestorePrev) {
      // The previous frame is taken away again: the canvas under it as it was before it.
      RestoreUnder();
    } else if (fState.PreviousAction == ioGIF_DrawBackground && fState.PreviousWidth > 0 &&
               fState.PreviousHeight > 0 && !canvas.IsEmpty()) {
      FillBackground(fState.PreviousX, fState.PreviousY, fState.PreviousWidth, fState.PreviousHeight, 0);
    }
    fState.Saved.FreeImage(true);
    const std::vector<raster::TRGB> colours = Frame.IsEmpty() ? ScreenColours() : FrameColours(Frame);
    Prepare(colours, ScreenW, ScreenH, After);
    const int32_t x = fParams.GIF_XPos(), y = fParams.GIF_YPos();
    if (fParams.GIF_Action() == ioGIF_RestorePrev) SaveUnder(x, y, Frame.Width(), Frame.Height());
    if (!Frame.IsEmpty()) Draw(Frame, colours, x, y);
    fState.PreviousX = x;
    fState.PreviousY = y;
    fState.PreviousWidth = Frame.Width();
    fState.PreviousHeight = Frame.Height();
    fState.PreviousAction = fParams.GIF_Action();
    switch (After.For(canvas.PixelFormat() == raster::px8p)) {
      case TCanvasAfter::Stays: Frame.FreeImage(true); break;
      case TCanvasAfter::Copied: Frame.Assign(canvas); break;
      case TCanvasAfter::Moved: canvas.SwitchTo(Frame); break;
    }
    fParams.SetGIF_Action(ioGIF_DrawBackground);
    fParams.SetGIF_XPos(0);
    fParams.SetGIF_YPos(0);
  }

 private:
  // The colours of a screen with nothing drawn on it: the frame's table when it holds the
  // background colour, else that colour alone.
  std::vector<raster::TRGB> ScreenColours() const {
    const std::span<const raster::TRGB> table = fParams.ColorMap();
    const raster::TRGB background = fParams.GIF_Background();
    if (std::find(table.begin(), table.end(), background) != table.end()) return {table.begin(), table.end()};
    return {background};
  }

  // True when the canvas's palette names Colours the same way, after lengthening it with
  // the entries it lacks (never over its transparent index).
  bool TakePalette(const std::vector<raster::TRGB>& Colours) {
    TPxBitmap& canvas = fState.Canvas;
    if (Colours.empty() || Colours.size() > 256) return false;
    if (Keyed() && Colours.size() > size_t(fState.TransparentIndex)) return false;
    const size_t known = size_t(canvas.PaletteLength());
    for (size_t i = 0; i < std::min(known, Colours.size()); ++i)
      if (canvas.GetPaletteEntry(int32_t(i)) != Colours[i]) return false;
    if (Colours.size() <= known) return true;
    std::vector<raster::TRGB> palette(Colours);
    for (size_t i = 0; i < known; ++i) palette[i] = canvas.GetPaletteEntry(int32_t(i));
    if (!canvas.AllocatePalette(int32_t(palette.size()))) return false;
    for (size_t i = 0; i < palette.size(); ++i) canvas.SetPaletteEntry(int32_t(i), palette[i]);
    return true;
  }

  // Colours and the background colour after them, when a palette has room for it.
  std::vector<raster::TRGB> WithBackground(std::vector<raster::TRGB> Colours) const {
    if (Colours.size() >= 256) return {};
    Colours.push_back(fParams.GIF_Background());
    return Colours;
  }

  // The index of the background colour in the palette, -1 when it has none.
  int32_t BackgroundIndex() const {
    const raster::TRGB background = fParams.GIF_Background();
    const int32_t colours = Keyed() ? fState.TransparentIndex : fState.Canvas.PaletteLength();
    for (int32_t i = 0; i < colours; ++i)
      if (fState.Canvas.GetPaletteEntry(i) == background) return i;
    return -1;
  }

  // Whether the canvas's transparency is its transparent index (no alpha plane).
  bool Keyed() const { return fState.TransparentIndex >= 0; }

  // The canvas's transparency in an alpha plane again, its index no longer standing for it.
  void Unkey() {
    if (!Keyed()) return;
    raster::TransparentIndexToAlpha(fState.Canvas, fState.TransparentIndex);
    fState.TransparentIndex = -1;
  }

  // A fresh canvas is background-coloured and transparent; a smaller one grows at the bottom
  // right with opaque background. A palette canvas turns to true colour for a frame whose
  // colours it cannot name, and so does one whose palette lacks the background.
  void Prepare(const std::vector<raster::TRGB>& Colours, int32_t ScreenW, int32_t ScreenH, TCanvasAfterForm After) {
    TPxBitmap& canvas = fState.Canvas;
    const auto copiesOf = [&After](bool indexed) -> int64_t { return After.For(indexed) == TCanvasAfter::Copied ? 2 : 1; };
    if (canvas.IsEmpty()) {
      canvas.FreeImage(true);
      fState.TransparentIndex = -1;
      bool indexed = fState.OneTable && TakePalette(Colours);
      if (indexed && BackgroundIndex() < 0) indexed = TakePalette(WithBackground(Colours));
      std::vector<raster::TRGB> palette(size_t(std::max(canvas.PaletteLength(), 0)));
      for (size_t i = 0; i < palette.size(); ++i) palette[i] = canvas.GetPaletteEntry(int32_t(i));
      // Room for the transparent index (in the background colour, which is what a transparent
      // pixel holds) and for the black of an index the table lacks.
      const bool keyed = indexed && palette.size() + 2 <= 256;
      if (keyed) {
        palette.push_back(fParams.GIF_Background());
        palette.push_back(raster::TRGB{});
      }
      // Keyed, the picture handed over gets an alpha plane unless the caller takes its index.
      const int64_t copies = copiesOf(indexed);
      const int64_t bytesPerPixel = keyed ? copies + (fState.PaletteTransparency ? 0 : 1) : ((indexed ? 1 : 3) + 1) * copies;
      RequireMemory(ScreenW, ScreenH, int64_t(ScreenW) * ScreenH * bytesPerPixel);
      if (!canvas.Allocate(ScreenW, ScreenH, indexed ? raster::px8p : raster::px24RGB) ||
          (!keyed && (canvas.AlphaChannel() == nullptr || canvas.AlphaChannel()->IsEmpty())))
        throw raster::EAbort("no memory for the GIF screen of " + std::to_string(ScreenW) + " x " +
                             std::to_string(ScreenH) + " pixels");
      if (indexed) {
        canvas.AllocatePalette(int32_t(palette.size()));
        for (size_t i = 0; i < palette.size(); ++i) canvas.SetPaletteEntry(int32_t(i), palette[i]);
      }
      if (keyed) fState.TransparentIndex = int32_t(palette.size()) - 2;
      FillBackground(0, 0, ScreenW, ScreenH, 0);
      return;
    }
    if (canvas.PixelFormat() == raster::px8p && !TakePalette(Colours)) {
      RequireMemory(canvas.Width(), canvas.Height(), int64_t(canvas.Width()) * canvas.Height() * (3 + 1 + 1));
      Unkey();
      ConvertKeepingAlpha(canvas, raster::px24RGB);
    }
    if (canvas.Width() < ScreenW || canvas.Height() < ScreenH)
      Grow(ScreenW, ScreenH, copiesOf(canvas.PixelFormat() == raster::px8p));
  }

  // The canvas at the larger of its size and W x H, the new area opaque background.
  void Grow(int32_t W, int32_t H, int64_t Copies) {
    TPxBitmap& canvas = fState.Canvas;
    const int32_t w0 = canvas.Width(), h0 = canvas.Height();
    const int32_t w = std::max(W, w0), h = std::max(H, h0);
    const int64_t pixelBytes = (canvas.PixelFormat() == raster::px8p ? 1 : 3) + (Keyed() ? 0 : 1);
    RequireMemory(w, h, (int64_t(w) * h * Copies + int64_t(w0) * h0) * pixelBytes);
    TPxBitmap old;
    canvas.SwitchTo(old);
    if (!canvas.Allocate(w, h, old.PixelFormat()) || (!Keyed() && canvas.AlphaChannel() == nullptr)) {
      old.SwitchTo(canvas);
      throw raster::EAbort("no memory for the GIF screen of " + std::to_string(w) + " x " + std::to_string(h) +
                           " pixels");
    }
    old.CopyPaletteTo(canvas);
    FillBackground(0, 0, w, h, 255);
    const size_t rowBytes = size_t(w0) * size_t(canvas.PixelFormat() == raster::px8p ? 1 : 3);
    for (int32_t y = 0; y < h0; ++y) {
      std::copy_n(old.GetScanline(y), rowBytes, canvas.GetScanline(y));
      if (!Keyed())
        std::copy_n(old.AlphaChannel()->GetScanline(y), size_t(w0), canvas.AlphaChannel()->GetScanline(y));
    }
  }

  // The part of the canvas the rectangle covers, kept with its alpha in Saved.
  void SaveUnder(int32_t X, int32_t Y, int32_t W, int32_t H) {
    TPxBitmap& canvas = fState.Canvas;
    const int32_t x0 = std::max(X, 0), y0 = std::max(Y, 0);
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(X) + W, canvas.Width()));
    const int32_t y1 = int32_t(std::min<int64_t>(int64_t(Y) + H, canvas.Height()));
    if (x0 >= x1 || y0 >= y1) return;
    TPxBitmap& saved = fState.Saved;
    const int64_t w = x1 - x0, h = y1 - y0;
    RequireMemory(w, h, w * h * ((canvas.PixelFormat() == raster::px8p ? 1 : 3) + (Keyed() ? 0 : 1)));
    if (!saved.Allocate(x1 - x0, y1 - y0, canvas.PixelFormat()) || (!Keyed() && saved.AlphaChannel() == nullptr))
      throw raster::EAbort("no memory for the part of the GIF screen under a frame of " + std::to_string(x1 - x0) +
                           " x " + std::to_string(y1 - y0) + " pixels");
    fState.SavedX = x0;
    fState.SavedY = y0;
    CopyRect(canvas, x0, y0, saved, 0, 0, x1 - x0, y1 - y0);
  }

  // Saved back where it was taken from, unless the canvas changed its form since.
  void RestoreUnder() {
    TPxBitmap& saved = fState.Saved;
    TPxBitmap& canvas = fState.Canvas;
    if (saved.IsEmpty() || canvas.IsEmpty() || saved.PixelFormat() != canvas.PixelFormat() ||
        int64_t(fState.SavedX) + saved.Width() > canvas.Width() ||
        int64_t(fState.SavedY) + saved.Height() > canvas.Height())
      return;
    CopyRect(saved, 0, 0, canvas, fState.SavedX, fState.SavedY, saved.Width(), saved.Height());
  }

  // W x H pixels (and their alpha unless the canvas is keyed) from From at FromX, FromY to To
  // at ToX, ToY; both of the canvas's pixel format.
  void CopyRect(TPxBitmap& From, int32_t FromX, int32_t FromY, TPxBitmap& To, int32_t ToX, int32_t ToY, int32_t W,
                int32_t H) const {
    const size_t pixelBytes = From.PixelFormat() == raster::px8p ? 1 : 3;
    for (int32_t y = 0; y < H; ++y) {
      std::copy_n(From.GetScanline(FromY + y) + size_t(FromX) * pixelBytes, size_t(W) * pixelBytes,
                  To.GetScanline(ToY + y) + size_t(ToX) * pixelBytes);
      if (!Keyed())
        std::copy_n(From.AlphaChannel()->GetScanline(FromY + y) + FromX, size_t(W),
                    To.AlphaChannel()->GetScanline(ToY + y) + ToX);
    }
  }

  // The part of the rectangle on the canvas gets the background colour and Alpha.
  void FillBackground(int32_t X, int32_t Y, int32_t W, int32_t H, uint8_t Alpha) {
    TPxBitmap& canvas = fState.Canvas;
    const int32_t x0 = std::max(X, 0), y0 = std::max(Y, 0);
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(X) + W, canvas.Width()));
    const int32_t y1 = int32_t(std::min<int64_t>(int64_t(Y) + H, canvas.Height()));
    if (x0 >= x1 || y0 >= y1) return;
    const raster::TRGB background = fParams.GIF_Background();
    const bool indexed = canvas.PixelFormat() == raster::px8p;
    if (Keyed()) {
      const auto index = uint8_t(Alpha == 0 ? fState.TransparentIndex : std::max(BackgroundIndex(), 0));
      for (int32_t y = y0; y < y1; ++y) std::fill_n(canvas.GetScanline(y) + x0, x1 - x0, index);
      return;
    }
    const uint8_t index = uint8_t(std::max(BackgroundIndex(), 0));
    TPxBitmap& alpha = *canvas.AlphaChannel();
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* row = canvas.GetScanline(y);
      if (indexed) {
        std::fill(row + x0, row + x1, index);
      } else {
        for (int32_t x = x0; x < x1; ++x) {
          row[3 * x] = background.b;
          row[3 * x + 1] = background.g;
          row[3 * x + 2] = background.r;
        }
      }
      uint8_t* a = alpha.GetScanline(y);
      std::fill(a + x0, a + x1, Alpha);
    }
  }

  // Every pixel of Frame that is not transparent, at X, Y on the canvas (what falls outside is
  // left out); the canvas is opaque there.
  void Draw(TPxBitmap& Frame, const std::vector<raster::TRGB>& Colours, int32_t X, int32_t Y) {
    TPxBitmap& canvas = fState.Canvas;
    TPxBitmap* frameAlpha = Frame.HasAlphaChannel() ? Frame.AlphaChannel() : nullptr;
    const bool keyed = Keyed();
    // Keyed, an index the frame's table lacks is black, the entry after the transparent one.
    const int32_t firstMissing = int32_t(std::min(Colours.size(), size_t(std::max(fState.TransparentIndex, 0))));
    TPxBitmap* alpha = keyed ? nullptr : canvas.AlphaChannel();
    const raster::TPxPixelFormat from = Frame.PixelFormat();
    const bool indexed = canvas.PixelFormat() == raster::px8p;
    const int32_t x0 = std::max(0, -X), x1 = int32_t(std::min<int64_t>(Frame.Width(), int64_t(canvas.Width()) - X));
    const int32_t y1 = int32_t(std::min<int64_t>(Frame.Height(), int64_t(canvas.Height()) - Y));
    for (int32_t fy = std::max(0, -Y); fy < y1; ++fy) {
      const uint8_t* src = Frame.GetScanline(fy);
      const uint8_t* srcAlpha = frameAlpha != nullptr ? frameAlpha->GetScanline(fy) : nullptr;
      uint8_t* row = canvas.GetScanline(Y + fy);
      uint8_t* a = keyed ? nullptr : alpha->GetScanline(Y + fy);
      for (int32_t fx = x0; fx < x1; ++fx) {
        if (srcAlpha != nullptr && srcAlpha[fx] == 0) continue;
        const int32_t cx = X + fx;
        const uint8_t index = from == raster::px1g ? uint8_t((src[fx >> 3] >> (7 - (fx & 7))) & 1) : src[fx];
        if (keyed) {
          row[cx] = index >= firstMissing ? uint8_t(fState.TransparentIndex + 1) : index;
          continue;
        }
        a[cx] = 255;
        if (indexed) {
          row[cx] = index;
          continue;
        }
        const raster::TRGB c = from == raster::px24RGB ? raster::TRGB{src[3 * fx], src[3 * fx + 1], src[3 * fx + 2]}
                               : index < Colours.size() ? Colours[index]
                                                        : raster::TRGB{};
        row[3 * cx] = c.b;
        row[3 * cx + 1] = c.g;
        row[3 * cx + 2] = c.r;
      }
    }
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

namespace {

// Hands Frame's pixels to Target without copying them where Target's storage allows.
void HandOver(TPxBitmap& Frame, TPxBitmap& Target) {
  if (Target.Location() == raster::pxTBitmap || Target.EncapsulatedFromTBitmap() || Target.EncapsulatedFromMemory() ||
      Target.Origin() != Frame.Origin())
    Target.Assign(Frame);
  else
    Frame.SwitchTo(Target);
}

// The canvas went to Picture with Frame's hand-over: the state notes it until it comes back; a
// hand-over that copied it (Frame still holds it) keeps it in the state at once.
void Lend(TGIFFrameState& State, TPxBitmap& Frame, TPxBitmap& Picture) {
  if (!Frame.IsEmpty()) return Frame.SwitchTo(State.Canvas);
  State.Lent = {&Picture, Picture.GetScanline(0), Picture.Width(), Picture.Height(), Picture.PixelFormat(),
                Picture.HasAlphaChannel()};
}

// Why a picture that shows the screen alone cannot be had.
std::string NoScreenReason(int32_t ScreenW, int32_t ScreenH) {
  if (ScreenW <= 0 || ScreenH <= 0) return "the GIF holds no picture";
  return "the GIF holds no picture to show on its screen of " + std::to_string(ScreenW) + " x " +
         std::to_string(ScreenH) + " pixels, beyond the decode limits";
}

void ComposeFrames(TPxLoadContext& Context, TGIFFrameState& state) {
  TImageIO& io = Context.IO;
  TImageParams& params = io.Params();
  raster::TPxStream& stream = Context.Stream;
  const int32_t wanted = params.ImageIndex();
  const int64_t start = stream.Position();
  codecs::TProgressRec progress = Context.Progress;
  if (wanted >= 1) progress.fOnProgress = {};  // this loader reports progress itself
  const bool goOn = state.NextFrame > 0 && state.NextFrame <= wanted && state.Start == start && state.Resume > 0 &&
                    state.Lent.To == nullptr;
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
    if (i == 0) {
      count = args.ImageCount;
      state.OneTable = !args.LocalTables || count <= 1;
    }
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
    const bool screenOnly = frame.IsEmpty() && !io.Aborting() &&
                            (count == 0 ? wanted == 0 : params.Width() <= 0 || params.Height() <= 0);
    const bool blank = screenOnly && raster::PxWithinDecodeLimits(screenW, screenH);
    const TGIFTile tile{params.GIF_XPos(), params.GIF_YPos(), frame.Width(), frame.Height()};
    const TPxGIFAction action = params.GIF_Action();
    if (screenOnly && !blank && i >= wanted)
      throw raster::EAbort(NoScreenReason(screenW, screenH));
    const bool composed = blank || ((count > 1 || part) && !frame.IsEmpty());
    TakeTile(state, tile, state.DelayTime, action);
    if (io.Aborting()) {
      state.Reset();
      break;
    }
    // Only the last frame of this load is handed over: the canvas itself when no frame comes
    // after it or the caller gives it back (a picture handed over as the canvas holds it: any
    // form for a caller that takes them, else a true-colour canvas in its frames' format), else
    // a copy of it.
    const bool last = i + 1 >= count || (i >= wanted && !NextFrameJoins(Context, state, i + 1));
    const bool lends = last && i + 1 < count && state.GivesPictureBack;
    const auto after = [&](bool lend) {
      return !last ? TCanvasAfter::Stays : i + 1 >= count || lend ? TCanvasAfter::Moved : TCanvasAfter::Copied;
    };
    const bool lendsTrueColour = lends && (state.PaletteTransparency || format == raster::px24RGB);
    const TCanvasAfterForm forms{after(lends && state.PaletteTransparency), after(lendsTrueColour)};
    if (composed) canvas.Compose(frame, screenW, screenH, forms);
    if (last && (count > 0 || blank)) {
      TPxBitmap& picture = *io.PxBitmap();
      const bool lent = composed && forms.For(frame.PixelFormat() == raster::px8p) == TCanvasAfter::Moved;
      HandOver(frame, picture);
      if (lends && lent) Lend(state, frame, picture);
      // A composed picture goes to a caller that takes the canvas's forms as the canvas holds
      // it (palette indices with their transparent index, or true colour); any other caller
      // gets it in the frame's format with an alpha plane.
      state.PictureTransparentIndex = composed ? state.TransparentIndex : -1;
      if (!(composed && state.PaletteTransparency)) {
        raster::TransparentIndexToAlpha(picture, state.PictureTransparentIndex);
        state.PictureTransparentIndex = -1;
        ConvertKeepingAlpha(picture, format);
      }
    }
    io.DoIntProgress(&io, count > 0 ? int32_t(std::trunc(i * (100.0 / count))) : 0);
    if (last) break;
  }
  params.SetImageIndex(wanted);
  Context.Result = count;
  io.Background = raster::TColor(ColourValue(params.GIF_FlagTranspColor() ? params.GIF_TranspColor()
                                                                          : params.GIF_Background()));
}

}  // namespace

void TakeBackGIFPicture(TGIFFrameState& State, TPxBitmap& Picture) {
  const TGIFLent lent = std::exchange(State.Lent, {});
  if (lent.To == nullptr) return;
  const bool unchanged = lent.To == &Picture && !Picture.IsEmpty() && Picture.Width() == lent.Width &&
                         Picture.Height() == lent.Height && Picture.PixelFormat() == lent.Format &&
                         Picture.HasAlphaChannel() == lent.Alpha && Picture.GetScanline(0) == lent.FirstRow;
  if (unchanged)
    Picture.SwitchTo(State.Canvas);
  else
    State.DropCanvas();
}

// Frames 0..k are composed in order, and the frames after k that are shown together with it
// (the tiles of the first picture, the frame with a delay after one without); a frame state
// that holds the canvas of an earlier frame of the same stream lets the walk go on from there.
// A refusal raises with its reason, and the state starts again at the next load.
void ComposeGIFFrames(TPxLoadContext& Context) {
  TGIFFrameState local;
  TImageIO& io = Context.IO;
  TGIFFrameState& state = io.GIFFrames != nullptr ? *io.GIFFrames : local;
  try {
    ComposeFrames(Context, state);
  } catch (...) {
    state.Reset();
    throw;
  }
}

}  // namespace imageio
