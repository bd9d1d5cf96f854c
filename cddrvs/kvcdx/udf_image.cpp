// The UDF file system's operations on a tree: per-entry records, the plain
// volume's layout and the image stream. The volume's structures are made in
// memory at layout; file data is read from the sources as it streams by.
#include <algorithm>
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/udf.h"
#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

constexpr UINT IDS_UDF_UNTITLED = 410;
constexpr DWORD kUdfPregapSectors = 150;
// The layer's read-ahead: four buffers of 128 KB, two for files below 512 KB.
constexpr DWORD kUdfStreamBuffers = 4;
constexpr DWORD kUdfStreamBufferBytes = 0x20000;
// Strictly below this size a file gets two buffers; a file of exactly 512 KB gets all four.
constexpr UINT64 kUdfSmallFileBytes = 0x80000;
// First sector of the volume recognition area. On a bridge volume UdfImPrepareTree starts two
// sectors later, at 18.
constexpr DWORD kUdfDescriptorArea = 16;

// Rounds up: 0 bytes need no sector, and one byte more than a full sector needs two.
DWORD UdfImSectors(UINT64 bytes) { return static_cast<DWORD>((bytes + UDF_SECTOR - 1) / UDF_SECTOR); }

// The limit of 33 includes the terminator, so at most 32 characters are kept. A null text empties
// the field.
void UdfImSetText(LPWSTR field, LPCWSTR text) { lstrcpynW(field, text ? text : u"", 33); }

HRESULT UdfImInitialize(void** out, HWND) {
  if (!out) return E_POINTER;
  auto* ctx = new (std::nothrow) UdfContext();
  if (!ctx) return E_OUTOFMEMORY;
  ctx->dwUdfMode = UDF_MODE_PLAIN;
  ctx->compression = UDF_COMPRESSION;
  // Neither "nothing open" value may be left at the zero of a fresh context, since UdfImCloseFile
  // and UdfImFreeStream compare against exactly these two.
  ctx->openFile = INVALID_HANDLE_VALUE;
  ctx->stream = KVCD_NO_STREAM;
  LPCWSTR untitled = KvGetString(KvCdx_Lang(), IDS_UDF_UNTITLED);
  UdfImSetText(ctx->szVolumeId, untitled && *untitled ? untitled : u"UNTITLED");
  // The volume set's tail is taken from the initial name. UDF_SetVolumeLabel later changes the
  // volume id alone.
  UdfImSetText(ctx->szVolumeSetTail, ctx->szVolumeId);
  *out = ctx;
  return S_OK;
}

// Ends reading of the current source by either route but keeps the stream's buffers for the next
// file. Calling it again does nothing, because both members are reset.
void UdfImCloseFile(UdfContext* ctx) {
  if (ctx->openFile != INVALID_HANDLE_VALUE) CloseHandle(ctx->openFile);
  ctx->openFile = INVALID_HANDLE_VALUE;
  if (ctx->streamFile) KvCdiDeinitFileStream(ctx->stream);
  ctx->streamFile = nullptr;
}

void UdfImFreeStream(UdfContext* ctx) {
  // The stream must let go of its file before its buffers are freed.
  UdfImCloseFile(ctx);
  if (ctx->stream != KVCD_NO_STREAM) KvCdiFreeFileStream(ctx->stream);
  ctx->stream = KVCD_NO_STREAM;
}

HRESULT UdfImDeinitialize(void* context) {
  auto* ctx = static_cast<UdfContext*>(context);
  if (!ctx) return S_OK;
  UdfImFreeStream(ctx);
  delete ctx;
  return S_OK;
}

HRESULT UdfImUnprepareEntry(void*, tagDIR_ENTRY* entry) {
  if (!entry) return E_INVALIDARG;
  // Deleting a null record is harmless, so an entry that was never prepared passes through.
  // Clearing the flag lets UdfImPrepareEntry make a new record later.
  delete UdfEntryOf(entry);
  entry->pFileSystemData = nullptr;
  entry->dwState &= ~DTSTATE_PREPARED;
  return S_OK;
}

