// The ISO 9660 file system's operations on a tree: the per-entry records,
// naming, directory sizes, path-table order and the placement of every
// structure and file on the volume.
#include <algorithm>
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/iso9660.h"
#include "platform/threads/handle.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// IsoLyPrepareEntry refuses files of this size or more, so the later cast of qwSize to the 32-bit
// dataSize loses nothing.
constexpr UINT64 kIsoMaxFileBytes = 0x100000000ull;       // sizes are 32-bit on the volume
// The limit is inclusive: a file of exactly 0x20000 bytes still counts as small, and one byte more
// sends it to the stream.
constexpr DWORD kIsoLookasideMax = 0x20000;               // files read through the small-file cache
constexpr DWORD kIsoStreamBufferBytes = 0x20000;
constexpr DWORD kIsoStreamBuffers = 4;
constexpr DWORD kIsoStreamBigFile = 0x80000;              // from here a file gets all stream buffers
// Two records of 34 bytes, each 33 fixed bytes and a one-byte identifier, the same as
// IsoLyRecordBytes(1) gives.
constexpr DWORD kIsoDotRecords = 68;                      // "." and ".." of every directory

// Rounds up: with 2048-byte sectors, 2049 bytes take 2 sectors and 0 bytes take none, so an empty
// file does not move the file cursor.
DWORD IsoLySectors(UINT64 bytes) { return static_cast<DWORD>((bytes + ISO_SECTOR - 1) / ISO_SECTOR); }

// 33 fixed bytes plus the identifier, rounded up to an even length: identifiers of 10 and 11 bytes
// both give 44. Iso_WriteRecord and IsoRdDirectory repeat this sum, so the three must change
// together.
DWORD IsoLyRecordBytes(DWORD idLength) { return (33 + idLength + 1) & ~1u; }

// 8 fixed bytes plus the identifier, made even: 5 and 6 bytes both give 14. IsoRdPathTable
// advances by the same formula, which keeps the table inside the size announced for it.
DWORD IsoLyPathRecordBytes(DWORD idLength) { return (8 + idLength + 1) & ~1u; }

// Adds one record to a directory's size: a record never crosses a sector.
void IsoLyAddRecord(DWORD* size, DWORD length) {
  // With 2048-byte sectors, a size of 2030 and a record of 44 would end at 2074, so the size first
  // moves to 2048 and then becomes 2092. A record that ends exactly on the boundary stays.
  // IsoRdDirectory has to make the same jump when it writes.
  if (*size % ISO_SECTOR + length > ISO_SECTOR) *size = (*size + ISO_SECTOR - 1) / ISO_SECTOR * ISO_SECTOR;
  *size += length;
}

// Neither comparison looks at the version number, so entries that differ in that alone count as
// equal and the stable sorts keep their earlier order.
int IsoLyCompare(const IsoEntry* a, const IsoEntry* b, int h) {
  return h == kIsoPrimary ? ISO9660_FileNameCmp(a->id, a->idLength, b->id, b->idLength) : Iso_JolietCmp(a, b);
}

void IsoLyCloseReaders(IsoContext* ctx) {
  if (ctx->cache != KVCD_NO_LOOKASIDE) KvCdiCloseFileLookaside(ctx->cache);
  if (ctx->stream != KVCD_NO_STREAM) KvCdiFreeFileStream(ctx->stream);
  if (ctx->openFile != INVALID_HANDLE_VALUE) CloseHandle(ctx->openFile);
  // Putting the "none" values back makes a second call do nothing; both IsoLyReset and
  // IsoLyDeinitialize come through here.
  ctx->cache = KVCD_NO_LOOKASIDE;
  ctx->stream = KVCD_NO_STREAM;
  ctx->openFile = INVALID_HANDLE_VALUE;
}

HRESULT IsoLyInitialize(void** out, HWND) {
  if (!out) return E_POINTER;
  auto* ctx = new (std::nothrow) IsoContext();
  if (!ctx) return E_OUTOFMEMORY;
  // IsoLyCloseReaders decides by these values what to release, so they must be set before the
  // context can be reset or freed.
  ctx->openFile = INVALID_HANDLE_VALUE;
  ctx->cache = KVCD_NO_LOOKASIDE;
  ctx->stream = KVCD_NO_STREAM;
  // Dates are those of the burn, not of an unset clock.
  GetLocalTime(&ctx->creationTime);
  ctx->modificationTime = ctx->creationTime;
  ctx->effectiveTime = ctx->creationTime;
  *out = ctx;
  return S_OK;
}

