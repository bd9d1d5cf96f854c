/*
 * Wraps Win32 file calls, path splitting and DOS time packing in small functions that report
 * failure through their result. The file functions work on a handle the caller opened and still
 * has to close, and they share its file position: Seek sets where the next read or write lands,
 * and each transfer moves it on. WriteAll also consults a process-wide countdown that can make
 * writes fail on purpose.
 */
#include "tarnk/media/archive/archive_io.h"

#include <atomic>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/folder.h"
#include "platform/files/volume.h"
#include "platform/lasterror.h"
#include "platform/threads/handle.h"
#include "platform/threads/timeapi.h"
#include "tarnk/core/files/fileops.h"

namespace {
// Negative means the hook is off; zero or more is the number of writes still let through.
std::atomic<LONG> g_writesLeft{-1};
}

extern "C" void KvArchive_TestFailWritesAfter(LONG count) { g_writesLeft.store(count); }

namespace kvarc {

bool ReadExact(HANDLE h, void* buffer, DWORD bytes) {
  DWORD got = 0;
  // ReadFile succeeds with a short count at the end of a file, so the count is compared too.
  return ReadFile(h, buffer, bytes, &got, nullptr) && got == bytes;
}

int64_t ReadSome(HANDLE h, void* buffer, DWORD bytes) {
  DWORD got = 0;
  if (!ReadFile(h, buffer, bytes, &got, nullptr)) return -1;
  return got;
}

bool WriteAll(HANDLE h, const void* buffer, DWORD bytes) {
  LONG left = g_writesLeft.load();
  while (left >= 0) {
    if (left == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    // A failed exchange reloads left, so the loop tests the fresh value. With a count of 2, two
    // writes pass and take it to 0, where it stays and fails the later ones.
    if (g_writesLeft.compare_exchange_weak(left, left - 1)) break;
  }
  DWORD done = 0;
  return WriteFile(h, buffer, bytes, &done, nullptr) && done == bytes;
}

bool Seek(HANDLE h, uint64_t position) {
  // SetFilePointerEx takes a signed distance; a larger position would turn negative.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER d;
  d.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(h, d, nullptr, FILE_BEGIN);
}

bool Tell(HANDLE h, uint64_t* position) {
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return false;
  *position = static_cast<uint64_t>(at.QuadPart);
  return true;
}

bool SizeOf(HANDLE h, uint64_t* size) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(h, &s)) return false;
  *size = static_cast<uint64_t>(s.QuadPart);
  return true;
}

static size_t LastSeparator(std::u16string_view path) { return path.find_last_of(u"\\:"); }

std::u16string FolderPart(std::u16string_view path) {
  size_t at = LastSeparator(path);
  return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, at + 1));
}

std::u16string_view FileNamePart(std::u16string_view path) {
  size_t at = LastSeparator(path);
  return at == std::u16string_view::npos ? path : path.substr(at + 1);
}

std::u16string WithSlash(std::u16string_view folder) {
  std::u16string s(folder);
  if (s.empty() || s.back() != u'\\') s += u'\\';
  return s;
}

bool FolderExists(LPCWSTR path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(LPCWSTR path) { return KvDoesFileExist(path) != 0; }

bool CreateFolderTree(std::u16string_view path) {
  std::u16string p(path);
  while (p.size() > 1 && p.back() == u'\\') p.pop_back();
  return !p.empty() && (KvCreateDirectory(p.c_str(), nullptr) || FolderExists(p.c_str()));
}

uint64_t FreeSpaceKB(std::u16string_view path) {
  std::u16string p(path);
  DWORD kb = KvGetDiskFreeSpace(p.c_str(), 1024);
  return kb == 0xFFFFFFFFu ? UINT64_MAX : kb;
}

std::u16string AsidePath(std::u16string_view path) {
  return FolderPart(path) + u"~" + std::u16string(FileNamePart(path));
}

bool ReplaceWith(LPCWSTR finished, LPCWSTR target) {
  // Without MOVEFILE_COPY_ALLOWED a move across volumes fails, so finished must lie on the
  // target's volume.
  return MoveFileExW(finished, target, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool IsSafeEntryName(std::u16string_view name) {
  if (name.empty() || name[0] == u'\\' || name[0] == u'/') return false;
  if (name.find(u':') != std::u16string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    // Only a whole part counts: "a/../b" is refused at its second part, while "a..b" passes.
    if (name.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

DWORD DosDateTimeOf(const FILETIME& time) {
  SYSTEMTIME st{};
  // The format has no years before 1980, so such a time becomes midnight on 1 January 1980.
  if (!FileTimeToSystemTime(&time, &st) || st.wYear < 1980) return (0u << 25 | 1u << 21 | 1u << 16);
  if (st.wYear > 2107) st.wYear = 2107;
  DWORD date = (static_cast<DWORD>(st.wYear - 1980) << 9) | (static_cast<DWORD>(st.wMonth) << 5) | st.wDay;
  // Seconds are kept in steps of two: 10:20:31 packs as 10, 20 and 15, and comes back as 10:20:30.
  DWORD clock = (static_cast<DWORD>(st.wHour) << 11) | (static_cast<DWORD>(st.wMinute) << 5) | (st.wSecond / 2);
  return (date << 16) | clock;
}

FILETIME FileTimeOfDos(WORD date, WORD time) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(1980 + (date >> 9));
  st.wMonth = static_cast<WORD>((date >> 5) & 15);
  st.wDay = static_cast<WORD>(date & 31);
  st.wHour = static_cast<WORD>(time >> 11);
  st.wMinute = static_cast<WORD>((time >> 5) & 63);
  st.wSecond = static_cast<WORD>((time & 31) * 2);
  FILETIME ft{};
  // A date of 0 unpacks to month 0 and day 0, which Windows refuses; the fallback is again 1
  // January 1980.
  if (!SystemTimeToFileTime(&st, &ft)) {
    st = SYSTEMTIME{};
    st.wYear = 1980;
    st.wMonth = 1;
    st.wDay = 1;
    SystemTimeToFileTime(&st, &ft);
  }
  return ft;
}

}  // namespace kvarc
