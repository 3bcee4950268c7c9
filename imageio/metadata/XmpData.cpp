// XMP packets as pugixml trees. pugixml expands only the predefined entities
// and character references and never reads a document type or external entity.
#include "imageio/metadata/XmpData.h"

#include <charconv>
#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

#include "imageio/metadata/ExifRatings.h"
#include "imageio/metadata/JpegSegments.h"
#include "imageio/metadata/TextEncoding.h"
#include "imageio/metadata/ZefMetaData.h"
#include "platform/Beep.h"
#include "raster/core/PxLimits.h"

namespace imageio {

using raster::TPxStream;

namespace {

// Holds one XMP packet as a pugixml tree and moves it between JPEG segments, sidecar files and the
// rating fields. The loaders all end in LoadXmpFromText, which strips the packet wrapper, parses,
// replaces the tree and then refreshes the rdf handle, FRdfTag and both ratings. Property calls
// search the descriptions under that handle by namespace, so FindRdfNode has to run after the tree
// is replaced. Writing goes from BuildPacketText through PadXmpPacket into AddJpgXmp, or from the
// tree straight into a sidecar; FExternal decides which way UpdateRatings takes.
constexpr std::string_view kSkeleton =
    "<xmp:xmpmeta xmlns:xmp=\"adobe:ns:meta/\">\n"
    "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "\t</rdf:RDF>\n"
    "</xmp:xmpmeta>";
constexpr std::string_view kPacketBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr std::string_view kPacketEnd = "<?xpacket end=\"w\"?>";
constexpr std::string_view kCrLf = "\r\n";
constexpr int64_t kMaxPadding = 2048;
constexpr unsigned kParseOptions = pugi::parse_default;
// No XML declaration, since the tree is embedded behind a packet instruction and a declaration may
// stand only at the very start of a document.
constexpr unsigned kSaveOptions = pugi::format_indent | pugi::format_no_declaration;

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Cuts control characters and zero bytes as well as blanks. The cast keeps UTF-8 bytes from 0x80
// up from counting as negative, and being cut, where char is signed. The result is a view into the
// caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && uint8_t(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A whole decimal integer (surrounding blanks allowed); -1 when the text is not one.
int32_t ToRating(std::string_view text) {
  text = Trim(text);
  // std::from_chars takes a minus but no plus sign, so "+4" gives 4 only because the sign is
  // skipped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "3.5" stops at the point and gives -1, as does a number
  // too large for 32 bits.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : -1;
}

// Removes every processing instruction starting with opener (up to the next
// ">"); answers the first one removed.
std::string RemoveInstructions(std::string& text, std::string_view opener) {
  std::string first;
  // The search resumes at the same position because erase moves the following text there.
  for (size_t at = text.find(opener); at != std::string::npos; at = text.find(opener, at)) {
    const size_t close = text.find('>', at);
    // Without a closing bracket, everything from the opener to the end of the text is dropped.
    const size_t end = close == std::string::npos ? text.size() : close + 1;
    if (first.empty()) first = text.substr(at, end - at);
    text.erase(at, end - at);
  }
  return first;
}

// Namespace names compared without regard to case or to one trailing slash.
bool SameNamespace(std::string_view a, std::string_view b) {
  if (a.ends_with('/')) a.remove_suffix(1);
  if (b.ends_with('/')) b.remove_suffix(1);
  return SameTextNoCase(a, b);
}

// The description element declaring ns (and holding name when given), and the prefix it declares.
pugi::xml_node FindDescription(pugi::xml_node rdf, std::string_view ns, std::string_view name, std::string& prefix) {
  for (pugi::xml_node desc : rdf.children()) {
    if (desc.type() != pugi::node_element) continue;
    for (pugi::xml_attribute attr : desc.attributes()) {
      const std::string_view attrName = attr.name();
      if (attrName.substr(0, 6) != "xmlns:" || !SameNamespace(attr.value(), ns)) continue;
      prefix = std::string(attrName.substr(6));
      // A namespace may be declared by several descriptions, so one that lacks the property is
      // passed over and prefix is overwritten by the next match. For name "Rating" under xmlns:xmp
      // the child looked for is "xmp:Rating". The prefix means something only when a node is
      // returned.
      if (name.empty() || desc.child((prefix + ":").append(name).c_str())) return desc;
    }
  }
  return {};
}

// An empty prefix gives the bare name without a colon; SetProperty needs this when the rdf element
// has no prefix and FRdfTag is empty.
std::string QualifiedName(const std::string& prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : prefix + ":" + std::string(name);
}

// True when no element of the tree lies deeper than kMaxXmpDepth.
bool WithinDepth(pugi::xml_document& doc) {
  struct TDepthWalker : pugi::xml_tree_walker {
    bool Deep = false;
    bool for_each(pugi::xml_node&) override {
      // pugixml counts the top-level nodes of the document as depth 0. Returning false ends the
      // walk, so Deep keeps the result of the node that went too deep.
      Deep = depth() > kMaxXmpDepth;
      return !Deep;
    }
  } walker;
  doc.traverse(walker);
  return !walker.Deep;
}

// Sidecar bytes as UTF-8 text, with the encoding they were in.
std::string DecodeSidecar(std::span<const uint8_t> bytes, TXmpEncoding& encoding) {
  auto starts = [&](std::initializer_list<uint8_t> bom) {
    return bytes.size() >= bom.size() && std::equal(bom.begin(), bom.end(), bytes.begin());
  };
  if (starts({0xEF, 0xBB, 0xBF})) {
    encoding = TXmpEncoding::xeUtf8Bom;
    // The mark is cut from the text and lives on only in encoding, from which SaveSidecar writes
    // it again.
    return std::string(bytes.begin() + 3, bytes.end());
  }
  if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
    const bool big = bytes[0] == 0xFE;
    encoding = big ? TXmpEncoding::xeUtf16BE : TXmpEncoding::xeUtf16LE;
    return Utf16ToUtf8(bytes.subspan(2), big);
  }
  encoding = TXmpEncoding::xeUtf8;
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Rdf is a handle into Doc, not a copy, so it has to be emptied or found again whenever Doc is
// reset or loaded.
struct TXmpData::TTree {
  pugi::xml_document Doc;
  pugi::xml_node Rdf;
  pugi::xml_node Root() const { return Doc.document_element(); }
};

TXmpData::TXmpData(TZefMetaData* owner) : FOwner(owner), FXml(std::make_unique<TTree>()) {}

// Defined where TTree is complete, which the unique_ptr needs to delete it.
TXmpData::~TXmpData() = default;

bool TXmpData::HasXmp() const { return FXml->Root().first_child(); }

void TXmpData::Clear() {
  FXml->Doc.reset();
  FXml->Rdf = {};
  FExternal = false;
  FRdfTag.clear();
  FOptionalHeader.clear();
  FXmpRating = -1;
  FMsPhotoRating = -1;
}

void TXmpData::Assign(const TXmpData& other) {
  if (&other == this) return;
  // reset copies the whole tree, so the objects share no nodes and the handle must be looked up in
  // the new copy.
  FXml->Doc.reset(other.FXml->Doc);
  FindRdfNode();
  FRdfTag = other.FRdfTag;
  FXmpRating = other.FXmpRating;
  FMsPhotoRating = other.FMsPhotoRating;
}

// Takes the first direct child of the root whose local name is RDF. "rdf:RDF" leaves "rdf" in
// FRdfTag. Without such a child the handle stays null, and property lookups find nothing.
void TXmpData::FindRdfNode() {
  FXml->Rdf = {};
  FRdfTag.clear();
  for (pugi::xml_node child : FXml->Root().children()) {
    const std::string_view name = child.name();
    if (child.type() == pugi::node_element && SameTextNoCase(LocalName(name), "RDF")) {
      FXml->Rdf = child;
      const size_t colon = name.find(':');
      FRdfTag = colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
      return;
    }
  }
}

bool TXmpData::ReadProperty(std::string_view ns, std::string_view name, std::string& value) const {
  std::string prefix;
  const pugi::xml_node desc = FindDescription(FXml->Rdf, ns, name, prefix);
  if (!desc) return false;
  // A property that is present but empty gives true with an empty text; value is untouched when
  // the answer is false.
  value = desc.child(QualifiedName(prefix, name).c_str()).text().get();
  return true;
}

bool TXmpData::SetProperty(std::string_view ns, std::string_view prefix, std::string_view name,
                           std::string_view value, bool create) {
  // Only a tree without a root starts from the skeleton. A packet with a root but no rdf element
  // stays as it is and the call fails.
  if (!FXml->Root() && create) {
    FXml->Doc.load_buffer(kSkeleton.data(), kSkeleton.size(), kParseOptions, pugi::encoding_utf8);
    FindRdfNode();
  }
  if (!FXml->Rdf) return false;
  std::string declared;
  const std::string text(value);
  if (pugi::xml_node desc = FindDescription(FXml->Rdf, ns, name, declared))
    return desc.child(QualifiedName(declared, name).c_str()).text().set(text.c_str());
  if (!create) return false;
  // The new property gets a description of its own that declares the namespace, so its prefix is
  // bound whatever the rest of the packet declares. FRdfTag keeps the element under the same
  // prefix as its parent.
  pugi::xml_node desc = FXml->Rdf.append_child(QualifiedName(FRdfTag, "Description").c_str());
  desc.append_attribute(("xmlns:" + std::string(prefix)).c_str()).set_value(std::string(ns).c_str());
  return desc.append_child(QualifiedName(std::string(prefix), name).c_str()).text().set(text.c_str());
}

bool TXmpData::DeleteProperty(std::string_view ns, std::string_view name) {
  std::string prefix;
  pugi::xml_node desc = FindDescription(FXml->Rdf, ns, name, prefix);
  if (!desc) return true;
  const std::string qualified = QualifiedName(prefix, name);
  // remove_child takes out one element per call, so the loop is needed when the property is
  // repeated.
  while (desc.remove_child(qualified.c_str())) {
  }
  return !desc.child(qualified.c_str());
}

bool TXmpData::DeleteSchema(std::string_view ns) {
  std::string prefix;
  bool removed = false;
  while (pugi::xml_node desc = FindDescription(FXml->Rdf, ns, {}, prefix)) removed = FXml->Rdf.remove_child(desc);
  return removed;
}

// Changes the field and the tree together so that the getters and the written packet agree. Zero
// is stored as "0" and stays distinct from a missing property, which ReadRatings turns into -1.
void TXmpData::SetRating(int32_t& field, std::string_view ns, std::string_view prefix, int32_t value) {
  field = value;
  if (value < 0)
    DeleteProperty(ns, "Rating");
  else
    SetProperty(ns, prefix, "Rating", std::to_string(value), true);
}

void TXmpData::SetXmpRating(int32_t value) { SetRating(FXmpRating, kNsXmp, "xmp", value); }

void TXmpData::SetMSPhotoRating(int32_t value) { SetRating(FMsPhotoRating, kNsMicrosoftPhoto, "MicrosoftPhoto", value); }

void TXmpData::ReadRatings() {
  std::string text;
  FXmpRating = ReadProperty(kNsXmp, "Rating", text) ? ToRating(text) : -1;
  FMsPhotoRating = ReadProperty(kNsMicrosoftPhoto, "Rating", text) ? ToRating(text) : -1;
}

bool TXmpData::LoadXmpFromText(std::string_view packet) {
  std::string text(packet);
  RemoveInstructions(text, "<?xpacket");
  FOptionalHeader = RemoveInstructions(text, "<?adobe-xap");
  const std::string_view body = Trim(text);
  // Parsing into a separate document keeps the current tree and ratings when the packet fails a
  // check.
  pugi::xml_document parsed;
  const pugi::xml_parse_result result = parsed.load_buffer(body.data(), body.size(), kParseOptions, pugi::encoding_utf8);
  if (!result || !parsed.document_element() || !WithinDepth(parsed)) return false;
  FXml->Doc.reset(parsed);
  // The order matters: the handle must point into the new tree before ReadRatings searches it.
  FindRdfNode();
  ReadRatings();
  return true;
}

bool TXmpData::LoadXmpFromJpgStream(TPxStream& stream) {
  TJpegSegment segment;
  if (!FindJpegSegment(stream, kMarkerAPP1, kXmpIdentifier, segment)) return false;
  // The identifier belongs to the segment data, so the packet is 29 bytes shorter. The read below
  // needs the stream to stand right behind the identifier.
  const int64_t size = segment.DataSize() - int64_t(kXmpIdentifier.size());
  if (size <= 0) return false;
  std::string packet(size_t(size), '\0');
  stream.ReadBuffer(packet.data(), size);
  if (LoadXmpFromText(packet)) return true;
  platform::MessageBeep();  // a packet that is there but does not parse
  return false;
}

bool TXmpData::LoadXmpFromJpgFile(const std::string& fileName) {
  try {
    raster::TPxWideFileStream file(fileName, raster::TPxWideFileStream::fmOpenRead |
                                                 raster::TPxWideFileStream::fmShareDenyWrite);
    raster::TPxBufferedReadStream buffered(file, 1 << 16, false);
    return LoadXmpFromJpgStream(buffered);
  } catch (const raster::EPxStreamError&) {
    return false;
  }
}

bool TXmpData::LoadXmpFile(const std::string& sidecarName) {
  Clear();
  // Set after Clear, which resets the flag.
  FExternal = true;
  std::error_code ec;
  const auto size = std::filesystem::file_size(sidecarName, ec);
  // Checking the size before reading keeps an oversized sidecar out of memory.
  if (ec || size > uint64_t(kMaxSidecarSize) || !raster::PxBlobWithinLimits(int64_t(size))) return false;
  try {
    const std::vector<uint8_t> bytes = ReadFileContent(sidecarName);
    return LoadXmpFromText(DecodeSidecar(bytes, FEncoding)) && HasXmp();
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool TXmpData::LoadXmpForFile(const std::string& fileName) {
  Clear();
  // An embedded packet wins; for photo.jpg the sidecar photo.xmp is tried only when none could be
  // loaded from the image.
  if (HasJpegExtension(fileName) && LoadXmpFromJpgFile(fileName)) return true;
  const std::string sidecar = ChangeFileExt(fileName, ".xmp");
  std::error_code ec;
  return std::filesystem::is_regular_file(sidecar, ec) && LoadXmpFile(sidecar);
}

std::string TXmpData::XmlText() const {
  std::ostringstream out;
  FXml->Doc.save(out, "\t", kSaveOptions, pugi::encoding_utf8);
  return out.str();
}

std::string PadXmpPacket(std::string text, int64_t limit) {
  // Negative when the text is longer than limit, as with limit 0, and then nothing is added. The
  // wrapper is not counted here: both instructions with their line ends add 76 bytes.
  int64_t padding = std::min(limit - int64_t(text.size()), kMaxPadding);
  text = std::string(Trim(text));
  // Each line is 100 blanks and a line end: 2048 bytes make 20 lines, or 2020 bytes, and leave 28
  // blanks for the next statement.
  for (; padding >= 101; padding -= 101) text.append(100, ' ').push_back('\n');
  if (padding > 0) text.append(size_t(padding), ' ');
  if (text.find("<?xpacket begin") == std::string::npos) text = std::string(kPacketBegin) + std::string(kCrLf) + text;
  if (text.find("<?xpacket end") == std::string::npos) text.append(kCrLf).append(kPacketEnd);
  return text;
}

std::string TXmpData::BuildPacketText() {
  if (!FXml->Root()) return {};
  // Properties the packet has take the record's values; values the record does not know are left alone.
  auto update = [&](std::string_view ns, std::string_view prefix, std::string_view name, int32_t value) {
    if (value > 0) SetProperty(ns, prefix, name, std::to_string(value), false);
  };
  if (FOwner) {
    update(kNsTiff, "tiff", "Orientation", FOwner->ExifData().Orientation);
    update(kNsExif, "exif", "PixelXDimension", FOwner->ImageData().Width);
    update(kNsExif, "exif", "PixelYDimension", FOwner->ImageData().Height);
  }
  // Without a kept header the text starts with a bare line end, which Trim in PadXmpPacket
  // removes.
  return FOptionalHeader + std::string(kCrLf) + XmlText();
}

bool TXmpData::AddJpgXmp(TPxStream& stream) {
  const std::string body = BuildPacketText();
  if (body.empty()) return false;
  // The padding gives way when a packet that fits without it would not fit with it.
  std::string text = PadXmpPacket(body, kXmpPacketLimit);
  // A trimmed body of 65,400 bytes gets 102 bytes of padding and 76 of wrapper, 65,578 in all,
  // which is too long; without padding it is 65,476 and fits.
  if (int64_t(text.size()) >= kXmpPacketLimit) text = PadXmpPacket(body, 0);
  // At most 65,501 bytes of text, 29 of identifier and 2 of length make 65,532, within the 65,535
  // that the 16-bit length of a JPEG segment can hold.
  if (int64_t(text.size()) >= kXmpPacketLimit) return false;
  std::vector<uint8_t> jpeg;
  if (!ReadWholeStream(stream, jpeg)) return false;
  raster::TPxMemStream source(jpeg);
  std::vector<TJpegSegment> removed;
  int64_t insertAt = 0;
  TJpegSegment found;
  // The new segment goes where the old packet stood, else behind the Exif block, else before a
  // quantization table. The offsets refer to jpeg with the old segment still in it.
  if (FindJpegSegment(source, kMarkerAPP1, kXmpIdentifier, found)) {
    removed.push_back(found);
    insertAt = found.Start();
  } else if (FindJpegSegment(source, kMarkerAPP1, "Exif", found)) {
    insertAt = found.End();
  } else if (FindJpegSegment(source, kMarkerDQT, {}, found)) {
    insertAt = found.Start();
  } else {
    return false;
  }
  std::vector<uint8_t> data(kXmpIdentifier.begin(), kXmpIdentifier.end());
  PutText(data, text);
  return ReplaceStreamContent(stream, SpliceJpeg(jpeg, removed, insertAt, MakeJpegSegment(kMarkerAPP1, data)));
}

bool TXmpData::SaveSidecar(const std::string& fileName) const {
  // Indexed by TXmpEncoding, so the entries must keep the order of that enum.
  static constexpr pugi::xml_encoding kEncodings[] = {pugi::encoding_utf8, pugi::encoding_utf8,
                                                      pugi::encoding_utf16_le, pugi::encoding_utf16_be};
  const bool bom = FEncoding != TXmpEncoding::xeUtf8;
  std::ostringstream out;
  FXml->Doc.save(out, "\t", kSaveOptions | (bom ? pugi::format_write_bom : 0), kEncodings[int(FEncoding)]);
  const std::string bytes = out.str();
  return SaveOverFile(fileName, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool TXmpData::UpdateRatings(const std::string& fileName) {
  if (FExternal) return SaveSidecar(ChangeFileExt(fileName, ".xmp"));
  if (!FOwner || !HasJpegExtension(fileName)) return false;
  try {
    // Both changes are made to a copy in memory, and the file is written only after both succeed,
    // so a failure in either leaves it as it was.
    raster::TPxMemoryStream memory;
    memory.Bytes() = ReadFileContent(fileName);
    const TExifData& exif = FOwner->ExifData();
    const TExifRatings ratings{exif.Rating, exif.MsRating, FXmpRating, FMsPhotoRating};
    if (!WriteExifRatings(memory.Bytes(), ratings) || !AddJpgXmp(memory)) return false;
    return SaveOverFile(fileName, memory.Bytes());
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace imageio
