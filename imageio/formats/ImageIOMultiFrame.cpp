// Frame and page inserts, replacements, counters and deletes: each runs the
// image I/O object's check and finish steps around one codec-table call.
#include "imageio/formats/ImageIOMultiFrame.h"

#include <algorithm>
#include <atomic>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatHandlers.h"

namespace imageio {

using raster::TPxStream;
using raster::TPxWideFileStream;

namespace {

std::atomic<TPxGIFLoopFunc> gGIFLoop{nullptr};

constexpr uint16_t kShareRead = TPxWideFileStream::fmOpenRead | TPxWideFileStream::fmShareDenyWrite;
constexpr uint16_t kReadWrite = TPxWideFileStream::fmOpenReadWrite;

// The frame of an insert: Aborting starts as given, the raster check (0 when
// it fails), the body, and the finish step on every way out.
template <class Body>
int32_t RunInsert(TImageIO& IO, bool abortingAtStart, Body&& body) {
  IO.SetAborting(abortingAtStart);
  if (!IO.MakeConsistentBitmap({})) {
    IO.DoFinishWork();
    return 0;
  }
  int32_t result = 0;
  try {
    result = body();
  } catch (...) {
    IO.DoFinishWork();
    throw;
  }
  IO.DoFinishWork();
  return result;
}

// The logical screen grows to hold the frame at its position.
void GrowLogicalScreen(TImageIO& IO) {
  TImageParams& p = IO.Params();
  const raster::TPxBitmap& b = *IO.PxBitmap();
  p.SetGIF_WinWidth(std::max(p.GIF_WinWidth(), b.Width() + p.GIF_XPos()));
  p.SetGIF_WinHeight(std::max(p.GIF_WinHeight(), b.Height() + p.GIF_YPos()));
}

int32_t InsertGIFFrameAndLoop(TImageIO& IO, TPxStream& Stream) {
  GrowLogicalScreen(IO);
  codecs::TProgressRec progress = IO.MakeProgressRec();
  codecs::TPxEncodeArgs args{Stream, IO.PxBitmap(), IO.Params(), progress};
  const int32_t result = CodecInsertFrame(pxftGIF, args);
  const TPxGIFLoopFunc loop = gGIFLoop.load();
  if (!IO.Aborting() && loop != nullptr) {
    Stream.SetPosition(0);
    loop(Stream, IO.Params().GIF_LoopCount(), IO.Params().GIF_WinWidth(), IO.Params().GIF_WinHeight());
  }
  return result;
}

// The TIFF in the stream starts at its beginning: the page goes in from position 0.
int32_t InsertTIFFPage(TImageIO& IO, TPxStream& Stream) {
  codecs::TProgressRec progress = IO.MakeProgressRec();
  IO.SetAborting(false);
  Stream.SetPosition(0);
  codecs::TPxEncodeArgs args{Stream, IO.PxBitmap(), IO.Params(), progress};
  args.Insert = true;
  return CodecEncode(pxftTIFF, args);
}

// Runs insert on the existing file, opened for reading and writing, and closes it.
template <class Insert>
int32_t OnExistingFile(const std::string& FileName, Insert&& insert) {
  TPxWideFileStream file(FileName, kReadWrite);
  const int32_t result = insert(file);
  file.Close();
  return result;
}

int32_t CountInFile(const std::string& FileName, int32_t FileType) {
  TPxWideFileStream file(FileName, kShareRead);
  return CodecCountPages(FileType, file);
}

int32_t DeleteInFile(const std::string& FileName, int32_t FileType, int32_t Index) {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  return OnExistingFile(FileName, [&](TPxStream& file) { return CodecDeletePage(FileType, file, Index, progress); });
}

}  // namespace

void SetGIFLoopFunction(TPxGIFLoopFunc Func) { gGIFLoop.store(Func); }

int32_t InsertToStreamGIF(TImageIO& IO, TPxStream& Stream) {
  if (IO.HandOff([&IO, &Stream] { InsertToStreamGIF(IO, Stream); })) return kHandedOff;
  return RunInsert(IO, false, [&] { return InsertGIFFrameAndLoop(IO, Stream); });
}

int32_t InsertToFileGIF(TImageIO& IO, const std::string& FileName) {
  if (IO.HandOff([&IO, FileName] { InsertToFileGIF(IO, FileName); })) return kHandedOff;
  return RunInsert(IO, false, [&] {
    return OnExistingFile(FileName, [&](TPxStream& file) { return InsertGIFFrameAndLoop(IO, file); });
  });
}

int32_t ReplaceFileGIF(TImageIO& IO, const std::string& FileName) {
  DeleteGIFFileImage(FileName, IO.Params().GIF_ImageIndex());
  return InsertToFileGIF(IO, FileName);
}

int32_t InsertToStreamTIFF(TImageIO& IO, TPxStream& Stream) {
  if (IO.HandOff([&IO, &Stream] { InsertToStreamTIFF(IO, Stream); })) return kHandedOff;
  return RunInsert(IO, true, [&] { return InsertTIFFPage(IO, Stream); });
}

int32_t InsertToFileTIFF(TImageIO& IO, const std::string& FileName) {
  if (IO.HandOff([&IO, FileName] { InsertToFileTIFF(IO, FileName); })) return kHandedOff;
  return RunInsert(IO, true, [&] {
    return OnExistingFile(FileName, [&](TPxStream& file) { return InsertTIFFPage(IO, file); });
  });
}

int32_t ReplaceFileTIFF(TImageIO& IO, const std::string& FileName) {
  DeleteTIFFFilePage(FileName, IO.Params().TIFF_ImageIndex());
  return InsertToFileTIFF(IO, FileName);
}

int32_t ReplaceStreamTIFF(TImageIO& IO, TPxStream& Stream) {
  const int64_t start = Stream.Position();
  codecs::TProgressRec progress = IO.MakeProgressRec();
  CodecDeletePage(pxftTIFF, Stream, IO.Params().TIFF_ImageIndex(), progress);
  Stream.SetPosition(start);
  return InsertToStreamTIFF(IO, Stream);
}

void InsertToFileDCX(TImageIO& IO, const std::string& FileName) {
  IO.SetAborting(true);
  OnExistingFile(FileName, [&](TPxStream& file) {
    // The encoder itself, without the saver's truncation of a stream: it adds the page to the file.
    return IO.SaveFormatToStream(file, pxftDCX, TPxFormatSaver{});
  });
}

int32_t CountGIFFileImages(const std::string& FileName) {
  try {
    return CountInFile(FileName, pxftGIF);
  } catch (...) {
    return 0;
  }
}

int32_t CountTIFFFileImages(const std::string& FileName) { return CountInFile(FileName, pxftTIFF); }
int32_t CountDCXFileImages(const std::string& FileName) { return CountInFile(FileName, pxftDCX); }
int32_t CountICOFileImages(const std::string& FileName) { return CountInFile(FileName, pxftICO); }

int32_t DeleteGIFFileImage(const std::string& FileName, int32_t Index) {
  return DeleteInFile(FileName, pxftGIF, Index);
}

int32_t DeleteTIFFFilePage(const std::string& FileName, int32_t Index) {
  return DeleteInFile(FileName, pxftTIFF, Index);
}

}  // namespace imageio
