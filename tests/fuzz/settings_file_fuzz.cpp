// Loads arbitrary bytes as the portable settings file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/VorpexSettings.h"

// Puts the input in a temporary file named after the process id, so that fuzzing processes running
// side by side keep apart, loads it as settings and deletes it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/tw-fuzz-settings-" + std::to_string(getpid()) + ".ini";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  foundation::TVorpexSettings settings(true, path);
  settings.Load();
  (void)settings.ViewIndex();
  std::remove(path.c_str());
  return 0;
}
