// The metadata library adapter. The library's headers still use std::auto_ptr, so they stay
// in this one file, with that deprecation warning silenced here only.
#include "platform/MetadataLib.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <charconv>
#include <filesystem>
#include <mutex>

#include "platform/Utf8.h"

namespace platform {

namespace {

// Loads Exif, XMP and IPTC metadata through Exiv2 into objects that keep their own copy, lets
// callers query and edit that copy, and writes it into a JPEG held in memory. A load sets up the
// library, opens the image, reads it and copies the parts wanted, so the image is gone when the
// call returns. Edits touch only the copy; writing opens the target JPEG afresh, reads its
// metadata, replaces the kinds the object holds and puts the result back into the caller's vector.
// The set-up runs once per process and hands the XMP toolkit this mutex, which all threads share.
std::mutex gXmpToolkitLock;

// The XMP toolkit's own lock: it asks to lock and unlock around its shared state.
void XmpToolkitLock(void*, bool lock) {
  if (lock)
    gXmpToolkitLock.lock();
  else
    gXmpToolkitLock.unlock();
}

std::once_flag gInitOnce;

// The groups a tag number is looked up in. The same number may also occur in other groups, such as
// the thumbnail's, and those entries must not answer for the picture.
const char* const kTagGroups[] = {"Image", "Photo"};

bool GroupKnowsTag(const char* group, uint16_t tag) {
  // The library ends its list with the tag 0xffff; for a group without a list the pointer is null
  // and the loop does not start.
  for (const Exiv2::TagInfo* info = Exiv2::ExifTags::tagList(group); info && info->tag_ != 0xffff; ++info)
    if (info->tag_ == tag) return true;
  return false;
}

// The key a new tag of that number gets: the Exif sub-directory for its own tags, else the
// main directory.
Exiv2::ExifKey KeyForTag(uint16_t tag) {
  // Only a tag known to Photo and not to Image goes to Photo; one that both lists know, or
  // neither, goes to Image.
  return Exiv2::ExifKey(tag, GroupKnowsTag("Photo", tag) && !GroupKnowsTag("Image", tag) ? "Photo" : "Image");
}

bool IsTagGroup(const std::string& group) {
  for (const char* name : kTagGroups)
    if (group == name) return true;
  return false;
}

// Exif text is often padded to a fixed length, so trailing zeros and spaces go: "Ann \0\0" gives
// "Ann". Leading and inner ones stay.
std::string TrimText(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return text;
}

// A UTF-16LE byte value (the Windows text tags) as UTF-8, up to its first zero unit.
std::string Utf16LeToUtf8(const Exiv2::Value& value) {
  std::u32string chars;
  const long size = value.size();
  std::vector<Exiv2::byte> bytes(size_t(size > 0 ? size : 0));
  if (!bytes.empty()) value.copy(bytes.data(), Exiv2::littleEndian);
  // Two bytes make one unit, low byte first: 0x41 0x00 gives U+0041. An odd last byte is left out,
  // so 5 bytes give at most two units.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = char32_t(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    chars.push_back(unit >= 0xD800 && unit < 0xE000 ? U'?' : unit);
  }
  return FromUtf32(chars);
}

// Reads exactly count characters from pos as a decimal number; -1 when the text is too short or a
// character does not belong to a number.
int ParseDigits(std::string_view text, size_t pos, size_t count) {
  int value = 0;
  if (pos + count > text.size()) return -1;
  const char* first = text.data() + pos;
  const auto [end, ec] = std::from_chars(first, first + count, value);
  // from_chars stops at the first character that does not fit and still reports success, so the
  // end is compared too: "1:" with count 2 parses 1 but gives -1.
  return ec == std::errc() && end == first + count ? value : -1;
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  // With the error code a missing or unreachable path answers false instead of throwing; a
  // directory or a pipe is turned away before the library opens it.
  return std::filesystem::is_regular_file(path, ec);
}

// Opens a whole file held in memory; the bytes must outlive the image.
Exiv2::Image::AutoPtr OpenBuffer(std::span<const uint8_t> bytes) {
  return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
}

// The written image in place of `bytes`, copied once into their storage where it is large
// enough (a fresh zero-filled buffer costs as much again, under the saving lock).
void ReadBack(Exiv2::BasicIo& io, std::vector<uint8_t>& bytes) {
  io.open();
  io.seek(0, Exiv2::BasicIo::beg);
  const long size = io.size();
  if (size < 0) throw std::runtime_error("the written image could not be read back");
  const Exiv2::byte* data = size > 0 ? io.mmap() : nullptr;
  // Thrown before bytes is changed; UpdateJpeg catches it and hands the text on as its error.
  if (size > 0 && data == nullptr) throw std::runtime_error("the written image could not be read back");
  const auto* first = reinterpret_cast<const uint8_t*>(data);
  const auto at = reinterpret_cast<uintptr_t>(first), start = reinterpret_cast<uintptr_t>(bytes.data());
  // Tells whether the library's data still lies in the storage of bytes. The addresses are
  // compared as integers because ordering pointers into unrelated blocks has no defined result.
  const bool inside = first != nullptr && at >= start && at < start + bytes.capacity();
  if (inside) {
    // assign must not be given a range of the vector it fills, so data within bytes goes through a
    // second vector.
    std::vector<uint8_t> copy(first, first + size);  // still the bytes the image was opened on
    bytes.swap(copy);
  } else {
    // An empty image arrives here with a null pointer and size 0, which leaves bytes empty.
    bytes.assign(first, first + size);
  }
  if (size > 0) io.munmap();
  io.close();
}

// Runs a metadata update on a JPEG held in memory: read its metadata, let change() replace
// parts of it, write. False, with the reason, on any failure.
template <class TChange>
bool UpdateJpeg(std::vector<uint8_t>& jpeg, std::string& error, TChange change) {
  // The reason is stored only on failure, so error says something about this call only after it
  // returned false.
  InitMetadataLib();
  try {
    Exiv2::Image::AutoPtr image = OpenBuffer(jpeg);
    if (image.get() == nullptr || image->imageType() != Exiv2::ImageType::jpeg) {
      error = "not a JPEG image";
      return false;
    }
    // writeMetadata writes what the image object holds, so the existing metadata is read first;
    // without this, the kinds that change() does not set would be lost from the file.
    image->readMetadata();
    change(*image);
    image->writeMetadata();
    // The caller's vector is replaced only here, after reading, changing and writing went through
    // without an exception.
    ReadBack(image->io(), jpeg);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error of the metadata library";
  }
  return false;
}

}  // namespace

