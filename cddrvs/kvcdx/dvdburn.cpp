// The DVD folder burn object and its profile variant. Initialize builds the
// UDF tree in the DVD-Video order, pads it after the IFO files' addresses,
// lays it out and prepares the worker's request; Burn hands that to a
// recorder worker writing one DVD track.
#include "cddrvs/kvcdx/dvdburn.h"

#include <cstring>
#include <new>

#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/udf.h"
#include "platform/cd/cdrecorder.h"
#include "platform/com/unknown.h"
#include "platform/cd/cdtoc.h"
#include "platform/files/findfile.h"
#include "platform/files/tempfile.h"
#include "platform/threads/interlocked.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"

// Feeds a DVD burn from either a source folder or, in the profile variant, a fixed fill pattern.
// Both variants share one class, whose Initialize must succeed before sizes, times or a burn can
// be asked for; until then those calls answer KVDVD_E_NOTPREPARED. Initialize builds a sorted UDF
// tree, lays it out for the disc in the recorder, then derives the track list from the laid-out
// sector count. The tree, the track list and the request belong to the object, and the request
// points into the other two, so they are torn down together.
const GUID IID_IKvDVDBurnFolder = {0xE813218B, 0xB4A3, 0x47C8, {0xA1, 0xE5, 0x8D, 0xBF, 0xAC, 0x96, 0x3E, 0x37}};

