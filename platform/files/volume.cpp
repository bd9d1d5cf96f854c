/*
 * Answers Windows questions about drives and volumes from the Linux file system behind a path. The
 * volume queries turn their argument into a Linux folder through FolderOf and then ask statvfs,
 * statfs or stat about it, so the result describes whichever file system is mounted there. Drive
 * letters come from environment variables instead, and GetLogicalDriveStringsW spells out the mask
 * GetLogicalDrives builds.
 */
#include "platform/files/volume.h"
#include "platform/files/faultinject.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/files/file.h"
#include "platform/files/filestat_internal.h"
#include "platform/files/fullpath.h"
#include "platform/files/pathmap.h"
#include "platform/files/removable_internal.h"
#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

// File-system magic numbers the drive type and file-system name depend on.
constexpr long kIso9660 = 0x9660;
constexpr long kUdf = 0x15013346;
constexpr long kMsdos = 0x4d44;
constexpr long kExfat = 0x2011BAB0;
constexpr long kNfs = 0x6969;
constexpr long kSmb = 0x517B;
constexpr long kCifs = 0xFF534D42;
constexpr long kSmb2 = 0xFE534D42;
constexpr long kTmpfs = 0x01021994;
constexpr long kRamfs = 0x858458f6;

// Linux folder of a root or folder argument (NULL: the current folder).
bool FolderOf(LPCWSTR root, std::string* lp) {
  // Three characters are the root of the current drive, such as "C:\" from "C:\Work". An empty
  // argument is treated like NULL.
  std::u16string w = root && *root ? std::u16string(root) : Plat_CurrentDirectory().substr(0, 3);
  return Plat_WinToLinuxPath(w, lp);
}

// On success lpOut receives the Linux path, which saves a caller a second translation. A missing
// folder is reported as a missing path, because the argument names a folder and not a file.
bool StatVfs(LPCWSTR root, struct statvfs* vfs, std::string* lpOut = nullptr) {
  std::string lp;
  if (!FolderOf(root, &lp)) return false;
  if (statvfs(lp.c_str(), vfs) != 0) {
    Plat_SetLastErrorForPath(errno, lp);
    if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (lpOut) *lpOut = lp;
  return true;
}

// Holds at the maximum instead of wrapping: 5,000,000,000 becomes 4,294,967,295, where a plain
// cast would give 705,032,704.
DWORD Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

void CopyName(const std::u16string& s, LPWSTR out, DWORD size) {
  if (!out || size == 0) return;
  size_t n = std::min<size_t>(s.size(), size - 1);
  std::copy(s.begin(), s.begin() + static_cast<ptrdiff_t>(n), out);
  out[n] = 0;
}

}  // namespace

extern "C" BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                                    ULARGE_INTEGER* totalFree) {
  struct statvfs vfs;
  if (!StatVfs(folder, &vfs)) return FALSE;
  // statvfs counts blocks in f_frsize units; f_bsize stands in only when that field is zero.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree below includes them,
  // so the two free figures can differ.
  if (freeToCaller) freeToCaller->QuadPart = static_cast<uint64_t>(vfs.f_bavail) * unit;
  if (total) total->QuadPart = static_cast<uint64_t>(vfs.f_blocks) * unit;
  if (totalFree) totalFree->QuadPart = static_cast<uint64_t>(vfs.f_bfree) * unit;
  return TRUE;
}

extern "C" BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                  LPDWORD freeClusters, LPDWORD totalClusters) {
  struct statvfs vfs;
  if (!StatVfs(root, &vfs)) return FALSE;
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  const uint64_t sector = 512;
  // A unit of 4096 gives 8 sectors per cluster. A unit below 512 still gives one sector, and the
  // counts below are rescaled to match: 1000 blocks of 256 bytes become 500 clusters.
  uint64_t perCluster = std::max<uint64_t>(1, unit / sector);
  uint64_t cluster = perCluster * sector;
  if (sectorsPerCluster) *sectorsPerCluster = static_cast<DWORD>(perCluster);
  if (bytesPerSector) *bytesPerSector = static_cast<DWORD>(sector);
  if (freeClusters) *freeClusters = Clamp32(static_cast<uint64_t>(vfs.f_bavail) * unit / cluster);
  if (totalClusters) *totalClusters = Clamp32(static_cast<uint64_t>(vfs.f_blocks) * unit / cluster);
  return TRUE;
}

