// Mapping between the system's Windows-form paths and Linux paths.
//
// The rule: drive Z: is the Linux root, so "Z:\home\ann\loop.wav" names
// "/home/ann/loop.wav". Another drive letter X: is the folder named by the
// environment variable TARN_DRIVE_X when it is set, and does not exist
// otherwise. Every Linux path maps back to a Z: path, so any file can be named
// and every path shown can be opened again:
//  - characters Windows forbids in names (\ : * ? " < > |) and control
//    characters in a Linux name are shown as U+F000 plus the character;
//  - bytes that are not valid UTF-8 are kept as U+DC80 plus the byte.
// Names compare as Linux compares them: case matters.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

// Converts a Windows-form path (absolute or relative, '\' or '/' as
// separators) to a Linux path. Relative paths stay relative. Returns false
// (and sets the last error) for paths that cannot name a Linux file: unknown
// drives, UNC names, embedded NULs.
PLATAPI bool Plat_WinToLinuxPath(std::u16string_view win, std::string* linux_path);
// Converts a Linux path to Windows form ("/" becomes "Z:\").
PLATAPI std::u16string Plat_LinuxToWinPath(std::string_view linux_path);
// Convenience for terminated UTF-16 input; empty result on failure.
PLATAPI std::string Plat_LinuxPathOf(LPCWSTR win);
