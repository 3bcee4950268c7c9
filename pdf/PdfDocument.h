// A PDF document built in one pass (catalog, information, page tree, pages with their
// content, image objects) and written at EndDoc into a stream or a file.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/PdfImage.h"
#include "pdf/PdfObjects.h"
#include "raster/core/PxFileBuffer.h"
#include "raster/core/PxStream.h"

namespace platform {
class TOutputFile;
}

namespace pdf {

enum class TPdfPageSize : uint8_t {
  psUserDefined, psLetter, psA4, psA3, psLegal, psB5, psC5, ps8x11, psB4, psA5,
  psFolio, psExecutive, psEnvB4, psEnvB5, psEnvC6, psEnvDL, psEnvMonarch, psEnv9, psEnv10, psEnv11
};
using enum TPdfPageSize;
enum class TPdfPageLayout : uint8_t { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };
using enum TPdfPageLayout;
enum class TPdfPageMode : uint8_t { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen, pmUseAttachments };
using enum TPdfPageMode;
enum class TPdfCompressionMethod : uint8_t { cmNone, cmFlateDecode };
using enum TPdfCompressionMethod;

// The local date and time the document's dates are made from.
using TPdfClock = std::function<std::tm()>;

class TPdfDocument;

// The open page of a document: its content as operator lines, turned into the page's
// content stream when the page is closed. Coordinates are points from the top-left corner.
class TPdfPage {
 public:
  TPdfPage(TPdfDocument& Parent, TPdfDictionaryObject& PageObj);
  TPdfPage(const TPdfPage&) = delete;
  TPdfPage& operator=(const TPdfPage&) = delete;

  void SetWidth(double W);
  void SetHeight(double H);
  void SetSize(TPdfPageSize Size);
  float Width() const { return fWidth; }
  float Height() const { return fHeight; }
  TPdfPageSize Size() const { return fSize; }
  int32_t Resolution() const { return 72; }
  // Draws image ImageIndex of the document with its top-left corner at (X, Y), W x H
  // points, turned by Angle degrees about its bottom-left corner.
  void ShowImage(int32_t ImageIndex, double X, double Y, double W, double H, double Angle);
  const std::vector<std::string>& PageContent() const { return fPageContent; }

 private:
  friend class TPdfDocument;
  double XOf(double v) const { return double(fMinXVal) + v; }
  double YOf(double v) const { return double(fMaxYVal) - v; }
  void SetMediaBoxValue(size_t Index, float Value);
  void SaveState();
  void RestoreState();
  void SetStrokeAndFill(int32_t Color);
  void AddLine(std::string Line) { fPageContent.push_back(std::move(Line)); }
  // Replays the drawing surface, resets the state and stores the (compressed) content.
  void Close();

  TPdfDocument& fParent;
  TPdfDictionaryObject& fPageObj;
  TPdfStreamObject* fPageObjStream = nullptr;
  TPdfArrayObject* fMediaBoxArray = nullptr;
  TPdfDictionaryObject* fXObjectObj = nullptr;
  std::vector<std::string> fPageContent;
  std::vector<std::string> fXObjectNames;
  float fMinXVal = 0, fMinYVal = 0, fMaxXVal = 0, fMaxYVal = 0;
  float fWidth = 0, fHeight = 0;
  TPdfPageSize fSize = psUserDefined;
  int32_t fISStated = 0;
};

struct TPdfPageEntry {
  TPdfDictionaryObject* PageObj = nullptr;
  TPdfObjectNumber PageLink;
};

struct TPdfImageEntry {
  int32_t Index = 0;
  std::string Name;
  TPdfImage* ImageObject = nullptr;
  int32_t Width = 0, Height = 0;
};

class TPdfDocument {
 public:
  // Clock: the local time of the document's dates (the system's when empty).
  explicit TPdfDocument(TPdfClock Clock = {});
  ~TPdfDocument();
  TPdfDocument(const TPdfDocument&) = delete;
  TPdfDocument& operator=(const TPdfDocument&) = delete;

