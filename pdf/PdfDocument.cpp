// The document's steps: BeginDoc, pages and their content lines, images, EndDoc into a
// stream or through a temporary file renamed over the target.
#include "pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pdf/PdfDeflate.h"
#include "pdf/PdfWriter.h"
#include "platform/Utf8.h"
#include "platform/OutputFile.h"
#include "platform/Spawn.h"

namespace pdf {

namespace {

// Builds a PDF as a list of numbered objects and writes them all at the end. BeginDoc creates the
// catalog, the information dictionary, the page tree and a first page. At most one page is open at
// a time: it collects content lines in memory, and closing it moves them into its content stream
// in fStore, which is why opening another page closes the current one first. Images become objects
// of the document, and a page refers to them by name. Complete settles the catalog, the open page
// and the page tree before the object list is handed to WritePdfDocument.
constexpr int32_t kBlack = 0;
constexpr int32_t kRed = 255;
constexpr const char* kLineEnd = "\r\n";

struct TPageSizeRow {
  TPdfPageSize Size;
  float Width, Height;
};
constexpr TPageSizeRow kPageSizes[] = {
    {psLetter, 612, 792},  {psA4, 595, 842},         {psA3, 842, 1190},      {psLegal, 612, 1008},
    {psB5, 516, 728},      {psC5, 459, 649},         {ps8x11, 576, 792},     {psB4, 728, 1031},
    {psA5, 419, 595},      {psFolio, 612, 936},      {psExecutive, 522, 756}, {psEnvB4, 728, 1031},
    {psEnvB5, 499, 708},   {psEnvC6, 323, 459},      {psEnvDL, 312, 623},    {psEnvMonarch, 279, 540},
    {psEnv9, 279, 639},    {psEnv10, 297, 684},      {psEnv11, 324, 747},
};

// Both name tables are indexed by the value of their enum, so their order has to follow it.
constexpr const char* kLayoutNames[] = {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight"};
constexpr const char* kModeNames[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen", "UseAttachments"};

// PDF content puts the operands before the operator, so each number is followed by a blank and op
// comes last.
std::string Joined(std::initializer_list<double> numbers, const char* op) {
  std::string line;
  for (const double n : numbers) line += ContentNumberText(n) + " ";
  return line + op;
}

// Ignores case, so "im0" and "Im0" count as the same image name. The casts keep bytes above 127
// from reaching tolower as negative values.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The writer's target for file output: every byte goes straight into the output file.
class TOutputFileStream : public raster::TPxStream {
 public:
  explicit TOutputFileStream(platform::TOutputFile& file) : fFile(file) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    fFile.Write({static_cast<const uint8_t*>(buffer), size_t(count)});
    fWritten += count;
    return count;
  }
  // Bytes already passed on cannot be revisited, so Seek only answers the current position: offset
  // 0 from the current place or from the end. Anything else raises an error.
  int64_t Seek(int64_t offset, raster::TSeekOrigin origin) override {
    if (offset != 0 || origin == raster::TSeekOrigin::soBeginning) throw raster::EPxStreamError("Stream seek error");
    return fWritten;
  }

 private:
  platform::TOutputFile& fFile;
  int64_t fWritten = 0;
};

}  // namespace

// ---- TPdfPage ----------------------------------------------------------------------

TPdfPage::TPdfPage(TPdfDocument& Parent, TPdfDictionaryObject& PageObj) : fParent(Parent), fPageObj(PageObj) {
  // Contents is a link, resolved through the document's object list. If it leads to no stream, the
  // page can still collect lines, but Close stores none of them.
  if (const TPdfObject* contents = PageObj.FindObject("Contents"); contents && contents->ObjectType() == otLink) {
    TPdfObject* stream = Parent.FindIndirect(static_cast<const TPdfLink&>(*contents).Value);
    if (stream && stream->ObjectType() == otStream) fPageObjStream = static_cast<TPdfStreamObject*>(stream);
  }
  fPageContent.push_back(kLineEnd);
  if (TPdfObject* box = PageObj.FindObject("MediaBox"); box && box->ObjectType() == otArray) {
    fMediaBoxArray = static_cast<TPdfArrayObject*>(box);
    // A corner that is missing or not a number stays 0.
    float corners[4] = {};
    for (size_t i = 0; i < 4; ++i)
      if (const TPdfObject* v = fMediaBoxArray->GetIndexedItem(i); v && v->ObjectType() == otNumeric)
        corners[i] = static_cast<const TPdfNumericObject&>(*v).Value;
    fMinXVal = corners[0];
    fMinYVal = corners[1];
    fMaxXVal = corners[2];
    fMaxYVal = corners[3];
  }
  fWidth = fMaxXVal - fMinXVal;
  fHeight = fMaxYVal - fMinYVal;
  if (TPdfObject* resources = PageObj.FindObject("Resources"); resources && resources->ObjectType() == otDictionary) {
    auto& dictionary = static_cast<TPdfDictionaryObject&>(*resources);
    if (TPdfObject* x = dictionary.FindObject("XObject"); x && x->ObjectType() == otDictionary) {
      fXObjectObj = static_cast<TPdfDictionaryObject*>(x);
      // Names the page already uses are noted so that AddImage does not give one of them to a new
      // image.
      for (const TPdfDictionaryItem& item : fXObjectObj->Items) fXObjectNames.push_back(item.Key);
    }
    // A negative index means the key is absent; AddPage creates the resources without a Font
    // entry.
    if (dictionary.FindValue("Font") < 0)
      dictionary.AddValue("Font", std::make_unique<TPdfDictionaryObject>(&dictionary));
  }
  SetStrokeAndFill(kBlack);
  AddLine("0 Tr");
}

void TPdfPage::SetMediaBoxValue(size_t Index, float Value) {
  if (!fMediaBoxArray) return;
  if (TPdfObject* v = fMediaBoxArray->GetIndexedItem(Index); v && v->ObjectType() == otNumeric)
    static_cast<TPdfNumericObject&>(*v).SetValue(Value);
}

// The box keeps the fraction while the reported width drops it: from a left edge of 0, a width of
// 612.5 puts the right edge at 612.5 and makes fWidth 612.
void TPdfPage::SetWidth(double W) {
  fMaxXVal = float(double(fMinXVal) + W);
  SetMediaBoxValue(2, fMaxXVal);
  fWidth = std::trunc(float(W));
  fSize = psUserDefined;
}

void TPdfPage::SetHeight(double H) {
  fMaxYVal = float(double(fMinYVal) + H);
  SetMediaBoxValue(3, fMaxYVal);
  fHeight = std::trunc(float(H));
  fSize = psUserDefined;
}

void TPdfPage::SetSize(TPdfPageSize Size) {
  for (const TPageSizeRow& row : kPageSizes) {
    if (row.Size != Size) continue;
    SetWidth(row.Width);
    SetHeight(row.Height);
  }
  // SetWidth and SetHeight mark the page as psUserDefined, so the named size has to be stored
  // after them. A size without a row in the table changes only this field.
  fSize = Size;
}

void TPdfPage::SaveState() {
  AddLine("q");
  ++fISStated;
}

void TPdfPage::RestoreState() {
  // A restore without a matching save writes nothing, which keeps the "q" and "Q" operators
  // paired.
  if (fISStated == 0) return;
  AddLine("Q");
  --fISStated;
}

// "RG" sets the stroke colour and "rg" the fill colour.
void TPdfPage::SetStrokeAndFill(int32_t Color) {
  AddLine(ColorText(Color) + " RG");
  AddLine(ColorText(Color) + " rg");
}

// ImageIndex is the position in fXImages, as returned by AddImage. The matrices are written in the
// order translate, rotate, scale, but PDF applies the last one to the image first.
void TPdfPage::ShowImage(int32_t ImageIndex, double X, double Y, double W, double H, double Angle) {
  if (ImageIndex < 0 || size_t(ImageIndex) >= fParent.fXImages.size()) throw EPdfError("Invalid image index.");
  const TPdfImageEntry& image = fParent.fXImages[size_t(ImageIndex)];
  if (!fXObjectObj) {
    TPdfObject* resources = fPageObj.FindObject("Resources");
    if (!resources || resources->ObjectType() != otDictionary) throw EPdfError("The page has no resources.");
    auto& dictionary = static_cast<TPdfDictionaryObject&>(*resources);
    dictionary.AddValue("XObject", std::make_unique<TPdfDictionaryObject>(&dictionary));
    fXObjectObj = static_cast<TPdfDictionaryObject*>(dictionary.FindObject("XObject"));
  }
  fXObjectObj->AddValue(image.Name, *image.ImageObject);
  // The saved state confines the matrices to this image; without it they would shift whatever is
  // drawn next.
  SaveState();
  // PDF measures upwards from the bottom, so the image's lower edge lies H below the converted Y.
  AddLine(Joined({1, 0, 0, 1, XOf(X), YOf(Y) - XOf(H)}, "cm"));
  if (std::fabs(Angle) > 0.001) {
    // At this point the scaled image has its lower left corner at the origin, so it turns about
    // that corner, counterclockwise for a positive angle.
    const double a = Angle * std::numbers::pi / 180.0;
    AddLine(Joined({std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0}, "cm"));
  }
  // An image fills the unit square, so scaling by W and H gives it its size on the page.
  AddLine(Joined({XOf(W), 0, 0, XOf(H), 0, 0}, "cm"));
  AddLine("/" + image.Name + " Do");
  RestoreState();
}

void TPdfPage::Close() {
  // The drawing surface holds no marks: its replay is the saved and restored state alone.
  SaveState();
  RestoreState();
  SetStrokeAndFill(kRed);
  AddLine("1 Tr");
  AddLine(ContentNumberText(XOf(2)) + " w");
  SetStrokeAndFill(kBlack);
  AddLine(kLineEnd);
  if (!fPageObjStream) return;

  // What the stream already holds comes first and the new lines follow it.
  std::vector<uint8_t> content = fPageObjStream->ReadData();
  for (const std::string& line : fPageContent) {
    content.insert(content.end(), line.begin(), line.end());
    content.insert(content.end(), kLineEnd, kLineEnd + 2);
  }
  TPdfDataWriter data(&fParent.fStore);
  TPdfDictionaryObject& dictionary = fPageObjStream->Dictionary();
  // The Filter entry has to describe the stored bytes: it names FlateDecode for compressed data,
  // and is removed for plain data because AddPage created it as an empty array.
  if (fParent.fCompression == cmFlateDecode) {
    TPdfDeflater deflater(data.Stream());
    deflater.Add(content);
    deflater.Finish();
    auto filter = std::make_unique<TPdfArrayObject>(&dictionary);
    filter->AddNameValue("FlateDecode");
    dictionary.ReplaceValue("Filter", std::move(filter));
  } else {
    data.Stream().WriteBuffer(content);
    dictionary.DeleteValue("Filter");
  }
  // The length is set after the commit because it counts the stored bytes, which after compression
  // differ from the size of content.
  data.Commit(*fPageObjStream);
  fPageObjStream->SetLength(fPageObjStream->DataSize());
}

// ---- TPdfDocument ------------------------------------------------------------------

TPdfDocument::TPdfDocument(TPdfClock Clock) : fClock(std::move(Clock)) {}

TPdfDocument::~TPdfDocument() = default;

// One character outside the shared set switches the whole text to UTF-16, high byte first. "é"
// alone is the single byte E9, while "Ω" becomes FE FF 03 A9.
std::string TPdfDocument::TextString(std::string_view Utf8) {
  const std::u32string chars = platform::ToUtf32(Utf8);
  // Tab, line ends, printable ASCII and Latin-1 from U+00A0 on (not the soft hyphen) mean
  // the same in PDFDocEncoding.
  const auto shared = [](char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF && c != 0xAD);
  };
  std::string text;
  if (std::all_of(chars.begin(), chars.end(), shared)) {
    for (const char32_t c : chars) text += static_cast<char>(c);
    return text;
  }
  const auto unit = [&text](uint32_t u) {
    text += static_cast<char>(u >> 8);
    text += static_cast<char>(u & 0xFF);
  };
  // The byte order mark tells a reader that the text is UTF-16 and not PDFDocEncoding.
  unit(0xFEFF);
  for (char32_t c : chars) {
    // Bytes that were not UTF-8, lone surrogates and what lies beyond Unicode become U+FFFD.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x10000) {
      unit(c);
    } else {
      // Characters above U+FFFF take a surrogate pair: U+1F600 leaves 0xF600 after the
      // subtraction, which gives D83D and DE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return text;
}

std::tm TPdfDocument::Now() const {
  // A clock given to the constructor replaces the system time, so the dates in the document can be
  // fixed.
  if (fClock) return fClock();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The document keeps only the pointer, so the stream has to outlive EndDoc.
void TPdfDocument::SetOutputStream(raster::TPxStream* Stream) {
  if (fStarted) throw EPdfError("Cannot set OutputStream value - document in progress.");
  fOutputStream = Stream;
}

template <class T>
T& TPdfDocument::NewIndirect(std::unique_ptr<T> Object) {
  Object->IsIndirect = true;
  // Counting up before use leaves out number 0, which PDF reserves for the head of the free list.
  Object->ID = {++fMaxObjNum, 0};
  // The object lives on the heap, so this reference stays valid when the vector of pointers grows.
  T& result = *Object;
  fIndirectObjects.push_back(std::move(Object));
  return result;
}

TPdfDictionaryObject& TPdfDocument::NewIndirectDictionary(size_t* Index) {
  // Taken before the object is appended, so it is the position the new dictionary will have.
  if (Index) *Index = fIndirectObjects.size();
  return NewIndirect(std::make_unique<TPdfDictionaryObject>());
}

TPdfObject* TPdfDocument::FindIndirect(const TPdfObjectNumber& Number) const {
  for (const TPdfObjectPtr& object : fIndirectObjects)
    if (object->ID == Number) return object.get();
  return nullptr;
}

void TPdfDocument::RequireStarted() const {
  if (!fStarted) throw EPdfError("The document has not been started.");
}

// The order matters: WriteInformation needs the information dictionary, the catalog links to the
// page tree, and AddPage needs both the started flag and the tree.
void TPdfDocument::BeginDoc(bool) {
  if (fStarted) throw EPdfError("The document has already been started.");
  fStarted = true;
  // Stream data waits in an unlinked temporary file; in memory when none can be had.
  fStore.AllocateFile(0, "TNWPDF", true);
  NewIndirectDictionary(&fRootIndex).AddNameValue("Type", "Catalog");
  NewIndirectDictionary(&fInfoIndex);
  WriteInformation();
  TPdfDictionaryObject& pages = NewIndirectDictionary(&fPagesIndex);
  Catalog().AddValue("Pages", pages);
  // This replaces a layout chosen earlier, so another layout has to be set after BeginDoc.
  fPageLayout = plOneColumn;
  pages.AddNameValue("Type", "Pages");
  pages.AddValue("Kids", std::make_unique<TPdfArrayObject>(&pages));
  pages.AddWholeValue("Count", 0);
  AddPage();
  fCurrentImageIndex = 0;
}

void TPdfDocument::WriteInformation() {
  TPdfDictionaryObject& info = Info();
  // One reading of the clock serves both dates, so they agree.
  const std::string date = DateText(Now());
  info.AddStringValue("CreationDate", date);
  info.AddStringValue("Creator", fCreator);
  info.AddStringValue("Author", fAuthor);
  info.AddStringValue("Title", fTitle);
  info.AddStringValue("Keywords", fKeywords);
  info.AddStringValue("Subject", fSubject);
  info.AddStringValue("ModDate", date);
}

int32_t TPdfDocument::AddPage() {
  RequireStarted();
  TPdfDictionaryObject& pages = Pages();
  // The new page is not in fPageArr yet, hence the added 1.
  pages.AddWholeValue("Count", int64_t(fPageArr.size()) + 1);

  TPdfDictionaryObject& page = NewIndirectDictionary(nullptr);
  page.AddNameValue("Type", "Page");
  page.AddValue("Parent", pages);
  auto box = std::make_unique<TPdfArrayObject>(&page);
  for (const float v : {0.0f, 0.0f, 595.0f, 842.0f}) box->AddNumericValue(v);
  page.AddValue("MediaBox", std::move(box));
  auto resources = std::make_unique<TPdfDictionaryObject>(&page);
  auto procSet = std::make_unique<TPdfArrayObject>(resources.get());
  for (const char* name : {"PDF", "Text", "ImageC"}) procSet->AddNameValue(name);
  resources->AddValue("ProcSet", std::move(procSet));
  resources->AddValue("XObject", std::make_unique<TPdfDictionaryObject>(resources.get()));
  page.AddValue("Resources", std::move(resources));
  // PDF requires streams to be indirect objects, so the page holds a link to this one.
  auto& contents = NewIndirect(std::make_unique<TPdfStreamObject>());
  contents.Dictionary().AddWholeValue("Length", 0);
  contents.Dictionary().AddValue("Filter", std::make_unique<TPdfArrayObject>(&contents.Dictionary()));
  contents.Dictionary().AddValue("DecodeParms", std::make_unique<TPdfArrayObject>(&contents.Dictionary()));

  // The link has to be in place before OpenPage, because the TPdfPage constructor follows it to
  // find the stream.
  page.AddValue("Contents", contents);

  // OpenPage looks the page up by index, so the entry is added first.
  fPageArr.push_back({&page, page.ID});
  OpenPage(fPageArr.size() - 1);
  fCurrentPage->SetSize(psA4);
  return int32_t(fPageArr.size()) - 1;
}

void TPdfDocument::CloseCurrentPage() {
  if (!fCurrentPage) return;
  // Ownership moves out before Close runs, so even if Close throws, the page is no longer current
  // and is not closed a second time.
  std::unique_ptr<TPdfPage> page = std::move(fCurrentPage);
  page->Close();
}

void TPdfDocument::OpenPage(size_t N) {
  CloseCurrentPage();
  // A page number out of range throws here, when the previous page is already closed, and leaves
  // no page open.
  fCurrentPage = std::make_unique<TPdfPage>(*this, *fPageArr.at(N).PageObj);
  fCurrentPageNum = int32_t(N);
}

TPdfPage& TPdfDocument::CurrentPage() {
  if (!fCurrentPage) throw EPdfError("No page is open.");
  return *fCurrentPage;
}

// MaskIndex is compared with the Index of earlier entries, whereas the returned value is a
// position in fXImages. The two differ once a number has been skipped because its name was in use.
int32_t TPdfDocument::AddImage(const TPdfGraphic& Image, TPdfImageCompressionType Compression, bool IsMask,
                               int32_t MaskIndex) {
  const TPdfLink* maskLink = nullptr;
  TPdfLink mask;
  if (MaskIndex >= 0) {
    if (MaskIndex > fCurrentImageIndex) throw EPdfError("Incorrect mask index.");
    for (const TPdfImageEntry& entry : fXImages)
      if (entry.Index == MaskIndex) {
        mask.Value = entry.ImageObject->ID;
        maskLink = &mask;
      }
  }
  // A name has to be free both among the document's images and among those the open page had when
  // it was opened.
  const auto taken = [this](const std::string& name) {
    for (const TPdfImageEntry& entry : fXImages)
      if (SameName(entry.Name, name)) return true;
    if (fCurrentPage)
      for (const std::string& existing : fCurrentPage->fXObjectNames)
        if (SameName(existing, name)) return true;
    return false;
  };
  // The counter advances only on a clash: the first image becomes "Im0"; the second finds that
  // taken and becomes "Im1".
  std::string name = "Im" + std::to_string(fCurrentImageIndex);
  while (taken(name)) name = "Im" + std::to_string(++fCurrentImageIndex);

  auto image = std::make_unique<TPdfImage>(Image, PdfImageKind(Compression), IsMask, maskLink, name, fJpegQuality,
                                           &fStore);
  // The image is built before it is registered, so one whose constructor throws uses up no object
  // number.
  TPdfImage& added = NewIndirect(std::move(image));
  fXImages.push_back({fCurrentImageIndex, name, &added, added.Width(), added.Height()});
  return int32_t(fXImages.size()) - 1;
}

void TPdfDocument::CompleteCatalog() {
  TPdfDictionaryObject& catalog = Catalog();
  catalog.ReplaceValue("PageLayout", std::make_unique<TPdfNameObject>(&catalog, kLayoutNames[size_t(fPageLayout)]));
  catalog.ReplaceValue("PageMode", std::make_unique<TPdfNameObject>(&catalog, kModeNames[size_t(fPageMode)]));
  // Added only when absent, so an existing entry is kept.
  if (catalog.FindValue("AA") < 0) catalog.AddValue("AA", std::make_unique<TPdfDictionaryObject>(&catalog));
}

void TPdfDocument::CompletePageTree() {
  TPdfDictionaryObject& pages = Pages();
  if (TPdfObject* kids = pages.FindObject("Kids"); kids && kids->ObjectType() == otArray) {
    auto& array = static_cast<TPdfArrayObject&>(*kids);
    // Kids is rebuilt from fPageArr here, since AddPage does not add to it.
    array.Clear();
    for (const TPdfPageEntry& entry : fPageArr)
      if (!entry.PageObj->IsDeleted) array.AddObject(*entry.PageObj);
  }
  pages.AddWholeValue("Count", int64_t(fPageArr.size()));
}

// The open page has to be closed before writing, since its lines reach the content stream only
// then.
void TPdfDocument::Complete() {
  RequireStarted();
  CompleteCatalog();
  CloseCurrentPage();
  CompletePageTree();
  WriteInformation();
}

void TPdfDocument::EndDoc() {
  Complete();
  // An output stream takes precedence over a file name. It is rewound so that the caller can read
  // the document from its start.
  if (fOutputStream) {
    WritePdfDocument(*fOutputStream, fIndirectObjects, Catalog(), Info());
    fOutputStream->SetPosition(0);
    return;
  }
  if (fFileName.empty()) throw EPdfError("Invalid filename.");
  platform::TOutputFile file(fFileName);
  WriteInto(file);
  // The commit follows complete writing, so an error on the way leaves the target name unassigned
  // to a half-written file. The viewer starts only afterwards, when the file has its final name.
  file.Commit(true);
  if (fAutoLaunch) platform::RunProgram({"xdg-open", fFileName}, 0);
}

// The commit is left to the caller, who owns File.
void TPdfDocument::EndDocInto(platform::TOutputFile& File) {
  Complete();
  WriteInto(File);
}

void TPdfDocument::WriteInto(platform::TOutputFile& File) {
  TOutputFileStream stream(File);
  WritePdfDocument(stream, fIndirectObjects, Catalog(), Info());
  File.Close();
  // Permissions are narrowed before EndDoc commits, so the file already has them when it appears
  // under its final name.
  File.NarrowModeToBits(fFileReadWriteBits);
}

}  // namespace pdf
