// Extended attributes through getxattr and setxattr.
#include "platform/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>

namespace platform {

// Reads, writes and copies extended attributes by path, answering failures with false. Reading
// asks for the size first and then for the value; CopyUserAttributes lists the names and sends
// each user attribute through the other two functions.
bool GetExtendedAttribute(const std::string& fileName, const std::string& name, std::string& value) {
  // The value may change between asking its size and reading it: try a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = ::getxattr(fileName.c_str(), name.c_str(), nullptr, 0);
    if (size < 0 || size_t(size) > kMaxExtendedAttributeSize) return false;
    std::string buffer(size_t(size), '\0');
    const ssize_t got = ::getxattr(fileName.c_str(), name.c_str(), buffer.data(), buffer.size());
    if (got >= 0) {
      // The value may have shrunk since its size was asked.
      buffer.resize(size_t(got));
      value = std::move(buffer);
      return true;
    }
    // ERANGE means the value outgrew the buffer, so only then is another try worthwhile.
    if (errno != ERANGE) return false;
  }
  return false;
}

bool SetExtendedAttribute(const std::string& fileName, const std::string& name, const std::string& value) {
  return ::setxattr(fileName.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

bool CopyUserAttributes(const std::string& fromFile, const std::string& toFile) {
  const ssize_t size = ::listxattr(fromFile.c_str(), nullptr, 0);
  if (size <= 0) return true;
  std::string names(size_t(size), '\0');
  const ssize_t got = ::listxattr(fromFile.c_str(), names.data(), names.size());
  if (got < 0) return false;
  names.resize(size_t(got));
  bool all = true;
  for (size_t at = 0; at < names.size();) {
    // Names lie end to end, each closed by a zero byte: after "user.a" at 0 the next begins at 7.
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    std::string value;
    // With all last, one failure does not stop the remaining attributes from being copied.
    all = GetExtendedAttribute(fromFile, name, value) && SetExtendedAttribute(toFile, name, value) && all;
  }
  return all;
}

}  // namespace platform
