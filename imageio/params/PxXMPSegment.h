// The XMP packet of a JPEG file's APP1 segment: recognising the segment,
// copying its packet into the parameter record and building it from the record.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "imageio/params/ImageParams.h"

namespace imageio {

// The namespace identifier that opens an XMP APP1 payload, followed by a zero byte.
inline constexpr std::string_view kXMPNamespace = "http://ns.adobe.com/xap/1.0/";
// The leading characters of the identifier that recognise a payload.
inline constexpr size_t kXMPSignatureLength = 24;

// The packet inside an APP1 payload: when the payload is at least 30 bytes
// long and starts with the first kXMPSignatureLength characters of the
// identifier, the address just after its first zero byte (whatever
// identifier precedes it). nullptr for any other payload, and when no zero
// byte lies inside the payload.
const uint8_t* FindXMPPacket(std::span<const uint8_t> Payload);

// Copies the packet into XMP_Info and answers true; false, with the record
// unchanged, when the payload holds no packet.
bool LoadXMPFromAPP1(std::span<const uint8_t> Payload, TImageParams& Params);

// The payload for the record's XMP_Info: the identifier, a zero byte, the packet.
std::vector<uint8_t> BuildXMPAPP1Block(const TImageParams& Params);

}  // namespace imageio
