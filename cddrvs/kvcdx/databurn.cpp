// The data-disc burn object. Its tree lives from BuildTree (at the burn) to
// Cleanup; the worker pulls the image straight from the bound file system.
#include "cddrvs/kvcdx/databurn.h"

#include <cstring>
#include <new>

#include "cddrvs/kvcdx/iso9660.h"
#include "platform/cd/cdrecorder.h"
#include "platform/com/unknown.h"
#include "platform/cd/cdtoc.h"
#include "platform/threads/interlocked.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

// Burns a list of files to disc as one data track. Initialize copies the settings and makes the
// file list, AddFile fills it, and a burn call turns it into a directory tree, prepares the image,
// builds a one-track TOC and hands both to a recorder worker. The worker's request points into
// toc_ and tree_, so these must stay in place until the worker is released. A second burn needs a
// new Initialize once a worker exists.
const GUID IID_IKvCDBurnDataBasic = {0x4BF60042, 0x2F60, 0x4DE7, {0x85, 0xD0, 0x31, 0x8A, 0x67, 0xFC, 0x81, 0xC5}};
const GUID IID_IKvCDBurnDataBasic2 = {0x88C6F302, 0xF44F, 0x4BAC, {0x9E, 0x00, 0x70, 0xA4, 0x3F, 0xA9, 0x28, 0x7A}};

namespace {

// Splits settings_.flags: with flags 0x00030002, BurnWithOptions passes option 0x0002, while
// BurnTrackAtOnce puts its own option in the low half; the high half 0x00030000 reaches the worker
// either way.
constexpr DWORD kDataBurnOptionMask = 0xFFFFu;
constexpr DWORD kDataBurnLabelMax = 32;

class CdDataBurn final : public IKvCDBurnDataBasic {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    // Both interface ids yield the same pointer, because IKvCDBurnDataBasic2 is a typedef of
    // IKvCDBurnDataBasic.
    if (iid == IID_IUnknown || iid == IID_IKvCDBurnDataBasic ||
        iid == IID_IKvCDBurnDataBasic2) {
      AddRef();
      *out = static_cast<IKvCDBurnDataBasic*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      Cleanup();
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  HRESULT Initialize(const tKVCDDATASETTINGS* settings) override {
    if (!settings) return E_INVALIDARG;
    // A repeated Initialize starts over: the old worker and file list go before the new settings
    // are copied in.
    Cleanup();
    settings_ = *settings;
    // The settings are copied whole from the caller, so the label is terminated here before a
    // string function reads it.
    settings_.volumeLabel[KVCDDATA_LABEL_CHARS - 1] = 0;
    // The records sit in the list itself, which lets DtBuildTreeFromList step through them by
    // itemSize.
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&files_, sizeof(DT_LIST_ITEM), 0, 0, KVLIST_INPLACE | KVLIST_ANYTHREAD, 0, 0, 0));
    cdrcaps_tag caps{};
    caps.size = KVCDCAPS_SIZE;
    KV_RETURN_IF_FAILED(cdr_GetDeviceCaps(settings_.recorder, &caps));
    if (!(caps.writeFeatures & KVCDWRITE_CANDATA)) return KVCD_E_DVDMEDIUM;
    return S_OK;
  }

  HRESULT AddFile(LPCWSTR sourcePath, LPCWSTR discPath) override {
    if (!files_ || !sourcePath || !discPath) return E_INVALIDARG;
    // The item's fields are fixed; a longer path would be cut into another one.
    if (lstrlenW(sourcePath) >= DT_PATH_CHARS || lstrlenW(discPath) >= DT_PATH_CHARS) return KVERR_BADFILENAME;
    DT_LIST_ITEM item{};
    lstrcpynW(item.szSourcePath, sourcePath, DT_PATH_CHARS);
    lstrcpynW(item.szDiscPath, discPath, DT_PATH_CHARS);
    return KvList_InsertOne(files_, -1, &item);
  }

  HRESULT BurnTrackAtOnce() override { return Burn(KVCDX_REQ_TRACKATONCE); }
  HRESULT BurnWithOptions() override { return Burn(settings_.flags & kDataBurnOptionMask); }

  HRESULT Abort() override { return worker_ ? worker_->Abort() : S_OK; }
  HRESULT GetStatus(tCDBURNSTATUS* status) override {
    if (!status) return E_POINTER;
    if (worker_) return worker_->GetStatus(status);
    // Before a worker exists, the caller gets an all-zero status and success.
    memset(status, 0, sizeof *status);
    return S_OK;
  }

  HRESULT FreeTOC() override {
    // The index lists hang off the track records, so they are freed before the track list that
    // holds them.
    for (DWORD i = 0; toc_.tracks && i < toc_.trackCount; ++i) cdrtoc_FreeIndexList(&toc_.tracks[i]);
    return cdrtoc_FreeTrackList(&toc_);
  }

  HRESULT BuildTOC(_toc* toc) override {
    if (!toc || !tree_) return E_INVALIDARG;
    memset(toc, 0, sizeof *toc);
    KV_RETURN_IF_FAILED(cdrtoc_AllocTrackList(toc, 1));
    toc->firstTrack = toc->lastTrack = 1;
    toc->trackCount = 1;
    _track& track = toc->tracks[0];
    memset(&track, 0, sizeof track);
    track.number = 1;
    track.control = KVCDCTRL_DATA;
    track.kind = KVCDTRACK_MODE1;
    track.pregapStart = 0;
    track.start = kCdFirstTrackPregap;
    track.sectors = tree_->dwImageSectors;
    track.bytesPerFrame = kCdDataSectorBytes;
    KV_RETURN_IF_FAILED(cdrtoc_AllocIndexList(&track, 1));
    track.indexes[0] = kCdFirstTrackPregap;
    // Track start and lead-out are both shifted by the pregap, so an image of 1000 sectors puts
    // the lead-out exactly 1000 sectors after track.start.
    toc->leadOut = tree_->dwImageSectors + kCdFirstTrackPregap;
    return S_OK;
  }