  // The document is written into Stream (not owned) from its position. Only before BeginDoc.
  void SetOutputStream(raster::TPxStream* Stream);
  void SetAutoLaunch(bool Value) { fAutoLaunch = Value; }
  bool AutoLaunch() const { return fAutoLaunch; }
  void SetJpegQuality(int32_t Value) { fJpegQuality = Value; }
  int32_t JpegQuality() const { return fJpegQuality; }
  // Texts arrive as UTF-8 and are kept as PDF text strings: one byte per character when
  // every character is one that Latin-1 and PDFDocEncoding share, else UTF-16BE after the
  // byte-order mark.
  void SetTitle(std::string_view Utf8) { fTitle = TextString(Utf8); }
  void SetAuthor(std::string_view Utf8) { fAuthor = TextString(Utf8); }
  void SetSubject(std::string_view Utf8) { fSubject = TextString(Utf8); }
  void SetKeywords(std::string_view Utf8) { fKeywords = TextString(Utf8); }
  void SetCreator(std::string_view Utf8) { fCreator = TextString(Utf8); }
  const std::string& Title() const { return fTitle; }
  // The target file (UTF-8) when no output stream is set.
  void SetFileName(std::string Utf8) { fFileName = std::move(Utf8); }
  // The widest read and write bits the written file may get (0666: as a new file gets them).
  void SetFileReadWriteBits(unsigned Bits) { fFileReadWriteBits = Bits & 0666; }
  void SetPageLayout(TPdfPageLayout Value) { fPageLayout = Value; }
  TPdfPageLayout PageLayout() const { return fPageLayout; }
  void SetPageMode(TPdfPageMode Value) { fPageMode = Value; }
  void SetCompression(TPdfCompressionMethod Value) { fCompression = Value; }

  // Starts the document and opens its first page (Initial has no effect).
  void BeginDoc(bool Initial = true);
  // Closes the open page, appends an A4 page and opens it; its index.
  int32_t AddPage();
  // Adds an image object made from Image; its index in XImages. Raises EPdfError (or the
  // JPEG encoder's error) and then adds nothing.
  int32_t AddImage(const TPdfGraphic& Image, TPdfImageCompressionType Compression, bool IsMask = false,
                   int32_t MaskIndex = -1);
  TPdfPage& CurrentPage();
  int32_t CurrentPageNum() const { return fCurrentPageNum; }
  // Closes the open page, completes the catalog, page tree and information, and writes the
  // document. File output goes to a temporary file beside the target that replaces it
  // only when complete.
  void EndDoc();
  // EndDoc for a caller that puts the file in place itself: the document is written into
  // File, which is closed with the read and write bits SetFileReadWriteBits allows and left
  // uncommitted.
  void EndDocInto(platform::TOutputFile& File);

  const std::vector<TPdfObjectPtr>& IndirectObjects() const { return fIndirectObjects; }
  const std::vector<TPdfPageEntry>& PageArr() const { return fPageArr; }
  const std::vector<TPdfImageEntry>& XImages() const { return fXImages; }
  TPdfDictionaryObject& Catalog() const { return Indirect(fRootIndex); }
  TPdfDictionaryObject& Info() const { return Indirect(fInfoIndex); }
  TPdfDictionaryObject& Pages() const { return Indirect(fPagesIndex); }

 private:
  friend class TPdfPage;
  static std::string TextString(std::string_view Utf8);
  TPdfDictionaryObject& Indirect(size_t Index) const {
    return static_cast<TPdfDictionaryObject&>(*fIndirectObjects.at(Index));
  }
  template <class T>
  T& NewIndirect(std::unique_ptr<T> Object);
  TPdfDictionaryObject& NewIndirectDictionary(size_t* Index);
  TPdfObject* FindIndirect(const TPdfObjectNumber& Number) const;
  void OpenPage(size_t N);
  void CloseCurrentPage();
  void RequireStarted() const;
  void WriteInformation();
  void CompleteCatalog();
  void CompletePageTree();
  void Complete();
  void WriteInto(platform::TOutputFile& File);
  std::tm Now() const;

  TPdfClock fClock;
  raster::TPxFileBuffer fStore;  // stream data of images and closed pages
  std::vector<TPdfObjectPtr> fIndirectObjects;
  int32_t fMaxObjNum = 0;
  size_t fRootIndex = 0, fInfoIndex = 0, fPagesIndex = 0;
  std::vector<TPdfPageEntry> fPageArr;
  std::unique_ptr<TPdfPage> fCurrentPage;
  int32_t fCurrentPageNum = -1;
  std::vector<TPdfImageEntry> fXImages;
  int32_t fCurrentImageIndex = 0;
  bool fAutoLaunch = true;
  TPdfPageLayout fPageLayout = plOneColumn;
  TPdfPageMode fPageMode = pmUseNone;
  TPdfCompressionMethod fCompression = cmFlateDecode;
  int32_t fJpegQuality = 100;
  std::string fTitle, fAuthor, fSubject, fKeywords, fCreator;
  std::string fFileName;
  unsigned fFileReadWriteBits = 0666;
  raster::TPxStream* fOutputStream = nullptr;
  bool fStarted = false;
};

}  // namespace pdf
