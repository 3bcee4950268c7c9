// XMP APP1 payloads: recognition by the identifier's first 24 characters, the
// packet after the first zero byte inside the payload, and the round trip.
#include "imageio/params/PxXMPSegment.h"

#include <gtest/gtest.h>

#include <string>

using namespace imageio;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the identifier, an optional zero byte and the packet text. With zero set to false nothing
// marks where the identifier ends, which gives the case that must find no packet.
Bytes Payload(const std::string& identifier, const std::string& packet, bool zero = true) {
  Bytes b(identifier.begin(), identifier.end());
  if (zero) b.push_back(0);
  b.insert(b.end(), packet.begin(), packet.end());
  return b;
}

}  // namespace

// Runs a table of payloads through FindXMPPacket. Identifiers that differ only after the 24th
// character are accepted, and a change in the 24th is refused. A zero as the very last byte leaves
// no packet, so the bare identifier gives nullptr, while a single byte after it is enough.
TEST(FindXMPPacket, FindsThePacketAfterTheFirstZeroInsideThePayload) {
  const std::string id(kXMPNamespace);
  struct Case {
    const char* Name;
    Bytes Data;
    const char* Packet;  // nullptr: no packet
  };
  const Case cases[] = {
      {"standard", Payload(id, "<x:xmpmeta/>"), "<x:xmpmeta/>"},
      {"identifier alone (29 bytes)", Payload(id, ""), nullptr},
      {"one byte of packet", Payload(id, "x"), "x"},
      {"longer identifier", Payload(id + "extension", "<p/>"), "<p/>"},
      {"shorter identifier", Payload(id.substr(0, 24), "<packet text/>"), "<packet text/>"},
      {"23 matching characters", Payload(id.substr(0, 23) + "X", "<packet text/>"), nullptr},
      {"no zero byte anywhere", Payload(id, "<packet without end/>", false), nullptr},
      {"other segment", Payload("Exif", std::string(40, 'a')), nullptr},
  };
  for (const Case& c : cases) {
    const uint8_t* p = FindXMPPacket(c.Data);
    if (c.Packet == nullptr) {
      EXPECT_EQ(p, nullptr) << c.Name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.Name;
    // The result is a bare pointer into the payload, so the packet length is the payload's end
    // minus p. In the standard case p stands at byte 29 of 41, which leaves the 12 characters of
    // the tag.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size_t(c.Data.data() + c.Data.size() - p)), c.Packet)
        << c.Name;
  }
}

TEST(FindXMPPacket, NeverLooksPastThePayload) {
  // The zero byte that would end the identifier lies just beyond the payload.
  const Bytes buffer = Payload(std::string(kXMPNamespace) + "abc", "");
  // The buffer holds 28 + 3 + 1 = 32 bytes and the span covers 31, dropping the only zero.
  const std::span<const uint8_t> payload(buffer.data(), buffer.size() - 1);
  EXPECT_EQ(FindXMPPacket(payload), nullptr);
}

TEST(XMPAPP1, ABuiltPayloadLoadsBackToTheSameText) {
  for (const std::string& packet : {std::string(), std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">ż</x:xmpmeta>")}) {
    TImageParams source;
    source.SetXMP_Info(packet);
    const Bytes block = BuildXMPAPP1Block(source);
    ASSERT_EQ(block.size(), packet.size() + 29);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 29), Payload(std::string(kXMPNamespace), ""));
    TImageParams back;
    // The earlier text shows whether loading wrote to the record: an empty packet must answer
    // false and leave "old" in place.
    back.SetXMP_Info("old");
    EXPECT_EQ(LoadXMPFromAPP1(block, back), !packet.empty());
    EXPECT_EQ(back.XMP_Info(), packet.empty() ? "old" : packet);
  }
  TImageParams kept;
  kept.SetXMP_Info("kept");
  // This identifier already differs within the first 24 characters, so the record keeps its text.
  EXPECT_FALSE(LoadXMPFromAPP1(Payload("http://ns.adobe.com/xmp/extension/", "x"), kept));
  EXPECT_EQ(kept.XMP_Info(), "kept");
}
