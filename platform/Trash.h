// The freedesktop trash: a file moved into the home trash (or the trash at the top of its
// own mount) together with its ".trashinfo" record, so a file manager can restore it.
// A trash at the top of a mount is used only when it is safe: "$topdir/.Trash" a real folder
// with the sticky bit, "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid" a real folder of the
// user that nobody else may write in (made 0700). Without one the file is copied into the
// home trash and then removed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Moves the file (or symbolic link) into the trash; the name in the trash gets " 2", " 3"...
// when taken. False, with the file left where it was and the reason in error, when there is
// no usable trash or the move (or copy) fails.
bool MoveToTrash(const std::string& path, std::string* error = nullptr);

// The home trash folder: $XDG_DATA_HOME/Trash.
std::string HomeTrashFolder();

// The path as a trash record writes it: bytes outside the unreserved set and "/" as %XX.
std::string TrashInfoPathEncode(std::string_view path);

}  // namespace platform
