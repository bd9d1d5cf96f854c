// The Video CD file system's context, its per-entry records and the layout
// of the disc into extents of sectors.
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/iso9660.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/vcdimage.h"
#include "cddrvs/kvcdx/vcdinfo.h"
#include "platform/threads/timeapi.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Turns a directory tree into a flat, ordered list of extents, each a run of sectors of one kind,
// which the image reader later walks. Preparing a tree drops the previous layout, measures names
// and directory sizes, then places everything in disc order while one running sector counter hands
// out start addresses. Those addresses land in a record hung on each tree entry, so directories,
// path tables and the primary descriptor can be filled in from them afterwards. Whether sectors
// are short or raw must be settled on the context beforehand, as it changes which extents are
// made.
constexpr UINT IDS_VCD_UNTITLED = 410;
// Lengths are kept in 32 bits, so 4294967295 bytes is the largest file that can be described.
constexpr UINT64 kVcdMaxFileBytes = 0x100000000ull;
constexpr DWORD kVcdStreamBufferBytes = 131072;
constexpr DWORD kVcdStreamFromBytes = 128 * 1024;
constexpr DWORD kVcdStreamAllFromBytes = 512 * 1024;
constexpr DWORD kVcdReadThroughStream = 0x2;
constexpr DWORD kVcdSegmentBytes = VCD_SEGMENT_SECTORS * VCD_ISO_BYTES;
constexpr DWORD kVcdPregapSectors = 150;
// Offset of the time stamps on a disc: its LBA 0 is MSF 00:02:00.
constexpr DWORD kVcdMsfOffset = 150;

// Rounds up: 0 bytes take 0 sectors, 1 byte takes 1 and 2049 take 2. The sum is made in 64 bits,
// so a length just below 4 GiB does not wrap.
DWORD VcdLySectors(UINT64 bytes) { return static_cast<DWORD>((bytes + VCD_ISO_BYTES - 1) / VCD_ISO_BYTES); }

// 33 fixed bytes and the identifier, padded to an even length, then the XA field. An identifier of
// 12 bytes gives 46 + 14 = 60; one of 1 byte gives 34 + 14 = 48, which is VCD_DOT_RECORD.
DWORD VcdLyRecordBytes(DWORD idLength) { return ((33 + idLength + 1) & ~1u) + VCD_XA_BYTES; }

// One decimal digit per nibble: 47 becomes 0x47. Hundreds are dropped, so 123 becomes 0x23.
BYTE VcdLyBcd(DWORD v) { return static_cast<BYTE>((v / 10 % 10) << 4 | v % 10); }

// A directory record may not cross a sector boundary, so one that does not fit starts the next
// sector. At size 2000 a record of 60 moves to 2048 and leaves the size at 2108. The reader
// repeats this rule when it writes the records, and the two must stay alike.
void VcdLyAddRecord(DWORD* size, DWORD length) {
  if (*size % VCD_ISO_BYTES + length > VCD_ISO_BYTES) *size = (*size + VCD_ISO_BYTES - 1) / VCD_ISO_BYTES * VCD_ISO_BYTES;
  *size += length;
}

bool VcdLyNamed(const tagDIR_ENTRY* e, LPCWSTR name) { return e && lstrcmpiW(e->szLongName, name) == 0; }

// Appends an extent and moves the sector counter past it, so a caller that needs the start address
// must take nextSector before the push. With counted false the extent is in the stream but uses up
// no addresses, which is how the leading pregap leaves the volume starting at sector 0.
void VcdLyPush(VcdContext* ctx, DWORD kind, DWORD sectors, tagDIR_ENTRY* entry, BYTE file, BYTE channel,
               BYTE submode, BYTE coding, bool counted = true) {
  VcdExtent ex{kind, sectors, entry, {file, channel, submode, coding}, 0};
  ctx->extents.push_back(ex);
  if (counted) ctx->nextSector += sectors;
}

// Zero sectors push nothing, so callers can pass a computed remainder as it is.
void VcdLyFiller(VcdContext* ctx, DWORD sectors, BYTE file = 0, BYTE submode = VCD_SM_DATA, BYTE coding = 0) {
  if (sectors) VcdLyPush(ctx, kVcdExFiller, sectors, nullptr, file, 0, submode, coding);
}

