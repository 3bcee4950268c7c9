// Named attributes stored beside a file's data (the user namespace of Linux
// extended attributes), the stand-in for alternate data streams.
#pragma once

#include <string>

namespace platform {

// Largest attribute value read; larger values are treated as absent.
inline constexpr size_t kMaxExtendedAttributeSize = 64 * 1024;

// Reads the attribute name (such as "user.Example") of the file. False when the
// attribute is absent, the file system keeps no user attributes, or it cannot be read.
bool GetExtendedAttribute(const std::string& fileName, const std::string& name, std::string& value);

// Writes the attribute, replacing any earlier value. False when the file system
// refuses (no user attributes, read-only, no space); nothing is raised.
bool SetExtendedAttribute(const std::string& fileName, const std::string& name, const std::string& value);

// Copies every attribute of the user namespace from one file to another, for
// a file rewritten through a temporary copy. True when nothing was left behind
// (also when the source has none or its file system keeps none).
bool CopyUserAttributes(const std::string& fromFile, const std::string& toFile);

}  // namespace platform
