// The codec entry-point table behind a lock, and the dispatch helpers.
#include "imageio/formats/PxCodecTable.h"

#include <map>
#include <mutex>

#include "raster/core/PxStream.h"

namespace imageio {

namespace {

// Holds the codec entry points per file type, the LZW coders and the Exif codec in one
// process-wide object under one mutex. Setters overwrite and getters return copies, so the lock
// covers just the map access or the copy. The dispatch helpers take one slot out of such a copy
// and call it after the lock is released, so codecs can run in parallel and may use the table
// themselves. An empty slot turns into the helper's own failure answer instead of a null call.
struct TCodecTable {
  std::mutex Lock;
  std::map<int32_t, codecs::TPxCodecEntry> Entries;
  TPxLZWCoders LZW;
  TPxExifBlockCodec Exif;
};

TCodecTable& Table() {
  static TCodecTable table;
  return table;
}

}  // namespace

void RegisterCodec(int32_t FileType, const codecs::TPxCodecEntry& Entry) {
  std::lock_guard guard(Table().Lock);
  Table().Entries[FileType] = Entry;
}

void ClearCodecTable() {
  std::lock_guard guard(Table().Lock);
  // Only the per-type entries go; the LZW coders and the Exif codec stay installed.
  Table().Entries.clear();
}

codecs::TPxCodecEntry CodecEntry(int32_t FileType) {
  std::lock_guard guard(Table().Lock);
  const auto it = Table().Entries.find(FileType);
  // The lookup uses find because operator[] would insert an empty entry for an unknown type.
  return it == Table().Entries.end() ? codecs::TPxCodecEntry{} : it->second;
}

bool CodecProbe(int32_t FileType, raster::TPxStream& Stream) {
  const auto probe = CodecEntry(FileType).Probe;
  if (probe == nullptr) return false;
  const int64_t start = Stream.Position();
  bool found = false;
  try {
    found = probe(Stream);
  } catch (const raster::EPxStreamError&) {
    found = false;
  }
  // Runs after a hit, a miss and a stream error alike, so the next probe starts at the same byte.
  Stream.SetPosition(start);
  return found;
}

void CodecDecode(int32_t FileType, codecs::TPxDecodeArgs& Args) {
  const auto decode = CodecEntry(FileType).Decode;
  if (decode == nullptr) {
    Args.Progress.Abort();
    return;
  }
  decode(Args);
}

int32_t CodecEncode(int32_t FileType, codecs::TPxEncodeArgs& Args) {
  const auto encode = CodecEntry(FileType).Encode;
  if (encode == nullptr) {
    Args.Progress.Abort();
    return 0;
  }
  return encode(Args);
}

int32_t CodecInsertFrame(int32_t FileType, codecs::TPxEncodeArgs& Args) {
  const auto insert = CodecEntry(FileType).InsertFrame;
  if (insert == nullptr) {
    Args.Progress.Abort();
    return 0;
  }
  return insert(Args);
}

int32_t CodecCountPages(int32_t FileType, raster::TPxStream& Stream) {
  const auto count = CodecEntry(FileType).CountPages;
  return count == nullptr ? 0 : count(Stream);
}

int32_t CodecDeletePage(int32_t FileType, raster::TPxStream& Stream, int32_t Index, codecs::TProgressRec& Progress) {
  const auto erase = CodecEntry(FileType).DeletePage;
  if (erase == nullptr) {
    Progress.Abort();
    return 0;
  }
  return erase(Stream, Index, Progress);
}

void SetDefaultLZWCoders(const TPxLZWCoders& Coders) {
  std::lock_guard guard(Table().Lock);
  Table().LZW = Coders;
}

TPxLZWCoders DefaultLZWCoders() {
  std::lock_guard guard(Table().Lock);
  return Table().LZW;
}

void SetExifBlockCodec(const TPxExifBlockCodec& Codec) {
  std::lock_guard guard(Table().Lock);
  Table().Exif = Codec;
}

TPxExifBlockCodec ExifBlockCodec() {
  std::lock_guard guard(Table().Lock);
  return Table().Exif;
}

}  // namespace imageio
