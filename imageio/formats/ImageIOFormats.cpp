// One table of the load and save rows of the built-in file types, the steps
// some formats add around their codec (stream headers, JPEG markers, the
// camera-raw redirect), and the named loaders and savers over the rows.
#include "imageio/formats/ImageIOFormats.h"

#include <cstring>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/params/PxJpegMetadata.h"
#include "imageio/formats/PxLayer.h"
#include "raster/edit/PxColor.h"
#include "raster/edit/PxEdit.h"

namespace imageio {

// The GIF loader composes the frames up to the one asked for (ImageIOGif.cpp).
void ComposeGIFFrames(TPxLoadContext& Context);

namespace {

using raster::TPxStream;

// Used by the JPEG file load and by both forms of the TIFF load; the other loaders here hand the
// stream to their codec directly.
constexpr int32_t kBufferedReadSize = 8192;

// Writes the lowest byte first whatever the machine's byte order, which is the order
// ReadStreamHeader puts together again: 500 (0x1F4) becomes F4 01 00 00.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reserves a stream header at the position, runs the writer, then fills the
// header in with the length written and returns to the end of the image.
template <class Writer>
void WriteWithStreamHeader(TPxSaveContext& Context, const char* Tag, bool Always, Writer Write) {
  TPxStream& stream = Context.Stream;
  // With headers off the writer's output is the bare image, with nothing to go back and fill in.
  if (!Context.IO.StreamHeaders) return Write(stream);
  const int64_t start = stream.Position();
  // The length is known only after the writer has run, so zeros hold the place. The stream must
  // therefore allow seeking back.
  const uint8_t reserved[kPxStreamHeaderSize] = {};
  stream.WriteBuffer(reserved, kPxStreamHeaderSize);
  Write(stream);
  // An aborted PCX save ends here with the header still zero and the position where the writer
  // stopped. JPEG and TIFF pass Always and get their header filled in even then.
  if (!Always && Context.IO.Aborting()) return;
  const int64_t end = stream.Position();
  uint8_t header[kPxStreamHeaderSize] = {};
  // Only bytes 0-3 are set; bytes 4-7 stay zero, and the zero at byte 4 is what ends the tag for
  // SameStreamTag.
  std::memcpy(header, Tag, 4);
  // The length counts the image without its header: with start at 100 and end at 612 it is 612 -
  // 100 - 12 = 500.
  PutLE32(header + 8, uint32_t(end - start - kPxStreamHeaderSize));
  stream.SetPosition(start);
  stream.WriteBuffer(header, kPxStreamHeaderSize);
  stream.SetPosition(end);
}

// The arguments the loaders here have in common; each sets its extras, such as AlphaMask or
// DataLength, on the result before decoding. The stream is a parameter of its own because ReadTIFF
// passes its buffered reader instead of the context's stream.
codecs::TPxDecodeArgs DecodeArgs(TPxLoadContext& Context, TPxStream& Stream) {
  return codecs::TPxDecodeArgs{Stream, Context.IO.PxBitmap(), Context.IO.Params(), Context.Progress};
}

// ---- loaders

// JPEG: a stream load takes a "JFIF" stream header when one is there; a file
// load reads through a buffer.
void ReadJpeg(TPxLoadContext& Context) {
  TImageIO& io = Context.IO;
  TJpegDecodeFlags flags;
  flags.NativePixelFormat = io.NativePixelFormat();
  if (Context.FileForm) {
    raster::TPxBufferedReadStream buffered(Context.Stream, kBufferedReadSize, true);
    LoadJpegStream(buffered, io.PxBitmap(), flags, Context.Progress, io.Params());
    return;
  }
  TPxStream& stream = Context.Stream;
  const int64_t start = stream.Position();
  TPxStreamHeader header;
  // The tag alone decides here: IO.StreamHeaders is not asked, and a missing header is no error as
  // it is for TIFF and PCX.
  const bool tagged = ReadStreamHeader(stream, header) && SameStreamTag(header, "JFIF");
  // The attempt may have consumed up to 12 bytes of the JPEG itself, so the decoder has to start
  // again from the old position.
  if (!tagged) stream.SetPosition(start);
  LoadJpegStream(stream, io.PxBitmap(), flags, Context.Progress, io.Params());
  // The end comes from the header, not from where the decoder stopped, so the next item of a
  // larger stream can be read: start 100 and length 500 give 612.
  if (tagged) stream.SetPosition(start + kPxStreamHeaderSize + int64_t(header.Length));
}

// Reads the stream header a stream load of TIFF or PCX expects; false (and
// Aborting) when it is missing or carries another tag.
bool ExpectStreamHeader(TPxLoadContext& Context, const char* Tag, int TagLetters, TPxStreamHeader& Header) {
  // Comparing only TagLetters letters lets "PCX" accept both the old "PCX" tag and "PCX2"; ReadPCX
  // tells them apart afterwards. On failure the position is not put back.
  if (ReadStreamHeader(Context.Stream, Header) && std::memcmp(Header.Tag, Tag, size_t(TagLetters)) == 0) return true;
  Context.IO.SetAborting(true);
  return false;
}

void ReadTIFF(TPxLoadContext& Context) {
  const bool headers = !Context.FileForm && Context.IO.StreamHeaders;
  TPxStreamHeader header;
  if (headers && !ExpectStreamHeader(Context, "TIFF", 4, header)) return;
  // Taken after the header, so the end is start plus the length alone; ReadPCX takes its start
  // before the header and has to add the header's size.
  const int64_t start = Context.Stream.Position();
  {
    // The reader lives only in this block, so it is gone before the position of the stream beneath
    // it is set below.
    raster::TPxBufferedReadStream buffered(Context.Stream, kBufferedReadSize, !Context.FileForm);
    codecs::TPxDecodeArgs args = DecodeArgs(Context, buffered);
    args.AlphaMask = &Context.AlphaMask;
    // An image in a larger stream need not begin at position 0, while in a file load it is the
    // file itself.
    args.RelativeOffsets = !Context.FileForm;
    CodecDecode(pxftTIFF, args);
    Context.Result = args.ImageCount;
  }
  if (headers) Context.Stream.SetPosition(start + int64_t(header.Length));
}

// PCX: the data length is the stream's size, or the length a "PCX2" header
// gives; an old 4-byte "PCX" header is skipped.
void ReadPCX(TPxLoadContext& Context) {
  TPxStream& stream = Context.Stream;
  const int64_t start = stream.Position();
  TPxStreamHeader header;
  const bool headers = !Context.FileForm && Context.IO.StreamHeaders;
  if (headers && !ExpectStreamHeader(Context, "PCX", 3, header)) return;
  const bool pcx2 = headers && SameStreamTag(header, "PCX2");
  // Twelve bytes were read to look at the tag, but the old header has only four, so the other
  // eight belong to the image and are read again.
  if (headers && !pcx2) stream.SetPosition(start + 4);
  codecs::TPxDecodeArgs args = DecodeArgs(Context, stream);
  args.DataLength = pcx2 ? int64_t(header.Length) : stream.Size();
  CodecDecode(pxftPCX, args);
  // Only a "PCX2" header tells where the image ends; otherwise the position stays where the codec
  // left it.
  if (pcx2) stream.SetPosition(start + kPxStreamHeaderSize + int64_t(header.Length));
}

// The BMP_HandleTransparency parameter is passed on inverted as IgnoreAlpha; WriteBMP passes the
// same parameter on unchanged.
void ReadBMP(TPxLoadContext& Context) {
  codecs::TPxDecodeArgs args = DecodeArgs(Context, Context.Stream);
  args.AlphaMask = &Context.AlphaMask;
  args.IgnoreAlpha = !Context.IO.Params().BMP_HandleTransparency();
  CodecDecode(pxftBMP, args);
}

// PNG: the file's background colour becomes the object's.
void ReadPNG(TPxLoadContext& Context) {
  TImageIO& io = Context.IO;
  // A file load seeds the parameter from the object's colour before decoding; a stream load starts
  // with whatever the parameter already holds. Both copy it back to the object afterwards.
  if (Context.FileForm) io.Params().SetPNG_Background(raster::TColorToTRGB(io.Background));
  codecs::TPxDecodeArgs args = DecodeArgs(Context, Context.Stream);
  CodecDecode(pxftPNG, args);
  const raster::TRGB c = io.Params().PNG_Background();
  // TColor keeps red in the lowest byte: r 0x12, g 0x34, b 0x56 give 0x563412.
  io.Background = raster::TColor(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16);
}

// The named RAW loaders get here only when CameraRawRedirect answers -1.
void ReadCameraRaw(TPxLoadContext& Context) {
  codecs::TPxDecodeArgs args = DecodeArgs(Context, Context.Stream);
  CodecDecode(pxftRAW, args);
}

// PSD: the merged image fills the raster. With PSD_LoadLayers every layer is read and a
// single-image viewer takes them. Otherwise, with exactly one layer (and no thumbnail asked
// for), that layer's transparency placed at its offset becomes the raster's alpha.
void ReadPSD(TPxLoadContext& Context) {
  TImageIO& io = Context.IO;
  std::vector<codecs::TPxLayer> layers;
  codecs::TPxDecodeArgs args = DecodeArgs(Context, Context.Stream);
  args.AlphaMask = &Context.AlphaMask;
  args.Layers = &layers;
  args.LoadLayers = io.Params().PSD_LoadLayers();
  CodecDecode(pxftPSD, args);
  raster::TPxBitmap* bitmap = io.PxBitmap();
  // When the viewer does not take the layers, the load goes on to the single-layer case below.
  if (io.Params().PSD_LoadLayers() && !io.Aborting() && io.GiveViewerLayers(layers, io.Params().PSD_ReplaceLayers()))
    return;
  if (layers.size() != 1 || io.Params().GetThumbnail() || io.Aborting() || bitmap == nullptr || bitmap->IsEmpty())
    return;
  codecs::TPxLayer& layer = layers.front();
  // A layer without alpha counts as opaque over its own rectangle, so that the area around it
  // still turns transparent. A 50 x 40 layer at (10, 5) on a 100 x 100 raster leaves columns 10-59
  // of rows 5-44 opaque.
  if (!layer.Alpha) {
    layer.Alpha = std::make_unique<raster::TPxBitmap>(layer.Bitmap->Width(), layer.Bitmap->Height(), raster::px8g);
    layer.Alpha->FillBytes(255);
  }
  auto placed = std::make_unique<raster::TPxBitmap>();
  PlaceLayerAlpha(*layer.Alpha, layer.PosX, layer.PosY, bitmap->Width(), bitmap->Height(), *placed);
  // The mask the codec may have returned is dropped, leaving the placed plane as the one source of
  // transparency.
  Context.AlphaMask.reset();
  bitmap->SetAlphaChannel(std::move(placed));
}

// ---- savers

void WriteJpeg(TPxSaveContext& Context) {
  TImageIO& io = Context.IO;
  // The markers are prepared in the same parameters the encoder reads, so this has to come before
  // the encoding.
  PrepareJpegMarkers(io.Params());
  WriteWithStreamHeader(Context, "JFIF", true, [&](TPxStream& stream) {
    EncodeJpegStream(stream, *io.PxBitmap(), io.Params(), Context.Progress);
  });
}

// The saving counterpart of DecodeArgs; the stream is the one WriteWithStreamHeader hands to its
// writer.
codecs::TPxEncodeArgs EncodeArgs(TPxSaveContext& Context, TPxStream& Stream) {
  return codecs::TPxEncodeArgs{Stream, Context.IO.PxBitmap(), Context.IO.Params(), Context.Progress};
}

void WriteTIFF(TPxSaveContext& Context) {
  WriteWithStreamHeader(Context, "TIFF", true, [&](TPxStream& stream) {
    codecs::TPxEncodeArgs args = EncodeArgs(Context, stream);
    Context.Result = CodecEncode(pxftTIFF, args);
  });
}

// Writes the "PCX2" tag, whose length lets ReadPCX find the end of the image; the old four-byte
// header is read but not written.
void WritePCX(TPxSaveContext& Context) {
  WriteWithStreamHeader(Context, "PCX2", false, [&](TPxStream& stream) {
    codecs::TPxEncodeArgs args = EncodeArgs(Context, stream);
    Context.Result = CodecEncode(pxftPCX, args);
  });
}

void WriteDCX(TPxSaveContext& Context) {
  // A stream save empties the stream first, so whatever it held before is lost and the image does
  // not go behind existing data.
  if (!Context.FileForm) Context.Stream.SetSize(0);
  codecs::TPxEncodeArgs args = EncodeArgs(Context, Context.Stream);
  Context.Result = CodecEncode(pxftDCX, args);
}

void WriteBMP(TPxSaveContext& Context) {
  codecs::TPxEncodeArgs args = EncodeArgs(Context, Context.Stream);
  args.HandleTransparency = Context.IO.Params().BMP_HandleTransparency();
  Context.Result = CodecEncode(pxftBMP, args);
}

// ---- the table

constexpr uint32_t kDpiAdjustViewer = lsDefaultDPI | lsAdjustDPI | lsViewerDPI;

struct TLoadRow {
  int32_t FileType;
  TPxFormatLoader Loader;
};
// A null function means the type needs no step of its own around its codec. The row is still
// needed: without one, LoadFile and LoadStream abort. BMPRAW has a row but no named loader.
const TLoadRow kLoadRows[] = {
    {pxftTIFF, {ReadTIFF, kPxCommonLoadSteps}},
    {pxftGIF, {ComposeGIFFrames, lsAdjustDPI}},
    {pxftJPEG, {ReadJpeg, kDpiAdjustViewer | lsCheckFirst}},
    {pxftPCX, {ReadPCX, kDpiAdjustViewer}},
    {pxftDCX, {nullptr, kDpiAdjustViewer}},
    {pxftBMP, {ReadBMP, kPxCommonLoadSteps}},
    {pxftICO, {nullptr, kPxCommonLoadSteps | lsOpenAbort}},
    {pxftCUR, {nullptr, kPxCommonLoadSteps | lsOpenAbort}},
    {pxftPNG, {ReadPNG, kDpiAdjustViewer | lsCheckFirst}},
    {pxftTGA, {nullptr, kPxCommonLoadSteps | lsCheckFirst}},
    {pxftPXM, {nullptr, lsDefaultDPI | lsAdjustDPI | lsCheckFirst}},
    {pxftJP2, {nullptr, kDpiAdjustViewer | lsOpenAbort}},
    {pxftJ2K, {nullptr, kDpiAdjustViewer | lsOpenAbort}},
    {pxftWBMP, {nullptr, lsDefaultDPI}},
    {pxftBMPRAW, {nullptr, lsDefaultDPI | lsMask}},
    {pxftPSD, {ReadPSD, kPxCommonLoadSteps}},
    {pxftDICOM, {nullptr, lsCheckFirst}},
    {pxftRAW, {ReadCameraRaw, kDpiAdjustViewer}},
    {pxftHDP, {nullptr, kDpiAdjustViewer}},
};

struct TSaveRow {
  int32_t FileType;
  TPxFormatSaver Saver;
};
// ICO, CUR, WBMP, BMPRAW, DICOM and RAW can be loaded but have no row here, so SaveFile and
// SaveStream abort for them. HDP has a row but no named saver.
const TSaveRow kSaveRows[] = {
    {pxftTIFF, {WriteTIFF, ssCheckFirst}},
    {pxftGIF, {nullptr, 0}},
    {pxftJPEG, {WriteJpeg, ssTo24Or1 | ssCheckFirst}},
    {pxftPCX, {WritePCX, ssTo24Or1 | ssCheckFirst}},
    {pxftDCX, {WriteDCX, 0}},
    {pxftBMP, {WriteBMP, 0}},
    {pxftPNG, {nullptr, ssAlphaMask | ssCheckFirst}},
    {pxftTGA, {nullptr, ssTo24Or1 | ssAlphaMask | ssCheckFirst}},
    {pxftPXM, {nullptr, ssTo24Or1 | ssKeep48InFile | ssCheckFirst}},
    {pxftJP2, {nullptr, ssTo24Or1}},
    {pxftJ2K, {nullptr, ssTo24Or1}},
    {pxftPSD, {nullptr, 0}},
    {pxftHDP, {nullptr, 0}},
};

// A type without a row fails like an unknown format.
// Camera raw files belong to whichever entry claims the extension RAW: when that is not the
// built-in decoder (a plug-in took the raw files, or the built-in entry was removed), the
// file type of that entry, 0 when none claims it (the content decides). -1: the built-in.
int32_t CameraRawRedirect() {
  const TPxFileFormatInfo* entry = FileFormatByExtension("RAW");
  // An entry without a file type of its own (0) counts as the built-in one.
  if (entry != nullptr) return entry->FileType != pxftRAW && entry->FileType != 0 ? entry->FileType : -1;
  // The callers test for >= 0, so 0 is a redirect too. If the built-in entry exists but does not
  // claim the extension, the answer is still -1.
  return FileFormatInfoByType(pxftRAW) == nullptr ? 0 : -1;
}

// Declared ahead because LoadFile passes redirected raw files on to it.
int32_t LoadStream(TImageIO& IO, TPxStream& Stream, int32_t FileType);

int32_t LoadFile(TImageIO& IO, const std::string& FileName, int32_t FileType) {
  if (FileType == pxftRAW && CameraRawRedirect() >= 0) {
    // The redirect works on streams only, so the file is opened here, with other programs allowed
    // to read but not write it, and stays open until the load returns.
    raster::TPxWideFileStream file(FileName, raster::TPxWideFileStream::fmOpenRead | raster::TPxWideFileStream::fmShareDenyWrite);
    // The type is still pxftRAW; LoadStream asks for the redirect again and makes the switch
    // itself.
    return LoadStream(IO, file, FileType);
  }
  const auto loader = FormatLoader(FileType);
  if (!loader) {
    // Aborting is set before the finishing step so that it is already visible there. The 0
    // returned is also the normal answer of formats without a count, so a caller has to look at
    // Aborting to tell a failure.
    IO.SetAborting(true);
    IO.DoFinishWork();
    return 0;
  }
  return IO.LoadFormatFromFile(FileName, FileType, *loader);
}

int32_t LoadStream(TImageIO& IO, TPxStream& Stream, int32_t FileType) {
  if (FileType == pxftRAW) {
    if (const int32_t other = CameraRawRedirect(); other >= 0) {
      IO.LoadFromStreamFormat(Stream, other);
      // A redirected load answers 0, whatever the other format may have counted.
      return 0;
    }
  }
  const auto loader = FormatLoader(FileType);
  if (!loader) {
    IO.SetAborting(true);
    IO.DoFinishWork();
    return 0;
  }
  return IO.LoadFormatFromStream(Stream, FileType, *loader);
}

// A type without a saver is refused before the file name is used, so this function leaves an
// existing file as it was.
void SaveFile(TImageIO& IO, const std::string& FileName, int32_t FileType) {
  if (const auto saver = FormatSaver(FileType))
    IO.SaveFormatToFile(FileName, FileType, *saver);
  else
    IO.SetAborting(true);
}

void SaveStream(TImageIO& IO, TPxStream& Stream, int32_t FileType) {
  if (const auto saver = FormatSaver(FileType))
    IO.SaveFormatToStream(Stream, FileType, *saver);
  else
    IO.SetAborting(true);
}

}  // namespace

// Loaders and savers are registered separately, so a type can have one without the other.
void RegisterFormatRows() {
  for (const TLoadRow& row : kLoadRows) RegisterFormatLoader(row.FileType, row.Loader);
  for (const TSaveRow& row : kSaveRows) RegisterFormatSaver(row.FileType, row.Saver);
}

bool ReadStreamHeader(TPxStream& Stream, TPxStreamHeader& Header) {
  uint8_t bytes[kPxStreamHeaderSize] = {};
  // A short read leaves Header untouched but may have moved the position; the caller goes back if
  // it needs to.
  if (Stream.Read(bytes, kPxStreamHeaderSize) != kPxStreamHeaderSize) return false;
  // Byte 4 is copied as well, so a tag running on past four letters does not pass for a
  // four-letter one. Bytes 5-7 are not looked at.
  std::memcpy(Header.Tag, bytes, 5);
  Header.Length = uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8 | uint32_t(bytes[10]) << 16 | uint32_t(bytes[11]) << 24;
  return true;
}

bool SameStreamTag(const TPxStreamHeader& Header, const char* Tag) {
  // The tag has no terminator when all five bytes are nonzero, hence the bounded length. Comparing
  // lengths first keeps "PCX" from matching "PCX2".
  const size_t length = strnlen(Header.Tag, 5);
  return length == std::strlen(Tag) && std::memcmp(Header.Tag, Tag, length) == 0;
}

// Makes the file and stream form for each entry of the list in the header, which also declares
// them from it: Jpeg gives LoadFromFileJpeg and LoadFromStreamJpeg. A new entry there needs a load
// row as well.
#define TW_DEFINE_FORMAT_LOADER(Name, Type)                                                              \
  int32_t LoadFromFile##Name(TImageIO& IO, const std::string& FileName) { return LoadFile(IO, FileName, Type); } \
  int32_t LoadFromStream##Name(TImageIO& IO, TPxStream& Stream) { return LoadStream(IO, Stream, Type); }
#define TW_DEFINE_FORMAT_SAVER(Name, Type)                                                                 \
  void SaveToFile##Name(TImageIO& IO, const std::string& FileName) { SaveFile(IO, FileName, Type); } \
  void SaveToStream##Name(TImageIO& IO, TPxStream& Stream) { SaveStream(IO, Stream, Type); }
TW_IMAGEIO_LOAD_FORMATS(TW_DEFINE_FORMAT_LOADER)
TW_IMAGEIO_SAVE_FORMATS(TW_DEFINE_FORMAT_SAVER)
#undef TW_DEFINE_FORMAT_LOADER
#undef TW_DEFINE_FORMAT_SAVER

void PlaceLayerAlpha(raster::TPxBitmap& LayerAlpha, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                     raster::TPxBitmap& Result) {
  // Works on a copy, so the layer's own plane keeps its size and format.
  Result.Assign(LayerAlpha);
  if (Result.PixelFormat() != raster::px8g) raster::ConvertPixelFormat(Result, raster::px8g);
  // Added in 64 bits, so a large offset cannot wrap before the range check below.
  const int64_t shiftedW = int64_t(Result.Width()) + X, shiftedH = int64_t(Result.Height()) + Y;
  // Growing or cutting at the left and top moves the content by the offset; the second resize then
  // fits the right and bottom edges to the raster. A plane 50 wide with X = 10 becomes 60 wide
  // with its content in columns 10-59; with X = -20 it becomes 30 wide and loses its first 20
  // columns. A layer wholly off the left or top gives a size below 1 and, like a failed resize,
  // ends with a newly allocated plane of the raster's size.
  if (shiftedW < 1 || shiftedH < 1 || shiftedW > INT32_MAX || shiftedH > INT32_MAX ||
      !raster::Resize(Result, int32_t(shiftedW), int32_t(shiftedH), 0, 0, raster::pxhRight, raster::pxvBottom) ||
      !raster::Resize(Result, Width, Height, 0, 0, raster::pxhLeft, raster::pxvTop)) {
    Result.Allocate(Width, Height, raster::px8g);
  }
}

}  // namespace imageio
