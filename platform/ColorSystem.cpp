// The colour system over Little CMS 2. Profiles are lcms2 profiles read from
// a private copy of the caller's bytes; a transform is fixed to 16-bit entries
// of four words (the unused words ride along as extra channels), made without
// the one-pixel cache so that threads may share it.
#include "platform/ColorSystem.h"

#include <lcms2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

struct TColorProfile {
  cmsHPROFILE handle = nullptr;
};

struct TColorTransform {
  cmsHTRANSFORM handle = nullptr;
  cmsColorSpaceSignature inputSpace{};
  cmsColorSpaceSignature outputSpace{};
};

namespace {

constexpr uint32_t kMaxProfiles = 255;
constexpr int kEntryWords = 4;

// The 16-bit row format of a colour space: its channels plus padding up to
// four words; 0 when the space does not fit a colour entry.
uint32_t EntryFormat(cmsColorSpaceSignature space) {
  const int channels = cmsChannelsOfColorSpace(space);
  const int pixelType = _cmsLCMScolorSpace(space);
  if (channels < 1 || channels > kEntryWords || pixelType <= 0) return 0;
  return COLORSPACE_SH(uint32_t(pixelType)) | CHANNELS_SH(uint32_t(channels)) | BYTES_SH(2) |
         EXTRA_SH(uint32_t(kEntryWords - channels));
}

bool IsConnectionSpace(cmsColorSpaceSignature space) { return space == cmsSigXYZData || space == cmsSigLabData; }

// The colour spaces at both ends of a chain of profiles: a profile that follows
// a device space is read towards the connection space, one that follows the
// connection space is read away from it; device links always run forwards.
bool ChainSpaces(std::span<const HPROFILE> profiles, cmsColorSpaceSignature& in, cmsColorSpaceSignature& out) {
  cmsColorSpaceSignature previous = cmsSigRgbData;
  for (size_t i = 0; i < profiles.size(); ++i) {
    cmsHPROFILE h = profiles[i]->handle;
    const cmsProfileClassSignature cls = cmsGetDeviceClass(h);
    if (cls == cmsSigNamedColorClass) return false;
    const bool forwards = !IsConnectionSpace(previous) || cls == cmsSigLinkClass;
    const cmsColorSpaceSignature from = forwards ? cmsGetColorSpace(h) : cmsGetPCS(h);
    const cmsColorSpaceSignature to = forwards ? cmsGetPCS(h) : cmsGetColorSpace(h);
    if (i == 0) in = from;
    previous = to;
  }
  out = previous;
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
  cmsHPROFILE handle = nullptr;
  if (profile.dwType == PROFILE_FILENAME) {
    const std::string_view name(static_cast<const char*>(profile.pProfileData), profile.cbDataSize);
    if (name == kSRGBProfileName) handle = cmsCreate_sRGBProfile();
  } else {
    handle = cmsOpenProfileFromMem(profile.pProfileData, profile.cbDataSize);
  }
  if (!handle) return nullptr;
  return std::make_unique<TColorProfile>(TColorProfile{handle}).release();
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
  if (n == 1 && cmsGetDeviceClass(profiles[0]->handle) != cmsSigLinkClass) return nullptr;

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
