// The camera maker's private Exif block (the maker note): recognised by its
// signature, rebuilt as a self-contained little-endian directory with its
// out-of-line values, queried through the TIFF tag readers, and written back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imageio/params/TIFFEnv.h"
#include "raster/core/PxStream.h"

namespace imageio {

// How out-of-line offsets of a maker note count.
enum class TPxMakerNoteBase : uint8_t { pxmnAbsolute, pxmnTIFFHeader };
using enum TPxMakerNoteBase;
// What follows the signature: the directory, an 8-byte TIFF header, or a 32-bit directory offset.
enum class TPxMakerNoteHeader : uint8_t { pxmnNONE, pxmnTIFF, pxmnIFDOFFSET };
using enum TPxMakerNoteHeader;
enum class TPxMakerNoteByteOrder : uint8_t { pxboFromEXIF, pxboFromTIFFHeader, pxboLittleEndian, pxboBigEndian };
using enum TPxMakerNoteByteOrder;

struct TPxEXIFMakerNoteDeviceInfo {
  std::string signature;                 // the bytes that open the block
  TPxMakerNoteBase base = pxmnAbsolute;
  TPxMakerNoteHeader headerType = pxmnNONE;
  std::array<uint8_t, 8> TIFFHeader{};   // the TIFF header found in the block
  TPxMakerNoteByteOrder byteOrder = pxboFromEXIF;
  bool writable = true;                  // false: the block is dropped on writing
};

class TPxTagsHandler {
 public:
  // The largest rebuilt block that is written back.
  static constexpr int64_t kMaxWrittenSize = 65000;
  // A maker note declaring more entries than this is dropped.
  static constexpr int kMaxEntries = 256;

  TPxTagsHandler();
  TPxTagsHandler(const TPxTagsHandler&) = delete;
  TPxTagsHandler& operator=(const TPxTagsHandler&) = delete;

  // The maker-note bytes as read.
  std::span<const uint8_t> UnparsedData() const { return fUnparsedData; }
  int64_t UnparsedDataLength() const { return int64_t(fUnparsedData.size()); }
  void SetUnparsedData(std::vector<uint8_t> Data) { fUnparsedData = std::move(Data); }
  // The rebuilt directory: entry count, 12-byte entries, then the data area;
  // little-endian, every out-of-line value an offset into this stream. A decoder
  // that writes a directory here calls Update afterwards.
  raster::TPxMemoryStream& Data() { return fData; }
  const raster::TPxMemoryStream& Data() const { return fData; }
  const TPxEXIFMakerNoteDeviceInfo& MakerInfo() const { return fEXIFMakerInfo; }
  const codecs::TTIFFEnv& TIFFEnv() const { return fTIFFEnv; }
  bool IsEmpty() const { return fData.Bytes().empty(); }

  // Reads size bytes of maker note at the stream's position (whose coordinates
  // are those of the TIFF structure holding the Exif data); littleEndian is the
  // byte order of that Exif data. A block that is too short, declares more than
  // kMaxEntries entries or is shorter than its entry table is dropped (the
  // handler ends empty); values that lie outside the block get count 0.
  void ReadFromStream(raster::TPxStream& stream, int64_t size, bool littleEndian);
  // Writes the block at the stream's position; the bytes written, or 0 (nothing
  // written) for an empty handler, a kind whose layout cannot be written back,
  // or a block of more than kMaxWrittenSize bytes.
  int64_t WriteToStream(raster::TPxStream& stream);
  void Clear();
  void Assign(const TPxTagsHandler& source);
  // Rebuilds the directory view from Data.
  void Update();

  bool TagExists(uint16_t Tag) const { return codecs::TIFFTagExists(fTIFFEnv, Tag) >= 0; }
  int64_t TagLength(uint16_t Tag) const { return codecs::TIFFTagLength(fTIFFEnv, Tag); }
  int32_t GetInteger(uint16_t Tag, int32_t defaultValue = 0) const {
    return codecs::TIFFReadInteger(fTIFFEnv, Tag, defaultValue);
  }
  int32_t GetIntegerIndexed(uint16_t Tag, int64_t index, int32_t defaultValue = 0) const {
    return codecs::TIFFReadIntegerIndexed(fTIFFEnv, Tag, index, defaultValue);
  }
  double GetRational(uint16_t Tag, double defaultValue) const {
    return codecs::TIFFReadRational(fTIFFEnv, Tag, defaultValue);
  }
  double GetRationalIndexed(uint16_t Tag, int64_t index, double defVal) const {
    return codecs::TIFFReadRationalIndexed(fTIFFEnv, Tag, index, defVal);
  }
  int32_t GetIntegerArray(uint16_t Tag, std::vector<int32_t>& ar) const {
    return codecs::TIFFReadIntegerArray(fTIFFEnv, ar, Tag);
  }
  std::vector<uint8_t> GetRawData(uint16_t Tag) const { return codecs::TIFFReadRawData(fTIFFEnv, Tag); }
  std::string GetString(uint16_t Tag) const;
  std::string GetMiniString(uint16_t Tag) const;

 private:
  // Sets the kind from the block's signature (the default kind when none matches).
  void Recognise();
  bool Parse(int64_t P0, bool littleEndian);

  std::vector<uint8_t> fUnparsedData;
  TPxEXIFMakerNoteDeviceInfo fEXIFMakerInfo;
  raster::TPxMemoryStream fData;
  codecs::TTIFFEnv fTIFFEnv;
};

}  // namespace imageio
