// Feeds arbitrary bytes to the registry file reader and checks that whatever it
// accepts is written back in a form that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::TRegHive hive = platform::TRegHive::Parse(text);
  std::string written = hive.Text();
  platform::TRegHive again = platform::TRegHive::Parse(written);
  if (!(again == hive) || again.Text() != written) std::abort();
  for (const std::string& name : hive.SubKeyNames(""))
    if (!hive.KeyExists(name)) std::abort();
  return 0;
}
