// Shared by the image I/O tests: the module started for each test, and codec
// entries or dispatch rows replaced for one test and restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFormatHandlers.h"

namespace imageio::testing {

class ImageIOModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ImageIOStartup(); }
  void TearDown() override {
    for (auto it = fRestore.rbegin(); it != fRestore.rend(); ++it) (*it)();
    ImageIOShutdown();
  }
  // Sets the probe of FileType for this test only.
  void UseProbe(int32_t FileType, codecs::TPxProbeFunc Probe) {
    codecs::TPxCodecEntry entry = CodecEntry(FileType);
    fRestore.push_back([FileType, entry] { RegisterCodec(FileType, entry); });
    entry.Probe = Probe;
    RegisterCodec(FileType, entry);
  }
  // Sets the decoder or encoder of FileType for this test only.
  void UseCodec(int32_t FileType, codecs::TPxDecodeFunc Decode, codecs::TPxEncodeFunc Encode = nullptr) {
    codecs::TPxCodecEntry entry = CodecEntry(FileType);
    fRestore.push_back([FileType, entry] { RegisterCodec(FileType, entry); });
    entry.Decode = Decode;
    entry.Encode = Encode;
    RegisterCodec(FileType, entry);
  }

 private:
  std::vector<std::function<void()>> fRestore;
};

}  // namespace imageio::testing
