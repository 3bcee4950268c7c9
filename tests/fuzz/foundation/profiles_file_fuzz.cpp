// Loads arbitrary bytes as a profiles file, saves the result again and checks that
// the saved file loads back into the same profiles.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/profiles/VorpexProfileList.h"

namespace {

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process; the process id keeps fuzzers running side by side from overwriting
  // each other's file.
  static const std::string path = "/tmp/tw-fuzz-profiles-" + std::to_string(getpid()) + ".ini";
  WriteFile(path, data, size);
  {
    foundation::TVorpexProfileList list;
    list.Filename = path;
    list.Load();
    // The result is dropped: the call only runs the font getter on whatever values were loaded.
    for (int i = 0; i < list.Count(); ++i) list.Item(i)->WatermarkFont();
    // When the save reports false there is no round trip to compare, so the checks are skipped.
    if (list.SaveAll()) {
      foundation::TVorpexProfileList again;
      again.Filename = path;
      again.Load();
      if (again.Count() != list.Count()) std::abort();
      for (int i = 0; i < list.Count(); ++i) {
        const foundation::TVorpexProfile* before = list.Item(i);
        // Looked up by display name, not by index, so a changed order alone does not fail the
        // check.
        const foundation::TVorpexProfile* after = again.GetProfileByName(before->DisplayName());
        if (!after) std::abort();
        for (const auto& prop : foundation::ProfileProperties())
          if (!(prop.Get(*before) == prop.Get(*after))) std::abort();
      }
    }
  }
  // Both lists have gone out of scope by now, so neither outlives the file.
  std::remove(path.c_str());
  return 0;
}
