/*
 * Names the temporary folder and makes new files and folders whose names do not clash with
 * existing ones. GetTempFileNameW either just forms a name from the caller's number or tries
 * numbers until an exclusive create succeeds, so the created file itself reserves the name.
 * Plat_CreatePrivateFolder leaves that search to mkdtemp.
 */
#include "platform/files/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/threads/clock.h"
#include "platform/files/filestat_internal.h"
#include "platform/files/fullpath.h"
#include "platform/lasterror.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"

namespace {

// Hex digits are collected lowest first and then written in reverse, without leading zeros:
// "C:\T", prefix "abcd" and 0x1A2 give "C:\T\abc1A2.TMP". The limit of four digits matches the
// 16-bit numbers the callers pass.
std::u16string TempNameFor(std::u16string_view path, LPCWSTR prefix, UINT number) {
  std::u16string name(path);
  if (!name.empty() && name.back() != u'\\' && name.back() != u'/') name.push_back(u'\\');
  for (int i = 0; prefix && i < 3 && prefix[i]; ++i) name.push_back(prefix[i]);
  static const char16_t kHex[] = u"0123456789ABCDEF";
  char16_t digits[4];
  int n = 0;
  do {
    digits[n++] = kHex[number & 0xF];
    number >>= 4;
  } while (number && n < 4);
  while (n) name.push_back(digits[--n]);
  name.append(u".TMP");
  return name;
}

// Where the search for a free number starts: differs between processes and
// between calls, so concurrent callers rarely collide.
UINT StartNumber() {
  // The shift folds higher bits of the seed into the 16 that are kept. Zero is replaced by 1,
  // since a zero result means failure to the caller.
  static std::atomic<UINT> counter{0};
  uint64_t seed = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(Plat_Now100ns());
  UINT n = static_cast<UINT>((seed ^ (seed >> 17)) + counter.fetch_add(7919)) & 0xFFFF;
  return n ? n : 1;
}

}  // namespace

extern "C" DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  const char* dir = std::getenv("TMPDIR");
  std::string lp = dir && *dir == '/' ? dir : "/tmp";
  std::u16string w = Plat_LinuxToWinPath(lp);
  if (w.empty() || w.back() != u'\\') w.push_back(u'\\');
  return Plat_CopyPathOut(w, buffer, bufferLength);
}

extern "C" UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (!pathName || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string dir(pathName);
  // Room must remain for the longest name the call can form.
  if (dir.size() > MAX_PATH - 14) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  // Only 16 bits count, so 0x10000 becomes 0 and asks for a created file.
  unique &= 0xFFFF;
  if (unique) {
    std::u16string name = TempNameFor(dir, prefix, unique);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    Plat_CopyPathOut(name, tempFileName, MAX_PATH);
    return unique;
  }
  UINT number = StartNumber();
  // The step runs from 0xFFFF back to 1 and skips 0, so 0xFFFF tries visit each number once.
  for (int tries = 0; tries < 0xFFFF; ++tries, number = (number % 0xFFFF) + 1) {
    std::u16string name = TempNameFor(dir, prefix, number);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::string lp;
    if (!Plat_WinToLinuxPath(name, &lp)) return 0;
    int fd = open(lp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      Plat_CopyPathOut(name, tempFileName, MAX_PATH);
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    // Only a taken name is worth another number; other errors end the search.
    if (errno != EEXIST) {
      Plat_SetLastErrorForPath(errno, lp);
      // With O_CREAT a missing file is no error, so "not found" here points to the folder.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_DIRECTORY);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

BOOL Plat_CreatePrivateFolder(LPCWSTR prefix, LPWSTR out, DWORD size) {
  std::string lp;
  if (!prefix || !out || size == 0 || !Plat_WinToLinuxPath(prefix, &lp) || lp.empty() || lp[0] != '/') return FALSE;
  std::string pattern = lp + "XXXXXX";
  if (!mkdtemp(pattern.data())) return FALSE;
  std::u16string w = Plat_LinuxToWinPath(pattern);
  if (w.empty() || w.back() != u'\\') w.push_back(u'\\');
  // The size includes the terminator. The new folder is removed again, as the caller would never
  // learn its name.
  if (w.size() >= size) {
    rmdir(pattern.c_str());
    return FALSE;
  }
  lstrcpynW(out, w.c_str(), static_cast<int>(size));
  return TRUE;
}
