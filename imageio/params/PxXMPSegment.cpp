// XMP APP1 payloads: the identifier, a zero byte, the packet text.
#include "imageio/params/PxXMPSegment.h"

#include <algorithm>
#include <cstring>

namespace imageio {

namespace {
// The 28-character identifier, its zero byte and one further byte make 30. The minimum also
// guarantees that the 24-byte comparison below stays inside the payload.
constexpr size_t kXMPMinPayload = 30;
}  // namespace

const uint8_t* FindXMPPacket(std::span<const uint8_t> Payload) {
  if (Payload.size() < kXMPMinPayload ||
      std::memcmp(Payload.data(), kXMPNamespace.data(), kXMPSignatureLength) != 0)
    return nullptr;
  const auto zero = std::find(Payload.begin(), Payload.end(), uint8_t(0));
  // A zero as the payload's last byte gives the address one past the end, not nullptr. That still
  // counts as a packet, so LoadXMPFromAPP1 then stores an empty text and answers true.
  return zero == Payload.end() ? nullptr : Payload.data() + (zero - Payload.begin()) + 1;
}

bool LoadXMPFromAPP1(std::span<const uint8_t> Payload, TImageParams& Params) {
  const uint8_t* packet = FindXMPPacket(Payload);
  if (packet == nullptr) return false;
  const uint8_t* end = Payload.data() + Payload.size();
  Params.SetXMP_Info(std::string(reinterpret_cast<const char*>(packet), size_t(end - packet)));
  return true;
}

std::vector<uint8_t> BuildXMPAPP1Block(const TImageParams& Params) {
  const std::string& packet = Params.XMP_Info();
  std::vector<uint8_t> block(kXMPNamespace.begin(), kXMPNamespace.end());
  block.push_back(0);
  block.insert(block.end(), packet.begin(), packet.end());
  return block;
}

}  // namespace imageio
