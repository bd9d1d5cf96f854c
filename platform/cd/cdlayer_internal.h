// What the layer's own files share: the drive behind an open recorder (an
// image drive or a real one) and the calls that find them.
#pragma once

#include <string>

#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdtypes.h"

// Marks the identity of an image drive (address word 2).
constexpr INT32 kCdImageAddressTag = 0x494D4744;  // "IMGD"
// Address word 1 of image drives (real drives use 0).
constexpr INT32 kCdImageBus = 0x100;

class CdDrive {
 public:
  virtual ~CdDrive() = default;
  virtual HRESULT GetCaps(cdrcaps_tag* caps) = 0;
  virtual HRESULT GetMedia(_mediainfo* info) = 0;
  virtual HRESULT Eject(DWORD eject) = 0;
  virtual DWORD ProcessTimeMs(DWORD which) = 0;
  // The recorder's write entry (KVCDREQ_*).
  virtual HRESULT Write(DWORD request, HKVCD recorder, void* parameters) = 0;
  virtual HRESULT CloseSession(HKVCD recorder, const tCDRPARAMS_CLOSESESSION* params) = 0;
  virtual HRESULT Erase(HKVCD recorder, tCDRPARAMS_ERASE* params) = 0;
  // The Linux path libcdio opens to read the disc (a CUE sheet or a device);
  // empty when nothing can be read.
  virtual std::string ReadablePath() = 0;
  virtual DWORD IoSize() = 0;
  virtual bool IsSimulator() = 0;
};

// Image drives (cdimage_drive.cpp).
int CdImage_Count();
bool CdImage_Describe(int index, tPARAMETERS_DEVDES* out);
CdDrive* CdImage_Open(int index);

// Real drives (cdreal_drives.cpp): appends the drives found to the search's
// list through `add`; answers KVS_NODRIVEACCESS when some could not be opened.
typedef bool (*CdAddDeviceProc)(void* context, const tPARAMETERS_DEVDES* device);
HRESULT CdReal_Find(CdAddDeviceProc add, void* context, int firstAddress);
CdDrive* CdReal_Open(const tCDR_DEVICEID* device);
// KVS_NODRIVEACCESS when a drive node exists that this user may not open.
HRESULT CdReal_CheckAccess();

// Reads the TOC of what libcdio opens at `path` (cdreadtoc.cpp).
// Every libcdio open goes after CdLayer_QuietCdio: libcdio's own log handler
// ends the process on an error such as a missing CUE sheet.
void CdLayer_QuietCdio();
HRESULT CdReadToc_FromPath(const std::string& path, bool image, _toc* toc, DWORD flags);

// Writes through libburn (cdburn_libburn.cpp): a session of tracks fed by
// the write requests through a pipe. `target` is a libburn drive address
// ("stdio:/file"); a real recorder's session runs on its held drive.
struct CdBurnSession;
struct CdBurnDrive;
CdBurnSession* CdBurn_Begin(const std::string& target, const tKVCDOPENREQ* open, bool testWrite, DWORD speedKBs,
                            HRESULT* result);
CdBurnSession* CdBurn_BeginOn(CdBurnDrive* drive, const tKVCDOPENREQ* open, bool testWrite, DWORD speedKBs,
                              HRESULT* result);
HRESULT CdBurn_Write(CdBurnSession* session, const void* data, size_t bytes);
// Ends the input and waits for libburn to finish; frees the session.
HRESULT CdBurn_End(CdBurnSession* session, bool failed);

// A real recorder held by libburn while it is open (cdburn_drive.cpp).
CdBurnDrive* CdBurn_Grab(const std::string& devicePath);
void CdBurn_Release(CdBurnDrive* drive);
DWORD CdBurn_Capabilities(const std::string& devicePath);
HRESULT CdBurn_Caps(CdBurnDrive* drive, cdrcaps_tag* caps);
HRESULT CdBurn_Media(CdBurnDrive* drive, _mediainfo* info);
HRESULT CdBurn_Erase(CdBurnDrive* drive, tCDRPARAMS_ERASE* params);
bool CdBurn_Start();

// The leading sectors of a stream a recorder does not store (track 1's
// pregap, which the recorder writes itself).
struct CdStreamSkip {
  DWORD skip = 0;
  DWORD seen = 0;
  // Drops what is left of the skip from the front of one write.
  void Trim(const BYTE** data, DWORD* frames, DWORD bytesPerFrame) {
    DWORD drop = seen < skip ? (skip - seen < *frames ? skip - seen : *frames) : 0;
    seen += *frames;
    *data += static_cast<size_t>(drop) * bytesPerFrame;
    *frames -= drop;
  }
};