// The context is value-initialised, so whatever is not set here starts as zero or empty. It is
// handed out only once the file stream exists; on failure *out stays null and nothing is left for
// the caller to free.
HRESULT VcdLyInitialize(void** out, HWND owner) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* ctx = new (std::nothrow) VcdContext();
  if (!ctx) return E_OUTOFMEMORY;
  ctx->instance = owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)) : nullptr;
  lstrcpynW(ctx->systemId, u"CD-RTOS CD-BRIDGE", 33);
  LPCWSTR untitled = KvGetString(KvCdx_Lang(), IDS_VCD_UNTITLED);
  lstrcpynW(ctx->volumeId, untitled && *untitled ? untitled : u"UNTITLED", 33);
  GetLocalTime(&ctx->creationTime);
  ctx->modificationTime = ctx->creationTime;
  ctx->stream = KVCD_NO_STREAM;
  HRESULT hr = KvCdiAllocateFileStream(4, kVcdStreamBufferBytes, &ctx->stream);
  if (FAILED(hr)) {
    delete ctx;
    return hr;
  }
  *out = ctx;
  return S_OK;
}

// Drops the layout and the read position but keeps the context's identifiers, dates and stream
// handle, so the same context can prepare another tree. The records on the tree entries stay too;
// they go one by one through VcdLyUnprepareEntry.
HRESULT VcdLyReset(void* context) {
  auto* ctx = static_cast<VcdContext*>(context);
  if (!ctx) return KVS_NOTHINGDONE;
  // Sources close first, while the reader's state still describes what is open.
  Vcd_CloseSources(ctx);
  ctx->levels.clear();
  ctx->extents.clear();
  ctx->pathChain.clear();
  ctx->extentBytes.clear();
  ctx->current = 0;
  ctx->progress = 0;
  memset(ctx->primary, 0, sizeof ctx->primary);
  return S_OK;
}

HRESULT VcdLyDeinitialize(void* context) {
  auto* ctx = static_cast<VcdContext*>(context);
  if (!ctx) return S_OK;
  // The reset ends any use of the file stream before its handle is freed below.
  VcdLyReset(ctx);
  if (ctx->stream != KVCD_NO_STREAM) KvCdiFreeFileStream(ctx->stream);
  delete ctx;
  return S_OK;
}

// The record belongs to the entry and is deleted here. A laid-out image still looks it up when
// making directories, path tables and file sectors, so entries must not be unprepared while that
// image is being read.
HRESULT VcdLyUnprepareEntry(void*, tagDIR_ENTRY* entry) {
  if (!entry) return E_INVALIDARG;
  delete VcdEntryOf(entry);
  entry->pFileSystemData = nullptr;
  entry->dwState &= ~DTSTATE_PREPARED;
  return S_OK;
}

// The identifier of an entry in its parent (the root's is the byte 0).
void VcdLyIdentify(tagDIR_ENTRY* entry, VcdEntry* rec) {
  if (!entry->pParent) {
    rec->idLength = 1;
    rec->id[0] = 0;
    return;
  }
  rec->idLength = ISO9660_MakeShortFileName(entry->szLongName, DtIsFolder(entry), DtIsFolder(entry) ? 0 : 1, rec->id);
}

// Calling it again for a prepared entry keeps the record and only makes the identifier anew, which
// picks up a changed name.
HRESULT VcdLyPrepareEntry(void* context, tagDIR_ENTRY* entry) {
  if (!context || !entry) return E_INVALIDARG;
  if (!DtIsFolder(entry) && entry->qwSize >= kVcdMaxFileBytes) return E_INVALIDARG;
  VcdEntry* rec = VcdEntryOf(entry);
  if (!rec) {
    rec = new (std::nothrow) VcdEntry();
    if (!rec) return E_OUTOFMEMORY;
    rec->entry = entry;
    entry->pFileSystemData = rec;
    entry->dwState |= DTSTATE_PREPARED;
  }
  VcdLyIdentify(entry, rec);
  return S_OK;
}