// Called ahead of library work by both loads, the JPEG update and the packet edit. Threads that
// arrive together wait until the first has finished, so none uses the XMP toolkit before its lock
// is in place. The library's log is muted for the whole process; callers learn of failures through
// return values and the stored error text.
void InitMetadataLib() {
  std::call_once(gInitOnce, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(XmpToolkitLock, nullptr);
  });
}

// ---- Exif ---------------------------------------------------------------------------------

struct TExifData::TImpl {
  Exiv2::ExifData Exif;
  // The XMP as serialized text; it is decoded only for the length of an edit.
  std::string Packet;
  // Mutable because WriteToJpeg is const and still records why it failed.
  mutable std::string Error;

  // The first entry of that number in the Image or Photo group, in stored order; end() when there
  // is none.
  Exiv2::ExifData::const_iterator Find(uint16_t tag) const {
    for (auto it = Exif.begin(); it != Exif.end(); ++it)
      if (it->tag() == tag && IsTagGroup(it->groupName())) return it;
    return Exif.end();
  }
  Exiv2::ExifData::iterator Find(uint16_t tag) {
    for (auto it = Exif.begin(); it != Exif.end(); ++it)
      if (it->tag() == tag && IsTagGroup(it->groupName())) return it;
    return Exif.end();
  }
  // The entry a setter writes to: an existing one in whichever of the two groups holds it, so that
  // no second copy appears in the other, else a new one under the key from KeyForTag. The library
  // may throw here, which is why the setters call it inside their try.
  Exiv2::Exifdatum& Slot(uint16_t tag) {
    const auto it = Find(tag);
    return it != Exif.end() ? *it : Exif[KeyForTag(tag).key()];
  }

