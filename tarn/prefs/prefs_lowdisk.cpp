/*
 * Tests whether a drive would still hold a fixed reserve after some extra bytes are taken, and
 * puts up a warning that names the drive when it would not.
 */
#include "prefs/prefs_lowdisk.h"

#include "platform/files/volume.h"
#include "host/services.h"
#include "tarnk/core/text/format.h"
#include "platform/msgbox.h"

BOOL Prefs_FreeSpaceKeepsReserve(ULONGLONG freeBytes, ULONGLONG spareBytes) {
  // Both sides are first rounded down to whole kilobytes: 2,048,000 bytes free and 1,024,000 spare
  // give 2000 - 1000 = 1000, which just keeps the reserve.
  const ULONGLONG freeKB = freeBytes / 1024;
  const ULONGLONG spareKB = spareBytes / 1024;
  // Compared without subtracting, so a large spare cannot wrap below zero.
  return freeKB >= spareKB && freeKB - spareKB >= KVPREFS_LOWDISK_RESERVEKB;
}

BOOL Prefs_WarnIfTempDriveLow(LPCWSTR root, ULONGLONG spareBytes) {
  if (!root || !root[0]) return FALSE;
  ULARGE_INTEGER freeToCaller{};
  if (!GetDiskFreeSpaceExW(root, &freeToCaller, nullptr, nullptr)) return FALSE;
  if (Prefs_FreeSpaceKeepsReserve(freeToCaller.QuadPart, spareBytes)) return FALSE;
  LPCWSTR sentence = Host_String(IDS_PREFS_TEMPLOW);
  if (!sentence || !sentence[0])
    sentence = u"The temporary directory is getting low on space. Please try to free up room on drive %s.";
  WCHAR text[512];
  KvFormatWithText(text, 512, sentence, root);
  Host_MessageBox(Host_FrameWindow(), text, Host_DisplayName(), MB_OK | MB_ICONEXCLAMATION);
  return TRUE;
}
