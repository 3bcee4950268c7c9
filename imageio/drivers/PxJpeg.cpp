// JPEG decoding into rasters and encoding from them over the JPEG library,
// with the parameter record's settings, the kept markers and the metadata.
#include "imageio/drivers/PxJpeg.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/drivers/PxColorRow.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/drivers/PxJpegManagers.h"
#include "imageio/params/PxJpegMetadata.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxLimits.h"

namespace imageio {

namespace {

using raster::TPxBitmap;
using raster::TPxStream;

// The library's colour space as the record names it, with the samples it gives.
struct TColorSpaceRow {
  J_COLOR_SPACE File;
  TIOJPEGColorspace Record;
  int32_t Samples;
};
// Searched both ways: the decoder looks up File to fill the record, the encoder looks up Record to
// choose the file's space. A space missing here leaves the record as it was when decoding, and
// falls back to YCbCr when encoding.
constexpr TColorSpaceRow kColorSpaces[] = {
    {JCS_GRAYSCALE, ioJPEG_GRAYLEV, 1}, {JCS_RGB, ioJPEG_RGB, 3},   {JCS_YCbCr, ioJPEG_YCbCr, 3},
    {JCS_CMYK, ioJPEG_CMYK, 4},         {JCS_YCCK, ioJPEG_YCbCrK, 4},
};

// Indexed by the numeric value of TIOJPEGDctMethod, so the order must follow that enumeration.
constexpr J_DCT_METHOD kDctMethods[] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};

// An index past the table is pulled back to the last entry: a stored value of 7 becomes 2 and
// gives JDCT_FLOAT.
J_DCT_METHOD DctMethod(TIOJPEGDctMethod m) { return kDctMethods[std::min<size_t>(size_t(m), 2)]; }

// Sampling factors of the first component, in TIOJPEGCromaSubsampling order.
struct TSampling {
  int H, V;
};
// The position is the enumeration value: the decoder casts a matching index back to
// TIOJPEGCromaSubsampling and the encoder indexes with it, so reordering changes both. In the
// usual notation the rows are 4:1:1, 4:2:2, 4:2:0 and 4:4:4.
constexpr TSampling kSamplings[] = {{4, 1}, {2, 1}, {2, 2}, {1, 1}};

// How the rows reach the raster.
enum class TRowMode { Direct, ColorManaged, CMYKToBGR };

// Decodes one picture per object: Run goes through tables, header, record, limits, rows and
// clean-up in that order. The streams, flags, progress and record are held by reference, so they
// must outlive the object.
class TJpegDecoder {
 public:
  TJpegDecoder(TPxStream& Source, TPxStream* Tables, TPxBitmap* Bitmap, const TJpegDecodeFlags& Flags,
               codecs::TProgressRec& Progress, TImageParams& Params)
      : fSource(Source), fTables(Tables), fBitmap(Bitmap), fFlags(Flags), fProgress(Progress), fParams(Params) {}
  ~TJpegDecoder() {
    // Runs on the exception path out of Run as well, so the library's memory is released there
    // too. fCreated keeps it from destroying a structure whose creation failed.
    if (fCreated) jpeg_destroy_decompress(&fInfo);
  }
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;

  int32_t Run();

 private:
  bool ReadTables();
  bool ReadHeader();
  void FillRecordFromHeader();
  void ChooseOutput();
  int32_t ScaleDenominator() const;
  bool StartAndAllocate();
  void ReadRows();
  void ConvertRow(const uint8_t* buffer, uint8_t* target);
  void Report();
  void KeepMarkers();
  void CleanUp();
  void Fail() { fProgress.Abort(); }
  // Sets the abort flag and keeps Why for the caller (the first reason stays).
  void Fail(const std::string& Why) {
    Fail();
    // Later failures often follow from the first one, as when ReadRows calls Fail again after a
    // library error, so a reason already present is not overwritten.
    if (fFlags.Why != nullptr && fFlags.Why->empty()) *fFlags.Why = Why;
  }
  // A library error: its message.
  void FailByLibrary() { Fail("the JPEG data does not decode: " + JpegErrorText(fErr)); }

