// Reading digital audio from a disc or an image: the sequential reader
// CKvReadAudio (jitter correction through cdio-paranoia at levels 1 to 3)
// and the extraction interface IKVCDDAE that reads one item.
#pragma once

#include <string>

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

struct tKVLIST;
class CdDaeSource;

// The end of the data, as a read may answer it.
#define KVCD_E_ENDOFDATA static_cast<HRESULT>(0x800A0026u)

// One stretch of a disc to extract, as the CD library's extraction builds it.
struct _kvdaexitem {
  DWORD level;        // 0 none, 1 minimal, 2 partial, 3 full jitter correction
  DWORD speed;        // read speed (kB/s), 65535 the fastest
  INT32 address2;     // the drive's address words (tCDR_DEVICEID)
  INT32 address1;
  INT32 address0;
  DWORD start;        // first sector, counted from 00:00:00 as TOC positions are
  DWORD sectors;
  DWORD tocMarks;     // nonzero: markers and regions from the TOC
  tKVLIST* regions;   // the CD library's marker and region records, or null
  DWORD kind;         // 1 one track, 2 the whole disc, 3 a range
  DWORD discId;
  DWORD track;        // index of the track in the TOC, from 0
};

// What CKvReadAudio::Start reads.
struct cdreadaudiotag {
  DWORD reserved0;
  HKVCD drive;
  DWORD start;        // first sector, counted from 00:00:00 as TOC positions are
  DWORD sectors;
  DWORD speed;        // 65535 the fastest
  DWORD reserved5;
  DWORD reserved6;
};

class KVCDIAPI CKvReadAudio {
 public:
  explicit CKvReadAudio(unsigned level);
  ~CKvReadAudio();
  CKvReadAudio(const CKvReadAudio&) = delete;
  CKvReadAudio& operator=(const CKvReadAudio&) = delete;
  HRESULT Initialize();
  HRESULT Start(const cdreadaudiotag* request);
  // Reads the next bytes of the stretch; `got` is 0 at its end.
  HRESULT Read(void* buffer, DWORD bytes, DWORD* got);
  // After Start: each sector read from now on notes its Q sub-channel
  // position into `toc` (cdrtoc_FollowSubQ): pauses and index points.
  HRESULT FollowSubchannel(_toc* toc);
  HRESULT Stop();

 private:
  unsigned level_;
  CdDaeSource* source_ = nullptr;
  std::string path_;
  bool image_ = false;
};

class IKVCDDAE {
 public:
  virtual HRESULT QueryInterface(const void* iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Opens the item's drive from the recorder list (tPARAMETERS_DEVDES
  // pointers). A whole-disc item (kind 2) notes the pauses and index points
  // its read meets into `toc`, which the caller keeps until the read ends.
  virtual HRESULT Prepare(const _kvdaexitem* item, tKVLIST* recorders, _toc* toc) = 0;
  virtual HRESULT Start() = 0;
  // 4-byte frames; `got` is 0 at the end.
  virtual HRESULT Read(void* buffer, DWORD frames, DWORD* got) = 0;
  virtual HRESULT Stop() = 0;
  virtual INT64 GetLength() = 0;
  virtual HRESULT ReportError(HWND owner, HRESULT result) = 0;

 protected:
  ~IKVCDDAE() = default;
};

extern "C" {
// A new extraction interface with one reference.
KVCDIAPI HRESULT KvDAE_GetIKVCDDAE(IKVCDDAE** out);
}