  // open is passed as a callable so that it runs inside the try and its exceptions end up in Error
  // like those of reading.
  template <class TOpen>
  bool Load(TOpen open) {
    InitMetadataLib();
    Exif.clear();
    Packet.clear();
    Error.clear();
    try {
      Exiv2::Image::AutoPtr image = open();
      if (image.get() == nullptr) throw std::runtime_error("unknown image type");
      image->readMetadata();
      // Copies, because the image, and with it any view of the caller's buffer, ends with this
      // block.
      Exif = image->exifData();
      Packet = image->xmpPacket();
      return true;
    } catch (const std::exception& e) {
      Error = e.what();
    } catch (...) {
      Error = "unknown error of the metadata library";
    }
    // An exception may come after Exif was filled; clearing again keeps a failed load from leaving
    // half a result.
    Exif.clear();
    Packet.clear();
    return false;
  }

  // Runs an edit of the decoded packet and encodes it again; the number of properties removed.
  template <class TEdit>
  int EditPacket(TEdit edit) {
    InitMetadataLib();
    if (Packet.empty()) return 0;
    try {
      Exiv2::XmpData xmp;
      if (Exiv2::XmpParser::decode(xmp, Packet) != 0) return 0;
      const int removed = edit(xmp);
      // Nothing removed: the packet stays byte for byte as it was instead of being serialized
      // anew.
      if (removed == 0) return 0;
      std::string packet;
      if (Exiv2::XmpParser::encode(packet, xmp) != 0) return 0;
      Packet = std::move(packet);
      return removed;
    } catch (...) {
      return 0;
    }
  }
};

TExifData::TExifData() : fImpl(std::make_unique<TImpl>()) {}
TExifData::~TExifData() = default;

bool TExifData::LoadFromFile(const std::string& path) {
  if (!IsRegularFile(path)) {
    // Load is not reached here, so the old content is dropped by hand; a failed load leaves the
    // object empty either way.
    Clear();
    fImpl->Error = "not a regular file";
    return false;
  }
  return fImpl->Load([&] { return Exiv2::ImageFactory::open(path); });
}

bool TExifData::LoadFromBuffer(std::span<const uint8_t> bytes) {
  return fImpl->Load([&] { return OpenBuffer(bytes); });
}

const std::string& TExifData::LastError() const { return fImpl->Error; }

void TExifData::Clear() {
  fImpl->Exif.clear();
  fImpl->Packet.clear();
}

// Leaves the XMP packet alone, unlike Clear.
void TExifData::ClearExif() { fImpl->Exif.clear(); }

void TExifData::RemoveThumbnail() {
  try {
    Exiv2::ExifThumb(fImpl->Exif).erase();
  } catch (...) {
  }
}

void TExifData::RemoveMakerNote() {
  Exiv2::ExifData& exif = fImpl->Exif;
  for (auto it = exif.begin(); it != exif.end();) {
    const std::string group = it->groupName();
    // A maker note can be present as the raw block in Photo and as entries decoded into vendor
    // groups; both have to go. erase returns the next entry, so the iterator advances only when
    // nothing was erased.
    if (it->key() == "Exif.Photo.MakerNote" || group == "MakerNote" || Exiv2::ExifTags::isMakerGroup(group))
      it = exif.erase(it);
    else
      ++it;
  }
}
bool TExifData::Empty() const { return fImpl->Exif.empty(); }
bool TExifData::HasTag(uint16_t tag) const { return fImpl->Find(tag) != fImpl->Exif.end(); }