namespace {

constexpr UINT IDS_DVD_UNTITLED = 410;
// Mask for the caller's flags: the high 16 bits pass to the worker and the low 16 are dropped, so
// 0x00030005 becomes 0x00030000.
constexpr DWORD kDvdFlagsKept = 0xFFFF0000u;
constexpr DWORD kDvdPregap = 150;
constexpr double kDvdTimeMargin = 1.3;
// A character array without a terminator, so sizeof gives exactly the 16 pattern bytes that Burn
// passes on.
const BYTE kDvdProfileFill[] = {'T', 'a', 'v', 'r', 'e', 'l', 'i', 'n', 'T', 'a', 'v', 'r', 'e', 'l', 'i', 'n'};
constexpr DWORD kDvdProfileAttributes = 0x21;  // read-only, archive

// Compares the tail of the name, ignoring case. The length test comes first so that the pointer
// can't fall before the name: for "VIDEO_TS.IFO" the lengths are 12 and 4, and the comparison
// starts at character 8.
bool DvdHasExtension(LPCWSTR name, LPCWSTR ext) {
  int n = lstrlenW(name), e = lstrlenW(ext);
  return n >= e && lstrcmpiW(name + n - e, ext) == 0;
}

// One object carries one disc at a time: Initialize fills it, Burn uses it once, and another
// Initialize empties it and starts over. It is reference counted, and the private destructor
// leaves Release as the way to end it.
class CdDvdBurn final : public IKvDVDBurnFolder {
 public:
  explicit CdDvdBurn(bool profile) : profile_(profile) {}

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKvDVDBurnFolder) {
      AddRef();
      *out = static_cast<IKvDVDBurnFolder*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      Drop();
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  HRESULT Initialize(const tKVDVDBURNPARAMS* params) override {
    if (!params) return E_INVALIDARG;
    // Dropping first lets the object be used again and clears prepared_, so a failure further down
    // leaves it unprepared. A half-built tree stays in tree_ until the next Drop.
    Drop();
    params_ = *params;
    // The caller's buffers may be filled to the last character; ending both copies here keeps the
    // later string calls inside them.
    params_.volumeLabel[KVDVD_LABEL_CHARS - 1] = 0;
    params_.sourceFolder[DT_PATH_CHARS - 1] = 0;
    KV_RETURN_IF_FAILED(BuildTree());
    return PrepareBurnRequest();
  }

  HRESULT GetImageSize(UINT64* bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = 0;
    if (!prepared_) return KVDVD_E_NOTPREPARED;
    *bytes = static_cast<UINT64>(tree_->dwImageSectors) * UDF_SECTOR;
    return S_OK;
  }

  // Gives milliseconds. Writing time is track bytes over the data rate, divided by the speed
  // factor: 500,000 frames of 2048 bytes at a rate of 1,024,000 and factor 4 give 250,000. Lead-in
  // and closing scale the recorder's own figures and add the 1.3 margin, so 10,000 ms at factor 2
  // becomes 6,500. The result of the capabilities query is returned after the figures have been
  // worked out.
  HRESULT GetTimeEstimate(DWORD* leadIn, DWORD* writing, DWORD* closing) override {
    if (!leadIn || !writing || !closing) return E_POINTER;
    *leadIn = *writing = *closing = 0;
    if (!prepared_) return KVDVD_E_NOTPREPARED;
    cdrcaps_tag caps{};
    caps.size = KVCDCAPS_SIZE;
    HRESULT hr = cdr_GetDeviceCaps(params_.recorder, &caps);
    cdrtoc_FillBytesPerFrame(&toc_);
    DWORD speed = cdr_BoundBurnSpeed(params_.recorder, params_.speed);
    double factor = cdr_DataRateToSpeedIndex(caps.dataRate, speed);
    // Keeps the divisions below from meeting a zero or negative factor.
    if (factor <= 0) factor = 1;
    const _track& track = toc_.tracks[0];
    if (caps.dataRate)
      *writing = static_cast<DWORD>(static_cast<double>(track.bytesPerFrame) * (toc_.leadOut - track.pregapStart) /
                                    caps.dataRate * 1000 / factor);
    *leadIn = static_cast<DWORD>(caps.leadInMs / factor * kDvdTimeMargin);
    *closing = static_cast<DWORD>(caps.leadOutMs / factor * kDvdTimeMargin);
    return hr;
  }

  HRESULT Burn() override {
    if (!prepared_) return KVDVD_E_NOTPREPARED;
    // worker_ stays set after a run, and also after a failed Start, so another attempt needs a new
    // Initialize, whose Drop releases it.
    if (worker_) return E_UNEXPECTED;  // one burn per Initialize
    if (profile_) KV_RETURN_IF_FAILED(KvCdx_CreateFillWorker(kDvdProfileFill, sizeof kDvdProfileFill, KVDVD_PROFILE_SECTORS, &worker_));
    else KV_RETURN_IF_FAILED(KvCdx_CreateRecorderWorker(&worker_));
    // The request holds pointers to toc_ and tree_, so neither may be rebuilt while the worker is
    // using them.
    KV_RETURN_IF_FAILED(worker_->Start(&request_));
    return worker_->Run();
  }

  HRESULT Abort() override { return worker_ ? worker_->Abort() : S_OK; }

  HRESULT GetStatus(tCDBURNSTATUS* status) override {
    if (!status) return E_POINTER;
    // Before Burn has made a worker the caller gets a zeroed status and S_OK, not an error.
    if (worker_) return worker_->GetStatus(status);
    *status = tCDBURNSTATUS{};
    return S_OK;
  }

 private:
  ~CdDvdBurn() = default;

  void FreeTOC() {
    // Index lists hang off the tracks, so they go before the track list. The null test covers a
    // list that was never allocated, and the memset makes a second call harmless.
    for (DWORD i = 0; toc_.tracks && i < toc_.trackCount; ++i) cdrtoc_FreeIndexList(&toc_.tracks[i]);
    cdrtoc_FreeTrackList(&toc_);
    memset(&toc_, 0, sizeof toc_);
  }

  // Returns the object to its empty state from whatever stage it reached. The worker goes first
  // because its request refers to the tree and track list; then the layout is undone, the file
  // system unbound and the tree destroyed, in that order, since the first two steps still need the
  // tree.
  void Drop() {
    if (worker_) worker_->Release();
    worker_ = nullptr;
    if (tree_) {
      if (tree_->pFileSystem) {
        if (prepared_) DtUnprepareDirTree(tree_);
        KvCdiDeinitializeFileSystem(tree_);
      }
      DtDestroyDirectoryTree(tree_);
      tree_ = nullptr;
    }
    FreeTOC();
    prepared_ = FALSE;
  }

  // The file system is bound first because that creates the UDF context, on which the mode and
  // label are set before entries are added. Sorting the root comes before padding, as
  // ApplyVTSPadding picks its entry by position. The profile variant has no IFO files and skips
  // padding.
  HRESULT BuildTree() {
    KV_RETURN_IF_FAILED(DtCreateDirectoryTree(&tree_));
    tagFILE_SYSTEM_CAPS caps{};
    UDF_GetFileSystemCaps(&caps);
    KV_RETURN_IF_FAILED(KvCdiInitializeFileSystem(&caps, FILE_SYSTEM_UDF, tree_, nullptr));
    auto* udf = static_cast<UdfContext*>(tree_->pFileSystem);
    udf->dwUdfMode = UDF_MODE_DVDVIDEO;
    // An empty label is replaced in params_ itself, by the library's string or, if that is missing
    // or empty, by the literal.
    if (!params_.volumeLabel[0]) {
      LPCWSTR untitled = KvGetString(KvCdx_Lang(), IDS_DVD_UNTITLED);
      lstrcpynW(params_.volumeLabel, untitled && *untitled ? untitled : u"UNTITLED", KVDVD_LABEL_CHARS);
    }
    KV_RETURN_IF_FAILED(UDF_SetVolumeLabel(udf, params_.volumeLabel));
    if (profile_) {
      KV_RETURN_IF_FAILED(AddProfileEntries(tree_->pRoot));
      return DtSortDirEntry(tree_, tree_->pRoot);
    }
    KV_RETURN_IF_FAILED(AddFolder(tree_->pRoot, params_.sourceFolder));
    KV_RETURN_IF_FAILED(DtSortDirEntry(tree_, tree_->pRoot));
    return ApplyPadding(tree_->pRoot);
  }

  // Adds the contents of a disk folder depth first. Entries go in with sorting off, and each
  // subfolder is sorted once after it has been filled; the root is left to BuildTree. The first
  // failure ends the walk, but the find handle is still closed.
  HRESULT AddFolder(tagDIR_ENTRY* parent, LPCWSTR folder) {
    WCHAR pattern[DT_PATH_CHARS + 8];
    KvPrintF(pattern, DT_PATH_CHARS + 8, u"%s\\*.*", folder);
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
    HRESULT hr = S_OK;
    do {
      // Skips "." and "..", without which the recursion would not end, along with other names that
      // start with a dot. In this loop continue goes on to the FindNextFileW test.
      if (found.cFileName[0] == u'.') continue;
      // The sum leaves room for the terminator: 259 characters still fit the 260 of path, 260 are
      // refused.
      if (lstrlenW(folder) + 1 + lstrlenW(found.cFileName) >= DT_PATH_CHARS) {
        hr = KVERR_BADFILENAME;
        break;
      }
      WCHAR path[DT_PATH_CHARS];
      KvPrintF(path, DT_PATH_CHARS, u"%s\\%s", folder, found.cFileName);
      UINT64 size = static_cast<UINT64>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
      tagDIR_ENTRY* entry = nullptr;
      hr = DtAllocateDirectoryEntry(tree_, parent, found.cFileName, found.cFileName, path, 0, size,
                                    found.dwFileAttributes, FALSE, &entry);
      if (SUCCEEDED(hr) && DtIsFolder(entry)) {
        hr = AddFolder(entry, path);
        if (SUCCEEDED(hr)) hr = DtSortDirEntry(tree_, entry);
      }
    } while (SUCCEEDED(hr) && FindNextFileW(find, &found));
    FindClose(find);
    return hr;
  }

  HRESULT AddProfileEntries(tagDIR_ENTRY* root) {
    WCHAR temp[DT_PATH_CHARS];
    DWORD n = GetTempPathW(DT_PATH_CHARS, temp);
    // GetTempPathW answers 0 on failure and the needed size when the buffer is too small, so both
    // cases are refused.
    if (n == 0 || n >= DT_PATH_CHARS) return KVERR_FILECREATE;
    while (n > 0 && (temp[n - 1] == u'\\' || temp[n - 1] == u'/')) temp[--n] = 0;
    // Nothing is made or read at these paths: the worker writes the fill
    // text, and the tree only sizes the track.
    WCHAR base[DT_PATH_CHARS * 2], path[DT_PATH_CHARS * 2];
    KvPrintF(base, DT_PATH_CHARS * 2, u"%s\\%s", temp, u"PRFLDVD");
    const struct {
      LPCWSTR name;
      LPCWSTR tail;
      UINT64 size;
      DWORD attributes;
    } entries[] = {{u"AUDIO_TS", u"AUDIO_TS", 0, DT_ATTR_DIRECTORY},
                   {u"VIDEO_TS", u"VIDEO_TS", 0, DT_ATTR_DIRECTORY},
                   {u"PROFILE.VOB", u"VIDEO_TS\\PROFILE.VOB", KVDVD_PROFILE_FILE_BYTES, kDvdProfileAttributes}};
    for (const auto& e : entries) {
      KvPrintF(path, DT_PATH_CHARS * 2, u"%s\\%s", base, e.tail);
      // The buffers are twice the tree's limit, so an overlong path is formed whole and refused
      // here instead of being cut.
      if (lstrlenW(path) >= DT_PATH_CHARS) return KVERR_BADFILENAME;
      KV_RETURN_IF_FAILED(
          DtAllocateDirectoryEntry(tree_, root, e.name, e.name, path, 0, e.size, e.attributes, FALSE, nullptr));
    }
    return S_OK;
  }

  // Walks the whole tree and lets each IFO file decide its padding. It only marks entries, so it
  // has to run before PrepareBurnRequest lays out the image.
  HRESULT ApplyPadding(tagDIR_ENTRY* folder) {
    for (LONG i = 0; i < DtChildCount(folder); ++i) {
      tagDIR_ENTRY* child = DtChild(folder, i);
      HRESULT hr = S_OK;
      if (DtIsFolder(child)) hr = ApplyPadding(child);
      else if (DvdHasExtension(child->szLongName, u".IFO"))
        hr = lstrcmpiW(child->szLongName, u"VIDEO_TS.IFO") == 0 ? ApplyVMGPadding(child) : ApplyVTSPadding(child);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  static void Mark(tagDIR_ENTRY* entry, DWORD sectors) {
    entry->dwState |= DTSTATE_PADDED;
    entry->dwPadSectors = sectors;
  }

  HRESULT ApplyVMGPadding(tagDIR_ENTRY* ifo) {
    DWORD sectors = 0, place = 0;
    // Any result but S_OK means no padding is marked, and the build goes on.
    if (KvDVD_DeterminePaddingVMG(ifo->szSourcePath, &sectors, &place) != S_OK) return S_OK;
    if (place == KVDVD_PAD_AFTER_IFO) {
      Mark(ifo, sectors);
    } else if (tagDIR_ENTRY* vob = DtGetLocalDirEntry(ifo->pParent, u"VIDEO_TS.VOB")) {
      Mark(vob, sectors);
    }
    return S_OK;
  }

  // Puts the padding in front of the matching BUP file by marking the entry that precedes it in
  // the sorted folder, whatever that entry is. The search starts at 1 because a BUP in first place
  // has no predecessor.
  HRESULT ApplyVTSPadding(tagDIR_ENTRY* ifo) {
    DWORD sectors = 0;
    if (KvDVD_DeterminePaddingVTS(ifo->szSourcePath, &sectors) != S_OK) return S_OK;
    WCHAR backup[DT_PATH_CHARS];
    lstrcpynW(backup, ifo->szLongName, DT_PATH_CHARS);
    int n = lstrlenW(backup);
    // The caller has checked the .IFO ending, so n is at least 4. For "VTS_01_0.IFO" n is 12, and
    // the four letters and terminator written at 8 give "VTS_01_0.BUP".
    lstrcpynW(backup + n - 4, u".BUP", 5);
    tagDIR_ENTRY* folder = ifo->pParent;
    for (LONG i = 1; i < DtChildCount(folder); ++i)
      if (lstrcmpiW(DtChild(folder, i)->szLongName, backup) == 0) Mark(DtChild(folder, i - 1), sectors);
    return S_OK;
  }

  HRESULT PrepareBurnRequest() {
    memset(&request_, 0, sizeof request_);
    request_.flags = params_.flags & kDvdFlagsKept;
    request_.mode = KVCDX_MODE_DVD;
    request_.speed = params_.speed;
    request_.recorder = params_.recorder;
    request_.toc = &toc_;
    request_.imageOwner = tree_;
    // The profile variant leaves the read callback null, because its worker is given the fill
    // bytes instead.
    if (!profile_) {
      request_.read = tree_->Caps.pfnReadImage;
      request_.readContext = tree_->pFileSystem;
    }
    _mediainfo media{};
    KV_RETURN_IF_FAILED(cdr_GetMediaInfo(params_.recorder, &media));
    // The media kind has to be known before the layout, since both the layout and the track list
    // depend on whether there is a pregap.
    BOOL noPregap = media.kind == KVCDKIND_DVDR || media.kind == KVCDKIND_DVDRW || media.kind == KVCDKIND_DVDPLUSR ||
                    media.kind == KVCDKIND_DVDPLUSRW;
    KV_RETURN_IF_FAILED(DtPrepareDirTree(tree_, noPregap, 0));
    // Must follow the layout, which sets the dwImageSectors that the track length is taken from.
    KV_RETURN_IF_FAILED(BuildTOC(noPregap));
    request_.imageSectors = tree_->dwImageSectors;
    prepared_ = TRUE;
    return S_OK;
  }

  // Describes the image as a single data track. For 1,000 sectors, a disc without pregap starts at
  // 0 with lead-out at 1,000; otherwise the start is 150 and the lead-out 1,150, while pregapStart
  // stays 0 in both cases.
  HRESULT BuildTOC(BOOL noPregap) {
    FreeTOC();
    KV_RETURN_IF_FAILED(cdrtoc_AllocTrackList(&toc_, 1));
    toc_.firstTrack = toc_.lastTrack = toc_.trackCount = 1;
    _track& track = toc_.tracks[0];
    memset(&track, 0, sizeof track);
    track.number = 1;
    track.control = KVCDCTRL_DATA;
    track.kind = KVCDTRACK_MODE1;
    track.pregapStart = 0;
    track.start = noPregap ? 0 : kDvdPregap;
    track.sectors = tree_->dwImageSectors;
    KV_RETURN_IF_FAILED(cdrtoc_AllocIndexList(&track, 1));
    track.indexes[0] = track.start;
    toc_.leadOut = track.start + track.sectors;
    return cdrtoc_FillBytesPerFrame(&toc_);
  }

  const bool profile_;
  volatile LONG refs_ = 1;
  tKVDVDBURNPARAMS params_{};
  tagDIR_TREE* tree_ = nullptr;
  _toc toc_{};
  tCDBURNREQUEST request_{};
  CdRecorderWorker* worker_ = nullptr;
  BOOL prepared_ = FALSE;
};

// A new object starts with one reference. QueryInterface adds the caller's and Release gives up
// the first, so the caller ends up with one, or the object deletes itself if the query failed.
HRESULT DvdBurnCreate(bool profile, IKvDVDBurnFolder** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CdDvdBurn(profile);
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(IID_IKvDVDBurnFolder, reinterpret_cast<void**>(out));
  object->Release();
  return hr;
}

}  // namespace

extern "C" HRESULT KvDVDGetIKvDVDBurnFolder(IKvDVDBurnFolder** out) { return DvdBurnCreate(false, out); }

extern "C" HRESULT KvProfileDVDGetIKvDVDBurnFolder(IKvDVDBurnFolder** out) { return DvdBurnCreate(true, out); }

// Makes an ordinary recorder worker and gives it the fill pattern. If the pattern is refused, the
// worker is released and the caller's pointer nulled, which in Burn leaves worker_ empty so that
// the call can be repeated.
extern "C" HRESULT KvCdx_CreateFillWorker(const BYTE* fill, DWORD fillBytes, DWORD spaceSectors,
                                          CdRecorderWorker** out) {
  if (!out) return E_POINTER;
  KV_RETURN_IF_FAILED(KvCdx_CreateRecorderWorker(out));
  HRESULT hr = (*out)->SetFill(fill, fillBytes, spaceSectors);
  if (FAILED(hr)) {
    (*out)->Release();
    *out = nullptr;
  }
  return hr;
}
