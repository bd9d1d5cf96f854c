// The recorder calls: the layer's start, the device search over image and
// real drives, and each call on an open recorder handed to its drive.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/cd/cdlayer_internal.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Passes the recorder calls on to a CdDrive kept in the recorder's impl. A search gathers image
// drives and then real ones into one list; cdr_Open takes an id, picks the kind of drive by
// address word 2 and owns the result until cdr_Close. In between, the calls that need the drive
// fetch it through RecDrive and answer E_HANDLE for a null recorder. Writes arrive through the
// recorder's write pointer instead, and a SCSI port is no more than a heap block holding a
// transfer size.
std::atomic<BOOL> g_recAutoInsert{TRUE};
std::atomic<BOOL> g_recSystemAgent{TRUE};

CdDrive* RecDrive(HKVCD recorder) { return recorder ? static_cast<CdDrive*>(recorder->impl) : nullptr; }

// Set as the recorder's write pointer by cdr_Open, so that writing code reaches the drive without
// knowing CdDrive.
HRESULT RecWriteEntry(DWORD request, HKVCD recorder, void* parameters) {
  CdDrive* drive = RecDrive(recorder);
  return drive ? drive->Write(request, recorder, parameters) : E_HANDLE;
}

// Has the shape of CdAddDeviceProc, with the list as its context, so that the real search can call
// it back; the image loop calls it directly.
bool RecAddToList(void* context, const tPARAMETERS_DEVDES* device) {
  auto* list = static_cast<tKVLIST*>(context);
  return SUCCEEDED(KvList_AllocAndInsertItem(list, device, sizeof *device, -1, nullptr));
}

}  // namespace

extern "C" HRESULT KvCdi_Initialize(HINSTANCE, DWORD, LPCWSTR, DWORD) {
  // The image drives the user listed join those a test or caller added.
  KvCdImage_LoadFromRegistry();
  return CdReal_CheckAccess();
}

extern "C" HRESULT KvCdi_Terminate() {
  KvCdImage_RemoveAll();
  return S_OK;
}

extern "C" HRESULT cdr_AutoFindDevices(tKVLIST** out, DWORD) {
  if (!out) return E_POINTER;
  *out = nullptr;
  tKVLIST* list = nullptr;
  HRESULT hr = KvList_CreateExZ(&list, sizeof(void*), 0, 0, KVLIST_OWNSITEMS, 0, 0, 0);
  if (FAILED(hr)) return hr;
  int images = CdImage_Count();
  for (int i = 0; i < images; ++i) {
    tPARAMETERS_DEVDES device;
    if (CdImage_Describe(i, &device)) RecAddToList(list, &device);
  }
  // Word 0 counts from 0 for real drives and also indexes the images, so it does not identify a
  // drive alone; cdr_Open tells the two apart by word 2. The list is handed out whatever this
  // returns, and the caller must destroy it even when the result is not S_OK.
  hr = CdReal_Find(RecAddToList, list, 0);
  *out = list;
  return hr;
}

extern "C" HRESULT cdr_KillAutoFindDevices(tKVLIST* list) { return list ? KvList_Destroy(list) : S_OK; }

extern "C" HRESULT cdr_Open(const tCDR_DEVICEID* device, HKVCD* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A first word of -1 marks a device that is not configured, the same test as in
  // cdr_TestConfigured.
  if (!device || device->address[0] == -1) return E_INVALIDARG;
  auto* recorder = new (std::nothrow) tKVCDRECORDER{};
  if (!recorder) return E_OUTOFMEMORY;
  memcpy(&recorder->description.id, device, sizeof *device);
  CdDrive* drive = nullptr;
  // An image gets its whole description, because cdr_ReadTOC later looks at its kind to choose
  // between a CUE sheet and a device. For a real drive only the id is filled in.
  if (device->address[2] == kCdImageAddressTag) {
    CdImage_Describe(device->address[0], &recorder->description);
    drive = CdImage_Open(device->address[0]);
  } else {
    drive = CdReal_Open(device);
  }
  if (!drive) {
    delete recorder;
    return E_INVALIDARG;
  }
  recorder->impl = drive;
  recorder->write = RecWriteEntry;
  *out = recorder;
  return S_OK;
}