std::string TExifData::TagText(uint16_t tag) const {
  const auto it = fImpl->Find(tag);
  if (it == fImpl->Exif.end()) return {};
  try {
    return TrimText(it->toString());
  } catch (...) {
    return {};
  }
}

int TExifData::TagCount(uint16_t tag) const {
  const auto it = fImpl->Find(tag);
  return it == fImpl->Exif.end() ? 0 : int(it->count());
}

std::optional<int64_t> TExifData::TagInteger(uint16_t tag, int index) const {
  const auto it = fImpl->Find(tag);
  // The index is checked against the number of values first; a missing tag and an index out of
  // range both give nullopt.
  if (it == fImpl->Exif.end() || index < 0 || long(index) >= it->count()) return std::nullopt;
  return int64_t(it->toLong(index));
}

std::optional<std::pair<int32_t, int32_t>> TExifData::TagRational(uint16_t tag, int index) const {
  const auto it = fImpl->Find(tag);
  if (it == fImpl->Exif.end() || index < 0 || long(index) >= it->count()) return std::nullopt;
  // The denominator is not checked here, so a caller that divides must test it for zero.
  const Exiv2::Rational r = it->toRational(index);
  return std::make_pair(int32_t(r.first), int32_t(r.second));
}

std::optional<double> TExifData::TagFloat(uint16_t tag, int index) const {
  const auto it = fImpl->Find(tag);
  if (it == fImpl->Exif.end() || index < 0 || long(index) >= it->count()) return std::nullopt;
  // Rationals are divided as doubles to keep the fraction: 28/10 gives 2.8, where toLong would
  // give 2. A zero denominator gives nullopt.
  if (const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&it->value())) {
    const Exiv2::URational r = u->value_.at(size_t(index));
    if (r.second == 0) return std::nullopt;
    return double(r.first) / double(r.second);
  }
  if (const auto* s = dynamic_cast<const Exiv2::RationalValue*>(&it->value())) {
    const Exiv2::Rational r = s->value_.at(size_t(index));
    if (r.second == 0) return std::nullopt;
    return double(r.first) / double(r.second);
  }
  return double(it->toLong(index));
}

std::optional<TExifDateTime> TExifData::TagDateTime(uint16_t tag) const {
  const std::string text = TagText(tag);
  // Expects "YYYY:MM:DD HH:MM:SS", 19 characters, and ignores what follows. The length test comes
  // first because it makes the indexing valid. It also turns away a blank date of spaces and
  // colons, since TagText cuts its last two spaces and leaves 17.
  if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  TExifDateTime t{ParseDigits(text, 0, 4),  ParseDigits(text, 5, 2),  ParseDigits(text, 8, 2),
                  ParseDigits(text, 11, 2), ParseDigits(text, 14, 2), ParseDigits(text, 17, 2)};
  // Only the digits are checked, not the calendar: "0000:00:00 00:00:00" passes with all fields
  // zero.
  if (t.Year < 0 || t.Month < 0 || t.Day < 0 || t.Hour < 0 || t.Minute < 0 || t.Second < 0) return std::nullopt;
  return t;
}

bool TExifData::SetTagText(uint16_t tag, const std::string& text) {
  try {
    // The text is parsed as the type the entry already has, or as the tag's default type when the
    // entry is new.
    fImpl->Slot(tag).setValue(text);
    return true;
  } catch (...) {
    return false;
  }
}

bool TExifData::SetTagInteger(uint16_t tag, uint16_t value) {
  try {
    // Assigning replaces the entry's value together with its type, which becomes an unsigned short
    // whatever it was before.
    fImpl->Slot(tag) = value;
    return true;
  } catch (...) {
    return false;
  }
}

