// The Video CD burn object. Its tree lives from Initialize to Cleanup; the
// playback control is built into the tree's PSD and LOT records, and the
// worker pulls the disc from the tree's file system while it writes.
#include "cddrvs/kvcdx/vcdburn.h"

#include <cstring>
#include <new>

#include "cddrvs/kvcdx/mpegstream.h"
#include "cddrvs/kvcdx/vcdimage.h"
#include "platform/cd/cdrecorder.h"
#include "platform/com/unknown.h"
#include "platform/cd/cdtoc.h"
#include "platform/window/input.h"
#include "platform/threads/interlocked.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/ui/uicursor.h"

// Turns playback items into Video CD lists and a file tree into a track layout, then hands both to
// a recorder worker. Initialize must come first, because SetPlaybackControl, BuildTOC and Burn
// refuse to run without a tree. AddMPEGFiles wraps its paths in one play list and goes through
// SetPlaybackControl, which works in two passes: BuildLists gives each list its offset and
// descriptor, then LinkLists fills in the offsets that lead from one list to another. Burn has
// PrepareBurnRequest prepare the tree and build the TOC, and sectors reach the worker through
// KvVcd_ReadMode2.
const GUID IID_IKvCDBurnVCDBasic = {0x2B0BF901, 0x28D8, 0x4B4A, {0x85, 0x7B, 0xC5, 0x7E, 0xBC, 0xC6, 0xC6, 0xDB}};
const GUID IID_IKvCDBurnVCDAdvanced = {0x695D622B, 0x0056, 0x4E6E, {0x8F, 0xC7, 0x2A, 0xD7, 0xA2, 0x7F, 0x75, 0xA5}};

