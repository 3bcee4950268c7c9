// Lexical path components: no file-system access, so the rules hold for paths that do
// not exist yet.
#include "engine/PathParts.h"

namespace engine {

namespace {

// Breaks paths into components as text and builds the answers from those lists. Split cuts at the
// separators, PathComponents resolves "." and ".." on top of it, and the folder functions compare
// or shorten the list before Join writes it back. A leading "/" is not in the list, so callers
// test for it themselves.
std::vector<std::string_view> Split(std::string_view path, bool backslashToo) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end, so that the last part is closed without a separator behind it.
  for (size_t i = 0; i <= path.size(); ++i) {
    const bool separator = i == path.size() || path[i] == '/' || (backslashToo && path[i] == '\\');
    if (!separator) continue;
    if (i > start) parts.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, size_t from, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> PathComponents(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  for (const std::string_view part : Split(path, false)) {
    if (part == ".") continue;
    if (part != "..") {
      parts.emplace_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      // "a/../../b" becomes "..", "b", while "/a/../../b" becomes "b". A kept ".." is not taken
      // back by the next one, so "../.." stays two parts.
      parts.pop_back();
    } else if (!absolute) {
      parts.emplace_back(part);
    }
  }
  return parts;
}

// For equal paths RelativeBelow returns an empty string, which still counts as a value here.
bool IsSameOrBelow(std::string_view path, std::string_view folder) { return RelativeBelow(path, folder).has_value(); }

std::optional<std::string> RelativeBelow(std::string_view path, std::string_view root) {
  const bool pathAbsolute = !path.empty() && path.front() == '/';
  const bool rootAbsolute = !root.empty() && root.front() == '/';
  // Without a current folder to resolve against, an absolute and a relative path cannot be
  // compared.
  if (pathAbsolute != rootAbsolute) return std::nullopt;
  const std::vector<std::string> p = PathComponents(path), r = PathComponents(root);
  if (p.size() < r.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i)
    if (p[i] != r[i]) return std::nullopt;
  return Join(p, r.size(), false);
}

std::string NormalFolder(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  const std::vector<std::string> parts = PathComponents(path);
  // Never empty: "" and "a/.." both become ".".
  if (parts.empty()) return absolute ? "/" : ".";
  return Join(parts, 0, absolute);
}

std::string ParentFolder(std::string_view path) {
  std::vector<std::string> parts = PathComponents(path);
  const bool absolute = !path.empty() && path.front() == '/';
  if (!parts.empty()) parts.pop_back();
  if (parts.empty()) return absolute ? "/" : ".";
  return Join(parts, 0, absolute);
}

std::string LastComponent(std::string_view path) {
  const std::vector<std::string> parts = PathComponents(path);
  return parts.empty() ? std::string() : parts.back();
}

std::string SafeEntryName(std::string_view name) {
  std::vector<std::string> parts;
  // A ".." is dropped without taking back the part before it: "a/../b" becomes "a/b".
  for (const std::string_view part : Split(name, true))
    if (part != "." && part != "..") parts.emplace_back(part);
  return Join(parts, 0, false);
}

}  // namespace engine