HRESULT UdfImPrepareEntry(void* context, tagDIR_ENTRY* entry) {
  if (!context || !entry) return E_INVALIDARG;
  // A second call keeps the existing record; replacing it would leak it and lose its layout
  // values.
  if (entry->dwState & DTSTATE_PREPARED) return S_OK;
  auto* rec = new (std::nothrow) UdfEntry();
  if (!rec) return E_OUTOFMEMORY;
  rec->entry = entry;
  entry->pFileSystemData = rec;
  entry->dwState |= DTSTATE_PREPARED;
  return S_OK;
}

// Sizes of every entry: identifier descriptors of folders, data sectors of
// files, link counts; answers the metadata sectors below the folder.
DWORD UdfImMeasure(UdfContext* ctx, tagDIR_ENTRY* e) {
  // The entry and everything below it must already have their records. A file answers 1, its file
  // entry, because its data lies outside the metadata. A folder holding two files with
  // three-letter names at 8 bits has 40 + 44 + 44 = 128 identifier bytes, so it answers 1 + 1 + 2
  // = 4.
  UdfEntry* rec = UdfEntryOf(e);
  // Reset here so that laying out the same tree again does not add to old counts in
  // UdfImCountLinks.
  rec->links = 0;
  if (!DtIsFolder(e)) {
    rec->dataSize = e->qwSize;
    rec->sectors = UdfImSectors(e->qwSize);
    return 1;
  }
  // Starts with the nameless parent descriptor that UdfImWriteMetadata puts first in every folder.
  rec->dataSize = Udf_FileIdBytes(ctx, nullptr);
  DWORD below = 0;
  for (LONG i = 0; i < DtChildCount(e); ++i) {
    tagDIR_ENTRY* child = DtChild(e, i);
    rec->dataSize += Udf_FileIdBytes(ctx, child->szLongName);
    below += UdfImMeasure(ctx, child);
  }
  rec->sectors = UdfImSectors(rec->dataSize);
  return 1 + rec->sectors + below;
}

// Counts the identifier descriptors that point at each entry. A root with one subfolder ends with
// 2 links, its own parent descriptor and the subfolder's; the subfolder has 1, and so has a plain
// file.
void UdfImCountLinks(tagDIR_ENTRY* e) {
  if (!DtIsFolder(e)) return;
  // The parent descriptor points at the folder's parent (the root's own).
  UdfEntryOf(e->pParent ? e->pParent : e)->links++;
  for (LONG i = 0; i < DtChildCount(e); ++i) {
    UdfEntryOf(DtChild(e, i))->links++;
    UdfImCountLinks(DtChild(e, i));
  }
}

// Places file entries and identifier areas (metadata) and file data.
void UdfImAllocate(UdfContext* ctx, tagDIR_ENTRY* e, DWORD* metadata, DWORD* files) {
  // Both cursors are disc sectors, while the record keeps blocks relative to the partition. In the
  // four-sector example of UdfImMeasure the root's entry is block 2, its identifiers 3, the files'
  // entries 4 and 5, and file data starts at 6. The walk takes just the sectors measured, so
  // metadata cannot run into file data.
  UdfEntry* rec = UdfEntryOf(e);
  rec->entryBlock = *metadata - ctx->partitionStart;
  *metadata += 1;
  if (DtIsFolder(e)) {
    rec->dataBlock = *metadata - ctx->partitionStart;
    *metadata += rec->sectors;
    for (LONG i = 0; i < DtChildCount(e); ++i) UdfImAllocate(ctx, DtChild(e, i), metadata, files);
    return;
  }
  rec->dataBlock = *files - ctx->partitionStart;
  UdfContext::Region data{*files, rec->sectors, e, {}};
  // An empty file needs no region. Padding is added to the cursor below without one, so
  // UdfImReadImage fills it with zeros.
  if (rec->sectors) ctx->regions.push_back(std::move(data));
  *files += rec->sectors + ((e->dwState & DTSTATE_PADDED) ? e->dwPadSectors : 0);
}