  TPxStream& fSource;
  TPxStream* fTables;
  TPxBitmap* fBitmap;
  const TJpegDecodeFlags& fFlags;
  codecs::TProgressRec& fProgress;
  TImageParams& fParams;

  jpeg_decompress_struct fInfo{};
  tw_jpeg_error_mgr fErr{};
  TJpegSource fSrc;
  bool fCreated = false;
  bool fColorManaged = false;
  TRowMode fMode = TRowMode::Direct;
  raster::TPxPixelFormat fFormat = raster::px24RGB;
  // One row of library output, used when the row must be converted before it goes to the raster.
  std::vector<uint8_t> fBuffer;
  int32_t fRows = 0;
  int32_t fMaxRows = 0;
  // Starts at -1 so that the first report, at 0 percent, differs from it and is sent.
  int32_t fLastPercent = -1;
  // Holds the error of the tables stream until CleanUp has run; Run throws it afterwards.
  std::string fTablesError;
};

int32_t TJpegDecoder::Run() {
  fSrc.Aborting = fProgress.Aborting;
  // Decided once, from the profile DecodeJpegStream may have read just before; ChooseOutput and
  // CleanUp must both see the same answer.
  fColorManaged = fParams.HasInputICCProfile() && fParams.IsColorManagementOn();
  if (!tw_jpeg_create_decompress(&fInfo, &fErr)) {
    FailByLibrary();
    // Leaves without CleanUp, because there is no working library object to finish or abort.
    return 0;
  }
  fCreated = true;
  // The memory manager exists only once the library object has been created, so the limit cannot
  // be set earlier.
  fInfo.mem->max_memory_to_use = JpegMemoryLimit();
  fErr.max_scans = kJpegMaxScans;
  // The chain stops at the first failure and control drops to CleanUp, which therefore has to cope
  // with a decoder that got no further than its creation.
  if (!fProgress.IsAborting() && ReadTables() && ReadHeader()) {
    FillRecordFromHeader();
    // Tests the full size in the file, not the scaled one, and comes before the library starts
    // decompressing or the raster is allocated. A header read is held to the same limits.
    if (!raster::PxWithinDecodeLimits(fInfo.image_width, fInfo.image_height)) {
      Fail("the JPEG picture of " + std::to_string(fInfo.image_width) + " x " + std::to_string(fInfo.image_height) +
           " pixels exceeds the decode limits");
    } else if (fFlags.HeaderOnly) {
      // The size is written after FillRecordFromHeader because ioJPEG_AUTOCALC reads the record's
      // width and height as the wanted size. A header read reports the unscaled size, a full
      // decode the scaled one.
      fParams.SetWidth(int32_t(fInfo.image_width));
      fParams.SetHeight(int32_t(fInfo.image_height));
    } else if (StartAndAllocate()) {
      ReadRows();
      // Rows made of no data at all are no picture.
      if (fFlags.NeedsARow && fSrc.RanOutInFirstRow) Fail("the JPEG data ends before its first row");
    }
  }
  CleanUp();
  if (!fTablesError.empty()) throw EPxJpegException(fTablesError);
  return fRows;
}

// A tables-only datastream (the JPEG tables of a TIFF file) read first.
bool TJpegDecoder::ReadTables() {
  // No separate tables stream, or one that is the image stream itself, means there is nothing to
  // read first.
  if (fTables == nullptr || fTables == &fSource) return true;
  fSrc.Attach(&fInfo, *fTables);
  int result = 0;
  // The 0 lets the library accept a datastream without an image. The tables it reads stay in fInfo
  // and serve the image header read next.
  if (tw_jpeg_read_header(&fInfo, 0, &result)) return true;
  // Sets the flag without a reason; the library's text travels in the exception instead.
  Fail();
  fTablesError = JpegErrorText(fErr);
  return false;
}

bool TJpegDecoder::ReadHeader() {
  fSrc.Attach(&fInfo, fSource);
  int result = 0;
  // Marker saving has to be switched on before the header is read, since the library passes the
  // markers during that read. The 1 makes a stream without an image an error.
  if (tw_jpeg_save_markers(&fInfo) && tw_jpeg_read_header(&fInfo, 1, &result)) return true;
  FailByLibrary();
  return false;
}

void TJpegDecoder::FillRecordFromHeader() {
  fParams.SetImageCount(1);
  fParams.SetBitsPerSample(8);
  for (const TColorSpaceRow& row : kColorSpaces) {
    if (row.File != fInfo.jpeg_color_space) continue;
    fParams.SetJPEG_ColorSpace(row.Record);
    fParams.SetSamplesPerPixel(row.Samples);
  }
  // The first component's factors are compared with kSamplings: 2 by 2 matches index 2. Factors
  // not listed there leave the record's subsampling unchanged.
  if (fInfo.jpeg_color_space == JCS_YCbCr && fInfo.num_components >= 1) {
    const int h = fInfo.comp_info[0].h_samp_factor, v = fInfo.comp_info[0].v_samp_factor;
    for (size_t i = 0; i < std::size(kSamplings); ++i)
      if (kSamplings[i].H == h && kSamplings[i].V == v) fParams.SetJPEG_CromaSubsampling(TIOJPEGCromaSubsampling(i));
  }
  fInfo.dct_method = DctMethod(fParams.JPEG_DCTMethod());
  // Unit 1 is dots per inch; unit 0 gives no unit, and its numbers are taken as they are. Unit 2
  // is dots per centimetre: 118 becomes 118 * 2.54 = 299.72, cut to 299.
  if (fInfo.density_unit <= 1) {
    fParams.SetDpiX(fInfo.X_density);
    fParams.SetDpiY(fInfo.Y_density);
  } else if (fInfo.density_unit == 2) {
    fParams.SetDpiX(int32_t(std::trunc(fInfo.X_density * 2.54)));
    fParams.SetDpiY(int32_t(std::trunc(fInfo.Y_density * 2.54)));
  }
  fParams.FreeColorMap();
  fParams.SetJPEG_Progressive(fInfo.progressive_mode != 0);
  fParams.SetOriginalWidth(int32_t(fInfo.image_width));
  fParams.SetOriginalHeight(int32_t(fInfo.image_height));
  // The scale must be set between reading the header and starting the decompression, as the
  // library fixes its output size at the start.
  const int32_t denominator = ScaleDenominator();
  fInfo.scale_num = 1;
  fInfo.scale_denom = unsigned(denominator);
  fParams.SetJPEG_Scale_Used(denominator);
  // Comes after the record has taken the file's colour space, because ChooseOutput may replace
  // jpeg_color_space with JCS_RGB.
  ChooseOutput();
}

// Answers how far the library shrinks the picture while decoding: 1, 2, 4 or 8.
int32_t TJpegDecoder::ScaleDenominator() const {
  switch (fParams.JPEG_Scale()) {
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    case ioJPEG_AUTOCALC: break;
    default: return 1;
  }
  const int64_t wantW = fParams.Width(), wantH = fParams.Height();
  // Without a wanted size in the record there is nothing to fit, so the picture stays at full
  // size.
  if (wantW <= 0 || wantH <= 0) return 1;
  // Takes the strongest reduction that still covers the wanted size both ways. For 4000 x 3000 and
  // a wanted 900 x 700, 8 gives 500 x 375, too small; 4 gives 1000 x 750, so the answer is 4.
  for (const int32_t d : {8, 4, 2})
    if (int64_t(fInfo.image_width) / d >= wantW && int64_t(fInfo.image_height) / d >= wantH) return d;
  return 1;
}

// The library writes blue, green, red rows itself (also from files stored as
// RGB and from grey); CMYK comes out as stored.
void TJpegDecoder::ChooseOutput() {
  // Overrides the library's guess before the switch, so the rows take the default branch and are
  // not converted from YCbCr; RawYCbCr has no effect then.
  if (fFlags.StoredRGB && fInfo.num_components == 3) fInfo.jpeg_color_space = JCS_RGB;
  switch (fInfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      fFormat = fFlags.NativePixelFormat ? raster::px8g : raster::px24RGB;
      fInfo.out_color_space = fFlags.NativePixelFormat ? JCS_GRAYSCALE : JCS_EXT_BGR;
      fMode = TRowMode::Direct;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      fFormat = fFlags.NativePixelFormat ? raster::pxCMYK : raster::px24RGB;
      fInfo.out_color_space = JCS_CMYK;
      // Native CMYK rows go straight to the raster and do not pass ConvertRow, so InvertCMYK does
      // not touch them.
      fMode = fFlags.NativePixelFormat ? TRowMode::Direct : TRowMode::CMYKToBGR;
      break;
    default: {
      // Raw rows are stored in a px24RGB raster although they hold Y, Cb and Cr, and they skip
      // colour management, which expects BGR.
      const bool raw = fFlags.RawYCbCr && fInfo.jpeg_color_space == JCS_YCbCr;
      fFormat = raster::px24RGB;
      fInfo.out_color_space = raw ? JCS_YCbCr : JCS_EXT_BGR;
      fMode = !raw && fColorManaged ? TRowMode::ColorManaged : TRowMode::Direct;
      break;
    }
  }
}

bool TJpegDecoder::StartAndAllocate() {
  if (fBitmap == nullptr) {
    Fail();
    return false;
  }
  if (!tw_jpeg_start_decompress(&fInfo)) {
    FailByLibrary();
    return false;
  }
  // The output size is read back from the library after the start, not divided here: it rounds up,
  // so 1001 pixels at half scale give 501.
  const int32_t width = int32_t(fInfo.output_width), height = int32_t(fInfo.output_height);
  fParams.SetWidth(width);
  fParams.SetHeight(height);
  if (!fBitmap->Allocate(width, height, fFormat)) {
    Fail("no memory for the JPEG picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    return false;
  }
  // Four bytes a pixel hold a CMYK row and are more than a BGR row needs.
  fBuffer.resize(size_t(width) * 4);
  fMaxRows = fFlags.MaxRows < 0 ? height : fFlags.MaxRows;
  // Percent per row: 200 rows give 0.5 each.
  fProgress.per1 = 100.0 / height;
  fProgress.val = 0;
  return true;
}

// Rows already in the raster stay there when decoding stops early, and fRows counts just those
// that were completed.
void TJpegDecoder::ReadRows() {
  const bool direct = fMode == TRowMode::Direct;
  while (fInfo.output_scanline < fInfo.output_height && fRows < fMaxRows) {
    uint8_t* target = fBitmap->GetScanline(fRows);
    JSAMPROW row = direct ? target : fBuffer.data();
    JDIMENSION lines = 0;
    if (!tw_jpeg_read_scanlines(&fInfo, &row, 1, &lines)) {
      FailByLibrary();
      break;
    }
    // No row and no error would otherwise repeat without end; the shortfall is caught by the test
    // after the loop.
    if (lines == 0) break;
    if (!direct) ConvertRow(fBuffer.data(), target);
    ++fRows;
    Report();
    if (fProgress.IsAborting()) break;
  }
  fBitmap->ReleaseScanline();
  // Reached by a library error, a missing row or an abort by the caller; a reason stored earlier
  // is kept.
  if (fRows < fMaxRows) Fail();
}

void TJpegDecoder::ConvertRow(const uint8_t* buffer, uint8_t* target) {
  const int32_t width = int32_t(fInfo.output_width);
  if (fMode == TRowMode::ColorManaged) {
    ConvertColorRow(buffer, raster::pxrfBGR, target, raster::pxrfBGR, width, &fParams);
    return;
  }
  // Inverts fBuffer in place before the conversion, so a stored 255 becomes 0. This relies on
  // buffer pointing at fBuffer, as ReadRows passes it.
  if (fFlags.InvertCMYK)
    for (size_t i = 0, n = size_t(width) * 4; i < n; ++i) fBuffer[i] = uint8_t(255 - fBuffer[i]);
  ConvertColorRow(buffer, raster::pxrfCMYK, target, raster::pxrfBGR, width, &fParams);
}

void TJpegDecoder::Report() {
  // Counted even without a listener, so val stays the number of rows done.
  ++fProgress.val;
  if (!fProgress.fOnProgress) return;
  const auto percent = int32_t(std::trunc(fProgress.val * fProgress.per1));
  // Reports whole percent changes: with 1000 rows at 0.1 each, rows 1 to 9 all truncate to 0 and
  // cause a single report.
  if (percent == fLastPercent) return;
  fLastPercent = percent;
  fProgress.Report(percent);
}

// Every saved marker in file order except the first APP0 (the JFIF header).
void TJpegDecoder::KeepMarkers() {
  TPxMarkerList& list = fParams.JPEG_MarkerList();
  // Markers left from an earlier decode go first, even if this one failed before its header.
  list.Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = fInfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    list.AddMarker(uint8_t(m->marker), m->data, int64_t(m->data_length));
  }
}

void TJpegDecoder::CleanUp() {
  // Must come before the library finishes or aborts, since both free the saved marker list.
  KeepMarkers();
  // The pixels have already been converted, and the encoder writes the kept markers back; a
  // profile left among them would be applied a second time by a reader of the new file.
  if (fFlags.DropAppliedICC && fColorManaged && fParams.InputICCProfile().IsTransforming()) {
    fParams.InputICCProfile().FreeTransform();
    TPxMarkerList& list = fParams.JPEG_MarkerList();
    // The index is looked up again after each deletion because the entries behind it move. All
    // APP2 markers go, whatever they hold.
    for (int i = list.IndexOf(TPxMarkerList::kAPP2); i >= 0; i = list.IndexOf(TPxMarkerList::kAPP2))
      list.DeleteMarker(i);
  }
  // Stopping before the last row must not reach the library's finish, which
  // would report too few rows.
  const bool complete = fInfo.output_height > 0 && fInfo.output_scanline >= fInfo.output_height;
  // The height test in complete matters for a decode that never started: both counters are 0 there
  // and would otherwise look finished.
  if (!fProgress.IsAborting() && !fFlags.HeaderOnly && complete) {
    tw_jpeg_finish_decompress(&fInfo);
  } else {
    jpeg_abort_decompress(&fInfo);
  }
  // DecodeJpegStream has already zeroed both fields, so they are written here just when there is
  // something to tell. The count is capped because long may be wider than the record's field.
  if (fErr.warnings > 0) {
    fParams.SetJPEG_WarningTot(int32_t(std::min<long>(fErr.warnings, INT32_MAX)));
    fParams.SetJPEG_WarningCode(fErr.last_code);
  }
  fParams.SetJPEG_DataEndedEarly(fSrc.DataEndedEarly(&fInfo));
  // Works from the marker list kept above, so it has to follow KeepMarkers.
  if (fFlags.ReadMetadata) ReadJpegMarkerMetadata(fParams, fFlags.HeaderOnly ? nullptr : fBitmap);
}

// Decodes the record's Exif thumbnail instead of the image when one exists.
bool DecodeExifThumbnail(TPxStream& Source, TPxStream* Tables, TPxBitmap* Bitmap, const TJpegDecodeFlags& Flags,
                         codecs::TProgressRec& Progress, TImageParams& Params) {
  const int64_t start = Source.Position();
  // Clears a thumbnail of an earlier picture, which would otherwise be taken for this one's.
  Params.SetEXIF_Bitmap(nullptr);
  // DecodeJpegStream calls this function while the setting is on; switching it off for the header
  // pass prevents endless recursion. It is switched on again afterwards.
  Params.SetJPEG_GetExifThumbnail(false);
  // The header pass overwrites the size, which ioJPEG_AUTOCALC needs as the wanted size if the
  // image itself has to be decoded.
  const int32_t width = Params.Width(), height = Params.Height();
  TJpegDecodeFlags header = Flags;
  header.HeaderOnly = true;
  header.ReadMetadata = true;
  header.ReadICC = false;
  header.MaxRows = -1;
  DecodeJpegStream(Source, Tables, Bitmap, header, Progress, Params);
  // The search for the start of the JPEG must begin from the same place again when the image is
  // decoded after all.
  Source.SetPosition(start);
  Params.SetJPEG_GetExifThumbnail(true);
  TPxBitmap* thumbnail = Params.EXIF_Bitmap();
  if (thumbnail != nullptr && !thumbnail->IsEmpty() && Bitmap != nullptr) {
    Bitmap->Assign(*thumbnail);
    return true;
  }
  Params.SetWidth(width);
  Params.SetHeight(height);
  Params.SetOriginalWidth(width);
  Params.SetOriginalHeight(height);
  return false;
}

}  // namespace

