// Linux file status in Win32 terms: times, attributes, volume serials and
// the errors a missing path reports.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/types.h"

// FILETIME counts 100 ns from 1601-01-01 UTC.
PLATAPI FILETIME Plat_FileTimeFromTimespec(const struct timespec& ts);
PLATAPI struct timespec Plat_TimespecFromFileTime(const FILETIME& ft);

// Attributes of a file: its status (from lstat when isLink), its name (a
// leading '.' means hidden). A link is a reparse point; linkTargetIsDir adds
// the directory attribute as Windows shows links to folders.
PLATAPI DWORD Plat_AttributesOf(const struct stat& st, std::string_view name, bool isLink = false,
                                bool linkTargetIsDir = false);
// Attributes of a path as GetFileAttributesW reports them (links are not
// followed); INVALID_FILE_ATTRIBUTES with the last error set on failure.
PLATAPI DWORD Plat_AttributesOfPath(const std::string& linuxPath, struct stat* st = nullptr);

// Creation time where the file system keeps it, else the last change.
PLATAPI struct timespec Plat_BirthTime(int dirfd, const char* path, int flags, const struct stat& st);

// A stable 32-bit serial for the file system a device number names.
PLATAPI DWORD Plat_VolumeSerialOf(dev_t dev);

// Sets the last error for a failed operation on a path: a missing file
// whose folder is missing too is ERROR_PATH_NOT_FOUND, as Windows says.
PLATAPI DWORD Plat_SetLastErrorForPath(int err, const std::string& linuxPath);

// Maps a caller's Windows-form name to Linux, without closing '/' (except
// for the root). False with the last error set for an empty or bad name.
PLATAPI bool Plat_LinuxPathArg(LPCWSTR name, std::string* linuxPath);

// The final component of a Linux path ("" for "/").
PLATAPI std::string_view Plat_BaseName(std::string_view linuxPath);