HRESULT IsoLyDeinitialize(void* context) {
  auto* ctx = static_cast<IsoContext*>(context);
  if (!ctx) return S_OK;
  IsoLyCloseReaders(ctx);
  delete ctx;
  return S_OK;
}

HRESULT IsoLyUnprepareEntry(void*, tagDIR_ENTRY* entry) {
  if (!entry) return E_INVALIDARG;
  // Deleting a null record is harmless, so an entry that was not prepared is accepted too. The
  // pointer and the flag are cleared together because IsoLyPrepareEntry goes by the flag.
  delete IsoEntryOf(entry);
  entry->pFileSystemData = nullptr;
  entry->dwState &= ~DTSTATE_PREPARED;
  return S_OK;
}

HRESULT IsoLyPrepareEntry(void* context, tagDIR_ENTRY* entry) {
  if (!context || !entry) return E_INVALIDARG;
  // The old record goes before the new checks run, so a failure below leaves the entry unprepared
  // instead of holding a record for outdated data.
  if (entry->dwState & DTSTATE_PREPARED) KV_RETURN_IF_FAILED(IsoLyUnprepareEntry(context, entry));
  if (!DtIsFolder(entry) && entry->qwSize >= kIsoMaxFileBytes) return E_INVALIDARG;
  auto* rec = new (std::nothrow) IsoEntry();
  if (!rec) return E_OUTOFMEMORY;
  rec->entry = entry;
  if (DtIsFolder(entry)) {
    // This level is provisional: without a parent record it falls back to 1, and IsoLyMeasure sets
    // it again from the tree.
    const IsoEntry* parent = entry->pParent ? IsoEntryOf(entry->pParent) : nullptr;
    rec->level = parent ? parent->level + 1 : 1;
  } else {
    rec->version = 1;
    rec->dataSize = static_cast<DWORD>(entry->qwSize);
  }
  entry->pFileSystemData = rec;
  entry->dwState |= DTSTATE_PREPARED;
  return S_OK;
}

// Names every entry below the folder and makes its identifiers.
HRESULT IsoLyName(IsoContext* ctx, tagDIR_ENTRY* folder) {
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    tagDIR_ENTRY* child = DtChild(folder, i);
    IsoEntry* rec = IsoEntryOf(child);
    // The later passes use the records of children without testing them, so an unprepared child
    // has to stop the layout here.
    if (!rec) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(Iso_FixEntryNames(child, ctx->dwNamingMode));
    // The primary identifier is made in Joliet mode too, because the primary hierarchy is written
    // in every mode. It must follow Iso_FixEntryNames, which may change the name it is made from.
    rec->idLength = ISO9660_MakeShortFileName(child->szShortName, DtIsFolder(child), rec->version, rec->id);
    if (ctx->dwNamingMode == ISO_NAMES_JOLIET) Iso_MakeJolietId(child, rec->version, rec);
    rec->state |= ISOENT_RECORDS;
    if (DtIsFolder(child)) KV_RETURN_IF_FAILED(IsoLyName(ctx, child));
  }
  return S_OK;
}

// Record order, directory sizes and levels of every folder.
void IsoLyMeasure(IsoContext* ctx, tagDIR_ENTRY* folder, int hierarchies) {
  IsoEntry* rec = IsoEntryOf(folder);
  // A folder is measured before its subfolders, so the parent's level is already final. The root
  // is level 1 and sits at index 0 of ctx->levels.
  rec->level = folder->pParent ? IsoEntryOf(folder->pParent)->level + 1 : 1;
  if (ctx->levels.size() < rec->level) ctx->levels.resize(rec->level);
  ctx->levels[rec->level - 1].push_back(folder);
  ctx->deepestLevel = std::max<DWORD>(ctx->deepestLevel, rec->level);
  for (int h = 0; h < hierarchies; ++h) {
    auto& order = rec->order[h];
    order.clear();
    for (LONG i = 0; i < DtChildCount(folder); ++i) order.push_back(DtChild(folder, i));
    // Each hierarchy is sorted by its own identifiers. The order also affects the size, since it
    // decides which records fall on a sector boundary, so IsoRdDirectory must write in this same
    // order.
    std::stable_sort(order.begin(), order.end(), [h](tagDIR_ENTRY* a, tagDIR_ENTRY* b) {
      return IsoLyCompare(IsoEntryOf(a), IsoEntryOf(b), h) < 0;
    });
    DWORD size = kIsoDotRecords;
    for (tagDIR_ENTRY* child : order) {
      const IsoEntry* c = IsoEntryOf(child);
      IsoLyAddRecord(&size, IsoLyRecordBytes(h == kIsoPrimary ? c->idLength : c->jolietBytes));
    }
    rec->dirSectors[h] = IsoLySectors(size);
    // The recorded length covers whole sectors, so a directory with 300 bytes of records is
    // announced as 2048.
    rec->dirBytes[h] = rec->dirSectors[h] * ISO_SECTOR;
    ctx->dirSectorsTotal[h] += rec->dirSectors[h];
  }
  for (LONG i = 0; i < DtChildCount(folder); ++i)
    if (DtIsFolder(DtChild(folder, i))) IsoLyMeasure(ctx, DtChild(folder, i), hierarchies);
}