bool TExifData::SetTagRational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  try {
    fImpl->Slot(tag) = Exiv2::URational(numerator, denominator);
    return true;
  } catch (...) {
    return false;
  }
}

void TExifData::RemoveTag(uint16_t tag) {
  // A number may occur more than once, for example in both Image and Photo, so it is removed until
  // Find meets none. Each round searches again because erasing invalidates the iterator.
  for (auto it = fImpl->Find(tag); it != fImpl->Exif.end(); it = fImpl->Find(tag)) fImpl->Exif.erase(it);
}

int TExifData::Orientation() const {
  const std::optional<int64_t> value = TagInteger(etOrientation);
  // The values Exif defines are 1 to 8; a missing tag or another number, such as 9, gives 0.
  return value && *value >= 1 && *value <= 8 ? int(*value) : 0;
}

void TExifData::SetOrientation(int orientation) { SetTagInteger(etOrientation, uint16_t(orientation)); }

void TExifData::SetResolution(int dpiX, int dpiY) {
  // Whole dots per inch over 1, so 300 is stored as 300/1; negative input becomes 0. Unit 2 below
  // means inches in Exif.
  SetTagRational(etXResolution, uint32_t(std::max(dpiX, 0)), 1);
  SetTagRational(etYResolution, uint32_t(std::max(dpiY, 0)), 1);
  SetTagInteger(etResolutionUnit, 2);
}

std::string TExifData::Author() const {
  std::string artist = TagText(etArtist);
  if (!artist.empty()) return artist;
  // Reached when the artist tag is missing or holds nothing but padding. The Windows author tag
  // stores UTF-16 bytes, so it needs its own conversion instead of TagText.
  const auto it = fImpl->Find(etXPAuthor);
  return it == fImpl->Exif.end() ? std::string() : Utf16LeToUtf8(it->value());
}

const std::string& TExifData::XmpPacket() const { return fImpl->Packet; }
void TExifData::SetXmpPacket(std::string packet) { fImpl->Packet = std::move(packet); }

int TExifData::RemoveXmpProperty(std::string_view namespaceUri, std::string_view name) {
  return fImpl->EditPacket([&](Exiv2::XmpData& xmp) {
    const std::string prefix = Exiv2::XmpProperties::prefix(std::string(namespaceUri));
    // The library knows no prefix for this namespace, so no key can be built and nothing is
    // removed.
    if (prefix.empty()) return 0;
    const std::string key = "Xmp." + prefix + "." + std::string(name);
    int removed = 0;
    for (auto it = xmp.begin(); it != xmp.end();) {
      const std::string& k = it->key();
      // Takes the property and what lies beneath it: "Xmp.dc.creator" also matches
      // "Xmp.dc.creator[1]" and keys that go on with '/', but not a longer name such as
      // "Xmp.dc.creatorTool". The size test makes the look at the next character valid.
      const bool match = k == key || (k.size() > key.size() && k.compare(0, key.size(), key) == 0 &&
                                      (k[key.size()] == '[' || k[key.size()] == '/'));
      if (match) {
        it = xmp.erase(it);
        // Counts entries, so a structure stored as several keys adds more than one.
        ++removed;
      } else {
        ++it;
      }
    }
    return removed;
  });
}