UdfContext::Region& UdfImBytes(UdfContext* ctx, DWORD start, DWORD sectors) {
  // The descriptor writers rely on these zeros for fields they skip. The returned reference holds
  // only until the next region is added, since the vector may then move its elements.
  ctx->regions.push_back(UdfContext::Region{start, sectors, nullptr, std::vector<BYTE>(sectors * UDF_SECTOR, 0)});
  return ctx->regions.back();
}

// The file entries and identifier descriptors, in metadata order.
void UdfImWriteMetadata(UdfContext* ctx, tagDIR_ENTRY* e) {
  UdfEntry* rec = UdfEntryOf(e);
  Udf_WriteFileEntry(ctx, e, UdfImBytes(ctx, ctx->partitionStart + rec->entryBlock, 1).bytes.data());
  if (!DtIsFolder(e)) return;
  UdfContext::Region& ids = UdfImBytes(ctx, ctx->partitionStart + rec->dataBlock, rec->sectors);
  DWORD at = 0;
  // The root has no parent and names itself, matching UdfImCountLinks.
  const UdfEntry* parent = UdfEntryOf(e->pParent ? e->pParent : e);
  at += Udf_WriteFileId(ctx, ids.bytes.data(), rec->dataBlock, parent, nullptr, Udf_ParentCharacteristics());
  for (LONG i = 0; i < DtChildCount(e); ++i) {
    tagDIR_ENTRY* child = DtChild(e, i);
    // Descriptors are packed without gaps and may cross a sector boundary. The tag gets the block
    // in which its descriptor begins, hence the division of `at`.
    at += Udf_WriteFileId(ctx, ids.bytes.data() + at, rec->dataBlock + at / UDF_SECTOR, UdfEntryOf(child),
                          child->szLongName, Udf_Characteristics(child));
  }
  // The children come after the folder's own identifiers are complete, because the recursion adds
  // regions and can invalidate `ids`.
  for (LONG i = 0; i < DtChildCount(e); ++i) UdfImWriteMetadata(ctx, DtChild(e, i));
}

// Drops the old layout and rewinds. File regions point at entries of the tree, so they must go
// before another tree is laid out.
void UdfImReset(UdfContext* ctx) {
  ctx->regions.clear();
  ctx->position = 0;
  ctx->region = 0;
  UdfImFreeStream(ctx);
}