// Numbers the directories of one hierarchy level by level, ordered by
// parent number and then by identifier.
void IsoLyNumber(IsoContext* ctx, int h) {
  ctx->pathOrder[h].clear();
  ctx->pathTableBytes[h] = 0;
  WORD number = 1;
  // Each level is copied before sorting, so ctx->levels stays in the order of discovery for the
  // other hierarchy.
  for (auto level : ctx->levels) {
    std::stable_sort(level.begin(), level.end(), [h](tagDIR_ENTRY* a, tagDIR_ENTRY* b) {
      // Parents were numbered in the previous pass of the outer loop, which is why the levels must
      // run from the root downward.
      WORD pa = a->pParent ? IsoEntryOf(a->pParent)->dirNumber[h] : 1;
      WORD pb = b->pParent ? IsoEntryOf(b->pParent)->dirNumber[h] : 1;
      if (pa != pb) return pa < pb;
      return IsoLyCompare(IsoEntryOf(a), IsoEntryOf(b), h) < 0;
    });
    for (tagDIR_ENTRY* dir : level) {
      IsoEntry* rec = IsoEntryOf(dir);
      rec->dirNumber[h] = number++;
      ctx->pathOrder[h].push_back(dir);
      // The root has no name; its path-table identifier is a single zero byte.
      DWORD idLength = !dir->pParent ? 1 : (h == kIsoPrimary ? rec->idLength : rec->jolietBytes);
      ctx->pathTableBytes[h] += IsoLyPathRecordBytes(idLength);
    }
  }
}

void IsoLyAddSection(IsoContext* ctx, DWORD kind, DWORD sectors, tagDIR_ENTRY* entry = nullptr) {
  ctx->sections.push_back(IsoSection{kind, sectors, entry});
}

// Places a file's data, or shares the extent of an earlier entry of the
// same source.
HRESULT IsoLyPlaceFile(IsoContext* ctx, tagDIR_ENTRY* file, DWORD* fileCursor) {
  IsoEntry* rec = IsoEntryOf(file);
  DT_SOURCE_NODE* node = file->pSourceNode;
  // With linking on, a source node that already has a placed file lends its extent. The entry is
  // not added to ctx->files, so the data is streamed once, and the cursor stays where it is.
  if (ctx->linkOption && node && node->pFirstPlaced && IsoEntryOf(node->pFirstPlaced)) {
    const IsoEntry* first = IsoEntryOf(node->pFirstPlaced);
    rec->extent[0] = rec->extent[1] = first->extent[0];
    rec->dataSize = first->dataSize;
    return S_OK;
  }
  ctx->files.push_back(file);
  rec->state &= ~(ISOENT_LOOKASIDE | ISOENT_STREAM);
  // A file that starts at an offset inside its source cannot use the cache, because the cache is
  // given a path alone. Empty files are not small either.
  bool small = rec->dataSize >= 1 && rec->dataSize <= kIsoLookasideMax && !(file->dwState & DTSTATE_OFFSET);
  // If the wanted reader could not be set up, neither state bit is set and IsoRdFiles reads the
  // file through a plain handle.
  if (small && ctx->cache != KVCD_NO_LOOKASIDE) {
    KV_RETURN_IF_FAILED(KvCdiAddFileToLookaside(file->szSourcePath, ctx->cache));
    rec->state |= ISOENT_LOOKASIDE;
  } else if (!small && ctx->stream != KVCD_NO_STREAM) {
    rec->state |= ISOENT_STREAM;
    rec->streamBuffers = rec->dataSize < kIsoStreamBigFile ? 2 : kIsoStreamBuffers;
  }
  // Both hierarchies point at the same data; only directories have an extent per hierarchy.
  rec->extent[0] = rec->extent[1] = *fileCursor;
  if (ctx->linkOption && node) node->pFirstPlaced = file;
  *fileCursor += IsoLySectors(rec->dataSize);
  return S_OK;
}