extern "C" HRESULT cdr_Close(HKVCD recorder) {
  if (!recorder) return E_HANDLE;
  // The drive goes first, since its pointer lives in the recorder. For a real drive this also ends
  // a session left open and gives up libburn's hold.
  delete RecDrive(recorder);
  delete recorder;
  return S_OK;
}

extern "C" HRESULT cdr_Eject(HKVCD recorder, DWORD eject) {
  CdDrive* drive = RecDrive(recorder);
  return drive ? drive->Eject(eject) : E_HANDLE;
}

extern "C" HRESULT cdr_GetDeviceCaps(HKVCD recorder, cdrcaps_tag* caps) {
  CdDrive* drive = RecDrive(recorder);
  if (!drive) return E_HANDLE;
  // The caller must set size before the call; another size means another layout of the structure,
  // and the drive is not asked.
  if (!caps || caps->size != KVCDCAPS_SIZE) return E_INVALIDARG;
  return drive->GetCaps(caps);
}

extern "C" HRESULT cdr_GetMediaInfo(HKVCD recorder, _mediainfo* info) {
  CdDrive* drive = RecDrive(recorder);
  if (!drive) return E_HANDLE;
  if (!info) return E_POINTER;
  return drive->GetMedia(info);
}

extern "C" HRESULT cdr_SetSpeed(HKVCD recorder, DWORD, DWORD speed) {
  if (!recorder) return E_HANDLE;
  // Only stored here; a real drive reads it when a write opens, so a change during a session does
  // not reach that session.
  recorder->speed = speed;
  return S_OK;
}

// Relies on writeSpeeds running from fastest to slowest. With 8467, 4234 and 1411 on offer, 5000
// gives 4234, 0 gives 8467, and 1000, below them all, gives 1411. If the capabilities cannot be
// had or list no speeds, the request comes back unchanged.
extern "C" DWORD cdr_BoundBurnSpeed(HKVCD recorder, DWORD speed) {
  cdrcaps_tag caps{};
  caps.size = KVCDCAPS_SIZE;
  if (FAILED(cdr_GetDeviceCaps(recorder, &caps)) || caps.writeSpeedCount == 0) return speed;
  DWORD count = caps.writeSpeedCount < 14 ? caps.writeSpeedCount : 14;
  if (speed == 0) return caps.writeSpeeds[0];
  for (DWORD i = 0; i < count; ++i)
    if (caps.writeSpeeds[i] <= speed) return caps.writeSpeeds[i];
  return caps.writeSpeeds[count - 1];
}

extern "C" FLOAT cdr_DataRateToSpeedIndex(DWORD dataRate, DWORD speed) {
  if (dataRate == 0 || speed == 0) return 1.0f;
  // The speed is in thousands of bytes, hence the factor: 7056 at a data rate of 176400 gives 40.
  return static_cast<FLOAT>(speed) * 1000.0f / static_cast<FLOAT>(dataRate);
}

extern "C" HRESULT KvCD_GetProcessTime(HKVCD recorder, DWORD which, DWORD* ms) {
  CdDrive* drive = RecDrive(recorder);
  if (!drive) return E_HANDLE;
  if (!ms) return E_POINTER;
  *ms = drive->ProcessTimeMs(which);
  return S_OK;
}

extern "C" HRESULT cdr_GetErrorState(HKVCD recorder, tCDR_ERRORDATA* save) {
  if (!recorder) return E_HANDLE;
  if (save) *save = recorder->error;
  return S_OK;
}

extern "C" HRESULT cdr_SetErrorState(HKVCD recorder, const tCDR_ERRORDATA* restore) {
  if (!recorder) return E_HANDLE;
  if (restore) recorder->error = *restore;
  return S_OK;
}

extern "C" HRESULT cdr_TestConfigured(const tPARAMETERS_DEVDES* description) {
  return description && description->id.address[0] != -1 ? S_OK : E_INVALIDARG;
}