extern "C" BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                      LPDWORD maxComponentLength, LPDWORD fsFlags, LPWSTR fsName,
                                      DWORD fsNameSize) {
  struct statvfs vfs;
  std::string lp;
  if (!StatVfs(root, &vfs, &lp)) return FALSE;
  struct stat st;
  struct statfs sfs;
  // stat supplies the device number for the serial and statfs the type number for the file-system
  // name.
  if (stat(lp.c_str(), &st) != 0 || statfs(lp.c_str(), &sfs) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return FALSE;
  }
  std::string_view base = Plat_BaseName(lp);
  // The label comes from the path's base name and is not read from the medium.
  std::u16string label = base.empty() || base == "/" ? std::u16string(u"ROOT") : Plat_FromUtf8(base);
  std::u16string type;
  switch (static_cast<long>(sfs.f_type)) {
    case kIso9660: type = u"CDFS"; break;
    case kUdf: type = u"UDF"; break;
    case kMsdos: type = u"FAT32"; break;
    case kExfat: type = u"exFAT"; break;
    // Other file systems keep long Unicode names and large files: callers
    // that look at the name know that capability as "NTFS".
    default: type = u"NTFS"; break;
  }
  // Both buffers are checked before anything is written, so a short one leaves every output
  // untouched. "NTFS" needs room for 5 characters with its terminator; a null buffer is not
  // checked.
  if ((volumeName && volumeNameSize < label.size() + 1) || (fsName && fsNameSize < type.size() + 1)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  CopyName(label, volumeName, volumeNameSize);
  CopyName(type, fsName, fsNameSize);
  if (serial) *serial = Plat_VolumeSerialOf(st.st_dev);
  if (maxComponentLength) *maxComponentLength = static_cast<DWORD>(vfs.f_namemax ? vfs.f_namemax : 255);
  if (fsFlags) {
    // These flags are reported for every file system; only the read-only flag depends on the
    // mount.
    DWORD f = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
              FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_REPARSE_POINTS;
    if (vfs.f_flag & ST_RDONLY) f |= FILE_READ_ONLY_VOLUME;
    *fsFlags = f;
  }
  return TRUE;
}

extern "C" UINT GetDriveTypeW(LPCWSTR root) {
  // The override comes before any path lookup, so a forced letter needs no existing folder. A
  // result of 0 means no override and falls through.
  if (root && root[0] && root[1] == u':') {
    if (UINT forced = Plat_DriveTypeOverride(root[0])) return forced;
  }
  std::string lp;
  if (!FolderOf(root, &lp)) return DRIVE_NO_ROOT_DIR;
  struct stat st;
  struct statfs sfs;
  if (stat(lp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || statfs(lp.c_str(), &sfs) != 0) return DRIVE_NO_ROOT_DIR;
  // Optical file systems are tested before the removable check, so a disc in a USB drive is
  // reported as a CD-ROM.
  if (static_cast<long>(sfs.f_type) == kIso9660 || static_cast<long>(sfs.f_type) == kUdf) return DRIVE_CDROM;
  // A stick or card mounted where the letter points.
  if (Plat_IsOnRemovableMedium(lp)) return DRIVE_REMOVABLE;
  switch (static_cast<long>(sfs.f_type)) {
    case kNfs:
    case kSmb:
    case kCifs:
    case kSmb2: return DRIVE_REMOTE;
    case kTmpfs:
    // A memory file system mounted as the Linux root still counts as a fixed drive.
    case kRamfs: return lp == "/" ? DRIVE_FIXED : DRIVE_RAMDISK;
    default: return DRIVE_FIXED;
  }
}

extern "C" DWORD GetLogicalDrives() {
  // Bit 0 is A and bit 25 is Z, which is always present; the loop therefore stops at Y. With only
  // TARN_DRIVE_C set, the mask is 0x2000004. An empty variable counts as unset.
  DWORD mask = 1u << 25;
  char var[] = "TARN_DRIVE_X";
  for (char d = 'A'; d < 'Z'; ++d) {
    var[11] = d;
    const char* v = std::getenv(var);
    if (v && *v) mask |= 1u << (d - 'A');
  }
  return mask;
}

extern "C" DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer) {
  constexpr DWORD kRootChars = 4;  // "X:\" and its NUL
  const DWORD mask = GetLogicalDrives();
  // Starts at 1 for the NUL that closes the list. Drives C and Z need 2 * 4 + 1 = 9 characters; a
  // smaller or null buffer gets 9 back and is not written.
  DWORD needed = 1;
  for (int d = 0; d < 26; ++d)
    if (mask & (1u << d)) needed += kRootChars;
  if (!buffer || size < needed) return needed;
  DWORD n = 0;
  for (int d = 0; d < 26; ++d) {
    if (!(mask & (1u << d))) continue;
    buffer[n++] = static_cast<WCHAR>(u'A' + d);
    buffer[n++] = u':';
    buffer[n++] = u'\\';
    buffer[n++] = 0;
  }
  buffer[n] = 0;
  // The closing NUL is not counted, so C and Z return 8, which is below the buffer size and tells
  // success from a request for more room.
  return n;
}
