// Test helper: environment variables set for one scope and restored after it, and a
// scratch user (registry hives, data, runtime and temporary folders) apart from the real one.
#pragma once

#include <cstdlib>
#include <filesystem>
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

// A fresh user inside a scratch folder: HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS,
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR, the folders created.
class ScratchXdg {
 public:
  ScratchXdg()
      : fHome("HOME", Made("home")),
        fConfig("XDG_CONFIG_HOME", Made("config")),
        fDirs("XDG_CONFIG_DIRS", Made("etc") + ":/etc/xdg"),
        fData("XDG_DATA_HOME", Made("data")),
        fCache("XDG_CACHE_HOME", Made("cache")),
        fRuntime("XDG_RUNTIME_DIR", Made("run")),
        fTmp("TMPDIR", Made("tmp")) {}
  const ScratchDir& Dir() const { return fDir; }
  std::string MachineHiveFolder() const { return fDir.File("etc") + "/Pemberlake/registry"; }
  // The program's folder of logs and profiles ("Pemberlake" of the application data).
  std::string AppDataFolder() const { return fDir.File("data") + "/Pemberlake"; }

 private:
  std::string Made(const std::string& name) {
    std::filesystem::create_directories(fDir.Path() / name);
    std::filesystem::permissions(fDir.Path() / name, std::filesystem::perms::owner_all);
    return fDir.File(name);
  }

  ScratchDir fDir;
  ScopedEnv fHome, fConfig, fDirs, fData, fCache, fRuntime, fTmp;
};

}  // namespace testsupport
