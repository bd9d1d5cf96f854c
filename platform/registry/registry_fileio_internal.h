// Whole-file reads and replacements shared by the registry store and the
// profile files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Reads from fd to its end (at most `limit` bytes). False with errno set.
bool Reg_ReadFd(int fd, std::string* bytes, size_t limit = SIZE_MAX);
// Replaces `path` with `bytes`: writes "<path>.tmp", syncs it and renames it
// over `path`, so that the path always names a whole file, old or new. The
// caller holds the lock that makes it the only writer of "<path>.tmp".
// Returns 0 or the errno of the failure (the temporary file is removed).
int Reg_ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode);