int32_t DecodeJpegStream(TPxStream& Source, TPxStream* Tables, TPxBitmap* Bitmap, const TJpegDecodeFlags& Flags,
                         codecs::TProgressRec& Progress, TImageParams& Params) {
  // A thumbnail fills Bitmap but answers 0 rows, so a result of 0 without the abort flag is not a
  // failure.
  if (Params.JPEG_GetExifThumbnail() && DecodeExifThumbnail(Source, Tables, Bitmap, Flags, Progress, Params))
    return 0;
  Params.SetJPEG_WarningTot(0);
  Params.SetJPEG_WarningCode(0);
  Params.SetJPEG_DataEndedEarly(false);
  const int64_t start = FindJpegStart(Source);
  if (start < 0) {
    Progress.Abort();
    if (Flags.Why != nullptr && Flags.Why->empty()) *Flags.Why = "no JPEG data starts within its first 150 bytes";
    return 0;
  }
  Source.SetPosition(start);
  // Has to precede Run, which decides on colour management by whether the record holds a profile.
  if (Flags.ReadICC) ReadJpegIccProfile(Source, Params);
  TJpegDecoder decoder(Source, Tables, Bitmap, Flags, Progress, Params);
  return decoder.Run();
}

int32_t LoadJpegStream(TPxStream& Source, TPxBitmap* Bitmap, TJpegDecodeFlags Flags, codecs::TProgressRec& Progress,
                       TImageParams& Params) {
  std::string why;
  // Flags is a copy, so pointing Why at a local string does not reach the caller's flags; a Why
  // set by the caller is not filled.
  Flags.Why = &why;
  Flags.NeedsARow = true;
  const int32_t rows = DecodeJpegStream(Source, nullptr, Bitmap, Flags, Progress, Params);
  // An abort takes precedence, so a file that failed and also ended early yields the failure and
  // no warning.
  if (Progress.IsAborting())
    KeepDecodeFailure(why);
  else if (!Flags.HeaderOnly && Params.JPEG_DataEndedEarly())
    KeepDecodeWarning("the file ends before the JPEG data of its last row");
  return rows;
}