// Identifiers, directory sizes and levels below the folder.
HRESULT VcdLyMeasure(VcdContext* ctx, tagDIR_ENTRY* folder, DWORD level) {
  // Entries that were never prepared get their record here, so the placing steps can rely on every
  // entry having one.
  if (!VcdEntryOf(folder)) KV_RETURN_IF_FAILED(VcdLyPrepareEntry(ctx, folder));
  VcdEntry* rec = VcdEntryOf(folder);
  VcdLyIdentify(folder, rec);
  rec->level = level;
  if (level > ctx->deepestLevel) ctx->deepestLevel = level;
  // The records for the folder itself and its parent come first in every directory, 96 bytes
  // before any child.
  rec->dirBytes = 2 * VCD_DOT_RECORD;
  // A path table record is 8 bytes and the identifier, padded to even: 10 for the root, 14 for a
  // name of 6. VcdRdPathTable must use the same sum.
  ctx->pathTableSize += (8 + rec->idLength + 1) & ~1u;
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    tagDIR_ENTRY* child = DtChild(folder, i);
    if (!VcdEntryOf(child)) KV_RETURN_IF_FAILED(VcdLyPrepareEntry(ctx, child));
    VcdEntry* c = VcdEntryOf(child);
    // The identifier has to be current before the next step, since the record's size depends on
    // its length.
    VcdLyIdentify(child, c);
    VcdLyAddRecord(&rec->dirBytes, VcdLyRecordBytes(c->idLength));
    if (DtIsFolder(child)) {
      KV_RETURN_IF_FAILED(VcdLyMeasure(ctx, child, level + 1));
    } else {
      // A first value from the source size; segment items, movies and system files have their
      // length replaced when they are placed.
      c->dataLength = static_cast<DWORD>(child->qwSize);
      c->sectors = VcdLySectors(child->qwSize);
    }
  }
  rec->sectors = VcdLySectors(rec->dirBytes);
  ctx->dirSectors += rec->sectors;
  return S_OK;
}

// Directories in preorder, each joining its level.
void VcdLyPlaceDirectories(VcdContext* ctx, tagDIR_ENTRY* folder) {
  VcdEntry* rec = VcdEntryOf(folder);
  if (ctx->levels.size() < rec->level) ctx->levels.resize(rec->level);
  // Preorder within a level keeps folders grouped by parent, in the parents' own order. Joining
  // the levels one after the other later gives the order a path table needs.
  ctx->levels[rec->level - 1].push_back(folder);
  rec->extent = ctx->nextSector;
  rec->dataLength = rec->sectors * VCD_ISO_BYTES;
  VcdLyPush(ctx, kVcdExDirectory, rec->sectors, folder, 0, 0, VCD_SM_DATA, 0);
  for (LONG i = 0; i < DtChildCount(folder); ++i)
    if (DtIsFolder(DtChild(folder, i))) VcdLyPlaceDirectories(ctx, DtChild(folder, i));
}

// Length and sector count are passed in because these files come from records in memory, not from
// the size of a source file.
void VcdLyPlaceSystemFile(VcdContext* ctx, tagDIR_ENTRY* file, DWORD kind, DWORD sectors, DWORD length,
                          BYTE submode) {
  VcdEntry* rec = VcdEntryOf(file);
  rec->extent = ctx->nextSector;
  rec->dataLength = length;
  VcdLyPush(ctx, kind, sectors, file, 0, 0, submode, 0);
}