extern "C" BOOL cdr_IsSimulator(const tPARAMETERS_DEVDES* description) {
  // Real drives are answered without being opened, so asking does not grab the device. An image
  // drive is opened just for the question and deleted again.
  if (!description || description->id.address[2] != kCdImageAddressTag) return FALSE;
  CdDrive* drive = CdImage_Open(description->id.address[0]);
  BOOL simulator = drive && drive->IsSimulator();
  delete drive;
  return simulator;
}

extern "C" HRESULT cdr_TestIOCTLError(HKVCD recorder, HRESULT result) {
  // Only failures are recorded; a success leaves the last error standing. The result passes
  // through unchanged, so the call can wrap another.
  if (recorder && FAILED(result)) recorder->error.lastResult = result;
  return result;
}

extern "C" HRESULT cdr_TestUnderRunTAO(HKVCD, HRESULT result, BOOL) { return result; }

extern "C" BOOL cdr_GetTestMode(HKVCD recorder) { return recorder ? recorder->testWrite : FALSE; }

extern "C" HRESULT cdr_Erase(HKVCD recorder, tCDRPARAMS_ERASE* params) {
  CdDrive* drive = RecDrive(recorder);
  return drive ? drive->Erase(recorder, params) : E_HANDLE;
}

extern "C" HRESULT cdr_CloseSession(HKVCD recorder, const tCDRPARAMS_CLOSESESSION* params) {
  CdDrive* drive = RecDrive(recorder);
  return drive ? drive->CloseSession(recorder, params) : E_HANDLE;
}

extern "C" HRESULT cdr_ReadTOC(HKVCD recorder, _toc* toc, DWORD flags, KVCDREADTOCPROC callback, void* context) {
  CdDrive* drive = RecDrive(recorder);
  if (!drive) return E_HANDLE;
  if (!toc) return E_POINTER;
  std::string path = drive->ReadablePath();
  if (path.empty()) return KVCD_E_NOTREADY;
  // The only point where the callback can cancel, and it lies before the table is touched, so a
  // cancelled call leaves the caller's table as it was. The answer to the closing call is ignored.
  if (callback && !callback(context, 0, 1)) return KVERR_CANCELLED;
  HRESULT hr = CdReadToc_FromPath(path, recorder->description.kind == KVCDDEV_KIND_IMAGE, toc, flags);
  if (SUCCEEDED(hr) && callback) callback(context, 1, 1);
  return hr;
}

extern "C" HRESULT KvScsi_Open(INT32 address0, INT32 address1, void** port, DWORD* ioSize) {
  if (!port) return E_POINTER;
  *port = nullptr;
  if (address0 < 0 || address1 < 0) return KVCD_E_NOPORT;
  // The port stands for the transfer size the drive takes per request.
  DWORD size = 65536;
  // Only an image is opened to ask its size; any other address keeps the default and its drive is
  // not touched.
  if (address1 == kCdImageBus && address0 < CdImage_Count()) {
    CdDrive* drive = CdImage_Open(address0);
    if (drive) size = drive->IoSize();
    delete drive;
  }
  // KvScsi_GetIOBufferSize reads this block and KvScsi_Close deletes it as a DWORD, so the three
  // must agree on its type.
  auto* block = new (std::nothrow) DWORD(size);
  if (!block) return E_OUTOFMEMORY;
  *port = block;
  if (ioSize) *ioSize = size;
  return S_OK;
}

extern "C" DWORD KvScsi_GetIOBufferSize(void* port) { return port ? *static_cast<DWORD*>(port) : 65536; }

extern "C" HRESULT KvScsi_Close(void* port) {
  delete static_cast<DWORD*>(port);
  return S_OK;
}

// The exchange sets the switch and returns its previous state in one atomic step.
extern "C" BOOL AutoInsert_HotEnable(BOOL enable) { return g_recAutoInsert.exchange(enable); }

extern "C" BOOL SystemAgent_HotEnable(BOOL enable) { return g_recSystemAgent.exchange(enable); }