// ---- encoding ----------------------------------------------------------------

namespace {

// Encodes one 24-bit raster per object; EncodeJpegStream sees to the format before creating it.
// Library errors leave through Raise, and the destructor then frees the library object.
class TJpegEncoder {
 public:
  TJpegEncoder(TPxStream& Dest, TPxBitmap& Bitmap, TImageParams& Params, codecs::TProgressRec& Progress)
      : fDest(Dest), fBitmap(Bitmap), fParams(Params), fProgress(Progress) {}
  ~TJpegEncoder() {
    if (fCreated) jpeg_destroy_compress(&fInfo);
  }
  TJpegEncoder(const TJpegEncoder&) = delete;
  TJpegEncoder& operator=(const TJpegEncoder&) = delete;

  void Run();

 private:
  tw_jpeg_compress_setup Setup() const;
  void WriteMarkers();
  void WriteRows();
  [[noreturn]] void Raise();

  TPxStream& fDest;
  TPxBitmap& fBitmap;
  TImageParams& fParams;
  codecs::TProgressRec& fProgress;
  jpeg_compress_struct fInfo{};
  tw_jpeg_error_mgr fErr{};
  TJpegDestination fDst;
  bool fCreated = false;
  int32_t fLastPercent = -1;
};

void TJpegEncoder::Raise() {
  // The flag is set before the throw, so code that looks only at the progress record learns of the
  // failure too.
  fProgress.Abort();
  throw EPxJpegException(JpegErrorText(fErr));
}

tw_jpeg_compress_setup TJpegEncoder::Setup() const {
  tw_jpeg_compress_setup s{};
  s.width = fBitmap.Width();
  s.height = fBitmap.Height();
  s.input_components = 3;
  s.in_color_space = JCS_EXT_BGR;
  s.jpeg_color_space = JCS_YCbCr;
  // Grey, RGB and YCbCr files all take BGR rows and leave the conversion to the library.
  for (const TColorSpaceRow& row : kColorSpaces)
    if (row.Record == fParams.JPEG_ColorSpace()) s.jpeg_color_space = row.File;
  // For both spaces the rows are handed over as CMYK, made by WriteRows; the library turns them
  // into YCCK where that is asked for.
  if (s.jpeg_color_space == JCS_CMYK || s.jpeg_color_space == JCS_YCCK) {
    s.input_components = 4;
    s.in_color_space = JCS_CMYK;
  }
  s.write_jfif = s.jpeg_color_space == JCS_CMYK;
  // A resolution of 0 counts as unset and takes the default. The result is kept within 1 to 65535,
  // the range of a 16-bit density field: 70000 becomes 65535.
  const auto density = [](int32_t dpi, int32_t fallback) {
    return unsigned(std::clamp(dpi != 0 ? dpi : fallback, 1, 65535));
  };
  s.density_x = density(fParams.DpiX(), DefaultDpiX());
  s.density_y = density(fParams.DpiY(), DefaultDpiY());
  s.dct_method = DctMethod(fParams.JPEG_DCTMethod());
  s.optimize_coding = fParams.JPEG_OptimalHuffman() ? 1 : 0;
  s.smoothing_factor = std::clamp(fParams.JPEG_Smooth(), 0, 100);
  s.quality = fParams.JPEG_Quality();
  if (s.jpeg_color_space == JCS_YCbCr) {
    // An index beyond the table becomes 3, which is 1 by 1: no subsampling.
    const TSampling sampling = kSamplings[std::min<size_t>(size_t(fParams.JPEG_CromaSubsampling()), 3)];
    s.h_samp = sampling.H;
    s.v_samp = sampling.V;
  }
  s.progressive = fParams.JPEG_Progressive() ? 1 : 0;
  return s;
}

// The kept markers in their sorted order; the library writes its own APP14.
void TJpegEncoder::WriteMarkers() {
  TPxMarkerList& list = fParams.JPEG_MarkerList();
  list.Sort();
  for (int i = 0; i < list.Count(); ++i) {
    // Decoding keeps APP14 in the list, so without this skip a file read and saved again could
    // carry it twice.
    if (list.MarkerType(i) == 0xEE) continue;
    if (!tw_jpeg_write_marker(&fInfo, list.MarkerType(i), list.MarkerData(i), unsigned(list.MarkerLength(i))))
      Raise();
  }
}

void TJpegEncoder::WriteRows() {
  const int32_t width = fBitmap.Width(), height = fBitmap.Height();
  const bool cmyk = fInfo.in_color_space == JCS_CMYK;
  // Stays empty unless the file is CMYK or YCCK; otherwise the raster's own rows go to the
  // library.
  std::vector<uint8_t> buffer(cmyk ? size_t(width) * 4 : 0);
  fProgress.per1 = 100.0 / height;
  fProgress.val = 0;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* source = fBitmap.GetScanline(y);
    if (cmyk) ConvertColorRow(source, raster::pxrfBGR, buffer.data(), raster::pxrfCMYK, width, &fParams);
    JSAMPROW row = cmyk ? buffer.data() : source;
    if (!tw_jpeg_write_scanlines(&fInfo, &row, 1)) Raise();
    ++fProgress.val;
    const auto percent = int32_t(std::trunc(fProgress.val * fProgress.per1));
    if (fProgress.fOnProgress && percent != fLastPercent) {
      fLastPercent = percent;
      fProgress.Report(percent);
    }
    if (fProgress.IsAborting()) break;
  }
  fBitmap.ReleaseScanline();
}