HRESULT VcdLyPlaceFiles(VcdContext* ctx, tagDIR_ENTRY* folder, tagKVVCD_INFO* info) {
  // Files in these two folders are placed by other steps, so only their subfolders are walked
  // here.
  bool skipped = VcdLyNamed(folder, u"VCD") || VcdLyNamed(folder, u"MPEGAV");
  bool segments = VcdLyNamed(folder, u"SEGMENT");
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    tagDIR_ENTRY* child = DtChild(folder, i);
    VcdEntry* rec = VcdEntryOf(child);
    if (DtIsFolder(child)) {
      KV_RETURN_IF_FAILED(VcdLyPlaceFiles(ctx, child, info));
      continue;
    }
    if (skipped) continue;
    if (segments) {
      auto* item = static_cast<tagKVVCD_SEGMENT*>(child->pUserData);
      if (!item || item->kind != KVVCD_REC_SEGMENT) return E_INVALIDARG;
      // Each segment item starts on a multiple of 75 sectors. From sector 310, 310 % 75 is 10 and
      // 65 filler sectors lead to 375; a start already on a multiple adds none.
      VcdLyFiller(ctx, (VCD_SYSTEM_AREA - ctx->nextSector % VCD_SYSTEM_AREA) % VCD_SYSTEM_AREA);
      rec->extent = ctx->nextSector;
      rec->dataLength = item->segments * kVcdSegmentBytes;
      // The first item's start goes into the info image as BCD minutes and seconds. Sector 300
      // gives 450 with the offset, so 00:06; the frame is 0 because the start is a multiple of 75.
      // Images are copied when their sector is read, not at layout, so changing one this late
      // still works.
      if (VcdLyNamed(child, u"ITEM0001.DAT")) {
        DWORD at = ctx->nextSector + kVcdMsfOffset;
        info->image[48] = VcdLyBcd(at / 4500);
        info->image[49] = VcdLyBcd(at / 75 % 60);
        info->image[50] = 0;
      }
      VcdLyPush(ctx, kVcdExSegment, item->sectors, child, 1, 0, 0x62, 0);
      DWORD rest = item->segments * VCD_SEGMENT_SECTORS - item->sectors;
      // The rest of the item's last segment is filled, so the file covers the full length recorded
      // for it. The comparison matters: the unsigned rest would wrap for an item longer than its
      // segments.
      if (item->sectors < item->segments * VCD_SEGMENT_SECTORS) VcdLyFiller(ctx, rest, 1, 0x60, 0x1F);
      continue;
    }
    // Up to and including 128 KiB the buffer count stays as it was, and the reader turns 0 into 1.
    // Larger files get 2 buffers, and from 512 KiB on 4.
    if (child->qwSize > kVcdStreamFromBytes) {
      rec->readFlags = kVcdReadThroughStream;
      rec->streamBuffers = child->qwSize < kVcdStreamAllFromBytes ? 2 : 4;
    }
    rec->extent = ctx->nextSector;
    VcdLyPush(ctx, kVcdExFile, rec->sectors, child, 0, 0, VCD_SM_DATA, 0);
  }
  return S_OK;
}

bool VcdLyIsMpg(LPCWSTR path) {
  int n = lstrlenW(path);
  return n >= 4 && lstrcmpiW(path + n - 4, u".mpg") == 0;
}

// Gives every movie its track and writes the matching line of the entries image: track number and
// start time, all in BCD. Any movie without its record, or whose source is not named .mpg, stops
// the whole layout.
HRESULT VcdLyPlaceMovies(VcdContext* ctx, tagDIR_ENTRY* mpegav, tagKVVCD_ENTRIES* entries) {
  BYTE* image = entries->image;
  // The first 10 bytes are kept; the count and the list are rebuilt, so lines of an earlier layout
  // do not linger.
  memset(image + 10, 0, VCD_INFO_BYTES - 10);
  for (LONG i = 0; i < DtChildCount(mpegav); ++i) {
    tagDIR_ENTRY* movie = DtChild(mpegav, i);
    auto* record = static_cast<tagKVVCD_MOVIE*>(movie->pUserData);
    if (!record || record->kind != KVVCD_REC_MOVIE) return E_INVALIDARG;
    if (!VcdLyIsMpg(movie->szSourcePath)) return KVERR_FILEREAD;
    // In the short form the gap takes addresses but has no extent, as that stream carries no
    // pregaps. The raw form sends real sectors instead.
    if (ctx->form2332) ctx->nextSector += VCD_TRACK_GAP;
    else VcdLyPush(ctx, kVcdExFiller, kVcdPregapSectors, nullptr, 0, 0, 0, 0);
    DWORD n = static_cast<DWORD>(i);
    DWORD at = ctx->nextSector + kVcdMsfOffset;
    BYTE* entry = image + 12 + 4 * n;
    // Track 1 is the file system, so the first movie is track 2. For a movie at sector 752 the
    // time is 902 sectors, which is 00:12:02.
    entry[0] = VcdLyBcd(n + 2);
    entry[1] = VcdLyBcd(at / 4500);
    entry[2] = VcdLyBcd(at / 75 % 60);
    entry[3] = VcdLyBcd(at % 75);
    Iso_PutBe16(image + 10, n + 1);
    VcdEntry* rec = VcdEntryOf(movie);
    rec->extent = ctx->nextSector;
    rec->dataLength = (record->sectors + VCD_REAR_MARGIN) * VCD_ISO_BYTES;
    // The directory record and the movie's subheaders must carry the same file number; the reader
    // derives it from nIndex in the same way.
    BYTE fileNumber = static_cast<BYTE>(movie->nIndex + 1);
    VcdLyPush(ctx, kVcdExFrontMargin, VCD_FRONT_MARGIN, movie, fileNumber, 0, 0x60, 0);
    VcdLyPush(ctx, kVcdExMovie, record->sectors, movie, fileNumber, 1, 0x60, 0x0F);
    VcdLyPush(ctx, kVcdExRearMargin, VCD_REAR_MARGIN, movie, fileNumber, 0, 0x60, 0);
  }
  return S_OK;
}