  HRESULT BuildTree() override {
    if (!files_) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(DtCreateDirectoryTree(&tree_));
    HRESULT hr = S_OK;
    if (settings_.fileSystem == KVCDDATA_ISO9660 || settings_.fileSystem == KVCDDATA_ISO9660_JOLIET) {
      tagFILE_SYSTEM_CAPS caps{};
      ISO9660_GetFileSystemCaps(&caps);
      // The file system is bound and its naming mode set before files are added, because
      // DtAllocateDirectoryEntry runs the prepare callback for each entry as it is created.
      hr = KvCdiInitializeFileSystem(&caps, FILE_SYSTEM_ISO9660, tree_, nullptr);
      if (SUCCEEDED(hr))
        hr = ISO9660_SetNamingMode(tree_->pFileSystem,
                                   settings_.fileSystem == KVCDDATA_ISO9660_JOLIET ? ISO_NAMES_JOLIET : ISO_NAMES_LONG);
      WCHAR label[kDataBurnLabelMax + 1];
      // Copies at most 32 characters plus the terminator; the settings can hold 33, so a label
      // that long loses its last character.
      lstrcpynW(label, settings_.volumeLabel, kDataBurnLabelMax + 1);
      if (SUCCEEDED(hr)) hr = ISO9660_SetVolumeLabel(tree_->pFileSystem, label);
    }
    if (SUCCEEDED(hr)) hr = DtBuildTreeFromList(tree_, files_);
    if (FAILED(hr)) DropTree();
    return hr;
  }

  HRESULT Cleanup() override {
    // The worker goes first, since its request refers to the tree's file system and to toc_, which
    // are torn down below.
    if (worker_) worker_->Release();
    worker_ = nullptr;
    if (files_) KvList_Destroy(files_);
    files_ = nullptr;
    if (prepared_) {
      DropTree();
      FreeTOC();
    }
    prepared_ = FALSE;
    return S_OK;
  }

 private:
  ~CdDataBurn() = default;

  // Undoes the binding in reverse: the prepared image, then the file system, then the tree's
  // memory. A null tree is accepted, so failure paths can call this at whatever stage they
  // stopped.
  void DropTree() {
    if (!tree_) return;
    if (tree_->pFileSystem) {
      DtUnprepareDirTree(tree_);
      KvCdiDeinitializeFileSystem(tree_);
    }
    DtDestroyDirectoryTree(tree_);
    tree_ = nullptr;
  }

  HRESULT Burn(DWORD option) {
    if (!files_) return E_UNEXPECTED;
    if (worker_) return E_UNEXPECTED;  // one burn per Initialize
    // Reached when an earlier burn prepared its image but got no worker; that tree and TOC are
    // dropped and built again from files_.
    if (prepared_) {
      DropTree();
      FreeTOC();
      prepared_ = FALSE;
    }
    HRESULT hr = BuildTree();
    if (SUCCEEDED(hr)) hr = DtPrepareDirTree(tree_, TRUE, 0);
    // BuildTOC copies dwImageSectors from the tree, so it runs after the tree has been prepared.
    if (SUCCEEDED(hr)) hr = BuildTOC(&toc_);
    if (FAILED(hr)) {
      DropTree();
      FreeTOC();
      return hr;
    }
    toc_.catalogFlag = 0;
    memset(toc_.catalog, 0, sizeof toc_.catalog);
    tCDBURNREQUEST request{};
    request.flags = (settings_.flags & ~kDataBurnOptionMask) | option;
    request.mode = KVCDX_MODE_DATA;
    request.speed = settings_.speed;
    request.recorder = settings_.recorder;
    request.toc = &toc_;
    request.track = nullptr;
    request.imageOwner = tree_;
    request.imageSectors = tree_->dwImageSectors;
    request.read = tree_->Caps.pfnReadImage;
    request.readContext = tree_->pFileSystem;
    // Set before the worker is created, so that Cleanup frees the tree and TOC even if creating or
    // starting the worker fails.
    prepared_ = TRUE;
    KV_RETURN_IF_FAILED(KvCdx_CreateRecorderWorker(&worker_));
    KV_RETURN_IF_FAILED(worker_->Start(&request));
    return worker_->Run();
  }

  volatile LONG refs_ = 1;
  tagDIR_TREE* tree_ = nullptr;
  tKVLIST* files_ = nullptr;
  tKVCDDATASETTINGS settings_{};
  BOOL prepared_ = FALSE;
  _toc toc_{};
  CdRecorderWorker* worker_ = nullptr;
};

HRESULT DataBurnCreate(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CdDataBurn();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  // The object is born with one reference and QueryInterface adds another. Dropping the first
  // leaves the caller's one, or destroys the object when the interface id was refused.
  object->Release();
  return hr;
}

}  // namespace

extern "C" HRESULT KvCDGetIKvCDBurnDataBasic(IKvCDBurnDataBasic** out) {
  return DataBurnCreate(IID_IKvCDBurnDataBasic, reinterpret_cast<void**>(out));
}

extern "C" HRESULT KvCDGetIKvCDBurnDataBasic2(IKvCDBurnDataBasic2** out) {
  return DataBurnCreate(IID_IKvCDBurnDataBasic2, reinterpret_cast<void**>(out));
}
