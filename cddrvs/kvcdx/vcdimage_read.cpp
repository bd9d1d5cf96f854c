// The Video CD image stream: each extent's sectors made on demand (system
// structures from memory, file data through the file stream, movie and
// segment sectors pack by pack from their MPEG files), the reader starting
// over from the first extent once the list ends.
#include <cstring>

#include "cddrvs/kvcdx/iso9660.h"
#include "cddrvs/kvcdx/vcdimage.h"
#include "cddrvs/kvcdx/vcdinfo.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Produces the disc image sector by sector from the prepared extents. The read loop keeps its
// place in the context as the current extent and the sectors already made of it, so successive
// calls continue where the last one stopped. For each extent it opens or builds the source before
// the first sector, fills one subheader and data area at a time, and releases the source after the
// last sector or on an error. MPEG extents are cut into one pack per sector, and the subheader is
// chosen from what the pack holds.
constexpr WORD kVcdXaFolder = 0x8D55;
// The three attribute words share the low bits 0x0555 and differ above them: 0x8800 for a folder,
// 0x1000 for form 2 and 0x0800 for form 1.
constexpr WORD kVcdXaForm2 = 0x1555;
constexpr WORD kVcdXaForm1 = 0x0D55;
constexpr DWORD kVcdPackHeaderBytes = 12;

bool VcdRdNamed(const tagDIR_ENTRY* e, LPCWSTR name) { return e && lstrcmpiW(e->szLongName, name) == 0; }

// One record of a child in its parent's directory.
DWORD VcdRdChildRecord(const VcdContext* ctx, const tagDIR_ENTRY* child, BYTE* out) {
  const VcdEntry* rec = VcdEntryOf(child);
  bool folder = DtIsFolder(child);
  BYTE flags = folder ? 0x02 : 0x00;
  if (child->dwAttributes & DT_ATTR_HIDDEN) flags |= 0x01;
  // A folder's length is counted in whole sectors, as in its own first record and in its parent's
  // view of it.
  DWORD length = folder ? rec->sectors * VCD_ISO_BYTES : rec->dataLength;
  DWORD size = Iso_WriteRecord(out, rec->extent, length, ctx->creationTime, flags, rec->id, rec->idLength, VCD_XA_BYTES);
  WORD attributes = kVcdXaForm1;
  BYTE fileNumber = 0;
  if (folder) {
    attributes = kVcdXaFolder;
  } else if (VcdRdNamed(child->pParent, u"MPEGAV")) {
    attributes = kVcdXaForm2;
    // Must equal the file number the layout put in the movie's extents.
    fileNumber = static_cast<BYTE>(child->nIndex + 1);
  } else if (VcdRdNamed(child, u"CDI_IMAG.RTF")) {
    attributes = kVcdXaForm2;
  }
  Vcd_WriteXa(out + size - VCD_XA_BYTES, attributes, fileNumber);
  return size;
}

// Builds the whole directory in memory at its measured size. The unused end of each sector stays
// zero, which tells an ISO 9660 reader to go on to the next sector.
void VcdRdDirectory(const VcdContext* ctx, tagDIR_ENTRY* folder, std::vector<BYTE>& out) {
  const VcdEntry* rec = VcdEntryOf(folder);
  // The root has no parent and names itself in its second record.
  const VcdEntry* parent = folder->pParent ? VcdEntryOf(folder->pParent) : rec;
  out.assign(static_cast<size_t>(rec->sectors) * VCD_ISO_BYTES, 0);
  static const BYTE kDot = 0, kDotDot = 1;
  DWORD at = Iso_WriteRecord(out.data(), rec->extent, rec->sectors * VCD_ISO_BYTES, ctx->creationTime, 0x02, &kDot, 1,
                             VCD_XA_BYTES);
  Vcd_WriteXa(out.data() + at - VCD_XA_BYTES, kVcdXaFolder, 0);
  at += Iso_WriteRecord(out.data() + at, parent->extent, parent->sectors * VCD_ISO_BYTES, ctx->creationTime, 0x02,
                        &kDotDot, 1, VCD_XA_BYTES);
  Vcd_WriteXa(out.data() + at - VCD_XA_BYTES, kVcdXaFolder, 0);
  BYTE record[256];
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    DWORD size = VcdRdChildRecord(ctx, DtChild(folder, i), record);
    // The same boundary rule as VcdLyAddRecord; if they differed, records would run past the
    // measured size and be left out.
    if (at % VCD_ISO_BYTES + size > VCD_ISO_BYTES) at = (at + VCD_ISO_BYTES - 1) / VCD_ISO_BYTES * VCD_ISO_BYTES;
    if (at + size > out.size()) break;  // the layout measured the same records
    memcpy(out.data() + at, record, size);
    at += size;
  }
}