HRESULT IsoLyAllocate(IsoContext* ctx, tagDIR_ENTRY* folder, DWORD* fileCursor) {
  IsoEntry* rec = IsoEntryOf(folder);
  // Directories take sectors from ctx->nextSector while files take them from fileCursor, which
  // starts behind the last directory. Sections are appended in the order sectors are handed out,
  // and the reader depends on that match.
  rec->extent[kIsoPrimary] = ctx->nextSector;
  IsoLyAddSection(ctx, kIsoSecPrimaryDir, rec->dirSectors[kIsoPrimary], folder);
  ctx->nextSector += rec->dirSectors[kIsoPrimary];
  if (ctx->dwNamingMode == ISO_NAMES_JOLIET) {
    rec->extent[kIsoJoliet] = ctx->nextSector;
    IsoLyAddSection(ctx, kIsoSecJolietDir, rec->dirSectors[kIsoJoliet], folder);
    ctx->nextSector += rec->dirSectors[kIsoJoliet];
  }
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    tagDIR_ENTRY* child = DtChild(folder, i);
    HRESULT hr = DtIsFolder(child) ? IsoLyAllocate(ctx, child, fileCursor) : IsoLyPlaceFile(ctx, child, fileCursor);
    KV_RETURN_IF_FAILED(hr);
  }
  return S_OK;
}

void IsoLyReset(IsoContext* ctx) {
  ctx->sections.clear();
  ctx->levels.clear();
  ctx->files.clear();
  ctx->pathOrder[0].clear();
  ctx->pathOrder[1].clear();
  ctx->deepestLevel = 0;
  ctx->dirSectorsTotal[0] = ctx->dirSectorsTotal[1] = 0;
  ctx->currentSection = 0;
  ctx->pieceOffset = 0;
  ctx->fileIndex = 0;
  ctx->fileDone = 0;
  ctx->nextSector = 0;
  ctx->sectionBytes.clear();
  // Open readers belong to the previous layout, so they are released along with its lists.
  IsoLyCloseReaders(ctx);
}

HRESULT IsoLyLayOut(IsoContext* ctx, BOOL noPregap) {
  bool joliet = ctx->dwNamingMode == ISO_NAMES_JOLIET;
  int hierarchies = joliet ? 2 : 1;
  tagDIR_ENTRY* root = ctx->root;
  // The order is fixed: sizes need the identifiers, numbering needs the levels from measuring, and
  // the path-table sizes must be known before anything behind them can be placed.
  KV_RETURN_IF_FAILED(IsoLyName(ctx, root));
  IsoLyMeasure(ctx, root, hierarchies);
  for (int h = 0; h < hierarchies; ++h) IsoLyNumber(ctx, h);

  if (!noPregap) IsoLyAddSection(ctx, kIsoSecPregap, ISO_PREGAP_SECTORS);
  IsoLyAddSection(ctx, kIsoSecZero, ISO_FIRST_DESCRIPTOR);
  IsoLyAddSection(ctx, kIsoSecPrimaryVd, 1);
  if (joliet) IsoLyAddSection(ctx, kIsoSecJolietVd, 1);
  IsoLyAddSection(ctx, kIsoSecTerminator, 1);
  // The two fixed sectors are the primary descriptor and the terminator. The pregap is a section
  // but is not counted, so sector numbers start at the volume itself.
  ctx->nextSector = ISO_FIRST_DESCRIPTOR + 2 + (joliet ? 1 : 0);
  for (int h = 0; h < hierarchies; ++h) {
    DWORD sectors = IsoLySectors(ctx->pathTableBytes[h]);
    ctx->pathLocation[h][0] = ctx->nextSector;
    IsoLyAddSection(ctx, h == kIsoPrimary ? kIsoSecPrimaryPathL : kIsoSecJolietPathL, sectors);
    ctx->nextSector += sectors;
    ctx->pathLocation[h][1] = ctx->nextSector;
    IsoLyAddSection(ctx, h == kIsoPrimary ? kIsoSecPrimaryPathM : kIsoSecJolietPathM, sectors);
    ctx->nextSector += sectors;
  }
  // The directory totals give the first file sector before any directory is placed: with
  // nextSector at 22 and 3 directory sectors, files start at 25.
  DWORD fileCursor = ctx->nextSector + ctx->dirSectorsTotal[0] + (joliet ? ctx->dirSectorsTotal[1] : 0);
  // Failing to get the cache or the stream does not fail the layout; files then fall back to plain
  // reads.
  if (FAILED(KvCdiCreateFileLookaside(nullptr, 0, 0, ctx->instance, &ctx->cache))) ctx->cache = KVCD_NO_LOOKASIDE;
  if (FAILED(KvCdiAllocateFileStream(kIsoStreamBuffers, kIsoStreamBufferBytes, &ctx->stream)))
    ctx->stream = KVCD_NO_STREAM;
  KV_RETURN_IF_FAILED(IsoLyAllocate(ctx, root, &fileCursor));
  // IsoLyAllocate has moved nextSector past the last directory, to where the file cursor began, so
  // the difference is the sectors of file data.
  IsoLyAddSection(ctx, kIsoSecFiles, fileCursor - ctx->nextSector);
  ctx->nextSector = fileCursor;
  // Runs after the whole tree has been walked, when the last small file has been added to the
  // cache.
  if (ctx->cache != KVCD_NO_LOOKASIDE) KV_RETURN_IF_FAILED(KvCdiPrepFileLookaside(ctx->cache));
  if (ctx->nextSector < ISO_MIN_SECTORS) {
    IsoLyAddSection(ctx, kIsoSecZero, ISO_MIN_SECTORS - ctx->nextSector);
    ctx->nextSector = ISO_MIN_SECTORS;
  }
  // Has no sectors; it tells IsoContext_ReadImage to stop and rewind.
  IsoLyAddSection(ctx, kIsoSecEnd, 0);
  return S_OK;
}

