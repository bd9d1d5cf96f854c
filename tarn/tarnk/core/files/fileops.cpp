/*
 * Answers questions about files, folders and disks, and creates or removes them, by way of Win32
 * calls. Nothing is remembered between calls: a query opens or probes the path, takes its answer
 * and closes the handle. The paired exports for stamps, size texts and disk space share one helper
 * each and differ by a flag. Folder removal first empties the folder through a recursive helper,
 * then removes the folder itself. The writability test creates a numbered temporary file and
 * deletes it again.
 */
#include "tarnk/core/files/fileops.h"

#include <string>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/findfile.h"
#include "platform/files/folder.h"
#include "platform/files/volume.h"
#include "platform/lasterror.h"
#include "platform/threads/handle.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr DWORD kDirectory = FILE_ATTRIBUTE_DIRECTORY;

HANDLE OpenRead(LPCWSTR path, DWORD share) {
  return CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
// as a folder.
bool IsFolder(LPCWSTR path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & kDirectory);
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Packs a time into the DOS layout, with two-second steps and years counted from 1980; earlier
// years count as 1980. 2024-03-15 14:30:20 gives date 44<<9 | 3<<5 | 15 = 0x586F and time 14<<11 |
// 30<<5 | 10 = 0x73CA, together 0x73CA586F.
DWORD DosStamp(const FILETIME& ft) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return 0;
  int year = st.wYear < 1980 ? 0 : st.wYear - 1980;
  WORD date = static_cast<WORD>((year << 9) | (st.wMonth << 5) | st.wDay);
  WORD time = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
  return (static_cast<DWORD>(time) << 16) | date;
}

// Last write time as a DOS stamp. The share mode admits other readers but no writers, so a file
// that another handle has open for writing gives 0, like the other failures.
DWORD Stamp(LPCWSTR path, bool local) {
  if (!path) return 0;
  HANDLE h = OpenRead(path, FILE_SHARE_READ);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FILETIME write{};
  BOOL ok = GetFileTime(h, nullptr, nullptr, &write);
  CloseHandle(h);
  if (!ok) return 0;
  if (local) {
    FILETIME lt;
    if (!FileTimeToLocalFileTime(&write, &lt)) return 0;
    write = lt;
  }
  return DosStamp(write);
}

// The limits are 1000 units of the size below while the divisors are powers of 1024, which keeps
// the figure short: 1,024,000 bytes already go to the MB branch as 0.98, and 1,024,000,000 to the
// GB branch as 0.95.
int SizeText(LONGLONG bytes, LPWSTR out, bool spaced) {
  if (bytes < 1024) {
    if (spaced) return KvPrintF(out, 32, u"%d bytes", static_cast<int>(bytes));
    return KvPrintF(out, 32, u"%d", static_cast<int>(bytes));
  }
  if (bytes < 1024000) return KvPrintF(out, 32, spaced ? u"$.2f KB" : u"$.2fKB", bytes / 1024.0);
  if (bytes < 1024000000) return KvPrintF(out, 32, spaced ? u"$.2f MB" : u"$.2fMB", bytes / 1048576.0);
  return KvPrintF(out, 32, spaced ? u"$.2f GB" : u"$.2fGB", bytes / 1073741824.0);
}

