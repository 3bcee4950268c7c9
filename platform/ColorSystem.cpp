// The colour system over Little CMS 2. Profiles are lcms2 profiles read from
// a private copy of the caller's bytes; a transform is fixed to 16-bit entries
// of four words (the unused words ride along as extra channels), made without
// the one-pixel cache so that threads may share it.
#include "platform/ColorSystem.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// The header's class, colour space and connection space as plain numbers: a
// hostile profile may hold values that no enumerator of the library names, so
// they are never held in its enum types before they are known.
struct TColorProfile {
  cmsHPROFILE handle = nullptr;
  uint32_t deviceClass = 0;
  uint32_t colorSpace = 0;
  uint32_t connectionSpace = 0;
};

struct TColorTransform {
  cmsHTRANSFORM handle = nullptr;
  cmsColorSpaceSignature inputSpace{};
  cmsColorSpaceSignature outputSpace{};
};

namespace {

constexpr uint32_t kMaxProfiles = 255;
constexpr int kEntryWords = 4;

// The colour-space signatures of the ICC format.
constexpr cmsColorSpaceSignature kKnownSpaces[] = {
    cmsSigXYZData,   cmsSigLabData,   cmsSigLuvData,   cmsSigYCbCrData, cmsSigYxyData,   cmsSigRgbData,
    cmsSigGrayData,  cmsSigHsvData,   cmsSigHlsData,   cmsSigCmykData,  cmsSigCmyData,   cmsSigMCH1Data,
    cmsSigMCH2Data,  cmsSigMCH3Data,  cmsSigMCH4Data,  cmsSigMCH5Data,  cmsSigMCH6Data,  cmsSigMCH7Data,
    cmsSigMCH8Data,  cmsSigMCH9Data,  cmsSigMCHAData,  cmsSigMCHBData,  cmsSigMCHCData,  cmsSigMCHDData,
    cmsSigMCHEData,  cmsSigMCHFData,  cmsSigNamedData, cmsSig1colorData, cmsSig2colorData, cmsSig3colorData,
    cmsSig4colorData, cmsSig5colorData, cmsSig6colorData, cmsSig7colorData, cmsSig8colorData, cmsSig9colorData,
    cmsSig10colorData, cmsSig11colorData, cmsSig12colorData, cmsSig13colorData, cmsSig14colorData,
    cmsSig15colorData, cmsSigLuvKData};

// The colour space a signature names; none for a value the format does not know.
std::optional<cmsColorSpaceSignature> KnownSpace(uint32_t signature) {
  for (const cmsColorSpaceSignature space : kKnownSpaces)
    if (uint32_t(space) == signature) return space;
  return std::nullopt;
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The 16-bit row format of a colour space: its channels plus padding up to
// four words; 0 when the space does not fit a colour entry.
uint32_t EntryFormat(cmsColorSpaceSignature space) {
  const int channels = cmsChannelsOfColorSpace(space);
  const int pixelType = _cmsLCMScolorSpace(space);
  if (channels < 1 || channels > kEntryWords || pixelType <= 0) return 0;
  return COLORSPACE_SH(uint32_t(pixelType)) | CHANNELS_SH(uint32_t(channels)) | BYTES_SH(2) |
         EXTRA_SH(uint32_t(kEntryWords - channels));
}

bool IsConnectionSpace(uint32_t space) { return space == cmsSigXYZData || space == cmsSigLabData; }

// The colour spaces at both ends of a chain of profiles: a profile that follows
// a device space is read towards the connection space, one that follows the
// connection space is read away from it; device links always run forwards.
// False for a named-colour profile and for ends the format does not know.
bool ChainSpaces(std::span<const HPROFILE> profiles, cmsColorSpaceSignature& in, cmsColorSpaceSignature& out) {
  uint32_t first = 0, previous = cmsSigRgbData;
  for (size_t i = 0; i < profiles.size(); ++i) {
    const TColorProfile& p = *profiles[i];
    if (p.deviceClass == cmsSigNamedColorClass) return false;
    const bool forwards = !IsConnectionSpace(previous) || p.deviceClass == cmsSigLinkClass;
    const uint32_t from = forwards ? p.colorSpace : p.connectionSpace;
    const uint32_t to = forwards ? p.connectionSpace : p.colorSpace;
    if (i == 0) first = from;
    previous = to;
  }
  const auto known = std::pair(KnownSpace(first), KnownSpace(previous));
  if (!known.first || !known.second) return false;
  in = *known.first;
  out = *known.second;
  return true;
}

uint32_t LcmsFlags(uint32_t flags) {
  uint32_t result = cmsFLAGS_NOCACHE;
  switch (flags & 0x3) {
    case BEST_MODE: result |= cmsFLAGS_HIGHRESPRECALC; break;
    case PROOF_MODE: result |= cmsFLAGS_LOWRESPRECALC; break;
    default: break;
  }
  // USE_RELATIVE_COLORIMETRIC needs nothing: lcms2 already maps between
  // profile classes with the intents it is given.
  return result;
}

bool TypeFits(TColorType type, cmsColorSpaceSignature space) {
  switch (type) {
    case COLOR_GRAY: return space == cmsSigGrayData;
    case COLOR_RGB: return space == cmsSigRgbData;
    case COLOR_Lab: return space == cmsSigLabData;
    case COLOR_CMYK: return space == cmsSigCmykData;
    case COLOR_3_CHANNEL: return cmsChannelsOfColorSpace(space) == 3;
  }
  return false;
}

}  // namespace

HPROFILE OpenColorProfile(const PROFILE& profile) {
  if (!profile.pProfileData || profile.cbDataSize == 0) return nullptr;
  TColorProfile opened;
  if (profile.dwType == PROFILE_FILENAME) {
    const std::string_view name(static_cast<const char*>(profile.pProfileData), profile.cbDataSize);
    if (name != kSRGBProfileName) return nullptr;
    opened = {cmsCreate_sRGBProfile(), cmsSigDisplayClass, cmsSigRgbData, cmsSigXYZData};
  } else {
    constexpr size_t kHeaderSize = 128;
    if (profile.cbDataSize < kHeaderSize) return nullptr;
    const auto* header = static_cast<const uint8_t*>(profile.pProfileData);
    opened = {cmsOpenProfileFromMem(profile.pProfileData, profile.cbDataSize), BigEndian32(header + 12),
              BigEndian32(header + 16), BigEndian32(header + 20)};
  }
  if (!opened.handle) return nullptr;
  return std::make_unique<TColorProfile>(opened).release();
}

bool CloseColorProfile(HPROFILE profile) {
  if (!profile) return false;
  const std::unique_ptr<TColorProfile> owned(profile);
  return cmsCloseProfile(owned->handle) != 0;
}

HTRANSFORM CreateMultiProfileTransform(std::span<const HPROFILE> profiles, std::span<const uint32_t> intents,
                                       uint32_t flags, uint32_t /*preferredCMM*/) {
  const size_t n = profiles.size();
  if (n == 0 || n > kMaxProfiles) return nullptr;
  if (intents.size() != 1 && intents.size() != n) return nullptr;
  if (std::any_of(profiles.begin(), profiles.end(), [](HPROFILE p) { return p == nullptr; })) return nullptr;
  if (n == 1 && profiles[0]->deviceClass != cmsSigLinkClass) return nullptr;

  cmsColorSpaceSignature in{}, out{};
  if (!ChainSpaces(profiles, in, out)) return nullptr;
  const uint32_t inFormat = EntryFormat(in), outFormat = EntryFormat(out);
  if (inFormat == 0 || outFormat == 0) return nullptr;

  std::vector<cmsHPROFILE> handles(n);
  std::vector<cmsBool> bpc(n, FALSE);
  std::vector<cmsUInt32Number> perProfile(n);
  std::vector<cmsFloat64Number> adaptation(n, 1.0);
  for (size_t i = 0; i < n; ++i) {
    handles[i] = profiles[i]->handle;
    perProfile[i] = intents.size() == 1 ? intents[0] : intents[i];
    if (perProfile[i] > INTENT_ABSOLUTE_COLORIMETRIC) return nullptr;
  }
  cmsHTRANSFORM handle =
      cmsCreateExtendedTransform(nullptr, cmsUInt32Number(n), handles.data(), bpc.data(), perProfile.data(),
                                 adaptation.data(), nullptr, 0, inFormat, outFormat, LcmsFlags(flags));
  if (!handle) return nullptr;
  return std::make_unique<TColorTransform>(TColorTransform{handle, in, out}).release();
}

bool DeleteColorTransform(HTRANSFORM transform) {
  if (!transform) return false;
  const std::unique_ptr<TColorTransform> owned(transform);
  cmsDeleteTransform(owned->handle);
  return true;
}

bool TranslateColors(HTRANSFORM transform, const COLOR* input, uint32_t count, TColorType inputType, COLOR* output,
                     TColorType outputType) {
  if (!transform || (count > 0 && (!input || !output))) return false;
  if (!TypeFits(inputType, transform->inputSpace) || !TypeFits(outputType, transform->outputSpace)) return false;
  if (count == 0) return true;
  // The caller may translate in place: read from a copy when the blocks meet.
  std::vector<COLOR> copy;
  const std::less<const COLOR*> before;
  if (before(input, output + count) && before(output, input + count)) {
    copy.assign(input, input + count);
    input = copy.data();
  }
  std::fill(output, output + count, COLOR{});
  cmsDoTransform(transform->handle, input, output, count);
  return true;
}

}  // namespace platform