tagDIR_ENTRY* VcdLyRootFile(tagDIR_ENTRY* root, LPCWSTR name) {
  tagDIR_ENTRY* e = DtGetLocalDirEntry(root, name);
  return e && !DtIsFolder(e) ? e : nullptr;
}

// Names the root file if there is one, using the identifier its directory record carries, and
// otherwise falls back to the text. A folder of that name does not count as the file.
void VcdLyFileId(BYTE* out, tagDIR_ENTRY* root, LPCWSTR name, LPCWSTR text) {
  tagDIR_ENTRY* file = VcdLyRootFile(root, name);
  if (!file) {
    ISO9660_achCpyPadSpace(out, ISO_ID_BYTES, text);
    return;
  }
  memset(out, ' ', ISO_ID_BYTES);
  const VcdEntry* rec = VcdEntryOf(file);
  memcpy(out, rec->id, rec->idLength < ISO_ID_BYTES ? rec->idLength : ISO_ID_BYTES);
}

// Runs last in the layout, because it needs the volume size, both path table addresses and the
// root's extent. Fields not written stay zero, among them the addresses of the optional second
// path tables at 144 and 152.
void VcdLyBuildPrimary(VcdContext* ctx, tagDIR_ENTRY* root) {
  BYTE* d = ctx->primary;
  memset(d, 0, VCD_ISO_BYTES);
  d[0] = 1;
  memcpy(d + 1, "CD001", 5);
  d[6] = 1;
  ISO9660_achCpyPadSpace(d + 8, 32, ctx->systemId);
  ISO9660_achCpyPadSpace(d + 40, 32, ctx->volumeId);
  Iso_PutBoth32(d + 80, ctx->tree->dwImageSectors);
  Iso_PutBoth16(d + 120, 1);
  Iso_PutBoth16(d + 124, 1);
  Iso_PutBoth16(d + 128, VCD_ISO_BYTES);
  Iso_PutBoth32(d + 132, ctx->pathTableSize);
  Iso_PutLe32(d + 140, ctx->pathTableL);
  Iso_PutBe32(d + 148, ctx->pathTableM);
  const VcdEntry* r = VcdEntryOf(root);
  BYTE zero = 0;
  // The root record has just 34 bytes here, 156 to 189, so it is written without the XA field that
  // directories add.
  Iso_WriteRecord(d + 156, r->extent, r->sectors * VCD_ISO_BYTES, ctx->creationTime, 0x02, &zero, 1);
  ISO9660_achCpyPadSpace(d + 190, 128, ctx->volumeSetId);
  ISO9660_achCpyPadSpace(d + 318, 128, ctx->publisherId);
  ISO9660_achCpyPadSpace(d + 446, 128, ctx->preparerId);
  ISO9660_achCpyPadSpace(d + 574, 128, ctx->applicationId);
  VcdLyFileId(d + 702, root, u"COPYRIGH.TXT", ctx->copyrightId);
  VcdLyFileId(d + 739, root, u"ABSTRACT.TXT", ctx->abstractId);
  VcdLyFileId(d + 776, root, u"BIBLIO.TXT", ctx->bibliographicId);
  ISO9660_BuildLongDateTime(&ctx->creationTime, d + 813);
  ISO9660_BuildLongDateTime(&ctx->modificationTime, d + 830);
  ISO9660_BuildLongDateTime(&ctx->expirationTime, d + 847);
  ISO9660_BuildLongDateTime(&ctx->effectiveTime, d + 864);
  // The 17th byte of a long date is its offset from GMT, and ISO 9660 wants it zero for an
  // unspecified date. Both of these dates start out zeroed with the context.
  d[847 + 16] = 0;
  d[864 + 16] = 0;
  d[881] = 1;
  // This signature in the application area marks the volume as CD-ROM XA.
  memcpy(d + 1024, "CD-XA001", 8);
}