// Works in a fixed order: measure, fix the partition's start, count links, place everything, then
// write. The descriptors contain positions and sizes, so none can be written before UdfImAllocate
// is through.
HRESULT UdfImPrepareTree(void* context, tagDIR_TREE* tree, BOOL noPregap, DWORD) {
  auto* ctx = static_cast<UdfContext*>(context);
  if (!ctx || !tree || !tree->pRoot) return E_INVALIDARG;
  if (ctx->dwUdfMode != UDF_MODE_PLAIN && !UdfIsBridge(ctx)) return E_INVALIDARG;
  bool bridge = UdfIsBridge(ctx);
  UdfImReset(ctx);
  ctx->tree = tree;
  ctx->noPregap = noPregap;
  ctx->revision = bridge ? UDF_REVISION_BRIDGE : UDF_REVISION_PLAIN;
  ctx->osClass = bridge ? 0 : 6;
  ctx->osId = 0;
  ctx->sequenceCounter = 0;
  // With the bulk flag the records are made now. Without it every entry must have been prepared
  // before, as the passes below use the records unchecked.
  if (tree->dwFlags & DTTREE_BULK) KV_RETURN_IF_FAILED(DtPrepareAllDirEntries(tree, tree->pRoot));

  // Without a stream every file is read plainly.
  if (FAILED(KvCdiAllocateFileStream(kUdfStreamBuffers, kUdfStreamBufferBytes, &ctx->stream)))
    ctx->stream = KVCD_NO_STREAM;
  ctx->partitionStart = UDF_PARTITION_START;
  ctx->metadataSectors = UdfImMeasure(ctx, tree->pRoot);
  if (bridge) {
    // Path tables and the bridge directories lie between the anchor and
    // the partition.
    Udf_MeasureBridge(ctx, tree->pRoot);
    Udf_PlaceBridge(ctx, tree->pRoot, UDF_PARTITION_START + Udf_BridgeTableSectors(ctx));
    // Has to precede UdfImAllocate, which subtracts the partition's start from every position it
    // stores.
    ctx->partitionStart += Udf_BridgeTableSectors(ctx) + ctx->bridgeDirSectors;
  }
  UdfImCountLinks(tree->pRoot);
  // The first two partition sectors are kept for the file set descriptor and its terminator.
  DWORD metadata = ctx->partitionStart + 2;
  DWORD files = metadata + ctx->metadataSectors;
  UdfImAllocate(ctx, tree->pRoot, &metadata, &files);
  // The closing anchor sits at sector `files`, just past the partition, and is not counted.
  ctx->partitionLength = files - ctx->partitionStart;
  std::vector<UdfContext::Region> data;
  // Sets the file regions aside, leaving the list empty for the structures built in memory; they
  // are joined again further down.
  data.swap(ctx->regions);

  // Volume recognition (after the bridge's descriptor and terminator), the
  // two sequences, integrity and the anchor.
  BYTE* area = UdfImBytes(ctx, kUdfDescriptorArea + (bridge ? 2 : 0), 3).bytes.data();
  static const char* const kUdfRecognition[] = {"BEA01", "NSR02", "TEA01"};
  for (int i = 0; i < 3; ++i) {
    area[i * UDF_SECTOR + 0] = 0;
    memcpy(area + i * UDF_SECTOR + 1, kUdfRecognition[i], 5);
    area[i * UDF_SECTOR + 6] = 1;
  }
  // The reserve sequence is written separately and not copied, since each tag records the sector
  // it stands in.
  Udf_WriteVolumeDescriptors(ctx, UdfImBytes(ctx, UDF_MAIN_SEQUENCE, 6).bytes.data(), UDF_MAIN_SEQUENCE);
  Udf_WriteVolumeDescriptors(ctx, UdfImBytes(ctx, UDF_RESERVE_SEQUENCE, 6).bytes.data(), UDF_RESERVE_SEQUENCE);
  BYTE* integrity = UdfImBytes(ctx, UDF_INTEGRITY_SECTOR, 2).bytes.data();
  Udf_WriteIntegrity(ctx, integrity);
  Udf_WriteTerminator(integrity + UDF_SECTOR, UDF_INTEGRITY_SECTOR + 1);
  Udf_WriteAnchor(UdfImBytes(ctx, UDF_ANCHOR_SECTOR, 1).bytes.data(), UDF_ANCHOR_SECTOR);
  BYTE* fileSet = UdfImBytes(ctx, ctx->partitionStart, 2).bytes.data();
  Udf_WriteFileSet(ctx, fileSet);
  Udf_WriteTerminator(fileSet + UDF_SECTOR, 1);
  UdfImWriteMetadata(ctx, tree->pRoot);
  for (auto& region : data) ctx->regions.push_back(std::move(region));
  // The second anchor takes the image's last sector, which is why the image is `files` + 1 sectors
  // long.
  Udf_WriteAnchor(UdfImBytes(ctx, files, 1).bytes.data(), files);
  // Regions in disc order (metadata and data were made apart).
  std::stable_sort(ctx->regions.begin(), ctx->regions.end(),
                   [](const UdfContext::Region& a, const UdfContext::Region& b) { return a.start < b.start; });
  ctx->imageSectors = files + 1;
  tree->dwImageSectors = ctx->imageSectors;
  if (bridge) {
    Udf_WriteBridge(ctx, tree->pRoot);
    // The bridge's regions were added at the end. UdfImReadImage moves forward through the list
    // with one index, so the list must be in order again.
    std::stable_sort(ctx->regions.begin(), ctx->regions.end(),
                     [](const UdfContext::Region& a, const UdfContext::Region& b) { return a.start < b.start; });
  }
  return S_OK;
}

