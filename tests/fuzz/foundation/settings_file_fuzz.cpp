// Loads arbitrary bytes as the portable settings file, saves the settings and checks
// that they read back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/profiles/VorpexSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/tw-fuzz-settings-" + std::to_string(getpid()) + ".ini";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  {
    const auto quiet = [](const std::string&, const std::string&) {};
    foundation::TVorpexSettings settings(true, path, quiet);
    settings.Load();
    (void)settings.ViewIndex();
    // Whatever was read is written so that it reads back the same.
    if (settings.Save()) {
      foundation::TVorpexSettings again(true, path, quiet);
      again.Load();
      for (const auto& p : foundation::SettingsProperties())
        if (!(p.Get(settings) == p.Get(again))) std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