HRESULT VcdLyLayout(VcdContext* ctx) {
  tagDIR_ENTRY* root = ctx->tree->pRoot;
  tagKVVCD_INFO* info = kvvcdGetVCD_INFO(root);
  tagKVVCD_ENTRIES* entries = kvvcdGetENTRIES_INFO(root);
  tagDIR_ENTRY* mpegav = DtGetLocalDirEntry(root, u"MPEGAV");
  if (!info || !entries || !mpegav || !DtIsFolder(mpegav)) return E_INVALIDARG;
  ctx->pathTableSize = 0;
  ctx->dirSectors = 0;
  ctx->deepestLevel = 0;
  KV_RETURN_IF_FAILED(VcdLyMeasure(ctx, root, 1));

  if (!ctx->form2332) VcdLyPush(ctx, kVcdExPregap, kVcdPregapSectors, nullptr, 0, 0, VCD_SM_FORM2, 0, false);
  VcdLyFiller(ctx, ISO_FIRST_DESCRIPTOR);
  VcdLyPush(ctx, kVcdExPrimary, 1, nullptr, 0, 0, 0x09, 0);
  VcdLyPush(ctx, kVcdExTerminator, 1, nullptr, 0, 0, 0x89, 0);
  VcdLyPlaceDirectories(ctx, root);
  DWORD tableSectors = VcdLySectors(ctx->pathTableSize);
  ctx->pathTableL = ctx->nextSector;
  VcdLyPush(ctx, kVcdExPathTable, tableSectors, nullptr, 0, 0, VCD_SM_DATA, 0);
  ctx->pathTableM = ctx->nextSector;
  VcdLyPush(ctx, kVcdExPathTable, tableSectors, nullptr, 0, 0, VCD_SM_DATA, 0);
  // Applies to the extent pushed just above, so nothing may be pushed in between.
  ctx->extents.back().variant = 1;
  // The system files have fixed places from sector 150 on; directories that
  // reach into them would be overwritten on the disc.
  if (ctx->nextSector > VCD_SYSTEM_AREA) return E_INVALIDARG;
  // Cannot wrap, since the check above has bounded nextSector by 75. The second filler then brings
  // the system files to sector 150.
  VcdLyFiller(ctx, VCD_SYSTEM_AREA - ctx->nextSector);
  VcdLyFiller(ctx, VCD_SYSTEM_AREA);

  tagDIR_ENTRY* vcd = DtGetLocalDirEntry(root, u"VCD");
  VcdLyPlaceSystemFile(ctx, DtGetLocalDirEntry(vcd, u"INFO.VCD"), kVcdExInfo, 1, VCD_INFO_BYTES, 0x88);
  VcdLyPlaceSystemFile(ctx, DtGetLocalDirEntry(vcd, u"ENTRIES.VCD"), kVcdExEntries, 1, VCD_INFO_BYTES, 0x88);
  tagDIR_ENTRY* lot = DtGetLocalDirEntry(vcd, u"LOT.VCD");
  // Without a LOT record the same number of sectors is filled, so what follows keeps its address.
  if (lot && lot->pUserData)
    VcdLyPlaceSystemFile(ctx, lot, kVcdExLot, VCD_LOT_BYTES / VCD_ISO_BYTES, VCD_LOT_BYTES, VCD_SM_DATA);
  else
    VcdLyFiller(ctx, VCD_LOT_BYTES / VCD_ISO_BYTES);
  tagDIR_ENTRY* psdEntry = DtGetLocalDirEntry(vcd, u"PSD.VCD");
  auto* psd = psdEntry ? static_cast<tagKVVCD_PSD*>(psdEntry->pUserData) : nullptr;
  if (psd && psd->capacity)
    VcdLyPlaceSystemFile(ctx, psdEntry, kVcdExPsd, VcdLySectors(psd->capacity), psd->capacity, VCD_SM_DATA);

  KV_RETURN_IF_FAILED(VcdLyPlaceFiles(ctx, root, info));
  VcdLyPush(ctx, kVcdExGap, kVcdPregapSectors, nullptr, 0, 0, 0, 0);
  // Taken after the gap and before the movies, so the volume size in the primary descriptor covers
  // track 1 alone.
  ctx->tree->dwImageSectors = ctx->nextSector;
  KV_RETURN_IF_FAILED(VcdLyPlaceMovies(ctx, mpegav, entries));

  ctx->nextDirNumber = 1;
  // Numbers run level by level from 1, so the root is 1 and a parent always has a lower number
  // than its children.
  for (const auto& level : ctx->levels)
    for (tagDIR_ENTRY* folder : level) {
      VcdEntryOf(folder)->dirNumber = ctx->nextDirNumber++;
      ctx->pathChain.push_back(folder);
    }
  VcdLyBuildPrimary(ctx, root);
  VcdLyPush(ctx, kVcdExEnd, 0, nullptr, 0, 0, 0, 0, false);
  return S_OK;
}