HRESULT UdfImUnprepareTree(void* context) {
  auto* ctx = static_cast<UdfContext*>(context);
  if (!ctx) return KVS_NOTHINGDONE;
  UdfImReset(ctx);
  return S_OK;
}

// Reads the file's bytes for `count` bytes from `offset`; zeros past its end.
HRESULT UdfImReadFile(UdfContext* ctx, tagDIR_ENTRY* file, UINT64 offset, BYTE* out, DWORD count) {
  UINT64 size = file->qwSize;
  // For a file of 5000 bytes, a request for 2048 at offset 4096 has 904 real bytes and 1144 zeros.
  // This fills up the last sector of a file.
  DWORD real = offset >= size ? 0 : static_cast<DWORD>(size - offset < count ? size - offset : count);
  memset(out + real, 0, count - real);
  if (!real) return S_OK;
  // A request that starts in the middle of a file not yet streaming goes to the plain read below,
  // which can seek.
  if (ctx->stream != KVCD_NO_STREAM && (ctx->streamFile == file || offset == 0)) {
    // The reader moves through a file from its first byte on, so the stream
    // opened there stays in step with `offset`.
    if (ctx->streamFile != file) {
      DWORD buffers = size < kUdfSmallFileBytes ? 2 : kUdfStreamBuffers;
      KV_RETURN_IF_FAILED(KvCdiInitFileStream(ctx->stream, file->szSourcePath, file->qwSourceOffset, size, buffers));
      ctx->streamFile = file;
    }
    DWORD done = 0;
    // The stream may deliver less than asked, so it is read until the part is complete.
    while (done < real) {
      DWORD got = 0;
      KV_RETURN_IF_FAILED(KvCdiReadFileStream(ctx->stream, out + done, real - done, &got));
      if (got == 0) return KVERR_FILEREAD;  // the source shrank
      done += got;
    }
    return S_OK;
  }
  // The handle is not tied to a file here. UdfImReadImage must call UdfImCloseFile when it leaves
  // a region, or the next file would be read from the old handle.
  if (ctx->openFile == INVALID_HANDLE_VALUE) {
    ctx->openFile = CreateFileW(file->szSourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ctx->openFile == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  }
  LARGE_INTEGER to{};
  // The file's data may begin at some offset within its source, so both offsets are added.
  to.QuadPart = static_cast<LONGLONG>(file->qwSourceOffset + offset);
  DWORD got = 0;
  if (!SetFilePointerEx(ctx->openFile, to, nullptr, FILE_BEGIN) || !ReadFile(ctx->openFile, out, real, &got, nullptr) ||
      got != real)
    return KVERR_FILEREAD;
  return S_OK;
}

// Answers the bytes produced, going on from where the last call stopped. A request may begin and
// end anywhere and span pregap, gaps and regions; each pass of the loop handles one such piece.
DWORD UdfImReadImage(void* context, void* buffer, DWORD bytes) {
  auto* ctx = static_cast<UdfContext*>(context);
  if (!ctx || !buffer || !ctx->imageSectors) return 0;
  auto* out = static_cast<BYTE*>(buffer);
  UINT64 pregap = ctx->noPregap ? 0 : static_cast<UINT64>(kUdfPregapSectors) * UDF_SECTOR;
  UINT64 total = pregap + static_cast<UINT64>(ctx->imageSectors) * UDF_SECTOR;
  DWORD produced = 0;
  while (produced < bytes && ctx->position < total) {
    DWORD room = bytes - produced;
    if (ctx->position < pregap) {
      DWORD n = static_cast<DWORD>(pregap - ctx->position < room ? pregap - ctx->position : room);
      memset(out + produced, 0, n);
      produced += n;
      ctx->position += n;
      continue;
    }
    UINT64 at = ctx->position - pregap;  // byte of the volume
    // Passes every region that ends at or before this byte. Closing the source here makes the next
    // file open afresh.
    while (ctx->region < ctx->regions.size() &&
           at >= static_cast<UINT64>(ctx->regions[ctx->region].start + ctx->regions[ctx->region].sectors) * UDF_SECTOR) {
      ctx->region++;
      UdfImCloseFile(ctx);
    }
    // After the last region the zeros run to the end of the image; otherwise they stop at the next
    // region's start.
    UINT64 next = total - pregap;
    const UdfContext::Region* region = ctx->region < ctx->regions.size() ? &ctx->regions[ctx->region] : nullptr;
    if (region) next = static_cast<UINT64>(region->start) * UDF_SECTOR;
    if (!region || at < next) {  // zeros up to the next region
      DWORD n = static_cast<DWORD>(next - at < room ? next - at : room);
      memset(out + produced, 0, n);
      produced += n;
      ctx->position += n;
      continue;
    }
    // From here on `next` is the start of the region that contains `at`, so the difference cannot
    // be negative.
    UINT64 inRegion = at - next;
    UINT64 left = static_cast<UINT64>(region->sectors) * UDF_SECTOR - inRegion;
    DWORD n = static_cast<DWORD>(left < room ? left : room);
    if (region->file) {
      // A failed read reports just the pieces finished before it. The position stays at the failed
      // piece, so a caller sees a short count.
      if (FAILED(UdfImReadFile(ctx, region->file, inRegion, out + produced, n))) return produced;
    } else {
      memcpy(out + produced, region->bytes.data() + inRegion, n);
    }
    produced += n;
    ctx->position += n;
  }
  // The rewind happens in the call that delivers the last bytes. The next call begins again at the
  // pregap instead of answering 0, so the caller has to know the image's length.
  if (ctx->position >= total) {
    // The stream starts over, so a second read gives the same image.
    ctx->position = 0;
    ctx->region = 0;
    UdfImCloseFile(ctx);
  }
  return produced;
}

}  // namespace

