// Drives and volumes: free space, volume names and serials, drive types.
//
// Z: is the Linux root; another letter X: exists when TARN_DRIVE_X names a
// folder (see platform/files/pathmap.h).
#pragma once

#include "platform/types.h"

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001u
#define FILE_CASE_PRESERVED_NAMES 0x00000002u
#define FILE_UNICODE_ON_DISK 0x00000004u
#define FILE_SUPPORTS_SPARSE_FILES 0x00000040u
#define FILE_SUPPORTS_REPARSE_POINTS 0x00000080u
#define FILE_READ_ONLY_VOLUME 0x00080000u

extern "C" {
// A NULL folder means the current folder's drive.
PLATAPI BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                                 ULARGE_INTEGER* totalFree);
// Counts that do not fit 32 bits are reported as the largest that does.
PLATAPI BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                               LPDWORD freeClusters, LPDWORD totalClusters);
// The volume name is the last component of the drive's Linux folder
// ("ROOT" for Z:); the serial is derived from the file system's device, so
// both stay the same between runs.
PLATAPI BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                   LPDWORD maxComponentLength, LPDWORD fsFlags, LPWSTR fsName, DWORD fsNameSize);
// A letter whose folder lies on a removable medium (a stick, a card) is
// DRIVE_REMOVABLE; a CD or DVD file system DRIVE_CDROM.
PLATAPI UINT GetDriveTypeW(LPCWSTR root);
// Bit 0 is A:, bit 25 is Z:.
PLATAPI DWORD GetLogicalDrives();
// The drives' roots ("X:\\", each ended by a NUL, the list by another),
// in letter order: the characters written without the last NUL, or when
// `size` is too small the size needed with it (nothing written).
PLATAPI DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer);
}