void TJpegEncoder::Run() {
  fDst.Aborting = fProgress.Aborting;
  if (!tw_jpeg_create_compress(&fInfo, &fErr)) Raise();
  fCreated = true;
  fDst.Attach(&fInfo, fDest);
  // An abort before the start leaves without writing a picture; the destructor frees the library
  // object.
  if (fProgress.IsAborting()) return;
  const tw_jpeg_compress_setup setup = Setup();
  if (!tw_jpeg_setup_compress(&fInfo, &setup) || !tw_jpeg_start_compress(&fInfo)) Raise();
  // The library accepts markers only after the start and before the first row, so this order is
  // fixed.
  WriteMarkers();
  WriteRows();
  // Finishing with rows missing is a library error, so an aborted encode skips it and what was
  // already written stays incomplete.
  if (!fProgress.IsAborting() && !tw_jpeg_finish_compress(&fInfo)) Raise();
}

}  // namespace

void EncodeJpegStream(TPxStream& Dest, TPxBitmap& Bitmap, TImageParams& Params, codecs::TProgressRec& Progress) {
  TPxBitmap* source = &Bitmap;
  std::unique_ptr<TPxBitmap> copy;
  // Converts a copy, so the caller's raster keeps its format. The copy lives until the encoder is
  // done.
  if (Bitmap.PixelFormat() != raster::px24RGB) {
    copy = std::make_unique<TPxBitmap>();
    copy->Assign(Bitmap);
    raster::ConvertPixelFormat(*copy, raster::px24RGB);
    source = copy.get();
  }
  // Testing the format again catches a conversion that did not succeed. This case sets the abort
  // flag without an exception.
  if (source->Width() == 0 || source->Height() == 0 || source->PixelFormat() != raster::px24RGB) {
    Progress.Abort();
    return;
  }
  TJpegEncoder encoder(Dest, *source, Params, Progress);
  encoder.Run();
}