namespace {

constexpr DWORD kVcdBurnLabelMax = 32;
constexpr DWORD kVcdBurnFlagsKept = 0xFFFF0000u;
constexpr DWORD kVcdBurnMarginSectors = VCD_FRONT_MARGIN + VCD_REAR_MARGIN;
constexpr DWORD kVcdBurnPregap = 150;
constexpr DWORD kVcdBurnUserBytes = 2336;
constexpr int kVcdBurnWaitCursor = 32514;

template <typename T>
T* VcdBurnItem(const tKVLIST* list, LONG i) {
  return static_cast<T*>(static_cast<void**>(list->items)[i]);
}

class CdVcdBurn final : public IKvCDBurnVCDBasic, public IKvCDBurnVCDAdvanced {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is answered with the Basic pointer whichever interface is asked, since COM compares
    // IUnknown pointers to tell whether two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IKvCDBurnVCDBasic) {
      *out = static_cast<IKvCDBurnVCDBasic*>(this);
    } else if (iid == IID_IKvCDBurnVCDAdvanced) {
      *out = static_cast<IKvCDBurnVCDAdvanced*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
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

  HRESULT Initialize(const tKVCDVCDSETTINGS* settings) override {
    if (!settings) return E_INVALIDARG;
    Cleanup();
    settings_ = *settings;
    // Terminated here because the caller's array may be full. The copy below then cuts the label
    // to 32 characters, its count of 33 including the terminating null.
    settings_.volumeLabel[KVCDVCD_LABEL_CHARS - 1] = 0;
    WCHAR label[kVcdBurnLabelMax + 1];
    lstrcpynW(label, settings_.volumeLabel, kVcdBurnLabelMax + 1);
    return KvVcdiCreateDirectoryTree(&tree_, label);
  }

  // Makes one play list of the paths and a top list holding just that play list. The movies, both
  // lists and the local play list are temporary, but must live until SetPlaybackControl returns,
  // because it works on them through pointers.
  HRESULT AddMPEGFiles(tKVLIST* paths) override {
    if (!paths) return E_INVALIDARG;
    tKVVCD_PLAYLIST list{};
    list.kind = KVVCD_ITEM_PLAYLIST;
    tKVLIST* top = nullptr;
    HRESULT hr = KvList_CreateExZ(&list.items, sizeof(void*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0);
    if (SUCCEEDED(hr)) hr = KvList_CreateExZ(&top, sizeof(void*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0);
    LONG made = 0;
    for (LONG i = 0; SUCCEEDED(hr) && i < paths->count; ++i) {
      auto* movie = new (std::nothrow) tKVVCD_MOVIE{};
      if (!movie) {
        hr = E_OUTOFMEMORY;
        break;
      }
      movie->kind = KVVCD_ITEM_MOVIE;
      LPCWSTR path = VcdBurnItem<const WCHAR>(paths, i);
      if (!path || lstrlenW(path) >= DT_PATH_CHARS) hr = KVERR_BADFILENAME;
      else lstrcpynW(movie->path, path, DT_PATH_CHARS);
      if (SUCCEEDED(hr)) hr = KvList_InsertPtr(list.items, -1, movie);
      // A movie that did not get into the list is deleted here; made counts the inserted ones, so
      // the loop below frees each movie once.
      if (FAILED(hr)) delete movie;
      else ++made;
    }
    if (SUCCEEDED(hr)) hr = KvList_InsertPtr(top, -1, &list);
    if (SUCCEEDED(hr)) hr = SetPlaybackControl(top);
    for (LONG i = 0; i < made; ++i) delete VcdBurnItem<tKVVCD_MOVIE>(list.items, i);
    if (list.items) KvList_Destroy(list.items);
    if (top) KvList_Destroy(top);
    return hr;
  }

  HRESULT SetPlaybackControl(tKVLIST* items) override {
    if (!items || !tree_) return E_INVALIDARG;
    HCURSOR old = SetCursor(KvGetUICursor(kVcdBurnWaitCursor));
    // Offsets and ids restart with each call, so the first list built lands at offset 0, which
    // LinkLists relies on as the return target of top-level play lists.
    psdSize_ = 0;
    psdBytes_ = 0;
    nextListId_ = 1;
    tagKVVCD_PSD* psd = kvvcdGetPSD_VCD(tree_->pRoot);
    HRESULT hr = psd ? S_OK : E_INVALIDARG;
    if (SUCCEEDED(hr)) {
      psd_ = psd;
      // The lists are all built before the first is linked, because a menu's default or timeout
      // target may come later in the items and have no offset yet.
      hr = BuildLists(nullptr, items);
      if (SUCCEEDED(hr)) hr = LinkLists(nullptr, items);
    }
    SetCursor(old);
    return hr;
  }

  HRESULT Burn() override {
    if (!tree_) return E_UNEXPECTED;
    if (worker_) return E_UNEXPECTED;  // one burn per Initialize
    tCDBURNREQUEST request{};
    KV_RETURN_IF_FAILED(PrepareBurnRequest(&request));
    KV_RETURN_IF_FAILED(KvCdx_CreateRecorderWorker(&worker_));
    // The worker is kept when Start or Run fails, so GetStatus still answers from it and another
    // Burn is refused until Cleanup releases it.
    KV_RETURN_IF_FAILED(worker_->Start(&request));
    return worker_->Run();
  }

  HRESULT Abort() override { return worker_ ? worker_->Abort() : S_OK; }

  HRESULT GetStatus(tCDBURNSTATUS* status) override {
    if (!status) return E_POINTER;
    if (worker_) return worker_->GetStatus(status);
    *status = tCDBURNSTATUS{};
    status->phase = KVCDX_PHASE_IDLE;
    return S_OK;
  }

  HRESULT FreeTOC() override {
    // Index lists hang off the tracks, so they go before the track array. Zeroing the TOC
    // afterwards lets Cleanup and BuildTOC call this again with nothing left to free.
    for (DWORD i = 0; toc_.tracks && i < toc_.trackCount; ++i) cdrtoc_FreeIndexList(&toc_.tracks[i]);
    HRESULT hr = cdrtoc_FreeTrackList(&toc_);
    memset(&toc_, 0, sizeof toc_);
    return hr;
  }

  HRESULT Cleanup() override {
    // The worker goes first, since its request points at the tree and at toc_, both freed below.
    if (worker_) worker_->Release();
    worker_ = nullptr;
    if (tree_) {
      if (prepared_ && tree_->pFileSystem) DtUnprepareDirTree(tree_);
      KvVcdiFreeAllSystemInfo(tree_->pRoot);
      KvCdiDeinitializeFileSystem(tree_);
      DtDestroyDirectoryTree(tree_);
      tree_ = nullptr;
    }
    FreeTOC();
    prepared_ = FALSE;
    psd_ = nullptr;
    return S_OK;
  }

  // Track 1 is the file system image, and each child of MPEGAV adds a track in child order. With
  // an image of 1000 sectors, track 1 has its pregap at 0 and starts at 150; the first movie's
  // pregap begins at 1150 and its data at 1300. Without MPEGAV the image is the single track.
  HRESULT BuildTOC() override {
    if (!tree_) return E_UNEXPECTED;
    FreeTOC();
    tagDIR_ENTRY* mpegav = DtGetLocalDirEntry(tree_->pRoot, u"MPEGAV");
    DWORD movies = mpegav ? static_cast<DWORD>(DtChildCount(mpegav)) : 0;
    KV_RETURN_IF_FAILED(cdrtoc_AllocTrackList(&toc_, movies + 1));
    toc_.firstTrack = 1;
    toc_.lastTrack = movies + 1;
    toc_.trackCount = movies + 1;
    DWORD pregapStart = 0;
    for (DWORD i = 0; i <= movies; ++i) {
      _track& track = toc_.tracks[i];
      memset(&track, 0, sizeof track);
      track.number = i + 1;
      track.control = KVCDCTRL_DATA;
      track.kind = KVCDTRACK_MODE2;
      if (i == 0) {
        track.sectors = tree_->dwImageSectors;
      } else {
        auto* movie = static_cast<tagKVVCD_MOVIE*>(DtChild(mpegav, static_cast<LONG>(i - 1))->pUserData);
        track.sectors = (movie ? movie->sectors : 0) + kVcdBurnMarginSectors;
      }
      track.pregapStart = i == 0 ? 0 : pregapStart;
      track.start = track.pregapStart + kVcdBurnPregap;
      KV_RETURN_IF_FAILED(cdrtoc_AllocIndexList(&track, 1));
      track.indexes[0] = track.start;
      pregapStart = track.start + track.sectors;
    }
    const _track& last = toc_.tracks[movies];
    toc_.leadOut = last.start + last.sectors + kVcdBurnPregap;
    return cdrtoc_FillBytesPerFrame(&toc_);
  }

  HRESULT PrepareBurnRequest(tCDBURNREQUEST* request) override {
    if (!request || !tree_) return E_INVALIDARG;
    memset(request, 0, sizeof *request);
    request->flags = (settings_.flags & kVcdBurnFlagsKept) | KVCDX_REQ_TRACKATONCE;
    request->mode = KVCDX_MODE_VCD;
    request->speed = settings_.speed;
    request->recorder = settings_.recorder;
    request->toc = &toc_;
    request->imageOwner = tree_;
    // The recorder takes 2336 bytes a sector; the tree makes 2332.
    request->read = KvVcd_ReadMode2;
    request->readContext = tree_;
    // A tree laid out by an earlier call is unprepared before it is prepared again.
    if (prepared_) {
      DtUnprepareDirTree(tree_);
      prepared_ = FALSE;
    }
    KV_RETURN_IF_FAILED(KvVcdiPrepare(tree_->pRoot));
    KV_RETURN_IF_FAILED(DtPrepareDirTree(tree_, FALSE, 0));
    KV_RETURN_IF_FAILED(BuildTOC());
    // BuildTOC adds a gap behind the last track; taking it off leaves that track's end. A single
    // track of 1000 sectors starts at 150, has its lead-out at 1300 and gives 1150 here.
    request->imageSectors = toc_.leadOut - kVcdBurnPregap;
    prepared_ = TRUE;
    return S_OK;
  }

 private:
  ~CdVcdBurn() = default;

  // The list's offset in 8-byte units. A list never crosses a 2048-byte
  // block of PSD.VCD (the writer moves it to the next block), so the offset
  // follows the same rule and points where the list lands. An offset that
  // would reach 0xFFFF, which players read as "no list", is refused rather
  // than wrapped onto another list.
  HRESULT AllocateListSpace(DWORD bytes, WORD* offset) {
    DWORD size = (bytes + VCD_OFFSET_UNIT - 1) / VCD_OFFSET_UNIT * VCD_OFFSET_UNIT;
    DWORD total = psdBytes_;
    // With psdBytes_ at 2040, a list of 22 bytes is rounded up to 24 and would run past 2048, so
    // it starts at 2048: offset 256, with psdBytes_ going to 2072. A refused list leaves psdBytes_
    // as it was.
    if (total % VCD_PSD_BLOCK + size > VCD_PSD_BLOCK) total = (total + VCD_PSD_BLOCK - 1) / VCD_PSD_BLOCK * VCD_PSD_BLOCK;
    if (total / VCD_OFFSET_UNIT >= VCD_NO_OFFSET) return E_INVALIDARG;
    *offset = static_cast<WORD>(total / VCD_OFFSET_UNIT);
    psdBytes_ = total + size;
    psdSize_ = static_cast<WORD>(psdBytes_);
    return S_OK;
  }
  // Sizes a list by its item's kind, which must be menu or play list, as anything but a menu is
  // read as a play list. Three movies take 14 + 6 = 20 bytes, rounded up to 24, so the next list
  // lies 3 units further on.
  HRESULT AllocateListSpace(const void* item, WORD* offset) {
    DWORD kind = *static_cast<const DWORD*>(item);
    if (kind == KVVCD_ITEM_MENU) {
      auto* menu = static_cast<const tKVVCD_MENU*>(item);
      return AllocateListSpace(20 + 2 * static_cast<DWORD>(Vcd_Count(menu->selections)), offset);
    }
    auto* list = static_cast<const tKVVCD_PLAYLIST*>(item);
    return AllocateListSpace(14 + 2 * static_cast<DWORD>(Vcd_Count(list->items)), offset);
  }

  WORD NextListId() { return nextListId_++; }

  // Pictures 1 to 3 stay as they are for NTSC and become 5 to 7 otherwise, so picture 2 without
  // ntsc gives 6; values out of range become 0. Callers add VCD_FIRST_SEGMENT_ITEM - 1 to the
  // returned number, turning 1 into VCD_FIRST_SEGMENT_ITEM.
  HRESULT AddStill(const tKVVCD_STILL* still, WORD* item) {
    BYTE video = 0;
    if (still->picture >= 1 && still->picture <= 3) video = static_cast<BYTE>(still->ntsc ? still->picture : still->picture + 4);
    BYTE audio = still->audio <= 3 ? static_cast<BYTE>(still->audio) : 0;
    return KvVcdiAddSegmentItem(tree_, still->path, still->sectors, video, audio, item);
  }

  HRESULT AddMovie(const tKVVCD_MOVIE* movie, WORD* track) {
    tagKVVCD_VIDEO_TYPE verdict = KVVCD_NOT_VCD;
    DWORD packs = 0;
    KV_RETURN_IF_FAILED(KvVCD_GetFileInfo(movie->path, &verdict, &packs));
    return KvVcdiAddMPEGItem(tree_, movie->path, packs, verdict == KVVCD_NTSC, track);
  }

  // Enters a list in the LOT and, inside a menu, adds its offset to the menu's items. Play lists
  // and menus are registered before a later list takes an id, so LOT entries follow the order of
  // the list ids. A full LOT is refused before anything is appended.
  HRESULT RegisterList(tagKVVCD_DESCRIPTOR* parent, WORD offset) {
    tagKVVCD_LOT* lot = kvvcdGetLOT_VCD(tree_->pRoot);
    if (!lot || Vcd_Count(lot->offsets) >= VCD_MAX_LISTS) return E_INVALIDARG;
    HRESULT hr = Vcd_Append32(lot->offsets, offset);
    if (SUCCEEDED(hr) && parent) hr = Vcd_Append16(parent->items, offset);
    return hr;
  }

  // A play list's items are track numbers for movies and segment item numbers for stills, while a
  // menu's items are list offsets. The offset and descriptor are written back into the caller's
  // item, where LinkLists picks them up.
  HRESULT BuildPlayList(tagKVVCD_DESCRIPTOR* parent, tKVVCD_PLAYLIST* list) {
    WORD offset = 0;
    KV_RETURN_IF_FAILED(AllocateListSpace(list, &offset));
    tagKVVCD_DESCRIPTOR* d = nullptr;
    KV_RETURN_IF_FAILED(Vcd_AddDescriptor(psd_, KVVCD_PLAY_LIST, &d));
    d->offset = offset;
    d->listId = NextListId();
    d->playingTime = list->playingTime;
    d->wait = list->wait;
    for (LONG i = 0; i < Vcd_Count(list->items); ++i) {
      void* child = VcdBurnItem<void>(list->items, i);
      if (!child) return E_INVALIDARG;
      WORD number = 0;
      DWORD kind = *static_cast<DWORD*>(child);
      if (kind == KVVCD_ITEM_MOVIE) {
        KV_RETURN_IF_FAILED(AddMovie(static_cast<tKVVCD_MOVIE*>(child), &number));
      } else if (kind == KVVCD_ITEM_STILL) {
        KV_RETURN_IF_FAILED(AddStill(static_cast<tKVVCD_STILL*>(child), &number));
        number = static_cast<WORD>(number + VCD_FIRST_SEGMENT_ITEM - 1);
      } else {
        return E_INVALIDARG;
      }
      KV_RETURN_IF_FAILED(Vcd_Append16(d->items, number));
    }
    list->listOffset = offset;
    list->descriptor = d;
    return RegisterList(parent, offset);
  }

  // Registers the menu's own list before building its selections, then passes its descriptor down
  // as the parent, so that each selection adds its offset to this menu's items.
  HRESULT BuildMenu(tagKVVCD_DESCRIPTOR* parent, tKVVCD_MENU* menu) {
    // A menu among its own selections, however deep, would be built
    // without end; going back up is what the return offset is for.
    for (const OpenMenu* open = openMenus_; open; open = open->up)
      if (open->menu == menu) return E_INVALIDARG;
    WORD offset = 0;
    KV_RETURN_IF_FAILED(AllocateListSpace(menu, &offset));
    tagKVVCD_DESCRIPTOR* d = nullptr;
    KV_RETURN_IF_FAILED(Vcd_AddDescriptor(psd_, KVVCD_SELECTION_LIST, &d));
    d->offset = offset;
    d->listId = NextListId();
    d->selectionBase = 1;
    d->wait = static_cast<BYTE>(menu->wait);
    // The low seven bits carry the loop count and the top bit the jump timing: loopCount 3 with
    // jumpTiming set gives 0x83.
    d->loop = static_cast<BYTE>((menu->loopCount & 0x7F) | (menu->jumpTiming ? 0x80 : 0));
    WORD item = 0;
    KV_RETURN_IF_FAILED(AddStill(&menu->background, &item));
    d->playItem = static_cast<WORD>(item + VCD_FIRST_SEGMENT_ITEM - 1);
    menu->listOffset = offset;
    menu->descriptor = d;
    KV_RETURN_IF_FAILED(RegisterList(parent, offset));
    if (!menu->selections) return S_OK;
    OpenMenu open{menu, openMenus_};
    openMenus_ = &open;
    HRESULT hr = BuildLists(d, menu->selections);
    // Taken off the chain whether or not the build failed, because open lives in this stack frame
    // and the pointer would dangle after the return.
    openMenus_ = open.up;
    return hr;
  }

  // A null parent marks the top level; BuildMenu calls back in here for its selections. Movies and
  // stills are refused, as they have no list of their own.
  HRESULT BuildLists(tagKVVCD_DESCRIPTOR* parent, tKVLIST* items) {
    HRESULT hr = S_OK;
    for (LONG i = 0; SUCCEEDED(hr) && i < Vcd_Count(items); ++i) {
      void* item = VcdBurnItem<void>(items, i);
      if (!item) {
        hr = E_INVALIDARG;
        break;
      }
      DWORD kind = *static_cast<DWORD*>(item);
      if (kind == KVVCD_ITEM_PLAYLIST) hr = BuildPlayList(parent, static_cast<tKVVCD_PLAYLIST*>(item));
      else if (kind == KVVCD_ITEM_MENU) hr = BuildMenu(parent, static_cast<tKVVCD_MENU*>(item));
      else hr = E_INVALIDARG;
    }
    if (parent) return hr;
    // The end list closes the top level, also after a failure.
    WORD endOffset = 0;
    tagKVVCD_DESCRIPTOR* end = nullptr;
    // The end list comes after the others, so LinkLists can find it as the PSD's last descriptor.
    // It takes no list id.
    HRESULT endHr = AllocateListSpace(8u, &endOffset);
    if (SUCCEEDED(endHr)) endHr = Vcd_AddDescriptor(psd_, KVVCD_END_LIST, &end);
    if (SUCCEEDED(endHr)) {
      end->offset = endOffset;
      endHr = RegisterList(nullptr, endOffset);
    }
    return FAILED(hr) ? hr : endHr;
  }

  // Null, or an item without a list, gives VCD_NO_OFFSET. The build pass fills in listOffset, so a
  // menu's targets must be among the items built.
  static WORD OffsetOf(const void* item) {
    if (!item) return VCD_NO_OFFSET;
    DWORD kind = *static_cast<const DWORD*>(item);
    if (kind == KVVCD_ITEM_MENU) return static_cast<WORD>(static_cast<const tKVVCD_MENU*>(item)->listOffset);
    if (kind == KVVCD_ITEM_PLAYLIST) return static_cast<WORD>(static_cast<const tKVVCD_PLAYLIST*>(item)->listOffset);
    return VCD_NO_OFFSET;
  }

  // The second pass walks the same items, chains neighbours through previous and next, sets the
  // return offsets, resolves menu targets and descends into selections. It needs the descriptors
  // that the build pass left in the items.
  HRESULT LinkLists(tagKVVCD_DESCRIPTOR* parent, tKVLIST* items) {
    WORD previousOffset = VCD_NO_OFFSET;
    tagKVVCD_DESCRIPTOR* previous = nullptr;
    DWORD previousKind = 0;
    HRESULT hr = S_OK;
    for (LONG i = 0; i < Vcd_Count(items); ++i) {
      void* item = VcdBurnItem<void>(items, i);
      if (!item) return E_INVALIDARG;
      DWORD kind = *static_cast<DWORD*>(item);
      tagKVVCD_DESCRIPTOR* d = kind == KVVCD_ITEM_MENU ? static_cast<tKVVCD_MENU*>(item)->descriptor
                               : kind == KVVCD_ITEM_PLAYLIST ? static_cast<tKVVCD_PLAYLIST*>(item)->descriptor
                                                             : nullptr;
      if (!d) return E_INVALIDARG;
      WORD offset = OffsetOf(item);
      d->previous = previousOffset;
      previousOffset = offset;
      // A list's next can be set once its successor is reached. A menu directly followed by a play
      // list gets none.
      if (previous) previous->next = previousKind == KVVCD_ITEM_MENU && kind == KVVCD_ITEM_PLAYLIST ? VCD_NO_OFFSET : offset;
      // Inside a menu the return leads to that menu. At the top level a menu has no return, and a
      // play list returns to offset 0, the first list built.
      d->ret = parent ? parent->offset : kind == KVVCD_ITEM_MENU ? VCD_NO_OFFSET : 0;
      if (kind == KVVCD_ITEM_MENU) {
        auto* menu = static_cast<tKVVCD_MENU*>(item);
        d->defaultOffset = OffsetOf(menu->defaultTarget);
        d->timeoutOffset = OffsetOf(menu->timeoutTarget);
        hr = menu->selections ? LinkLists(d, menu->selections) : S_OK;
        if (FAILED(hr)) return hr;
      }
      previous = d;
      previousKind = kind;
    }
    // The last item has no successor: inside a menu its next leads back to the menu, at the top
    // level to the end list.
    if (previous) {
      if (parent) {
        previous->next = parent->offset;
      } else {
        LONG n = Vcd_Count(psd_->descriptors);
        previous->next = n ? VcdBurnItem<tagKVVCD_DESCRIPTOR>(psd_->descriptors, n - 1)->offset : VCD_NO_OFFSET;
      }
    }
    return hr;
  }

  // The menus whose selections are being built, innermost first.
  struct OpenMenu {
    const tKVVCD_MENU* menu;
    const OpenMenu* up;
  };

  volatile LONG refs_ = 1;
  const OpenMenu* openMenus_ = nullptr;
  tKVCDVCDSETTINGS settings_{};
  tagDIR_TREE* tree_ = nullptr;
  _toc toc_{};
  CdRecorderWorker* worker_ = nullptr;
  BOOL prepared_ = FALSE;
  tagKVVCD_PSD* psd_ = nullptr;
  WORD psdSize_ = 0;
  DWORD psdBytes_ = 0;
  WORD nextListId_ = 1;
};

// The new object starts with one reference, held here across QueryInterface. Releasing it leaves
// the caller's reference alone, or destroys the object when the interface was refused.
template <typename Interface>
HRESULT VcdBurnCreate(const GUID& iid, Interface** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CdVcdBurn();
  if (!object) return E_OUTOFMEMORY;
  IKvCDBurnVCDBasic* primary = object;
  HRESULT hr = primary->QueryInterface(iid, reinterpret_cast<void**>(out));
  primary->Release();
  return hr;
}

}  // namespace

extern "C" HRESULT KvCDGetIKvCDBurnVCDBasic(IKvCDBurnVCDBasic** out) {
  return VcdBurnCreate(IID_IKvCDBurnVCDBasic, out);
}

extern "C" HRESULT KvCDGetIKvCDBurnVCDAdvanced(IKvCDBurnVCDAdvanced** out) {
  return VcdBurnCreate(IID_IKvCDBurnVCDAdvanced, out);
}

// A buffer of 4672 bytes holds two 2336-byte sectors, so 2 * 2332 = 4664 bytes are asked of the
// tree. The result counts the whole sectors that came back, 2336 bytes each, and is 0 without a
// tree, read routine or buffer.
extern "C" DWORD KvVcd_ReadMode2(void* context, void* buffer, DWORD bytes) {
  auto* tree = static_cast<tagDIR_TREE*>(context);
  if (!tree || !tree->Caps.pfnReadImage || !buffer) return 0;
  DWORD frames = bytes / kVcdBurnUserBytes;
  auto* out = static_cast<BYTE*>(buffer);
  DWORD got = tree->Caps.pfnReadImage(tree->pFileSystem, out, frames * VCD_SECTOR_SHORT) / VCD_SECTOR_SHORT;
  // Spread in place from the last sector down, so nothing is overwritten
  // before it moves.
  for (DWORD i = got; i-- > 0;) {
    // Source and target overlap, hence memmove: sector 1 moves from byte 2332 to 2336. The zeros
    // of sector 0 then fall on bytes 2332 to 2335, where sector 1 used to begin.
    memmove(out + static_cast<size_t>(i) * kVcdBurnUserBytes, out + static_cast<size_t>(i) * VCD_SECTOR_SHORT,
            VCD_SECTOR_SHORT);
    memset(out + static_cast<size_t>(i) * kVcdBurnUserBytes + VCD_SECTOR_SHORT, 0, kVcdBurnUserBytes - VCD_SECTOR_SHORT);
  }
  return got * kVcdBurnUserBytes;
}