// The content pass of folder removal. Links are removed as links: a link to
// a folder is never entered, so nothing outside the folder is touched.
HRESULT DeleteContent(const std::u16string& folder, LPCWSTR pattern, BOOL recurse) {
  HRESULT result = S_OK;
  std::u16string search = folder + u"\\" + pattern;
  if (search.size() >= MAX_PATH) return E_FAIL;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(search.c_str(), &fd);
  // A search that finds nothing counts as success, since there is nothing to delete.
  if (find == INVALID_HANDLE_VALUE) return S_OK;
  for (;;) {
    std::u16string name = fd.cFileName;
    // Every folder lists itself and its parent; following these entries would recurse without end
    // or leave the folder.
    if (name != u"." && name != u"..") {
      std::u16string full = folder + u"\\" + name;
      if (full.size() >= MAX_PATH) {
        // The failure is remembered and the loop goes on, so one bad entry does not keep the
        // others from being deleted.
        result = E_FAIL;
      } else if ((fd.dwFileAttributes & kDirectory) && !IsLink(fd.dwFileAttributes) && recurse) {
        FindClose(find);
        DeleteContent(full, pattern, recurse);
        // The recursive call's result is not needed, because this removal fails when something is
        // left inside. It must then return at once: the restarted search would find the same
        // folder again and loop forever.
        if (!RemoveDirectoryW(full.c_str())) return E_FAIL;
        find = FindFirstFileW(search.c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return result;
        continue;  // the restarted search is read from its first entry
      } else if (IsLink(fd.dwFileAttributes)) {
        BOOL removed = (fd.dwFileAttributes & kDirectory) ? RemoveDirectoryW(full.c_str()) : DeleteFileW(full.c_str());
        if (!removed) result = E_FAIL;
      } else {
        // A read-only file cannot be deleted, so its attributes are reset first. A real folder
        // reaches this branch when recurse is FALSE, and then it stays in place without an error
        // here.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!(fd.dwFileAttributes & kDirectory) && !DeleteFileW(full.c_str())) result = E_FAIL;
      }
    }
    if (!FindNextFileW(find, &fd)) break;
  }
  FindClose(find);
  return result;
}

// Space in whole units, rounded down, with unit 0 meaning bytes; results too large for a DWORD
// become 0xFFFFFFFF. With 5 GB free and unit 102400 the result is 52428. The path must contain a
// root that ends in a backslash, else the result is 0.
DWORD Space(LPCWSTR path, DWORD unit, bool total) {
  WCHAR root[MAX_PATH];
  if (!path || KvGetRootPathFromFilePath(path, root, MAX_PATH) == 0 || !root[0]) return 0;
  WCHAR folder[MAX_PATH];
  // The path function returns the needed length even when the text did not fit, so the emptied
  // buffer is tested as well. The root then stands in for the folder.
  if (KvGetPathNameFromFilePath(path, folder, MAX_PATH) == 0 || !folder[0]) lstrcpynW(folder, root, MAX_PATH);
  ULARGE_INTEGER avail{}, all{}, free{};
  if (!GetDiskFreeSpaceExW(folder, &avail, &all, &free)) {
    // A network share that does not answer reports 0xFFFFFFFF, which KvFormatDiskFreeSpace shows
    // as unknown; a local drive reports 0.
    return (root[0] == u'\\' && root[1] == u'\\') ? 0xFFFFFFFFu : 0;
  }
  double value = static_cast<double>(total ? all.QuadPart : avail.QuadPart);
  if (unit) value /= static_cast<double>(unit);
  // The range is checked before the cast, since converting a double that is too large for a DWORD
  // is undefined.
  return value > 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

}  // namespace

// A file that would open for reading, or whose open meets only another
// handle's share mode; asked without opening it, since projects ask this of
// every media file before its reader opens it.
extern "C" BOOL KvDoesFileExist(LPCWSTR path) {
  return path && Plat_ProbeFileReadable(path);
}

extern "C" HRESULT KvGetFileSizeByName(LPCWSTR path, ULONGLONG* size) {
  if (size) *size = 0;
  HANDLE h = path ? OpenRead(path, FILE_SHARE_READ) : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  LARGE_INTEGER li{};
  GetFileSizeEx(h, &li);
  CloseHandle(h);
  if (size) *size = static_cast<ULONGLONG>(li.QuadPart);
  return S_OK;
}

extern "C" DWORD KvDosGetDateTime(LPCWSTR path) { return Stamp(path, true); }
extern "C" DWORD KvDosGetDateTimeUTC(LPCWSTR path) { return Stamp(path, false); }

// Unlike the DOS stamps, the year is stored in full and each other part has its own byte.
// 2024-03-15 14:30:20.570 gives date 0x030F07E8 and time 0x0E1E1439.
extern "C" void KvGetDateTime(tKVDATETIME* out) {
  if (!out) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  out->date = (static_cast<DWORD>(st.wMonth) << 24) | (static_cast<DWORD>(st.wDay) << 16) | st.wYear;
  out->time = (static_cast<DWORD>(st.wHour) << 24) | (static_cast<DWORD>(st.wMinute) << 16) |
              (static_cast<DWORD>(st.wSecond) << 8) | (st.wMilliseconds / 10u);
}

extern "C" int KvGetByteSizeText(LONGLONG bytes, LPWSTR out) { return out ? SizeText(bytes, out, false) : 0; }
extern "C" int KvGetByteSizeText2(LONGLONG bytes, LPWSTR out) { return out ? SizeText(bytes, out, true) : 0; }

// Joins folder, prefix, number and suffix as they stand, so the folder must bring its own closing
// backslash: "C:\Temp\" and ".tmp" try C:\Temp\1.tmp, then 2.tmp. The number format must give a
// different text for each counter, because a taken name is retried just by counting on.
extern "C" HRESULT KvCreateTempFileAndNameEx(LPCWSTR folder, LPCWSTR prefix, LPCWSTR suffix, LPCWSTR numberFormat,
                                             LPWSTR out, int size) {
  if (!out || size <= 0 || (!folder && !prefix && !suffix)) return E_INVALIDARG;
  out[0] = 0;
  if (!numberFormat) numberFormat = u"%d";
  for (DWORD counter = 1;; ++counter) {
    WCHAR number[64];
    KvPrintF(number, 64, numberFormat, counter);
    std::u16string name = std::u16string(folder ? folder : u"") + (prefix ? prefix : u"") + number +
                          (suffix ? suffix : u"");
    if (static_cast<int>(name.size()) + 1 > size || name.size() + 1 > MAX_PATH) {
      out[0] = 0;
      return E_INVALIDARG;
    }
    // CREATE_NEW fails on an existing file, so testing the name and claiming it are one step. The
    // empty file stays after the close and holds the name for the caller.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      lstrcpynW(out, name.c_str(), size);
      return S_OK;
    }
    DWORD error = GetLastError();
    // These errors mean the name is taken. Others, such as a missing folder, would repeat for each
    // number, so they end the search.
    if (error == ERROR_FILE_EXISTS || error == ERROR_SHARING_VIOLATION || error == ERROR_ALREADY_EXISTS) continue;
    HRESULT hr = KvErrorHandler_TranslateWin32Error(error);
    out[0] = 0;
    return hr < 0 ? hr : E_FAIL;
  }
}

