// An XMP packet held as an XML tree: the XMP and Microsoft photo ratings,
// loading from a JPEG's APP1 segment or a sidecar file, and writing back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "raster/core/PxStream.h"

namespace imageio {

class TZefMetaData;

// Namespaces of the properties the container reads and writes.
inline constexpr std::string_view kNsXmp = "http://ns.adobe.com/xap/1.0/";
// Written without the trailing slash that some writers add; both forms are read.
inline constexpr std::string_view kNsMicrosoftPhoto = "http://ns.microsoft.com/photo/1.0";
inline constexpr std::string_view kNsTiff = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view kNsExif = "http://ns.adobe.com/exif/1.0/";
// APP1 identifier of an XMP packet: the XMP namespace and a zero byte (29 bytes).
inline constexpr std::string_view kXmpIdentifier{"http://ns.adobe.com/xap/1.0/\0", 29};
// Longest packet text (UTF-8 bytes) written into one APP1 segment, exclusive.
inline constexpr int64_t kXmpPacketLimit = 65502;
// Deepest element nesting accepted in a packet; deeper trees would make the
// indented text grow with the square of the depth.
inline constexpr int kMaxXmpDepth = 256;
// Largest sidecar file read.
inline constexpr int64_t kMaxSidecarSize = 64 << 20;

// Text encodings of a sidecar file, kept to save it the way it was read.
enum class TXmpEncoding { xeUtf8, xeUtf8Bom, xeUtf16LE, xeUtf16BE };

class TXmpData {
 public:
  explicit TXmpData(TZefMetaData* owner = nullptr);
  ~TXmpData();
  TXmpData(const TXmpData&) = delete;
  TXmpData& operator=(const TXmpData&) = delete;

  // The root element has children.
  bool HasXmp() const;
  int32_t XmpRating() const { return FXmpRating; }
  int32_t MSPhotoRating() const { return FMsPhotoRating; }
  // A value below 0 deletes the property; others set it, creating it when needed.
  void SetXmpRating(int32_t value);
  void SetMSPhotoRating(int32_t value);
  bool External() const { return FExternal; }
  TZefMetaData* Owner() const { return FOwner; }

  void Clear();
  void Assign(const TXmpData& other);

  // Property access by namespace, as child elements of an rdf:Description.
  bool ReadProperty(std::string_view ns, std::string_view name, std::string& value) const;
  bool SetProperty(std::string_view ns, std::string_view prefix, std::string_view name, std::string_view value,
                   bool create);
  bool DeleteProperty(std::string_view ns, std::string_view name);
  bool DeleteSchema(std::string_view ns);

  // Loaders answer true when a packet was loaded; errors give false.
  bool LoadXmpFromText(std::string_view text);
  bool LoadXmpForFile(const std::string& fileName);
  bool LoadXmpFile(const std::string& sidecarName);
  bool LoadXmpFromJpgStream(raster::TPxStream& stream);
  bool LoadXmpFromJpgFile(const std::string& fileName);

  // The tree as XML text (UTF-8, tab-indented, no declaration).
  std::string XmlText() const;
  // The packet text for an APP1 segment: header, tree, padding, wrapper; empty on error.
  std::string BuildPacketText();
  // Writes the packet into the JPEG held in stream, replacing its XMP segment.
  bool AddJpgXmp(raster::TPxStream& stream);
  // Writes the ratings into a sidecar (external packet) or into the JPEG file's
  // Exif block and XMP segment.
  bool UpdateRatings(const std::string& fileName);

 private:
  struct TTree;

  void FindRdfNode();
  void ReadRatings();
  void SetRating(int32_t& field, std::string_view ns, std::string_view prefix, int32_t value);
  bool SaveSidecar(const std::string& fileName) const;

  TZefMetaData* FOwner;
  std::unique_ptr<TTree> FXml;
  bool FExternal = false;
  std::string FRdfTag;
  std::string FOptionalHeader;
  TXmpEncoding FEncoding = TXmpEncoding::xeUtf8;
  int32_t FMsPhotoRating = -1;
  int32_t FXmpRating = -1;
};

// The XMP packet text with padding of at most 2,048 bytes towards limit and
// the packet wrapper; exposed so its rules can be tested on their own.
std::string PadXmpPacket(std::string text, int64_t limit);

}  // namespace imageio
