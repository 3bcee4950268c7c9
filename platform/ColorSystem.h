// The colour system the image code translates colours through: ICC profiles
// opened from memory (or the system sRGB profile by name), multi-profile
// transforms and the translation of 16-bit colour entries, over Little CMS 2.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

struct TColorProfile;
struct TColorTransform;
using HPROFILE = TColorProfile*;
using HTRANSFORM = TColorTransform*;

// Where OpenColorProfile finds the profile: the bytes of a profile, or the
// name of a profile of the colour system's own directory.
enum class TProfileType : uint8_t { PROFILE_FILENAME, PROFILE_MEMBUFFER };
using enum TProfileType;

struct PROFILE {
  TProfileType dwType = PROFILE_MEMBUFFER;
  const void* pProfileData = nullptr;
  uint32_t cbDataSize = 0;  // bytes of the profile, or characters of the name
};

// The one profile name of the colour directory: the built-in sRGB profile.
inline constexpr std::string_view kSRGBProfileName = "sRGB Color Space Profile.icm";

// Rendering intents (the ICC numbers).
inline constexpr uint32_t INTENT_PERCEPTUAL = 0;
inline constexpr uint32_t INTENT_RELATIVE_COLORIMETRIC = 1;
inline constexpr uint32_t INTENT_SATURATION = 2;
inline constexpr uint32_t INTENT_ABSOLUTE_COLORIMETRIC = 3;

// Transform flags: the quality mode in the low bits, and one option.
inline constexpr uint32_t PROOF_MODE = 0x00000001;
inline constexpr uint32_t NORMAL_MODE = 0x00000002;
inline constexpr uint32_t BEST_MODE = 0x00000003;
inline constexpr uint32_t USE_RELATIVE_COLORIMETRIC = 0x00020000;
inline constexpr uint32_t INDEX_DONT_CARE = 0;

// Kinds of colour entries TranslateColors reads and writes. COLOR_3_CHANNEL
// matches any three-channel colour space.
enum class TColorType : uint8_t { COLOR_GRAY, COLOR_RGB, COLOR_Lab, COLOR_3_CHANNEL, COLOR_CMYK };
using enum TColorType;

// One colour: up to four 16-bit channels in the order of the colour space
// (grey; R, G, B; L, a, b in the ICC version 4 encoding; C, M, Y, K ink amounts).
struct COLOR {
  uint16_t w[4] = {0, 0, 0, 0};
};

// Opens a profile; nullptr when the bytes are not a usable profile or the name
// is not known. The bytes are copied, the caller's block may go at once.
HPROFILE OpenColorProfile(const PROFILE& profile);
bool CloseColorProfile(HPROFILE profile);

// A transform through the profiles in order (at least two, or one device
// link). intents holds one intent for every profile, or one for all. The
// profiles may be closed once the transform exists. nullptr on failure.
HTRANSFORM CreateMultiProfileTransform(std::span<const HPROFILE> profiles, std::span<const uint32_t> intents,
                                       uint32_t flags, uint32_t preferredCMM);
bool DeleteColorTransform(HTRANSFORM transform);

// Translates count colours. False (and nothing written) when the types do not
// fit the transform's colour spaces. Several threads may translate through one
// transform at the same time.
bool TranslateColors(HTRANSFORM transform, const COLOR* input, uint32_t count, TColorType inputType, COLOR* output,
                     TColorType outputType);

// Owning handles for C++ callers.
struct TColorProfileCloser {
  void operator()(HPROFILE p) const { CloseColorProfile(p); }
};
struct TColorTransformDeleter {
  void operator()(HTRANSFORM t) const { DeleteColorTransform(t); }
};
using TColorProfileHandle = std::unique_ptr<TColorProfile, TColorProfileCloser>;
using TColorTransformHandle = std::unique_ptr<TColorTransform, TColorTransformDeleter>;

}  // namespace platform