extern "C" HRESULT KvCreateTempFileAndName(LPCWSTR folder, LPCWSTR suffix, LPWSTR out, int size) {
  return KvCreateTempFileAndNameEx(folder, nullptr, suffix, nullptr, out, size);
}

// Creates the missing folders one level at a time from an existing root: for "C:\a\b" it tests or
// makes C:\a, then C:\a\b. Folders already made stay when a later one fails.
extern "C" BOOL KvCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES sa) {
  if (!path) return FALSE;
  int len = lstrlenW(path);
  if (len >= MAX_PATH) return FALSE;
  WCHAR root[MAX_PATH];
  int r = KvGetRootPathFromFilePath(path, root, MAX_PATH);
  // The shortest accepted root has three characters, as in "C:\". A relative path without a
  // backslash yields 0 and is refused.
  if (r < 3 || !IsFolder(root)) return FALSE;
  std::u16string partial(path, r);
  int i = r;
  while (i < len) {
    int j = i;
    while (j < len && path[j] != u'\\') ++j;
    if (j == i) break;  // an empty component ends the walk
    if (!partial.empty() && partial.back() != u'\\') partial += u'\\';
    partial.append(path + i, j - i);
    if (!IsFolder(partial.c_str()) && !CreateDirectoryW(partial.c_str(), sa)) return FALSE;
    if (j >= len || j + 1 >= len) break;
    i = j + 1;
  }
  return TRUE;
}

