// The start-up of the image libraries that engine tests and the runprofile driver need
// (the program's own start-up does the same).
#pragma once

#include "imageio/formats/ImageIOModule.h"
#include "imageio/drivers/WebPBinding.h"

namespace enginetest {

inline void StartImageLibraries() {
  imageio::ImageIOStartup();
  imageio::LoadLibWebP();
}

}  // namespace enginetest
