// The desktop's trash, laid out by freedesktop.org's trash rules: an item
// goes to Trash/files under a name free in both files and info,
// and Trash/info/<name>.trashinfo records where it came from and when.
#pragma once

#include <string>

#include "platform/types.h"

// Moves the file, link or folder at a Linux path to the trash: the home
// trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) when it is on the
// same file system, else $topdir/.Trash/<uid> (when .Trash is a sticky
// folder) or $topdir/.Trash-<uid> at the top of the item's own file system.
// 0 or a Win32 error; on failure the item stays where it was.
PLATAPI DWORD Plat_MoveToTrash(const std::string& path);
// The Path= value: the path with every byte outside the URI unreserved set
// and '/' written as %XX.
PLATAPI std::string Plat_TrashPathEncode(const std::string& path);
