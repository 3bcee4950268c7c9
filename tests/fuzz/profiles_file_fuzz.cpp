// Loads arbitrary bytes as a profiles file and saves the result again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/VorpexProfileList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/tw-fuzz-profiles-" + std::to_string(getpid()) + ".ini";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  foundation::TVorpexProfileList list;
  list.Filename = path;
  list.Load();
  for (int i = 0; i < list.Count(); ++i) list.Item(i)->WatermarkFont();
  list.SaveAll();
  std::remove(path.c_str());
  return 0;
}
