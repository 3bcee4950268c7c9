// A small writer of DICOM data sets for tests: little-endian elements after a preamble and file
// meta group, and encapsulated pixel data of the given fragments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dicomtest {

using TBytes = std::vector<uint8_t>;

inline constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";

inline void Put16(TBytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Put32(TBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline TBytes Text(std::string s, char pad = ' ') {
  if (s.size() & 1) s.push_back(pad);
  return TBytes(s.begin(), s.end());
}
inline TBytes US(uint16_t v) {
  TBytes b;
  Put16(b, v);
  return b;
}

// A small writer of little-endian data sets: explicit VR after a preamble and
// file meta group, or implicit VR from the first byte.
class TDicomWriter {
 public:
  explicit TDicomWriter(const char* Syntax, bool Preamble = true) : fExplicit(Preamble) {
    if (!Preamble) return;
    fBytes.assign(128, 0);
    fBytes.insert(fBytes.end(), {'D', 'I', 'C', 'M'});
    Element(0x0002, 0x0010, "UI", Text(Syntax, '\0'));
  }
  TDicomWriter& Element(uint16_t g, uint16_t e, const char* vr, const TBytes& value) {
    Put16(fBytes, g);
    Put16(fBytes, e);
    const std::string v(vr);
    const bool wide = v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT";
    if (fExplicit || g == 2) {
      fBytes.insert(fBytes.end(), {uint8_t(vr[0]), uint8_t(vr[1])});
      if (wide) {
        Put16(fBytes, 0);
        Put32(fBytes, uint32_t(value.size()));
      } else {
        Put16(fBytes, uint32_t(value.size()));
      }
    } else {
      Put32(fBytes, uint32_t(value.size()));
    }
    fBytes.insert(fBytes.end(), value.begin(), value.end());
    return *this;
  }
  // A tag with a raw 32-bit length and nothing else (undefined lengths, items, delimiters).
  TDicomWriter& Open(uint16_t g, uint16_t e, const char* vr, uint32_t length = 0xFFFFFFFF) {
    Put16(fBytes, g);
    Put16(fBytes, e);
    if (fExplicit && vr != nullptr) {
      fBytes.insert(fBytes.end(), {uint8_t(vr[0]), uint8_t(vr[1]), 0, 0});
    }
    Put32(fBytes, length);
    return *this;
  }
  TDicomWriter& Raw(const TBytes& b) {
    fBytes.insert(fBytes.end(), b.begin(), b.end());
    return *this;
  }
  TDicomWriter& Image(int32_t w, int32_t h, int32_t bits, const char* photometric = "MONOCHROME2", int32_t stored = 0,
                      int32_t signedness = 0, int32_t samples = 1) {
    Element(0x0028, 0x0002, "US", US(uint16_t(samples)));
    Element(0x0028, 0x0004, "CS", Text(photometric));
    if (samples == 3) Element(0x0028, 0x0006, "US", US(0));
    Element(0x0028, 0x0010, "US", US(uint16_t(h)));
    Element(0x0028, 0x0011, "US", US(uint16_t(w)));
    Element(0x0028, 0x0100, "US", US(uint16_t(bits)));
    Element(0x0028, 0x0101, "US", US(uint16_t(stored ? stored : bits)));
    Element(0x0028, 0x0102, "US", US(uint16_t((stored ? stored : bits) - 1)));
    return Element(0x0028, 0x0103, "US", US(uint16_t(signedness)));
  }
  const TBytes& Bytes() const { return fBytes; }
  // Explicit-VR elements alone: the content of an item.
  static TDicomWriter ItemContent() {
    TDicomWriter w(kExplicitLE, false);
    w.fExplicit = true;
    return w;
  }

 private:
  bool fExplicit;
  TBytes fBytes;
};

// The encapsulated pixel data: an offset table (empty when none given) and one item per fragment.
inline TBytes Encapsulated(const std::vector<TBytes>& fragments, const std::vector<uint32_t>& offsets = {}) {
  TBytes b;
  Put16(b, 0xFFFE);
  Put16(b, 0xE000);
  Put32(b, uint32_t(offsets.size() * 4));
  for (uint32_t o : offsets) Put32(b, o);
  for (const TBytes& f : fragments) {
    Put16(b, 0xFFFE);
    Put16(b, 0xE000);
    Put32(b, uint32_t(f.size()));
    b.insert(b.end(), f.begin(), f.end());
  }
  Put16(b, 0xFFFE);
  Put16(b, 0xE0DD);
  Put32(b, 0);
  return b;
}

}  // namespace dicomtest
