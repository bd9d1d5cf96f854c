// Image drives: recorders that write disc images instead of discs. Audio and
// Mode 2 tracks go into a raw BIN with a CUE sheet and a TOC file beside it;
// data goes there too, or through libburn to a "stdio:" target. Erasing
// leaves a blank disc's image: an empty BIN under a CUE sheet without tracks.
// A drive without a folder discards what it is given. Capabilities, the
// medium and the mechanism's times are configurable; times pass on the
// platform clock.
// Failures can be injected to exercise the callers' error paths.
//
// Drives come from the registry (HKEY_CURRENT_USER, kKvCdImageDrivesKey, one
// subkey per drive with the values "Folder", "Name" and "Capabilities") or
// are added by tests.
#pragma once

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

#define KVCDIMAGE_KEY u"Software\\Halvern\\TARN\\CD Image Drives"

// Injected failures.
#define KVCDIMAGE_FAIL_NODISC 0x01u    // no disc ever becomes present
#define KVCDIMAGE_FAIL_CLOSED 0x02u    // the disc is closed
#define KVCDIMAGE_FAIL_NOSPACE 0x04u   // the disc has fewer free sectors than any image
#define KVCDIMAGE_FAIL_WRITEAT 0x08u   // the write reaching `failSector` fails; so does an erase
#define KVCDIMAGE_FAIL_STALL 0x10u     // the open request stalls for `stallMs` (0: until KvCdImage_EndStall)

struct tKVCDIMAGEDRIVE {
  WCHAR name[64];          // display name
  WCHAR folder[260];       // Windows-form folder of the images; empty: discard
  WCHAR imageName[64];     // base name of the files ("image" when empty)
  WCHAR stdioTarget[260];  // Windows-form file; data tracks go there through libburn
  DWORD capabilities;      // KVCDDEV_CAN_*; 0 gives CD writing with both audio modes
  DWORD mediaKind;         // KVCDKIND_*; 0 gives KVCDKIND_CDR
  DWORD freeSectors;       // 0 gives 80 minutes
  DWORD loadMs;            // load time; 0 gives 4000
  DWORD ejectMs;           // eject time; 0 gives 2000
  DWORD readyAfterMs;      // a loaded disc is present only after this long
  DWORD ioSize;            // port transfer size; 0 gives 65 536
  DWORD failures;          // KVCDIMAGE_FAIL_*
  DWORD failSector;        // with KVCDIMAGE_FAIL_WRITEAT: first sector that fails
  DWORD stallMs;           // with KVCDIMAGE_FAIL_STALL
  INT32 driveLetter;       // -1 none
  DWORD eraseMs;           // an erase stays busy this long (0: done at once)
};

// What an image drive has been asked to do, for tests.
struct tKVCDIMAGESTATS {
  DWORD opens;             // open requests
  DWORD sectorsWritten;
  DWORD closes;            // close requests
  DWORD sessionsClosed;
  DWORD ejects;
  DWORD loads;
};

extern "C" {
// Adds a drive (before cdr_AutoFindDevices); answers its index.
KVCDIAPI int KvCdImage_AddDrive(const tKVCDIMAGEDRIVE* drive);
// Drops every drive added by KvCdImage_AddDrive or read from the registry.
KVCDIAPI void KvCdImage_RemoveAll();
// Reads the drives listed in the registry; answers how many were added.
KVCDIAPI int KvCdImage_LoadFromRegistry();
KVCDIAPI BOOL KvCdImage_GetStats(int index, tKVCDIMAGESTATS* stats);
// Ends the stall of the drive's open requests.
KVCDIAPI BOOL KvCdImage_EndStall(int index);
// Puts a fresh blank disc into the drive.
KVCDIAPI BOOL KvCdImage_InsertBlank(int index);
}