// Both tables hold the same records in the same order and differ only in the byte order of the
// address and the parent number. The second byte of each record, the extended attribute length,
// stays zero.
void VcdRdPathTable(const VcdContext* ctx, bool bigEndian, DWORD sectors, std::vector<BYTE>& out) {
  out.assign(static_cast<size_t>(sectors) * VCD_ISO_BYTES, 0);
  size_t at = 0;
  for (tagDIR_ENTRY* folder : ctx->pathChain) {
    const VcdEntry* rec = VcdEntryOf(folder);
    // The root counts as its own parent, number 1.
    DWORD parentNumber = folder->pParent ? VcdEntryOf(folder->pParent)->dirNumber : 1;
    DWORD size = (8 + rec->idLength + 1) & ~1u;
    if (at + size > out.size()) break;
    BYTE* p = out.data() + at;
    p[0] = rec->idLength;
    if (bigEndian) {
      Iso_PutBe32(p + 2, rec->extent);
      Iso_PutBe16(p + 6, parentNumber);
    } else {
      Iso_PutLe32(p + 2, rec->extent);
      Iso_PutLe16(p + 6, parentNumber);
    }
    memcpy(p + 8, rec->id, rec->idLength);
    at += size;
  }
}

// May be called when nothing is open, so every way out of an extent can use it.
void VcdRdCloseMpeg(VcdContext* ctx) {
  if (ctx->mpegOpen) KvMpegStreamClose(&ctx->mpeg);
  ctx->mpegOpen = false;
}

// What an extent needs before its first sector.
HRESULT VcdRdBegin(VcdContext* ctx, const VcdExtent& ex) {
  switch (ex.kind) {
    case kVcdExDirectory:
      VcdRdDirectory(ctx, ex.entry, ctx->extentBytes);
      return S_OK;
    case kVcdExPathTable:
      VcdRdPathTable(ctx, ex.variant != 0, ex.sectors, ctx->extentBytes);
      return S_OK;
    case kVcdExFile: {
      const VcdEntry* rec = VcdEntryOf(ex.entry);
      // Files too small for the layout to choose a buffer count have 0 and get one buffer.
      DWORD buffers = rec->streamBuffers ? rec->streamBuffers : 1;
      return KvCdiInitFileStream(ctx->stream, ex.entry->szSourcePath, ex.entry->qwSourceOffset, ex.entry->qwSize,
                                 buffers);
    }
    case kVcdExMovie:
    case kVcdExSegment: {
      VcdRdCloseMpeg(ctx);
      KV_RETURN_IF_FAILED(KvMpegStreamOpen(&ctx->mpeg, ex.entry->szSourcePath));
      ctx->mpegOpen = true;
      // Vcd_CutPack expects the stream to stand on a pack start code already read, so the first
      // one is found here. If this fails the stream is still marked open, and the caller's
      // VcdRdEnd closes it.
      if (FAILED(KvMpegStreamSeekNextStartCode(&ctx->mpeg)) || ctx->mpeg.startCode != MPEG_PACK_CODE) return E_FAIL;
      return S_OK;
    }
    default:
      return S_OK;
  }
}

// Also runs after a failed begin or a failed sector, so it must cope with a source that was opened
// only halfway.
void VcdRdEnd(VcdContext* ctx, const VcdExtent& ex) {
  if (ex.kind == kVcdExFile) KvCdiDeinitFileStream(ctx->stream);
  if (ex.kind == kVcdExMovie || ex.kind == kVcdExSegment) VcdRdCloseMpeg(ctx);
  ctx->extentBytes.clear();
}