// ---- codec table ---------------------------------------------------------------

namespace {

// The one JPEG content test: a start of image within the first 150 bytes.
bool ProbeJpegStream(TPxStream& Stream) { return FindJpegStart(Stream) >= 0; }

// Loading and header reading: the record's native-format choice, every row,
// profile and metadata read.
void DecodeJpegEntry(codecs::TPxDecodeArgs& Args) {
  TJpegDecodeFlags flags;
  flags.NativePixelFormat = Args.Params.IsNativePixelFormat();
  flags.HeaderOnly = Args.HeaderOnly;
  // A header read passes no raster.
  LoadJpegStream(Args.Stream, Args.HeaderOnly ? nullptr : Args.Bitmap, flags, Args.Progress, Args.Params);
  Args.ImageCount = 1;
}

int32_t EncodeJpegEntry(codecs::TPxEncodeArgs& Args) {
  if (Args.Bitmap == nullptr) {
    Args.Progress.Abort();
    return 0;
  }
  EncodeJpegStream(Args.Stream, *Args.Bitmap, Args.Params, Args.Progress);
  // Answers the number of images written. A library error does not get here, as its exception
  // passes through.
  return Args.Progress.IsAborting() ? 0 : 1;
}

}  // namespace

void RegisterJpegCodec() {
  codecs::TPxCodecEntry entry;
  entry.Probe = ProbeJpegStream;
  entry.Decode = DecodeJpegEntry;
  entry.Encode = EncodeJpegEntry;
  RegisterCodec(pxftJPEG, entry);
}

}  // namespace imageio
