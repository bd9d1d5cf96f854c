// The ISO 9660 image as a stream: descriptors, path tables and directories
// are made when their section is reached, file data is read from the
// sources while it streams by.
#include <cstring>

#include "cddrvs/kvcdx/iso9660.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Offsets inside a volume descriptor.
constexpr int kIsoVdSystemId = 8;
constexpr int kIsoVdVolumeId = 40;
constexpr int kIsoVdSpaceSize = 80;
// Stays zero in the primary descriptor; the Joliet one puts its character-set mark here.
constexpr int kIsoVdEscapes = 88;
constexpr int kIsoVdSetSize = 120;
constexpr int kIsoVdSequence = 124;
constexpr int kIsoVdBlockSize = 128;
// Stored in both byte orders, 8 bytes in all, so the next field starts at 140.
constexpr int kIsoVdPathSize = 132;
// Location of the little-endian path table, stored in that byte order alone. The optional second
// copy's field behind it stays zero, as does the one behind kIsoVdPathM.
constexpr int kIsoVdPathL = 140;
constexpr int kIsoVdPathM = 148;
// Room for exactly one 34-byte directory record, which ends where the volume set field starts at
// 190.
constexpr int kIsoVdRoot = 156;
constexpr int kIsoVdVolumeSet = 190;
constexpr int kIsoVdPublisher = 318;
constexpr int kIsoVdPreparer = 446;
constexpr int kIsoVdApplication = 574;
constexpr int kIsoVdCopyright = 702;
constexpr int kIsoVdAbstract = 739;
constexpr int kIsoVdBibliographic = 776;
// The four dates follow each other, 17 bytes apart, the size ISO9660_BuildLongDateTime writes.
constexpr int kIsoVdCreation = 813;
constexpr int kIsoVdModification = 830;
constexpr int kIsoVdExpiration = 847;
constexpr int kIsoVdEffective = 864;
constexpr int kIsoVdStructure = 881;
// Covers everything up to and including the structure version byte at 881.
constexpr int kIsoJolietCopied = 882;

constexpr BYTE kIsoFlagHidden = 0x01;
constexpr BYTE kIsoFlagFolder = 0x02;

}  // namespace

void Iso_PutLe16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void Iso_PutBe16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
void Iso_PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void Iso_PutBe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * (3 - i)));
}
// Little-endian half first, then big-endian: 2048 is written as 00 08 08 00.
void Iso_PutBoth16(BYTE* p, DWORD v) {
  Iso_PutLe16(p, v);
  Iso_PutBe16(p + 2, v);
}
void Iso_PutBoth32(BYTE* p, DWORD v) {
  Iso_PutLe32(p, v);
  Iso_PutBe32(p + 4, v);
}

namespace {

// UCS-2 big-endian of at most `chars` characters into a zeroed field.
void IsoRdUcs2(BYTE* out, int fieldBytes, LPCWSTR text, int chars) {
  // Joliet fields are padded with zeros here, not with spaces. In the 37-byte file fields 18
  // characters fill 36 bytes and the last byte stays zero.
  memset(out, 0, fieldBytes);
  for (int i = 0; i < chars && text && text[i]; ++i) Iso_PutBe16(out + 2 * i, text[i]);
}

}  // namespace

DWORD Iso_WriteRecord(BYTE* out, DWORD extent, DWORD length, const SYSTEMTIME& date, BYTE flags, const BYTE* id,
                      DWORD idLength, DWORD systemUse) {
  // Must agree with IsoLyRecordBytes when systemUse is 0, or directories outgrow the size measured
  // for them.
  DWORD size = ((33 + idLength + 1) & ~1u) + systemUse;
  // Also supplies the padding byte behind an identifier of even length, and leaves the unused
  // fields at zero.
  memset(out, 0, size);
  out[0] = static_cast<BYTE>(size);
  Iso_PutBoth32(out + 2, extent);
  Iso_PutBoth32(out + 10, length);
  ISO9660_BuildShortDateTime(&date, reinterpret_cast<tagISO9660_DATE_TIME*>(out + 18));
  out[25] = flags;
  // Volume sequence number: the set consists of one volume, matching the set size in the
  // descriptors.
  Iso_PutBoth16(out + 28, 1);
  out[32] = static_cast<BYTE>(idLength);
  memcpy(out + 33, id, idLength);
  return size;
}