extern "C" HRESULT UDF_GetFileSystemCaps(tagFILE_SYSTEM_CAPS* caps) {
  if (!caps) return E_INVALIDARG;
  // Cleared first so that members not set below are zero. The functions above are internal to this
  // file and are reached through this table.
  memset(caps, 0, sizeof *caps);
  caps->cbSize = sizeof *caps;
  caps->pfnInitialize = UdfImInitialize;
  caps->pfnDeinitialize = UdfImDeinitialize;
  caps->pfnPrepareTree = UdfImPrepareTree;
  caps->pfnUnprepareTree = UdfImUnprepareTree;
  caps->pfnPrepareEntry = UdfImPrepareEntry;
  caps->pfnUnprepareEntry = UdfImUnprepareEntry;
  caps->pfnReadImage = UdfImReadImage;
  caps->pfnSortEntry = UDF_SortDirEntry;
  return S_OK;
}

extern "C" HRESULT UDF_SetVolumeLabel(void* context, LPCWSTR label) {
  auto* ctx = static_cast<UdfContext*>(context);
  if (!ctx) return E_INVALIDARG;
  // The label goes into the descriptors while UdfImPrepareTree builds them, so a change made later
  // shows up with the next layout.
  UdfImSetText(ctx->szVolumeId, label);
  return S_OK;
}
