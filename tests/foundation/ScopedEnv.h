// Test helper: environment variables set for one scope and restored after it, and a
// scratch registry (user and machine hives) that never touches the real ~/.config.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (fOld)
      ::setenv(fName.c_str(), fOld->c_str(), 1);
    else
      ::unsetenv(fName.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string fName;
  std::optional<std::string> fOld;
};

// XDG_CONFIG_HOME, XDG_CONFIG_DIRS and XDG_DATA_HOME inside a scratch folder.
class ScratchXdg {
 public:
  ScratchXdg()
      : fConfig("XDG_CONFIG_HOME", fDir.File("config")),
        fDirs("XDG_CONFIG_DIRS", fDir.File("etc") + ":/etc/xdg"),
        fData("XDG_DATA_HOME", fDir.File("data")) {}
  const ScratchDir& Dir() const { return fDir; }
  std::string MachineHiveFolder() const { return fDir.File("etc") + "/Pemberlake/registry"; }

 private:
  ScratchDir fDir;
  ScopedEnv fConfig, fDirs, fData;
};

}  // namespace testsupport