namespace {

// The identifier of a child in one hierarchy (UCS-2 big-endian for Joliet).
DWORD IsoRdChildId(const IsoEntry* rec, int h, BYTE* out) {
  if (h == kIsoPrimary) {
    memcpy(out, rec->id, rec->idLength);
    return rec->idLength;
  }
  // jolietBytes counts bytes, so half of it is the number of characters to swap.
  for (int i = 0; i < rec->jolietBytes / 2; ++i) Iso_PutBe16(out + 2 * i, rec->joliet[i]);
  return rec->jolietBytes;
}

void IsoRdDirectory(IsoContext* ctx, tagDIR_ENTRY* folder, int h, std::vector<BYTE>& out) {
  const IsoEntry* rec = IsoEntryOf(folder);
  // Zero fill matters for the gaps: a zero length byte where a record would start tells a reader
  // to go on to the next sector.
  out.assign(static_cast<size_t>(rec->dirSectors[h]) * ISO_SECTOR, 0);
  // The root has no parent, so its ".." record points back at the root itself.
  const IsoEntry* parent = folder->pParent ? IsoEntryOf(folder->pParent) : rec;
  static const BYTE kDot = 0, kDotDot = 1;
  DWORD at = Iso_WriteRecord(out.data(), rec->extent[h], rec->dirBytes[h], ctx->creationTime, kIsoFlagFolder, &kDot, 1);
  at += Iso_WriteRecord(out.data() + at, parent->extent[h], parent->dirBytes[h], ctx->creationTime, kIsoFlagFolder,
                    &kDotDot, 1);
  BYTE id[2 * ISO_JOLIET_CHARS + 2];
  // Uses the order and the rounding from IsoLyMeasure, so the records end within the buffer sized
  // from dirSectors.
  for (tagDIR_ENTRY* child : rec->order[h]) {
    const IsoEntry* c = IsoEntryOf(child);
    DWORD idLength = IsoRdChildId(c, h, id);
    DWORD size = (33 + idLength + 1) & ~1u;
    // Same jump as IsoLyAddRecord: with 2048-byte sectors, a 44-byte record due at 2030 is written
    // at 2048.
    if (at % ISO_SECTOR + size > ISO_SECTOR) at = (at + ISO_SECTOR - 1) / ISO_SECTOR * ISO_SECTOR;
    bool folderChild = DtIsFolder(child);
    BYTE flags = static_cast<BYTE>((folderChild ? kIsoFlagFolder : 0) |
                                   ((child->dwAttributes & DT_ATTR_HIDDEN) ? kIsoFlagHidden : 0));
    // A folder's length comes from this hierarchy, because its primary and Joliet directories may
    // differ in size. A file's length is the true byte count, without the sector padding.
    at += Iso_WriteRecord(out.data() + at, c->extent[h], folderChild ? c->dirBytes[h] : c->dataSize, ctx->creationTime,
                      flags, id, idLength);
  }
}

void IsoRdPathTable(IsoContext* ctx, int h, bool bigEndian, std::vector<BYTE>& out) {
  out.assign(static_cast<size_t>((ctx->pathTableBytes[h] + ISO_SECTOR - 1) / ISO_SECTOR) * ISO_SECTOR, 0);
  size_t at = 0;
  BYTE id[2 * ISO_JOLIET_CHARS + 2];
  // pathOrder is already in directory-number order, and a record's position in the table is its
  // number, so this order must not change.
  for (tagDIR_ENTRY* dir : ctx->pathOrder[h]) {
    const IsoEntry* rec = IsoEntryOf(dir);
    DWORD idLength = 1;
    id[0] = 0;
    if (dir->pParent) idLength = IsoRdChildId(rec, h, id);
    // The root names itself, number 1, as its parent.
    WORD parent = dir->pParent ? IsoEntryOf(dir->pParent)->dirNumber[h] : 1;
    BYTE* p = out.data() + at;
    p[0] = static_cast<BYTE>(idLength);
    // The two tables hold the same records in the same places; just the extent and the parent
    // number change byte order.
    if (bigEndian) {
      Iso_PutBe32(p + 2, rec->extent[h]);
      Iso_PutBe16(p + 6, parent);
    } else {
      Iso_PutLe32(p + 2, rec->extent[h]);
      Iso_PutLe16(p + 6, parent);
    }
    memcpy(p + 8, id, idLength);
    // An identifier of odd length leaves one zero byte behind it, from the fill above.
    at += (8 + idLength + 1) & ~1u;
  }
}

void IsoRdTerminator(std::vector<BYTE>& out) {
  out.assign(ISO_SECTOR, 0);
  // Type 255 closes the list of descriptors.
  out[0] = 255;
  memcpy(out.data() + 1, "CD001", 5);
  out[6] = 1;
}

// Reads the file data chain into `out`; answers the bytes produced, or a
// failure in *hr.
DWORD IsoRdFiles(IsoContext* ctx, BYTE* out, DWORD room, HRESULT* hr) {
  DWORD produced = 0;
  // Progress lives in fileIndex and fileDone, so a call may stop anywhere in a file and the next
  // one continues there.
  while (produced < room && ctx->fileIndex < ctx->files.size()) {
    tagDIR_ENTRY* file = ctx->files[ctx->fileIndex];
    IsoEntry* rec = IsoEntryOf(file);
    UINT64 padded = static_cast<UINT64>((rec->dataSize + ISO_SECTOR - 1) / ISO_SECTOR) * ISO_SECTOR;
    // The source is opened at the first byte of a file. Empty files are not opened and occupy no
    // sectors, so they are passed without producing bytes.
    if (ctx->fileDone == 0 && rec->dataSize > 0) {
      if (rec->state & ISOENT_STREAM) {
        *hr = KvCdiInitFileStream(ctx->stream, file->szSourcePath, file->qwSourceOffset, rec->dataSize,
                                  rec->streamBuffers);
      } else if (rec->state & ISOENT_LOOKASIDE) {
        // The cache hands out the small files as one run: a file whose size
        // changed since the layout would shift every later file's bytes on
        // the disc, so the burn stops instead.
        WIN32_FILE_ATTRIBUTE_DATA now{};
        if (!GetFileAttributesExW(file->szSourcePath, GetFileExInfoStandard, &now)) *hr = KVERR_FILEOPEN;
        else if ((static_cast<UINT64>(now.nFileSizeHigh) << 32 | now.nFileSizeLow) != rec->dataSize) *hr = KVERR_FILEREAD;
      } else {
        // Reached when neither the stream nor the cache was available for this file at layout
        // time.
        ctx->openFile = CreateFileW(file->szSourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        // Plain handles start at the beginning of the source, so a file that lies inside a larger
        // one has to be positioned first.
        if (ctx->openFile == INVALID_HANDLE_VALUE) *hr = KVERR_FILEOPEN;
        else if (file->dwState & DTSTATE_OFFSET) {
          LARGE_INTEGER to{};
          to.QuadPart = static_cast<LONGLONG>(file->qwSourceOffset);
          if (!SetFilePointerEx(ctx->openFile, to, nullptr, FILE_BEGIN)) *hr = KVERR_FILEREAD;
        }
      }
      // Bytes of earlier files stay counted in the result. A handle that is still open is closed
      // later by IsoLyCloseReaders.
      if (FAILED(*hr)) return produced;
    }
    DWORD want = room - produced;
    if (ctx->fileDone < rec->dataSize) {
      UINT64 left = rec->dataSize - ctx->fileDone;
      // One pass handles either data or padding, so the request stops at the end of the data.
      if (want > left) want = static_cast<DWORD>(left);
      DWORD got = 0;
      if (rec->state & ISOENT_LOOKASIDE) {
        *hr = KvCdiGetDataFromLookaside(ctx->cache, out + produced, want);
        // The cache call reports no count; success is taken to mean that the full amount was
        // delivered.
        got = want;
      } else if (rec->state & ISOENT_STREAM) {
        // The stream may deliver less than asked, so it is read until the request is filled.
        while (got < want && SUCCEEDED(*hr)) {
          DWORD n = 0;
          *hr = KvCdiReadFileStream(ctx->stream, out + produced + got, want - got, &n);
          if (SUCCEEDED(*hr) && n == 0) *hr = KVERR_FILEREAD;  // the source shrank
          got += n;
        }
      } else if (!ReadFile(ctx->openFile, out + produced, want, &got, nullptr) || got != want) {
        *hr = KVERR_FILEREAD;
      }
      if (FAILED(*hr)) return produced;
    } else {
      // Fills the last sector with zeros: with 2048-byte sectors, 5000 bytes of data occupy 6144,
      // so 1144 zeros follow. Without them later files would miss their extents.
      UINT64 left = padded - ctx->fileDone;
      if (want > left) want = static_cast<DWORD>(left);
      memset(out + produced, 0, want);
    }
    produced += want;
    ctx->fileDone += want;
    // Reached after the padding, not after the data, so the source stays open until its last
    // sector is complete.
    if (ctx->fileDone >= padded) {
      if (rec->state & ISOENT_STREAM) KvCdiDeinitFileStream(ctx->stream);
      if (ctx->openFile != INVALID_HANDLE_VALUE) CloseHandle(ctx->openFile);
      ctx->openFile = INVALID_HANDLE_VALUE;
      ctx->fileIndex++;
      ctx->fileDone = 0;
    }
  }
  return produced;
}

}  // namespace

void Iso_BuildDescriptors(IsoContext* ctx) {
  bool joliet = ctx->dwNamingMode == ISO_NAMES_JOLIET;
  BYTE* vd = ctx->primaryVd;
  memset(vd, 0, ISO_SECTOR);
  vd[0] = 1;
  ISO9660_achCpyPadSpace(vd + 1, 5, u"CD001");
  vd[6] = 1;
  ISO9660_achCpyPadSpace(vd + kIsoVdSystemId, 32, ctx->systemId);
  ISO9660_achCpyPadSpace(vd + kIsoVdVolumeId, 32, ctx->szVolumeId);
  // The volume size in sectors includes the padding up to ISO_MIN_SECTORS but not the pregap.
  Iso_PutBoth32(vd + kIsoVdSpaceSize, ctx->nextSector);
  Iso_PutBoth16(vd + kIsoVdSetSize, 1);
  Iso_PutBoth16(vd + kIsoVdSequence, 1);
  Iso_PutBoth16(vd + kIsoVdBlockSize, ISO_SECTOR);
  // The exact byte length of the table, not rounded to sectors; both tables of a hierarchy share
  // it.
  Iso_PutBoth32(vd + kIsoVdPathSize, ctx->pathTableBytes[kIsoPrimary]);
  Iso_PutLe32(vd + kIsoVdPathL, ctx->pathLocation[kIsoPrimary][0]);
  Iso_PutBe32(vd + kIsoVdPathM, ctx->pathLocation[kIsoPrimary][1]);
  const IsoEntry* root = IsoEntryOf(ctx->root);
  static const BYTE kRootId = 0;
  // A copy of the root's own "." record, through which a reader enters the tree.
  Iso_WriteRecord(vd + kIsoVdRoot, root->extent[kIsoPrimary], root->dirBytes[kIsoPrimary], ctx->creationTime,
              kIsoFlagFolder, &kRootId, 1);
  ISO9660_achCpyPadSpace(vd + kIsoVdVolumeSet, 128, ctx->volumeSetId);
  ISO9660_achCpyPadSpace(vd + kIsoVdPublisher, 128, ctx->publisherId);
  ISO9660_achCpyPadSpace(vd + kIsoVdPreparer, 128, ctx->preparerId);
  ISO9660_achCpyPadSpace(vd + kIsoVdApplication, 128, ctx->applicationId);
  ISO9660_achCpyPadSpace(vd + kIsoVdCopyright, 37, ctx->copyrightFile);
  ISO9660_achCpyPadSpace(vd + kIsoVdAbstract, 37, ctx->abstractFile);
  ISO9660_achCpyPadSpace(vd + kIsoVdBibliographic, 37, ctx->bibliographicFile);
  ISO9660_BuildLongDateTime(&ctx->creationTime, vd + kIsoVdCreation);
  ISO9660_BuildLongDateTime(&ctx->modificationTime, vd + kIsoVdModification);
  ISO9660_BuildLongDateTime(&ctx->expirationTime, vd + kIsoVdExpiration);
  ISO9660_BuildLongDateTime(&ctx->effectiveTime, vd + kIsoVdEffective);
  vd[kIsoVdStructure] = 1;
  if (!joliet) return;

  BYTE* jd = ctx->jolietVd;
  memset(jd, 0, ISO_SECTOR);
  // Starts from the finished primary descriptor, so sizes, dates and version bytes carry over. The
  // identifiers, path tables and root record are overwritten below, because they differ for
  // Joliet.
  memcpy(jd, vd, kIsoJolietCopied);
  // Type 2 marks a supplementary descriptor, which readers without Joliet support pass over.
  jd[0] = 2;
  IsoRdUcs2(jd + kIsoVdSystemId, 32, ctx->systemId, 16);
  IsoRdUcs2(jd + kIsoVdVolumeId, 32, ctx->szVolumeId, 16);
  // The escape sequence that announces UCS-2 level 1 names.
  memcpy(jd + kIsoVdEscapes, "%/@", 3);
  IsoRdUcs2(jd + kIsoVdVolumeSet, 128, ctx->volumeSetId, 64);
  IsoRdUcs2(jd + kIsoVdPublisher, 128, ctx->publisherId, 64);
  IsoRdUcs2(jd + kIsoVdPreparer, 128, ctx->preparerId, 64);
  IsoRdUcs2(jd + kIsoVdApplication, 128, ctx->applicationId, 64);
  IsoRdUcs2(jd + kIsoVdCopyright, 37, ctx->copyrightFile, 18);
  IsoRdUcs2(jd + kIsoVdAbstract, 37, ctx->abstractFile, 18);
  IsoRdUcs2(jd + kIsoVdBibliographic, 37, ctx->bibliographicFile, 18);
  Iso_PutBoth32(jd + kIsoVdPathSize, ctx->pathTableBytes[kIsoJoliet]);
  Iso_PutLe32(jd + kIsoVdPathL, ctx->pathLocation[kIsoJoliet][0]);
  Iso_PutBe32(jd + kIsoVdPathM, ctx->pathLocation[kIsoJoliet][1]);
  // Points into the Joliet directories; file extents are shared by both hierarchies.
  Iso_WriteRecord(jd + kIsoVdRoot, root->extent[kIsoJoliet], root->dirBytes[kIsoJoliet], ctx->creationTime,
              kIsoFlagFolder, &kRootId, 1);
}

void Iso_BuildSectionBytes(IsoContext* ctx, const IsoSection& section, std::vector<BYTE>& out) {
  switch (section.kind) {
    case kIsoSecPrimaryVd:
      out.assign(ctx->primaryVd, ctx->primaryVd + ISO_SECTOR);
      break;
    case kIsoSecJolietVd:
      out.assign(ctx->jolietVd, ctx->jolietVd + ISO_SECTOR);
      break;
    case kIsoSecTerminator:
      IsoRdTerminator(out);
      break;
    case kIsoSecPrimaryPathL:
    case kIsoSecPrimaryPathM:
      // The kind selects the byte order: the M table is big-endian, the L table little-endian.
      IsoRdPathTable(ctx, kIsoPrimary, section.kind == kIsoSecPrimaryPathM, out);
      break;
    case kIsoSecJolietPathL:
    case kIsoSecJolietPathM:
      IsoRdPathTable(ctx, kIsoJoliet, section.kind == kIsoSecJolietPathM, out);
      break;
    case kIsoSecPrimaryDir:
      IsoRdDirectory(ctx, section.entry, kIsoPrimary, out);
      break;
    case kIsoSecJolietDir:
      IsoRdDirectory(ctx, section.entry, kIsoJoliet, out);
      break;
    default:
      // Zero, pregap and file sections are produced directly by IsoContext_ReadImage and need no
      // buffer.
      out.clear();
  }
}

DWORD IsoContext_ReadImage(void* context, void* buffer, DWORD bytes) {
  auto* ctx = static_cast<IsoContext*>(context);
  // Without a layout there are no sections, and the answer is 0 bytes.
  if (!ctx || !buffer || ctx->sections.empty()) return 0;
  auto* out = static_cast<BYTE*>(buffer);
  DWORD produced = 0;
  while (produced < bytes) {
    if (ctx->currentSection >= ctx->sections.size()) ctx->currentSection = 0;
    const IsoSection& section = ctx->sections[ctx->currentSection];
    UINT64 sectionBytes = static_cast<UINT64>(section.sectors) * ISO_SECTOR;
    // If a call fills its buffer exactly at the end of the image, this marker is met by the next
    // call, which returns 0 and rewinds. Callers see the end as a short count or zero.
    if (section.kind == kIsoSecEnd) {
      // The stream starts over, so a second read gives the same image.
      ctx->currentSection = 0;
      ctx->pieceOffset = 0;
      ctx->fileIndex = 0;
      ctx->fileDone = 0;
      // The cache hands out its files in sequence, so it has to be wound back along with the file
      // index.
      if (ctx->cache != KVCD_NO_LOOKASIDE) KvCdiPrepFileLookaside(ctx->cache);
      break;
    }
    DWORD room = bytes - produced;
    UINT64 left = sectionBytes - ctx->pieceOffset;
    // Taken from the smaller side, so one pass stays within a section and the cast from 64 bits
    // loses nothing.
    DWORD n = room < left ? room : static_cast<DWORD>(left);
    if (section.kind == kIsoSecFiles) {
      HRESULT hr = S_OK;
      n = IsoRdFiles(ctx, out + produced, n, &hr);
      // The failure itself is not passed on; the caller sees fewer bytes than it asked for.
      if (FAILED(hr)) return produced + n;
    } else if (section.kind == kIsoSecPregap || section.kind == kIsoSecZero) {
      memset(out + produced, 0, n);
    } else {
      // Built once, when the section is entered, and kept in the context. A section larger than
      // the caller's buffer continues from the same bytes in the next call.
      if (ctx->pieceOffset == 0) Iso_BuildSectionBytes(ctx, section, ctx->sectionBytes);
      memcpy(out + produced, ctx->sectionBytes.data() + ctx->pieceOffset, n);
    }
    produced += n;
    ctx->pieceOffset += n;
    // Also moves past a section of zero sectors, such as the file section of a tree without data,
    // in a single pass.
    if (ctx->pieceOffset >= sectionBytes) {
      ctx->currentSection++;
      ctx->pieceOffset = 0;
    }
  }
  return produced;
}
