// The process-wide registry of image loaders and its load operation: pluggable objects that
// load a picture, a file's metadata, or both. The program registers none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imageio/metadata/ZefMetaData.h"

namespace app {

// What a loader fills with a picture; told to clear itself when no loader loaded one.
class TLoadTarget {
 public:
  virtual ~TLoadTarget() = default;
  virtual void Clear() = 0;
};

// The metadata kinds of a request (the record's MetaDataType); kAllMetaDataKinds asks for all.
using TMetaDataKinds = imageio::TMetaDataType;
constexpr uint32_t kAllMetaDataKinds = 63;
TMetaDataKinds MetaDataKindsOf(uint32_t mask);

class TImageLoader {
 public:
  virtual ~TImageLoader() = default;
  virtual bool CanLoad(const std::string& fileName) = 0;
  // A picture into the target: 1 loaded, other codes as the loader defines them.
  virtual int LoadPicture(TLoadTarget& target, const std::string& fileName) = 0;
  virtual int LoadPicture(TLoadTarget& target, const std::string& fileName, int mode) = 0;
  // Metadata of the wanted kinds; the kinds found are taken out of remaining. True when
  // none remains.
  virtual bool LoadMetaData(const std::string& fileName, imageio::TZefMetaData& metaData,
                            TMetaDataKinds& remaining) = 0;
};

// The loaders in the order they are asked.
std::vector<std::unique_ptr<TImageLoader>>& ImageLoaders();

// The load mode that asks for the plain picture load.
constexpr int kPlainLoadMode = 4;

// Result codes: 0 a target and no loader (or neither a target nor a metadata record);
// 1 loaded / every kind found; 2 some wanted kind not found; 3 the file does not exist;
// 4 the last loader tried declined the name or raised. Otherwise a loader's own code.
int LoadImage(TLoadTarget* target, imageio::TZefMetaData* metaData, const std::string& fileName,
              TMetaDataKinds kinds, int mode);

}  // namespace app
