// The DVD folder burn object: a folder from disk (typically a DVD-Video title
// with its VIDEO_TS folder) written to a DVD as a UDF volume in the DVD-Video
// order, with the empty sectors the IFO files' addresses need left after the
// right files. Its profile variant writes a fixed-size DVD of one repeated
// text instead, sized by the same kind of tree.
//
// dvdifo.cpp reads the IFO files for the padding, dvdburn.cpp holds both
// objects.
#pragma once

#include "cddrvs/kvcdx/dirtree.h"
#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/types.h"

#define KVDVD_LABEL_CHARS 33
// The profile DVD: the medium it checks for, its file and fill text.
#define KVDVD_PROFILE_SECTORS 328829u
#define KVDVD_PROFILE_FILE_BYTES 336441943ull

struct tKVDVDBURNPARAMS {
  HKVCD recorder;
  DWORD speed;
  DWORD flags;                          // high 16 bits: the worker's request flags
  WCHAR volumeLabel[KVDVD_LABEL_CHARS];  // empty: "UNTITLED"
  WCHAR sourceFolder[DT_PATH_CHARS];
};

extern const GUID IID_IKvDVDBurnFolder;

class IKvDVDBurnFolder {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Initialize(const tKVDVDBURNPARAMS* params) = 0;
  virtual HRESULT GetImageSize(UINT64* bytes) = 0;
  // Milliseconds of the lead-in, the writing and the closing.
  virtual HRESULT GetTimeEstimate(DWORD* leadIn, DWORD* writing, DWORD* closing) = 0;
  virtual HRESULT Burn() = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT GetStatus(tCDBURNSTATUS* status) = 0;

 protected:
  ~IKvDVDBurnFolder() = default;
};

// Where the VMG padding goes.
#define KVDVD_PAD_AFTER_VOB 0
#define KVDVD_PAD_AFTER_IFO 1

extern "C" {
KVCDXAPI HRESULT KvDVDGetIKvDVDBurnFolder(IKvDVDBurnFolder** out);
KVCDXAPI HRESULT KvProfileDVDGetIKvDVDBurnFolder(IKvDVDBurnFolder** out);
// S_OK with the sectors of padding the layout needs, S_FALSE when none;
// KVERR_FILEOPEN when the file cannot be opened, KVERR_FILEREAD when it is short.
KVCDXAPI HRESULT KvDVD_DeterminePaddingVMG(LPCWSTR videoTsIfo, DWORD* sectors, DWORD* place);
KVCDXAPI HRESULT KvDVD_DeterminePaddingVTS(LPCWSTR titleSetIfo, DWORD* sectors);
// A recorder worker writing `fill` (a divisor of 65536 bytes) over the
// request's whole length instead of the image, checking the medium for
// `spaceSectors`.
KVCDXAPI HRESULT KvCdx_CreateFillWorker(const BYTE* fill, DWORD fillBytes, DWORD spaceSectors, CdRecorderWorker** out);
}
