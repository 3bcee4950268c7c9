// Helpers shared by the test executables: scratch folders and small files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temporary folder, removed with its contents on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return fPath; }
  std::string File(const std::string& name) const { return (fPath / name).string(); }

 private:
  std::filesystem::path fPath;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Files in folder whose names start with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix);
// The built command-line tool of that name: tests/<dir>/<test> sits beside tests/tools/.
std::string ToolPath(const std::string& name);
// A file of the tests' data folder (TW_TEST_DATA, else tests/data), by its relative path.
std::string TestDataFile(const std::string& relative);

}  // namespace testsupport