bool VcdRdNextIsDirectory(const VcdContext* ctx) {
  return ctx->current + 1 < ctx->extents.size() && ctx->extents[ctx->current + 1].kind == kVcdExDirectory;
}

// One sector of the current extent: `sub` (4 bytes) and `data` (the sector's
// data area) are filled.
HRESULT VcdRdProduce(VcdContext* ctx, const VcdExtent& ex, BYTE* sub, BYTE* data) {
  // Vcd_ReadImage has cleared the whole sector, so filler kinds need no data and short copies end
  // in zeros.
  bool last = ctx->progress + 1 == ex.sectors;
  memcpy(sub, ex.sub, 4);
  switch (ex.kind) {
    case kVcdExPregap:
    case kVcdExFiller:
    case kVcdExFrontMargin:
      return S_OK;
    case kVcdExRearMargin:
      // 0xE1 is the form 2 and real-time bits with end of record and end of file added; the
      // movie's file ends here, in its margin.
      if (last) sub[2] = 0xE1;
      return S_OK;
    case kVcdExGap:
      memset(sub, 0, 4);
      return S_OK;
    case kVcdExPrimary:
      memcpy(data, ctx->primary, VCD_ISO_BYTES);
      return S_OK;
    case kVcdExTerminator:
      data[0] = 255;
      memcpy(data + 1, "CD001", 5);
      data[6] = 1;
      return S_OK;
    case kVcdExInfo:
    case kVcdExEntries: {
      const void* record = ex.entry->pUserData;
      if (!record) return E_INVALIDARG;
      const BYTE* image = ex.kind == kVcdExInfo ? static_cast<const tagKVVCD_INFO*>(record)->image
                                                : static_cast<const tagKVVCD_ENTRIES*>(record)->image;
      memcpy(data, image, VCD_ISO_BYTES);
      return S_OK;
    }
    case kVcdExLot:
    case kVcdExPsd: {
      const void* record = ex.entry->pUserData;
      if (!record) return E_INVALIDARG;
      const BYTE* image = nullptr;
      size_t size = 0;
      if (ex.kind == kVcdExLot) {
        image = static_cast<const tagKVVCD_LOT*>(record)->image;
        size = VCD_LOT_BYTES;
      } else {
        image = static_cast<const tagKVVCD_PSD*>(record)->buffer;
        size = static_cast<const tagKVVCD_PSD*>(record)->capacity;
      }
      size_t at = static_cast<size_t>(ctx->progress) * VCD_ISO_BYTES;
      // The last sector may be partly used: 3000 bytes give 2048 in the first sector and 952 in
      // the second.
      if (image && at < size) memcpy(data, image + at, size - at < VCD_ISO_BYTES ? size - at : VCD_ISO_BYTES);
      if (last) sub[2] = 0x88;
      return S_OK;
    }
    case kVcdExPathTable:
    case kVcdExDirectory: {
      size_t at = static_cast<size_t>(ctx->progress) * VCD_ISO_BYTES;
      if (at + VCD_ISO_BYTES <= ctx->extentBytes.size()) memcpy(data, ctx->extentBytes.data() + at, VCD_ISO_BYTES);
      // 0x89 is data with end of record and end of file. In the short form a run of directories is
      // closed just once, on its last sector; in the raw form every directory closes itself.
      if (last && (ex.kind == kVcdExPathTable || !ctx->form2332 || !VcdRdNextIsDirectory(ctx))) sub[2] = 0x89;
      return S_OK;
    }
    case kVcdExFile: {
      // Safe from wrapping as long as the size is the one the layout counted: 5000 bytes are 3
      // sectors, read as 2048, 2048 and 904.
      UINT64 left = ex.entry->qwSize - static_cast<UINT64>(ctx->progress) * VCD_ISO_BYTES;
      DWORD want = left < VCD_ISO_BYTES ? static_cast<DWORD>(left) : VCD_ISO_BYTES;
      DWORD got = 0;
      HRESULT hr = KvCdiReadFileStream(ctx->stream, data, want, &got);
      // A short read is an error, since the source no longer holds the length its directory record
      // promises.
      if (FAILED(hr) || got != want) return KVERR_FILEREAD;
      if (last) sub[2] |= VCD_SM_EOF;
      return S_OK;
    }
    case kVcdExMovie:
    case kVcdExSegment: {
      bool movie = ex.kind == kVcdExMovie;
      KV_RETURN_IF_FAILED(Vcd_CutPack(&ctx->mpeg, data, sub, movie, ex.sub[0]));
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

}  // namespace

// The field is 14 bytes: attributes at 4, the XA signature at 6 and the file number at 8, with the
// rest zero. Callers pass the last 14 bytes of a finished record.
void Vcd_WriteXa(BYTE* out, WORD attributes, BYTE fileNumber) {
  memset(out, 0, VCD_XA_BYTES);
  Iso_PutBe16(out + 4, attributes);
  out[6] = 'X';
  out[7] = 'A';
  out[8] = fileNumber;
}

// Leaves the read position alone, so a caller that closes in the middle of an extent must also
// reset progress, as VcdLyReset does.
void Vcd_CloseSources(VcdContext* ctx) {
  VcdRdCloseMpeg(ctx);
  if (ctx->stream != KVCD_NO_STREAM) KvCdiDeinitFileStream(ctx->stream);
  ctx->extentBytes.clear();
}

// Rebuilds one pack from its parts instead of copying it in one piece. It ends when it meets the
// next pack start code, which stays in the stream state as the starting point of the next call.
HRESULT Vcd_CutPack(tagMPEG_BIT_STREAM* s, BYTE* data, BYTE* sub, bool movie, BYTE fileNumber) {
  if (s->startCode != MPEG_PACK_CODE) return E_FAIL;
  memset(data, 0, VCD_DATA_BYTES);
  // The start code has already been taken from the stream, so its bytes 00 00 01 BA are written by
  // hand; the 8 bytes read next complete the 12-byte header.
  data[2] = 1;
  data[3] = 0xBA;
  DWORD got = 0;
  if (FAILED(KvMpegStreamReadCached(s, data + 4, 8, &got)) || got != 8) return E_FAIL;
  DWORD at = kVcdPackHeaderBytes;
  bool sequenceEnd = false, programEnd = false;
  while (SUCCEEDED(KvMpegStreamSeekNextStartCode(s))) {
    DWORD code = s->startCode;
    if (code == MPEG_PACK_CODE) break;
    // A pack that does not fit one sector is not a Video CD pack.
    if (at + 4 > VCD_DATA_BYTES) return E_FAIL;
    Iso_PutBe32(data + at, code);
    at += 4;
    // The sequence end and program end codes stand alone with no length behind them, so they must
    // skip the packet copy below.
    if (code == 0x1B7) {
      sequenceEnd = true;
      continue;
    }
    if (code == 0x1B9) {
      programEnd = true;
      continue;
    }
    BYTE length[2];
    if (FAILED(KvMpegStreamReadCached(s, length, 2, &got)) || got != 2) continue;
    DWORD bytes = static_cast<DWORD>(length[0]) << 8 | length[1];
    // With a single packet after the header, code and length end at byte 18, so its body can have
    // at most 2324 - 18 = 2306 bytes.
    if (at + 2 + bytes > VCD_DATA_BYTES) return E_FAIL;
    memcpy(data + at, length, 2);
    at += 2;
    // A packet cut off by the end of the file keeps what was read, and the rest of the sector
    // stays zero.
    if (FAILED(KvMpegStreamReadCached(s, data + at, bytes, &got))) got = 0;
    at += got;
  }

  // The first code after the 12-byte header decides what the pack holds. A pack with nothing
  // behind its header reads as 0 here and is refused.
  DWORD first = static_cast<DWORD>(data[12]) << 24 | data[13] << 16 | data[14] << 8 | data[15];
  enum { kEmpty, kAudio, kMotion, kStill, kStillHigh } content;
  // Byte 21 holds the audio stream count of the system header in its upper six bits: 0x04 means
  // one audio stream, and a count of 0 marks a still.
  if (first == MPEG_SYSTEM_HEADER_CODE) content = (data[21] >> 2) == 0 ? kStill : kAudio;
  else if (first >= 0x1C0 && first <= 0x1CF) content = kAudio;
  else if (first == 0x1E0) content = kMotion;
  else if (first == 0x1E1) content = kStill;
  else if (first == 0x1E2) content = kStillHigh;
  else if (first == MPEG_PADDING_CODE) content = kEmpty;
  else return E_INVALIDARG;

  // These defaults describe motion video; the branches below change only what differs. Movie packs
  // stay on channel 1 whatever they hold.
  BYTE file = 1, channel = 1, submode = 0x62, coding = 0x0F;
  if (movie) {
    file = fileNumber;
    if (content == kAudio) submode = 0x64, coding = 0x7F;
    else if (content == kEmpty) submode = 0x60, coding = 0;
  } else {
    switch (content) {
      case kMotion: break;
      case kStill: channel = 2, coding = 0x1F; break;
      case kStillHigh: channel = 3, coding = 0x3F; break;
      case kAudio: submode = 0x66, coding = 0; break;
      case kEmpty: channel = 0x1F, coding = 0; break;
    }
  }
  if (sequenceEnd) submode |= VCD_SM_EOR;
  if (programEnd) submode |= VCD_SM_EOF;
  sub[0] = file;
  sub[1] = channel;
  // Added to the submode bits of the extent, not replacing them: an empty pack in a segment item
  // keeps the video bit, one in a movie has just form 2 and real-time.
  sub[2] = static_cast<BYTE>(sub[2] | submode);
  sub[3] = coding;
  return S_OK;
}

// Returns the bytes made, in whole sectors. A count below the request means a source failed, and
// the sectors before the failure are still valid.
DWORD Vcd_ReadImage(void* context, void* buffer, DWORD bytes) {
  auto* ctx = static_cast<VcdContext*>(context);
  if (!ctx || !buffer || ctx->extents.empty()) return 0;
  const DWORD sectorBytes = Vcd_SectorBytes(ctx);
  // A raw sector starts with 12 sync and 4 header bytes, which are left zero here; the short form
  // starts at the subheader. Data therefore begins at 24 or at 8.
  const DWORD subAt = ctx->form2332 ? 0 : 16;
  const DWORD dataAt = subAt + 8;
  // A request of 5000 bytes for raw sectors gives 2 sectors, 4704 bytes; the rest of the buffer is
  // not touched.
  DWORD wanted = bytes / sectorBytes, done = 0;
  int emptyPasses = 0;
  auto* out = static_cast<BYTE*>(buffer);
  while (done < wanted) {
    const VcdExtent& ex = ctx->extents[ctx->current];
    if (ex.kind == kVcdExEnd || ex.sectors == 0) {
      if (ex.kind == kVcdExEnd) {
        // An image of nothing but empty extents would loop here for ever.
        if (++emptyPasses > 1) break;
        // Reading past the end continues with the first extent, so a caller that wants a single
        // image has to count its sectors.
        ctx->current = 0;
      } else {
        ++ctx->current;
      }
      ctx->progress = 0;
      continue;
    }
    // On failure the position stays at the start of this extent, so the next call tries to open
    // the source again.
    if (ctx->progress == 0 && FAILED(VcdRdBegin(ctx, ex))) {
      VcdRdEnd(ctx, ex);
      break;
    }
    BYTE* sector = out + static_cast<size_t>(done) * sectorBytes;
    memset(sector, 0, sectorBytes);
    BYTE sub[4];
    if (FAILED(VcdRdProduce(ctx, ex, sub, sector + dataAt))) {
      VcdRdEnd(ctx, ex);
      // The source is now closed, so the next call must begin this extent from its first sector.
      ctx->progress = 0;
      break;
    }
    // CD-ROM XA stores the four subheader bytes twice in a row.
    memcpy(sector + subAt, sub, 4);
    memcpy(sector + subAt + 4, sub, 4);
    bool last = ctx->progress + 1 == ex.sectors;
    if (ex.kind == kVcdExMovie && last && !ctx->form2332) sector[subAt + 2] = 0x81;
    if (ex.kind == kVcdExGap) memset(sector, 0, sectorBytes);
    ++done;
    // A sector was made, so the list is not empty and the end marker may be passed again within
    // this call.
    emptyPasses = 0;
    if (++ctx->progress == ex.sectors) {
      VcdRdEnd(ctx, ex);
      ++ctx->current;
      ctx->progress = 0;
    }
  }
  return done * sectorBytes;
}
