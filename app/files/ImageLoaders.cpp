// The image loader registry: the loaders are walked in order until the picture is loaded and
// the metadata complete.
#include "app/files/ImageLoaders.h"

#include <filesystem>

namespace app {
namespace {

constexpr int kLoaded = 1;
constexpr int kIncomplete = 2;
constexpr int kMissing = 3;
constexpr int kDeclined = 4;

// The kinds of remaining taken out of asked.
TMetaDataKinds Found(TMetaDataKinds asked, TMetaDataKinds remaining) {
  TMetaDataKinds found;
  for (uint32_t k = 0; k < 32; ++k) {
    const auto kind = static_cast<imageio::TMetaDataKind>(k);
    if (asked.Contains(kind) && !remaining.Contains(kind)) found.Include(kind);
  }
  return found;
}

}  // namespace

TMetaDataKinds MetaDataKindsOf(uint32_t mask) {
  TMetaDataKinds kinds;
  for (uint32_t k = 0; k < 32; ++k)
    if ((mask >> k) & 1u) kinds.Include(static_cast<imageio::TMetaDataKind>(k));
  return kinds;
}

std::vector<std::unique_ptr<TImageLoader>>& ImageLoaders() {
  static std::vector<std::unique_ptr<TImageLoader>> loaders;
  return loaders;
}

int LoadImage(TLoadTarget* target, imageio::TZefMetaData* metaData, const std::string& fileName,
              TMetaDataKinds kinds, int mode) {
  std::error_code ec;
  // This comes before the reset, so a missing file leaves the caller's metadata record as it was.
  if (!std::filesystem::exists(fileName, ec)) return kMissing;
  if (metaData) {
    metaData->ResetValues();
    metaData->MetaDataType() = {};
  }
  TMetaDataKinds remaining = kinds;
  int picture = 0;
  bool complete = false;
  for (const auto& loader : ImageLoaders()) {
    // With a target, the walk ends once the picture is loaded and no metadata is still wanted.
    if (target && picture == kLoaded && (complete || !metaData)) break;
    // Each further loader overwrites the code of the one before: if the first returns 7 and the
    // second declines, the result is 4.
    if (target && picture != kLoaded) {
      try {
        if (!loader->CanLoad(fileName))
          picture = kDeclined;
        else
          picture = mode == kPlainLoadMode ? loader->LoadPicture(*target, fileName)
                                           : loader->LoadPicture(*target, fileName, mode);
      } catch (...) {
        picture = kDeclined;
      }
    }
    // Metadata adds up across loaders: each is asked only for the kinds its predecessors left in
    // remaining, even after the picture has loaded.
    if (metaData && !remaining.Empty() && !complete) {
      try {
        complete = loader->LoadMetaData(fileName, *metaData, remaining);
      } catch (...) {
        complete = false;
      }
    }
  }
  // The record names the kinds actually found: asked for 0 and 2 with 2 remaining, it holds 0.
  if (metaData) metaData->MetaDataType() = Found(kinds, remaining);
  if (target) {
    // A failed loader may have left part of a picture behind. An exception from Clear is swallowed
    // so that the result code still reaches the caller.
    if (picture != kLoaded) {
      try {
        target->Clear();
      } catch (...) {
      }
    }
    // With a target the code speaks for the picture alone; missing metadata shows only in the
    // record's MetaDataType.
    return picture;
  }
  if (!metaData) return 0;
  return remaining.Empty() ? kLoaded : kIncomplete;
}

}  // namespace app
