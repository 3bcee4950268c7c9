// Paths compared and cut by their components ("/home/a/Photos" is not inside
// "/home/a/Photo"), and names of archive entries that can never leave the archive's root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The components of a path after lexical normalising: empty and "." parts dropped, ".."
// taking back the part before it (a ".." above the start is kept for a relative path and
// dropped for an absolute one).
std::vector<std::string> PathComponents(std::string_view Path);

// True when Path names Folder itself or something below it, compared by components.
bool IsSameOrBelow(std::string_view Path, std::string_view Folder);

// The part of Path below Root ("2019/x.jpg" for "/p/2019/x.jpg" under "/p"), joined with
// "/"; empty when Path is Root; nullopt when Path is not below Root.
std::optional<std::string> RelativeBelow(std::string_view Path, std::string_view Root);

// The lexically normal form of an absolute path, without a trailing "/" ("/" stays "/").
std::string NormalFolder(std::string_view Path);

// The parent folder of a normal path ("/" for "/a", "/" for "/").
std::string ParentFolder(std::string_view Path);

// The last component of a path; empty for "/".
std::string LastComponent(std::string_view Path);

// An archive entry name made of the name's components: "\" separates like "/", empty, "."
// and ".." parts are dropped, so the name is never absolute and never climbs out; the parts
// are joined with "/". Empty when nothing is left.
std::string SafeEntryName(std::string_view Name);

}  // namespace engine
