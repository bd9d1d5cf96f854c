// The Video CD tree: its fixed folders and system files, the movies and
// segment items added to it, and the records hung on their entries.
#include "cddrvs/kvcdx/vcdinfo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/mpegstream.h"
#include "cddrvs/kvcdx/vcdimage.h"
#include "platform/files/findfile.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"

namespace {

// Builds the directory tree of a Video CD and hangs on its entries the records from which the
// system files are rendered. A tree is created first, with fresh records on the four files in VCD.
// Movies and segment items are then added, each as a file entry with its own record and a note in
// the INFO.VCD record. KvVcdiPrepare comes last and renders the sector images from whatever the
// records hold by then. Records sit in the entries' pUserData and are looked up by folder and file
// name; KvVcdiFreeAllSystemInfo releases them.
constexpr UINT IDS_VCD_VOLUME_SET = 411;
constexpr DWORD kVcdLabelChars = 32;

const char16_t* const kVcdRootFolders[] = {u"CDI", u"EXT", u"MPEGAV", u"SEGMENT", u"VCD"};

// The kind goes into the first DWORD, where VcdFreeRecord reads it to learn which lists the record
// owns. calloc leaves the list pointers null, so a record whose setup stopped halfway can still be
// freed.
void* VcdNewRecord(DWORD kind, size_t bytes) {
  void* record = calloc(1, bytes);
  if (record) *static_cast<DWORD*>(record) = kind;
  return record;
}

// The entry must not hold a record yet, since pUserData is overwritten without freeing. The record
// is attached even when making a list failed, so that the entry owns it and
// KvVcdiFreeAllSystemInfo can release it.
HRESULT VcdMakeRecord(tagDIR_ENTRY* entry, DWORD kind) {
  void* record = nullptr;
  HRESULT hr = S_OK;
  switch (kind) {
    case KVVCD_REC_INFO: {
      auto* info = static_cast<tagKVVCD_INFO*>(VcdNewRecord(kind, sizeof(tagKVVCD_INFO)));
      if (!info) return E_OUTOFMEMORY;
      info->version = 0x0200;
      // The album is padded with spaces and has no terminating zero; Vcd_RenderInfo copies all 16
      // bytes.
      memset(info->album, ' ', sizeof info->album);
      info->volumeCount = info->volumeNumber = 1;
      info->offsetMultiplier = VCD_OFFSET_UNIT;
      hr = Vcd_NewList(&info->palFlags, sizeof(DWORD));
      if (SUCCEEDED(hr)) hr = Vcd_NewList(&info->segmentContent, sizeof(DWORD));
      record = info;
      break;
    }
    case KVVCD_REC_ENTRIES: {
      auto* entries = static_cast<tagKVVCD_ENTRIES*>(VcdNewRecord(kind, sizeof(tagKVVCD_ENTRIES)));
      if (!entries) return E_OUTOFMEMORY;
      hr = Vcd_NewList(&entries->entries, sizeof(DWORD));
      record = entries;
      break;
    }
    case KVVCD_REC_LOT: {
      auto* lot = static_cast<tagKVVCD_LOT*>(VcdNewRecord(kind, sizeof(tagKVVCD_LOT)));
      if (!lot) return E_OUTOFMEMORY;
      hr = Vcd_NewList(&lot->offsets, sizeof(DWORD));
      record = lot;
      break;
    }
    case KVVCD_REC_PSD: {
      auto* psd = static_cast<tagKVVCD_PSD*>(VcdNewRecord(kind, sizeof(tagKVVCD_PSD)));
      if (!psd) return E_OUTOFMEMORY;
      // This list holds descriptor pointers rather than values, so it is made without
      // KVLIST_INPLACE.
      hr = KvList_CreateExZ(&psd->descriptors, sizeof(void*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0);
      record = psd;
      break;
    }
    default:
      return E_INVALIDARG;
  }
  entry->pUserData = record;
  return hr;
}

void VcdFreeRecord(void* record) {
  if (!record) return;
  switch (*static_cast<DWORD*>(record)) {
    case KVVCD_REC_INFO: {
      auto* info = static_cast<tagKVVCD_INFO*>(record);
      if (info->palFlags) KvList_Destroy(info->palFlags);
      if (info->segmentContent) KvList_Destroy(info->segmentContent);
      break;
    }
    case KVVCD_REC_ENTRIES:
      if (auto* e = static_cast<tagKVVCD_ENTRIES*>(record); e->entries) KvList_Destroy(e->entries);
      break;
    case KVVCD_REC_LOT:
      if (auto* lot = static_cast<tagKVVCD_LOT*>(record); lot->offsets) KvList_Destroy(lot->offsets);
      break;
    case KVVCD_REC_PSD: {
      auto* psd = static_cast<tagKVVCD_PSD*>(record);
      // The descriptors are separate allocations and must go before the list that points to them.
      // Vcd_Count answers 0 for a null list, so a half-made record skips the loop.
      for (LONG i = 0; i < Vcd_Count(psd->descriptors); ++i)
        Vcd_FreeDescriptor(static_cast<tagKVVCD_DESCRIPTOR**>(psd->descriptors->items)[i]);
      if (psd->descriptors) KvList_Destroy(psd->descriptors);
      free(psd->buffer);
      break;
    }
    // Movie and segment records own no further memory; the free below is enough for them.
    default:
      break;
  }
  free(record);
}

// A missing root, folder or file gives null, as does an entry without a record. The kind is not
// checked, so the getters' casts hold only while each system file keeps the kind it was created
// with.
void* VcdRecordAt(tagDIR_ENTRY* root, LPCWSTR folder, LPCWSTR file) {
  tagDIR_ENTRY* f = root ? DtGetLocalDirEntry(root, folder) : nullptr;
  tagDIR_ENTRY* e = f ? DtGetLocalDirEntry(f, file) : nullptr;
  return e ? e->pUserData : nullptr;
}

// The real size of a source file; KVERR_FILEOPEN when there is none.
HRESULT VcdSourceSize(LPCWSTR path, UINT64* size) {
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(path, &found);
  if (h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  FindClose(h);
  // The search finds folders as well, and a folder cannot be an item.
  if (found.dwFileAttributes & DT_ATTR_DIRECTORY) return KVERR_FILEOPEN;
  *size = static_cast<UINT64>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
  return S_OK;
}

// Adds one item file under `folderName` named by `format` and the folder's
// next number; answers the entry.
HRESULT VcdAddItemFile(tagDIR_TREE* tree, LPCWSTR folderName, LPCWSTR format, LPCWSTR path, LONG limit,
                       tagDIR_ENTRY** out) {
  if (!tree || !path) return E_INVALIDARG;
  tagDIR_ENTRY* folder = DtGetLocalDirEntry(tree->pRoot, folderName);
  // The INFO.VCD record is required here because both callers write to its lists, without checking
  // it again, once the file is added.
  if (!folder || !kvvcdGetVCD_INFO(tree->pRoot)) return E_INVALIDARG;
  // A Video CD holds no more; INFO.VCD's tables would overflow soon after.
  if (DtChildCount(folder) >= limit) return E_INVALIDARG;
  UINT64 size = 0;
  KV_RETURN_IF_FAILED(VcdSourceSize(path, &size));
  WCHAR name[16];
  LONG count = DtChildCount(folder);
  // Numbers start at 1: with two movies present, the next is AVSEQ03.DAT. The longest names, such
  // as ITEM0001.DAT, take 12 characters and fit the 16 of the buffer.
  KvPrintF(name, 16, format, static_cast<unsigned>(count + 1));
  // The numbered names come in order, so the folder is sorted again only
  // when something already in it sorts after the new one: the sort compares
  // every pair each time, and a slide show of 1,500 stills took over twenty
  // seconds to build.
  bool sorts = count > 0 && lstrcmpiW(DtChild(folder, count - 1)->szLongName, name) > 0;
  return DtAllocateDirectoryEntry(tree, folder, name, name, path, 0, size, 0, sorts, out);
}

}  // namespace

HRESULT Vcd_NewList(tKVLIST** out, DWORD itemSize) {
  return KvList_CreateExZ(out, itemSize, 0, 0, KVLIST_INPLACE | KVLIST_ANYTHREAD, 0, 0, 0);
}

HRESULT Vcd_Append32(tKVLIST* list, DWORD value) { return list ? KvList_InsertOne(list, -1, &value) : E_INVALIDARG; }

HRESULT Vcd_Append16(tKVLIST* list, WORD value) { return Vcd_Append32(list, value); }

HRESULT Vcd_AddDescriptor(tagKVVCD_PSD* psd, DWORD kind, tagKVVCD_DESCRIPTOR** out) {
  *out = nullptr;
  if (!psd || !psd->descriptors) return E_INVALIDARG;
  auto* d = static_cast<tagKVVCD_DESCRIPTOR*>(calloc(1, sizeof(tagKVVCD_DESCRIPTOR)));
  if (!d) return E_OUTOFMEMORY;
  d->kind = kind;
  // Links that the caller leaves alone must read as "no offset", since 0 is a real position: that
  // of the first descriptor.
  d->previous = d->next = d->ret = d->defaultOffset = d->timeoutOffset = VCD_NO_OFFSET;
  // An end list has no items, so its list stays null and counts as 0.
  HRESULT hr = kind == KVVCD_END_LIST ? S_OK : Vcd_NewList(&d->items, sizeof(DWORD));
  // Inserting comes last: until it succeeds the descriptor belongs to this function and is freed
  // on failure; afterwards the PSD record owns it.
  if (SUCCEEDED(hr)) hr = KvList_InsertPtr(psd->descriptors, -1, d);
  if (FAILED(hr)) {
    Vcd_FreeDescriptor(d);
    return hr;
  }
  *out = d;
  return S_OK;
}

void Vcd_FreeDescriptor(tagKVVCD_DESCRIPTOR* d) {
  if (!d) return;
  if (d->items) KvList_Destroy(d->items);
  free(d);
}

extern "C" HRESULT KvVcdiCreateDirectoryTree(tagDIR_TREE** out, LPCWSTR volumeLabel) {
  if (!out) return E_POINTER;
  *out = nullptr;
  tagDIR_TREE* tree = nullptr;
  // The tree is handed out as soon as it exists, so after a later failure the caller still holds
  // the partly built tree and has to release it.
  KV_RETURN_IF_FAILED(DtCreateDirectoryTree(&tree));
  *out = tree;
  tagFILE_SYSTEM_CAPS caps{};
  VCD_GetFileSystemCaps(&caps);
  KV_RETURN_IF_FAILED(KvCdiInitializeFileSystem(&caps, FILE_SYSTEM_VIDEO_CD, tree, nullptr));
  auto* ctx = static_cast<VcdContext*>(tree->pFileSystem);
  WCHAR label[kVcdLabelChars + 1] = {};
  // A longer label is cut to 32 characters; the extra element keeps room for the terminating zero.
  lstrcpynW(label, volumeLabel ? volumeLabel : u"", kVcdLabelChars + 1);
  lstrcpynW(ctx->volumeId, label, kVcdLabelChars + 1);
  LPCWSTR format = KvGetString(KvCdx_Lang(), IDS_VCD_VOLUME_SET);
  // The built-in format steps in when the string resource is missing or empty.
  KvPrintF(ctx->volumeSetId, 129, format && *format ? format : u"%s Volume Set Name", label);
  ctx->form2332 = TRUE;

  KV_RETURN_IF_FAILED(DtDeleteDirEntry(tree, tree->pRoot));
  for (LPCWSTR name : kVcdRootFolders)
    KV_RETURN_IF_FAILED(
        DtAllocateDirectoryEntry(tree, tree->pRoot, name, name, nullptr, 0, 0, DT_ATTR_DIRECTORY, TRUE, nullptr));
  tagDIR_ENTRY* vcd = DtGetLocalDirEntry(tree->pRoot, u"VCD");
  struct {
    LPCWSTR name;
    DWORD kind;
  } const files[] = {{u"INFO.VCD", KVVCD_REC_INFO},
                     {u"ENTRIES.VCD", KVVCD_REC_ENTRIES},
                     {u"LOT.VCD", KVVCD_REC_LOT},
                     {u"PSD.VCD", KVVCD_REC_PSD}};
  // The system files get no source path and a size of 0, because their content comes from the
  // records. These must exist before any item is added: VcdAddItemFile refuses a tree without the
  // INFO.VCD record.
  for (const auto& f : files) {
    tagDIR_ENTRY* entry = nullptr;
    KV_RETURN_IF_FAILED(DtAllocateDirectoryEntry(tree, vcd, f.name, f.name, nullptr, 0, 0, 0, TRUE, &entry));
    KV_RETURN_IF_FAILED(VcdMakeRecord(entry, f.kind));
  }
  return S_OK;
}

extern "C" HRESULT KvVcdiAddMPEGItem(tagDIR_TREE* tree, LPCWSTR path, DWORD sectors, BOOL ntsc, WORD* track) {
  if (track) *track = 0;
  tagDIR_ENTRY* entry = nullptr;
  KV_RETURN_IF_FAILED(VcdAddItemFile(tree, u"MPEGAV", u"AVSEQ%02u.DAT", path, VCD_MAX_MOVIES, &entry));
  auto* movie = static_cast<tagKVVCD_MOVIE*>(VcdNewRecord(KVVCD_REC_MOVIE, sizeof(tagKVVCD_MOVIE)));
  if (!movie) return E_OUTOFMEMORY;
  movie->sectors = sectors;
  movie->ntsc = ntsc ? 1 : 0;
  entry->pUserData = movie;
  tagKVVCD_VIDEO_TYPE verdict = KVVCD_NOT_VCD;
  KvValidateMPEGAsVCD(path, &verdict);
  // Only a PAL verdict sets the flag. The caller's ntsc value is kept in the movie record and
  // plays no part here.
  DWORD pal = verdict == KVVCD_PAL ? 1 : 0;
  tagKVVCD_INFO* info = kvvcdGetVCD_INFO(tree->pRoot);
  // Inserting at the entry's index, not at the end, keeps the flags in MPEGAV order, which
  // Vcd_RenderInfo relies on to match bits to movies.
  KV_RETURN_IF_FAILED(KvList_InsertOne(info->palFlags, entry->nIndex, &pal));
  // Movie tracks start at 2, so the first movie, with one entry in the folder, answers 2.
  if (track) *track = static_cast<WORD>(DtChildCount(entry->pParent) + 1);
  return S_OK;
}

extern "C" HRESULT KvVcdiAddSegmentItem(tagDIR_TREE* tree, LPCWSTR path, DWORD sectors, BYTE videoType,
                                        BYTE audioType, WORD* item) {
  if (item) *item = 0;
  // A null info is not refused at once: VcdAddItemFile fails for the same causes, so the code
  // after it can use info freely.
  tagKVVCD_INFO* info = tree ? kvvcdGetVCD_INFO(tree->pRoot) : nullptr;
  // Rounds up to whole segments: 150 sectors take 1, 151 take 2. A count of 0 still occupies one
  // segment.
  DWORD segments = (sectors + VCD_SEGMENT_SECTORS - 1) / VCD_SEGMENT_SECTORS;
  if (segments == 0) segments = 1;
  // The disc's limit counts segments, not files, and is tested before the tree changes. With 1979
  // in use, an item of 151 sectors needs 2 and is refused, as 1981 exceeds 1980.
  if (info && Vcd_Count(info->segmentContent) + static_cast<LONG>(segments) > VCD_MAX_SEGMENTS) return E_INVALIDARG;
  tagDIR_ENTRY* entry = nullptr;
  KV_RETURN_IF_FAILED(VcdAddItemFile(tree, u"SEGMENT", u"ITEM%04u.DAT", path, VCD_MAX_SEGMENTS, &entry));
  auto* segment = static_cast<tagKVVCD_SEGMENT*>(VcdNewRecord(KVVCD_REC_SEGMENT, sizeof(tagKVVCD_SEGMENT)));
  if (!segment) return E_OUTOFMEMORY;
  segment->sectors = sectors;
  segment->videoType = videoType;
  segment->audioType = audioType;
  segment->segments = segments;
  entry->pUserData = segment;
  for (DWORD s = 0; s < segments; ++s) {
    // Audio type fills bits 0-1, video type bits 2-4, and bit 5 marks the item's second and later
    // segments. Audio 2 with video 3 gives 0x0E for the first segment and 0x2E for the rest.
    DWORD content = (audioType & 3u) | (videoType & 7u) << 2 | (s ? 0x20u : 0u);
    KV_RETURN_IF_FAILED(Vcd_Append32(info->segmentContent, content));
  }
  // This is the item's place in SEGMENT, counted from 1, not its play item number, which starts at
  // 1000.
  if (item) *item = static_cast<WORD>(DtChildCount(entry->pParent));
  return S_OK;
}

extern "C" HRESULT KvVcdiPrepare(tagDIR_ENTRY* root) {
  tagKVVCD_INFO* info = kvvcdGetVCD_INFO(root);
  tagKVVCD_ENTRIES* entries = kvvcdGetENTRIES_INFO(root);
  tagKVVCD_LOT* lot = kvvcdGetLOT_VCD(root);
  tagKVVCD_PSD* psd = kvvcdGetPSD_VCD(root);
  if (!info || !entries || !lot || !psd) return E_INVALIDARG;
  // LOT and PSD are rendered before INFO.VCD because they set maxListId and psdSize, which
  // Vcd_RenderInfo writes out. In another order INFO.VCD would carry the values of an earlier run.
  KV_RETURN_IF_FAILED(Vcd_RenderLot(lot, info));
  KV_RETURN_IF_FAILED(Vcd_RenderPsd(psd, info));
  Vcd_RenderInfo(info);
  Vcd_RenderEntries(entries);
  return S_OK;
}

// Frees the records of the entry and everything below it, but leaves the entries in place.
// Clearing pUserData makes a second call harmless and lets the getters answer null.
extern "C" HRESULT KvVcdiFreeAllSystemInfo(tagDIR_ENTRY* entry) {
  if (!entry) return E_INVALIDARG;
  VcdFreeRecord(entry->pUserData);
  entry->pUserData = nullptr;
  for (LONG i = 0; i < DtChildCount(entry); ++i) KV_RETURN_IF_FAILED(KvVcdiFreeAllSystemInfo(DtChild(entry, i)));
  return S_OK;
}

// The entry keeps ownership of the record; the pointer is good until KvVcdiFreeAllSystemInfo
// reaches that entry.
extern "C" tagKVVCD_INFO* kvvcdGetVCD_INFO(tagDIR_ENTRY* root) {
  return static_cast<tagKVVCD_INFO*>(VcdRecordAt(root, u"VCD", u"INFO.VCD"));
}

extern "C" tagKVVCD_ENTRIES* kvvcdGetENTRIES_INFO(tagDIR_ENTRY* root) {
  return static_cast<tagKVVCD_ENTRIES*>(VcdRecordAt(root, u"VCD", u"ENTRIES.VCD"));
}

extern "C" tagKVVCD_LOT* kvvcdGetLOT_VCD(tagDIR_ENTRY* root) {
  return static_cast<tagKVVCD_LOT*>(VcdRecordAt(root, u"VCD", u"LOT.VCD"));
}

extern "C" tagKVVCD_PSD* kvvcdGetPSD_VCD(tagDIR_ENTRY* root) {
  return static_cast<tagKVVCD_PSD*>(VcdRecordAt(root, u"VCD", u"PSD.VCD"));
}