HRESULT VcdLyPrepareTree(void* context, tagDIR_TREE* tree, BOOL noPregap, DWORD) {
  auto* ctx = static_cast<VcdContext*>(context);
  if (!ctx || !tree || !tree->pRoot) return E_INVALIDARG;
  VcdLyReset(ctx);
  ctx->tree = tree;
  ctx->noPregap = noPregap;
  ctx->nextSector = 0;
  HRESULT hr = VcdLyLayout(ctx);
  // A failed layout leaves no extents, and reading the image then returns 0 bytes instead of part
  // of a disc.
  if (FAILED(hr)) VcdLyReset(ctx);
  return hr;
}

// Compares the stored identifiers, not the long names, so entries must be prepared before sorting.
// An entry without a record compares equal to any other.
int VcdLyCompare(DWORD_PTR, const void* a, const void* b) {
  const VcdEntry* x = VcdEntryOf(static_cast<const tagDIR_ENTRY*>(a));
  const VcdEntry* y = VcdEntryOf(static_cast<const tagDIR_ENTRY*>(b));
  if (!x || !y) return 0;
  return ISO9660_FileNameCmp(x->id, x->idLength, y->id, y->idLength);
}

}  // namespace

DWORD Vcd_SectorBytes(const VcdContext* ctx) { return ctx->form2332 ? VCD_SECTOR_SHORT : VCD_SECTOR_RAW; }

extern "C" HRESULT VCD_SortDirEntry(void*, tagDIR_ENTRY* folder) {
  if (!folder || !folder->pChildren) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(KvList_Sort(folder->pChildren, 0, VcdLyCompare));
  // Movie file numbers come from nIndex, so the indexes must follow the sorted order.
  for (LONG i = 0; i < DtChildCount(folder); ++i) DtChild(folder, i)->nIndex = i;
  return S_OK;
}

extern "C" HRESULT VCD_GetFileSystemCaps(tagFILE_SYSTEM_CAPS* caps) {
  if (!caps) return E_INVALIDARG;
  memset(caps, 0, sizeof *caps);
  caps->cbSize = sizeof *caps;
  caps->pfnInitialize = VcdLyInitialize;
  caps->pfnDeinitialize = VcdLyDeinitialize;
  caps->pfnPrepareTree = VcdLyPrepareTree;
  caps->pfnUnprepareTree = VcdLyReset;
  caps->pfnPrepareEntry = VcdLyPrepareEntry;
  caps->pfnUnprepareEntry = VcdLyUnprepareEntry;
  caps->pfnReadImage = Vcd_ReadImage;
  caps->pfnSortEntry = VCD_SortDirEntry;
  return S_OK;
}