int TExifData::RemoveXmpNamespace(std::string_view namespaceUri) {
  return fImpl->EditPacket([&](Exiv2::XmpData& xmp) {
    const std::string prefix = Exiv2::XmpProperties::prefix(std::string(namespaceUri));
    if (prefix.empty()) return 0;
    int removed = 0;
    for (auto it = xmp.begin(); it != xmp.end();) {
      // Compares the prefix of the top-level property: its nested fields go with it, while a field
      // of this namespace inside another namespace's structure stays.
      if (it->groupName() == prefix) {
        it = xmp.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return removed;
  });
}

bool TExifData::WriteToJpeg(std::vector<uint8_t>& jpeg) const {
  return UpdateJpeg(jpeg, fImpl->Error, [this](Exiv2::Image& image) {
    image.setExifData(fImpl->Exif);
    // An empty packet means the JPEG shall carry no XMP, so what UpdateJpeg read from it is
    // cleared, packet and decoded properties alike. Otherwise the stored packet is written as it
    // stands, not rebuilt from the properties read from the target. The target's IPTC is kept.
    if (fImpl->Packet.empty()) {
      image.clearXmpPacket();
      image.clearXmpData();
      image.writeXmpFromPacket(false);
    } else {
      image.setXmpPacket(fImpl->Packet);
      image.writeXmpFromPacket(true);
    }
  });
}

// ---- IPTC ---------------------------------------------------------------------------------

struct TIPTCData::TImpl {
  Exiv2::IptcData Iptc;
  mutable std::string Error;

  // Works as the Exif load does: old data and error go first, open runs inside the try, and a
  // failure leaves the set empty with the reason in Error.
  template <class TOpen>
  bool Load(TOpen open) {
    InitMetadataLib();
    Iptc.clear();
    Error.clear();
    try {
      Exiv2::Image::AutoPtr image = open();
      if (image.get() == nullptr) throw std::runtime_error("unknown image type");
      image->readMetadata();
      Iptc = image->iptcData();
      return true;
    } catch (const std::exception& e) {
      Error = e.what();
    } catch (...) {
      Error = "unknown error of the metadata library";
    }
    Iptc.clear();
    return false;
  }
};

TIPTCData::TIPTCData() : fImpl(std::make_unique<TImpl>()) {}
TIPTCData::~TIPTCData() = default;

bool TIPTCData::LoadFromFile(const std::string& path) {
  if (!IsRegularFile(path)) {
    Clear();
    fImpl->Error = "not a regular file";
    return false;
  }
  return fImpl->Load([&] { return Exiv2::ImageFactory::open(path); });
}

bool TIPTCData::LoadFromBuffer(std::span<const uint8_t> bytes) {
  return fImpl->Load([&] { return OpenBuffer(bytes); });
}

const std::string& TIPTCData::LastError() const { return fImpl->Error; }
void TIPTCData::Clear() { fImpl->Iptc.clear(); }
bool TIPTCData::Empty() const { return fImpl->Iptc.empty(); }

std::vector<std::string> TIPTCData::Datasets(uint16_t record, uint16_t dataset) const {
  std::vector<std::string> values;
  // A dataset may be repeated, as keywords are, each with its own entry; the values come in stored
  // order.
  for (const Exiv2::Iptcdatum& datum : fImpl->Iptc)
    if (datum.record() == record && datum.tag() == dataset) values.push_back(datum.toString());
  return values;
}

std::string TIPTCData::Dataset(uint16_t record, uint16_t dataset) const {
  std::vector<std::string> values = Datasets(record, dataset);
  return values.empty() ? std::string() : std::move(values.front());
}

bool TIPTCData::AddDataset(uint16_t record, uint16_t dataset, const std::string& value) {
  try {
    // The library's key takes the dataset before the record, the reverse of this method's
    // parameters.
    Exiv2::Iptcdatum datum(Exiv2::IptcKey(dataset, record));
    if (datum.setValue(value) != 0) return false;
    // add refuses a second entry of a dataset that may not be repeated, which gives false here.
    return fImpl->Iptc.add(datum) == 0;
  } catch (...) {
    return false;
  }
}

bool TIPTCData::WriteToJpeg(std::vector<uint8_t>& jpeg) const {
  // Replaces the whole IPTC set of the JPEG, so an empty object removes it; Exif and XMP stay as
  // UpdateJpeg read them.
  return UpdateJpeg(jpeg, fImpl->Error, [this](Exiv2::Image& image) { image.setIptcData(fImpl->Iptc); });
}

}  // namespace platform

#pragma GCC diagnostic pop