HRESULT IsoLyPrepareTree(void* context, tagDIR_TREE* tree, BOOL noPregap, DWORD linkOption) {
  auto* ctx = static_cast<IsoContext*>(context);
  if (!ctx || !tree || !tree->pRoot) return E_INVALIDARG;
  ctx->tree = tree;
  ctx->root = tree->pRoot;
  ctx->linkOption = linkOption;
  IsoLyReset(ctx);
  if (tree->dwFlags & DTTREE_BULK) KV_RETURN_IF_FAILED(DtPrepareAllDirEntries(tree, tree->pRoot));
  HRESULT hr = IsoLyLayOut(ctx, noPregap);
  if (FAILED(hr)) {
    IsoLyReset(ctx);
    return hr;
  }
  tree->dwImageSectors = ctx->nextSector;
  // The descriptors hold the final volume size, path-table places and root extents, so they come
  // after a successful layout.
  Iso_BuildDescriptors(ctx);
  return S_OK;
}

HRESULT IsoLyUnprepareTree(void* context) {
  auto* ctx = static_cast<IsoContext*>(context);
  if (!ctx) return KVS_NOTHINGDONE;
  IsoLyReset(ctx);
  return S_OK;
}

}  // namespace

extern "C" HRESULT ISO9660_GetFileSystemCaps(tagFILE_SYSTEM_CAPS* caps) {
  if (!caps) return E_INVALIDARG;
  memset(caps, 0, sizeof *caps);
  caps->cbSize = sizeof *caps;
  caps->pfnInitialize = IsoLyInitialize;
  caps->pfnDeinitialize = IsoLyDeinitialize;
  caps->pfnPrepareTree = IsoLyPrepareTree;
  caps->pfnUnprepareTree = IsoLyUnprepareTree;
  caps->pfnPrepareEntry = IsoLyPrepareEntry;
  caps->pfnUnprepareEntry = IsoLyUnprepareEntry;
  caps->pfnReadImage = IsoContext_ReadImage;
  return S_OK;
}

extern "C" HRESULT ISO9660_SetVolumeLabel(void* context, LPCWSTR label) {
  auto* ctx = static_cast<IsoContext*>(context);
  if (!ctx) return E_INVALIDARG;
  // 33 counts the terminator: 32 characters are kept, the width of the primary descriptor's field.
  // A null label empties it.
  lstrcpynW(ctx->szVolumeId, label ? label : u"", 33);
  return S_OK;
}

extern "C" HRESULT ISO9660_SetNamingMode(void* context, DWORD mode) {
  auto* ctx = static_cast<IsoContext*>(context);
  // Modes are compared by value, so this check relies on ISO_NAMES_JOLIET being the highest. A new
  // mode takes effect at the next IsoLyPrepareTree.
  if (!ctx || mode > ISO_NAMES_JOLIET) return E_INVALIDARG;
  ctx->dwNamingMode = mode;
  return S_OK;
}