extern "C" HRESULT KvDeleteDirectory(LPCWSTR folder, LPCWSTR pattern, BOOL recurse) {
  if (!folder || lstrlenW(folder) >= MAX_PATH) return KVERR_BADFILENAME;
  DWORD a = GetFileAttributesW(folder);
  // A link is not walked: its target lies outside what the caller named.
  if (a == INVALID_FILE_ATTRIBUTES || !(a & kDirectory) || IsLink(a)) return KVERR_BADFILENAME;
  // DeleteContent adds its own backslash before each name, so closing ones are trimmed.
  std::u16string f = folder;
  while (f.size() > 1 && f.back() == u'\\') f.pop_back();
  HRESULT hr = DeleteContent(f, pattern ? pattern : u"*.*", recurse);
  // This fails when files outside the pattern, or subfolders without recurse, remain; what matched
  // is already gone by then.
  if (!RemoveDirectoryW(f.c_str())) return E_FAIL;
  return hr;
}

extern "C" BOOL KvIsDirectoryWritable(LPCWSTR folder) {
  if (!folder || !IsFolder(folder)) return FALSE;
  WCHAR dir[MAX_PATH];
  lstrcpynW(dir, folder, MAX_PATH);
  // The copy above cuts long text silently, so the full length is checked here; otherwise the
  // probe could test a different folder. The slash is needed because the temporary file name is
  // joined without one.
  if (lstrlenW(folder) >= MAX_PATH || !KvAddSlashToPathName(dir, MAX_PATH)) return FALSE;
  WCHAR probe[MAX_PATH];
  if (FAILED(KvCreateTempFileAndNameEx(dir, nullptr, u"", nullptr, probe, MAX_PATH))) return FALSE;
  DeleteFileW(probe);
  return TRUE;
}

// NULL and a folder that cannot be searched count as empty, while a path too long to search counts
// as not empty.
extern "C" BOOL KvIsDirectoryEmpty(LPCWSTR folder) {
  if (!folder) return TRUE;
  std::u16string search = folder;
  if (search.size() >= MAX_PATH) return FALSE;
  if (!search.empty() && search.back() != u'\\') search += u'\\';
  search += u"*.*";
  if (search.size() >= MAX_PATH) return FALSE;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(search.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return TRUE;
  BOOL empty = TRUE;
  do {
    std::u16string_view name = fd.cFileName;
    if (name != u"." && name != u"..") {
      empty = FALSE;
      break;
    }
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  return empty;
}

extern "C" DWORD KvGetDiskFreeSpace(LPCWSTR path, DWORD unit) { return Space(path, unit, false); }
extern "C" DWORD KvGetDiskTotalSpace(LPCWSTR path, DWORD unit) { return Space(path, unit, true); }

extern "C" int KvFormatDiskFreeSpace(LPCWSTR path, LPWSTR out) {
  if (!out) return 0;
  // In units of 102400 bytes, one megabyte is 10.24, so the number counts tenths of a megabyte: 10
  // for 1 MB.
  DWORD tenths = (path && *path) ? KvGetDiskFreeSpace(path, 102400) : 0xFFFFFFFFu;
  HKVLANG kernel = KvKernelLang();
  // The text goes through %s so that a percent sign in it is not read as a format.
  if (tenths == 0xFFFFFFFFu) return KvPrintF(out, 64, u"%s", KvGetString(kernel, 48270));
  return KvPrintF(out, 64, KvGetString(kernel, 48271), tenths);
}
