// The data-disc burn object: collects files, lays them out as an ISO 9660
// image (with Joliet names when asked) and writes it through a recorder
// worker as one data track.
#pragma once

#include "cddrvs/kvcdx/dirtree.h"
#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/types.h"

// File systems of the settings.
#define KVCDDATA_ISO9660 0         // ISO 9660 with long identifiers
#define KVCDDATA_ISO9660_JOLIET 1  // ISO 9660 with Joliet names
#define KVCDDATA_LABEL_CHARS 34

struct tKVCDDATASETTINGS {
  HKVCD recorder;
  DWORD speed;
  DWORD flags;        // high 16 bits: the worker's request flags; low 16: the default option
  DWORD fileSystem;   // KVCDDATA_*
  WCHAR volumeLabel[KVCDDATA_LABEL_CHARS];
};

extern const GUID IID_IKvCDBurnDataBasic;
extern const GUID IID_IKvCDBurnDataBasic2;

class IKvCDBurnDataBasic {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Initialize(const tKVCDDATASETTINGS* settings) = 0;
  virtual HRESULT AddFile(LPCWSTR sourcePath, LPCWSTR discPath) = 0;
  virtual HRESULT BurnTrackAtOnce() = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT GetStatus(tCDBURNSTATUS* status) = 0;
  virtual HRESULT BurnWithOptions() = 0;
  virtual HRESULT FreeTOC() = 0;
  virtual HRESULT BuildTOC(_toc* toc) = 0;
  virtual HRESULT BuildTree() = 0;
  virtual HRESULT Cleanup() = 0;

 protected:
  ~IKvCDBurnDataBasic() = default;
};
typedef IKvCDBurnDataBasic IKvCDBurnDataBasic2;

extern "C" {
KVCDXAPI HRESULT KvCDGetIKvCDBurnDataBasic(IKvCDBurnDataBasic** out);
KVCDXAPI HRESULT KvCDGetIKvCDBurnDataBasic2(IKvCDBurnDataBasic2** out);
}
