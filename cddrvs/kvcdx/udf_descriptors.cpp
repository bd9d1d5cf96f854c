// What the UDF volume's descriptors hold: tags with their checksum and CRC,
// entity identifiers, timestamps, dstrings and every descriptor the layout
// places.
#include <cstdio>
#include <cstring>
#include <string>

#include "cddrvs/kvcdx/udf.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"

namespace {

constexpr char kUdfImplementation[] = "*Halvern, Inc CDA";
constexpr char kUdfDomain[] = "*OSTA UDF Compliant";
constexpr char kUdfCharset[] = "OSTA Compressed Unicode";
// The four sizes below are counted from the start of the tag. Udf_FinishTag takes off the 16 tag
// bytes, so 134 here gives a CRC over 118 bytes.
constexpr DWORD kUdfIntegrityBytes = 134;
constexpr DWORD kUdfLogicalVolumeBytes = 446;
constexpr DWORD kUdfUnallocatedBytes = 24;
constexpr DWORD kUdfDescriptorBytes = 512;
// Length of a file entry's fixed part. Extended attributes start here and allocation descriptors
// follow them, directly at 176 when there are no attributes.
constexpr DWORD kUdfFileEntryBase = 176;
constexpr DWORD kUdfFileIdBase = 38;
constexpr BYTE kUdfFidFolder = 0x02;
constexpr BYTE kUdfFidParent = 0x08;
constexpr BYTE kUdfFidHidden = 0x01;

// Stores the low 16 bits, lowest byte first, so 0x0102 becomes 02 01. Writing byte by byte needs
// no alignment, which matters because many descriptor fields sit at odd places.
void UdfDsLe16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void UdfDsLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void UdfDsLe64(BYTE* p, UINT64 v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Bitwise CRC with polynomial 0x1021, highest bit first, starting from 0. The cast after each
// shift drops the bit that left the 16-bit range. An empty range answers 0.
WORD UdfDsCrc(const BYTE* p, DWORD n) {
  WORD crc = 0;
  for (DWORD i = 0; i < n; ++i) {
    crc ^= static_cast<WORD>(p[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = static_cast<WORD>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Entity identifier: flags 0, the identifier, then the suffix bytes.
void UdfDsRegid(BYTE* out, const char* id, const BYTE* suffix, int suffixBytes) {
  // Clearing all 32 bytes supplies the zero flags and the padding. The identifier gets at most 23
  // bytes and no terminator, and the suffix starts at byte 24, so it may hold up to 8 bytes. A
  // caller that wants other flags must set them after this call.
  memset(out, 0, 32);
  memcpy(out + 1, id, strlen(id) < 23 ? strlen(id) : 23);
  memcpy(out + 24, suffix, suffixBytes);
}

void UdfDsDomainId(const UdfContext* ctx, BYTE* out) {
  // Bridge volumes are marked hard and soft write-protected.
  BYTE flags = UdfIsBridge(ctx) ? 3 : 0;
  // The revision is split by hand into low and high byte, so 0x0102 would be stored as 02 01.
  // ctx->revision must be set before any descriptor is written.
  BYTE suffix[3] = {static_cast<BYTE>(ctx->revision), static_cast<BYTE>(ctx->revision >> 8), flags};
  UdfDsRegid(out, kUdfDomain, suffix, 3);
}

void UdfDsUdfId(const UdfContext* ctx, BYTE* out, const char* id) {
  BYTE suffix[4] = {static_cast<BYTE>(ctx->revision), static_cast<BYTE>(ctx->revision >> 8), ctx->osClass, ctx->osId};
  UdfDsRegid(out, id, suffix, 4);
}

void UdfDsImplId(const UdfContext* ctx, BYTE* out) {
  // Unlike the two identifiers above, this suffix carries no revision: the OS class comes first,
  // at byte 24.
  BYTE suffix[2] = {ctx->osClass, ctx->osId};
  UdfDsRegid(out, kUdfImplementation, suffix, 2);
}

void UdfDsCharspec(BYTE* out) {
  memset(out, 0, 64);
  memcpy(out + 1, kUdfCharset, sizeof kUdfCharset - 1);
}

// Writes UTC, which fits the zero type and zone field. Bytes 9 to 11, the fractions of a second,
// are not touched, so the caller's buffer must already be zero there.
void UdfDsTimestamp(BYTE* out) {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  UdfDsLe16(out, 0);
  UdfDsLe16(out + 2, t.wYear);
  out[4] = static_cast<BYTE>(t.wMonth);
  out[5] = static_cast<BYTE>(t.wDay);
  out[6] = static_cast<BYTE>(t.wHour);
  out[7] = static_cast<BYTE>(t.wMinute);
  out[8] = static_cast<BYTE>(t.wSecond);
}

// Clearing comes first because UDF_CompressUnicode writes nothing for an empty text, and then the
// field has to be all zero. Otherwise that call also puts the used length into the last byte.
void UdfDsDstring(const UdfContext* ctx, BYTE* out, DWORD size, LPCWSTR text) {
  memset(out, 0, size);
  UDF_CompressUnicode(ctx->compression, text, out, size);
}

// The block counts from the partition's start, in partition reference 0. The last 6 of the 16
// bytes are left as the caller had them.
void UdfDsLongAd(BYTE* out, DWORD length, DWORD block) {
  UdfDsLe32(out, length);
  UdfDsLe32(out + 4, block);
  UdfDsLe16(out + 8, 0);
}

std::u16string UdfDsVolumeSetId(const UdfContext* ctx) {
  char head[16];
  // Zero padding keeps the leading part at eight characters: a tick count of 0x1A2B3 becomes
  // 0001A2B3.
  snprintf(head, sizeof head, "%08X", static_cast<unsigned>(GetTickCount()));
  return Plat_FromAnsi(head) + u"HOLMWYCK" + ctx->szVolumeSetTail;
}

// The header checksum of an implementation-use attribute: the 16-bit sum of
// its first 48 bytes.
WORD UdfDsAttributeSum(const BYTE* a) {
  // 48 bytes of at most 255 add up to 12240, so the cast to 16 bits loses nothing.
  DWORD sum = 0;
  for (int i = 0; i < 48; ++i) sum += a[i];
  return static_cast<WORD>(sum);
}

void UdfDsAttributeHead(const UdfContext* ctx, BYTE* a, DWORD length, DWORD useLength, const char* id) {
  UdfDsLe32(a, 2048);
  a[4] = 1;
  UdfDsLe32(a + 8, length);
  UdfDsLe32(a + 12, useLength);
  UdfDsUdfId(ctx, a + 16, id);
  // The sum has to come last, since it covers the type, the lengths and the identifier written
  // above. It is stored at byte 48, outside its own range, so data from byte 50 on can change
  // without a new sum.
  UdfDsLe16(a + 48, UdfDsAttributeSum(a));
}

// The extended attribute header and its two attributes; answers 132.
DWORD UdfDsWriteAttributes(const UdfContext* ctx, const UdfEntry* rec, BYTE* ea) {
  // The free-space attribute lies at 24 and the copy-management attribute at 24 + 52 = 76; 76 + 56
  // gives the total of 132.
  constexpr DWORD kUdfDsHeader = 24, kUdfDsFree = 52, kUdfDsCgms = 56;
  memset(ea, 0, kUdfDsHeader + kUdfDsFree + kUdfDsCgms);
  UdfDsLe32(ea + 16, kUdfDsHeader);
  // The second location equals the end of the area, so no application attributes follow the two
  // implementation-use ones.
  UdfDsLe32(ea + 20, kUdfDsHeader + kUdfDsFree + kUdfDsCgms);
  // This tag's CRC covers just the 8 bytes of the two locations, which must therefore be in place.
  // The attributes themselves fall under the file entry's CRC.
  Udf_FinishTag(ea, kUdfTagExtendedAttributes, rec->entryBlock, kUdfDsHeader);
  UdfDsAttributeHead(ctx, ea + kUdfDsHeader, kUdfDsFree, 4, "*UDF FreeEASpace");
  BYTE* cgms = ea + kUdfDsHeader + kUdfDsFree;
  UdfDsAttributeHead(ctx, cgms, kUdfDsCgms, 8, "*UDF DVD CGMS Info");
  cgms[50] = Udf_CgmsByte(ctx);
  return kUdfDsHeader + kUdfDsFree + kUdfDsCgms;
}

}  // namespace

// Bit 0 of the flags switches the byte on; without it the other bits are ignored. Flags 1 give
// 0x80, 5 give 0xA0, and both 3 and 7 give 0xB0, which already contains 0x20.
BYTE Udf_CgmsByte(const UdfContext* ctx) {
  DWORD f = ctx->dwCgmsFlags;
  if (!(f & 1)) return 0;
  BYTE b = (f & 2) ? 0xB0 : 0x80;
  return static_cast<BYTE>((f & 4) ? b | 0x20 : b);
}

// Call this after every other field of the descriptor is final, because the CRC covers the body.
// The checksum in turn covers the CRC, so the order inside matters too. `bytes` counts from the
// tag's start: 512 gives a CRC length of 496.
void Udf_FinishTag(BYTE* d, WORD tag, DWORD location, DWORD bytes) {
  UdfDsLe16(d, tag);
  UdfDsLe16(d + 2, 2);
  d[4] = 0;
  d[5] = 0;
  UdfDsLe16(d + 6, 0);
  DWORD crcLength = bytes > 16 ? bytes - 16 : 0;
  UdfDsLe16(d + 8, UdfDsCrc(d + 16, crcLength));
  UdfDsLe16(d + 10, crcLength);
  UdfDsLe32(d + 12, location);
  BYTE sum = 0;
  // Byte 4 is the checksum's own place and stays out of the sum.
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<BYTE>(sum + d[i]);
  d[4] = sum;
}

// The six descriptors of one volume descriptor sequence, a sector each.
void Udf_WriteVolumeDescriptors(UdfContext* ctx, BYTE* s, DWORD first) {
  // The caller passes six zeroed sectors; fields that stay zero are not written here. Partition
  // start and length must be settled by now, and all descriptors of the sequence share this
  // number.
  DWORD seq = ctx->sequenceCounter;
  // Primary volume descriptor.
  BYTE* d = s;
  UdfDsLe32(d + 16, 0);
  UdfDsLe32(d + 20, seq);
  UdfDsDstring(ctx, d + 24, 32, ctx->szVolumeId);
  UdfDsLe16(d + 56, 1);
  UdfDsLe16(d + 58, 1);
  UdfDsLe16(d + 60, 2);
  UdfDsLe16(d + 62, 2);
  UdfDsLe32(d + 64, 1);
  UdfDsLe32(d + 68, 1);
  UdfDsDstring(ctx, d + 72, 128, UdfDsVolumeSetId(ctx).c_str());
  UdfDsCharspec(d + 200);
  UdfDsCharspec(d + 264);
  UdfDsTimestamp(d + 376);
  UdfDsImplId(ctx, d + 388);
  Udf_FinishTag(d, kUdfTagPrimary, first, kUdfDescriptorBytes);
  // Implementation use volume descriptor.
  d = s + UDF_SECTOR;
  UdfDsLe32(d + 16, seq);
  UdfDsUdfId(ctx, d + 20, "*UDF LV Info");
  UdfDsCharspec(d + 52);
  UdfDsDstring(ctx, d + 116, 128, ctx->szVolumeId);
  UdfDsDstring(ctx, d + 244, 36, u"Halvern");
  UdfDsDstring(ctx, d + 280, 36, u"Halvern");
  UdfDsDstring(ctx, d + 316, 36, u"Halvern");
  UdfDsImplId(ctx, d + 352);
  Udf_FinishTag(d, kUdfTagImplUse, first + 1, kUdfDescriptorBytes);
  // Partition descriptor.
  d = s + 2 * UDF_SECTOR;
  UdfDsLe32(d + 16, seq);
  UdfDsLe16(d + 20, 1);
  UdfDsLe16(d + 22, 0);
  UdfDsUdfId(ctx, d + 24, "+NSR02");
  // Has to follow UdfDsUdfId, which clears the flags byte.
  if (UdfIsBridge(ctx)) d[24] = 2;
  UdfDsLe32(d + 184, 1);
  UdfDsLe32(d + 188, ctx->partitionStart);
  UdfDsLe32(d + 192, ctx->partitionLength);
  UdfDsImplId(ctx, d + 196);
  Udf_FinishTag(d, kUdfTagPartition, first + 2, kUdfDescriptorBytes);
  // Logical volume descriptor.
  d = s + 3 * UDF_SECTOR;
  UdfDsLe32(d + 16, seq);
  UdfDsCharspec(d + 20);
  UdfDsDstring(ctx, d + 84, 128, ctx->szVolumeId);
  UdfDsLe32(d + 212, UDF_SECTOR);
  UdfDsDomainId(ctx, d + 216);
  // The file set's extent: two sectors from partition block 0, where UdfImPrepareTree puts the
  // file set descriptor and its terminator.
  UdfDsLongAd(d + 248, 2 * UDF_SECTOR, 0);
  // One partition map of 6 bytes, written at 440 to 445 below. It ends the descriptor at 446, the
  // length given to the tag.
  UdfDsLe32(d + 264, 6);
  UdfDsLe32(d + 268, 1);
  UdfDsImplId(ctx, d + 272);
  UdfDsLe32(d + 432, 2 * UDF_SECTOR);
  UdfDsLe32(d + 436, UDF_INTEGRITY_SECTOR);
  d[440] = 1;
  d[441] = 6;
  UdfDsLe16(d + 442, 1);
  UdfDsLe16(d + 444, 0);
  Udf_FinishTag(d, kUdfTagLogicalVolume, first + 3, kUdfLogicalVolumeBytes);
  // Unallocated space descriptor.
  d = s + 4 * UDF_SECTOR;
  UdfDsLe32(d + 16, seq);
  // The count of allocation descriptors at byte 20 stays zero, so the descriptor ends after 24
  // bytes.
  Udf_FinishTag(d, kUdfTagUnallocated, first + 4, kUdfUnallocatedBytes);
  Udf_WriteTerminator(s + 5 * UDF_SECTOR, first + 5);
}

void Udf_WriteIntegrity(UdfContext* ctx, BYTE* d) {
  UdfDsTimestamp(d + 16);
  UdfDsLe32(d + 28, 1);
  UdfDsLe64(d + 40, 0x3FFFFFFF);
  UdfDsLe32(d + 72, 1);
  // The implementation-use part is 46 bytes long and starts at 88, which gives the 134 bytes
  // covered by the tag.
  UdfDsLe32(d + 76, 46);
  // Free space is 0, as the volume is written full; the partition's size follows it.
  UdfDsLe32(d + 80, 0);
  UdfDsLe32(d + 84, ctx->partitionLength);
  UdfDsImplId(ctx, d + 88);
  UdfDsLe32(d + 120, ctx->tree->dwFileCount);
  UdfDsLe32(d + 124, ctx->tree->dwFolderCount);
  UdfDsLe16(d + 128, 0x0102);
  UdfDsLe16(d + 130, 0x0102);
  UdfDsLe16(d + 132, 0x0102);
  Udf_FinishTag(d, kUdfTagIntegrity, UDF_INTEGRITY_SECTOR, kUdfIntegrityBytes);
}

void Udf_WriteAnchor(BYTE* d, DWORD location) {
  // Each extent is declared as 16 sectors although Udf_WriteVolumeDescriptors fills six; the
  // terminator in the sixth ends the sequence.
  UdfDsLe32(d + 16, 16 * UDF_SECTOR);
  UdfDsLe32(d + 20, UDF_MAIN_SEQUENCE);
  UdfDsLe32(d + 24, 16 * UDF_SECTOR);
  UdfDsLe32(d + 28, UDF_RESERVE_SEQUENCE);
  Udf_FinishTag(d, kUdfTagAnchor, location, kUdfDescriptorBytes);
}

void Udf_WriteTerminator(BYTE* d, DWORD location) { Udf_FinishTag(d, kUdfTagTerminating, location, kUdfDescriptorBytes); }

void Udf_WriteFileSet(UdfContext* ctx, BYTE* d) {
  UdfDsTimestamp(d + 16);
  UdfDsLe16(d + 28, 3);
  UdfDsLe16(d + 30, 3);
  UdfDsLe32(d + 32, 1);
  UdfDsLe32(d + 36, 1);
  UdfDsCharspec(d + 48);
  UdfDsDstring(ctx, d + 112, 128, ctx->szVolumeId);
  UdfDsCharspec(d + 240);
  UdfDsDstring(ctx, d + 304, 32, ctx->szVolumeId);
  // The root's file entry is at block 2, right after the file set and its terminator.
  // UdfImPrepareTree starts its metadata cursor there, so the two must change together.
  UdfDsLongAd(d + 400, UDF_SECTOR, 2);
  UdfDsDomainId(ctx, d + 416);
  // Inside the partition, tag locations count from its start, hence 0 and not a disc sector.
  Udf_FinishTag(d, kUdfTagFileSet, 0, kUdfDescriptorBytes);
}

// Answers the bytes used. The caller's buffer must be zeroed and hold the whole entry, and the
// record needs its sizes, links and blocks from the measuring and allocating passes.
DWORD Udf_WriteFileEntry(UdfContext* ctx, const tagDIR_ENTRY* e, BYTE* d) {
  const UdfEntry* rec = UdfEntryOf(e);
  bool folder = DtIsFolder(e);
  // ICB tag.
  UdfDsLe32(d + 16, 0);
  UdfDsLe16(d + 20, 4);
  UdfDsLe16(d + 24, 1);
  d[27] = folder ? 4 : 5;
  UdfDsLe16(d + 34, 0x230);
  UdfDsLe32(d + 36, 0xFFFFFFFF);
  UdfDsLe32(d + 40, 0xFFFFFFFF);
  // Three groups of five bits for owner, group and others. 0x14A5 is 0x1400 + 0xA0 + 5, read and
  // execute in each; 0x1084 is 0x1000 + 0x80 + 4, read alone.
  UdfDsLe32(d + 44, folder ? 0x14A5 : 0x1084);
  UdfDsLe16(d + 48, rec->links);
  UdfDsLe64(d + 56, rec->dataSize);
  UdfDsLe64(d + 64, (rec->dataSize + UDF_SECTOR - 1) / UDF_SECTOR);
  UdfDsTimestamp(d + 72);
  UdfDsTimestamp(d + 84);
  UdfDsTimestamp(d + 96);
  UdfDsLe32(d + 108, 1);
  UdfDsImplId(ctx, d + 128);
  // The root, having no parent, gets unique id 0. Other entries use their own disc sector, which
  // no other entry shares.
  UdfDsLe64(d + 160, e->pParent ? ctx->partitionStart + rec->entryBlock : 0);
  // Bridge volumes carry the free-EA-space and DVD copy-management
  // attributes before the allocation descriptors.
  DWORD eaBytes = UdfIsBridge(ctx) ? UdfDsWriteAttributes(ctx, rec, d + kUdfFileEntryBase) : 0;
  UdfDsLe32(d + 168, eaBytes);
  // Short allocation descriptors, each at most UDF_MAX_EXTENT bytes, so a
  // large file's lengths never wrap their 30 bits.
  DWORD count = 0;
  UINT64 left = rec->dataSize;
  DWORD block = rec->dataBlock;
  BYTE* ad = d + kUdfFileEntryBase + eaBytes;
  // The loop runs at least once, so an empty file still gets one descriptor, of length 0. A file
  // one byte longer than UDF_MAX_EXTENT gets two, the second of length 1. The block step is exact
  // only while UDF_MAX_EXTENT is a multiple of UDF_SECTOR.
  do {
    DWORD length = left > UDF_MAX_EXTENT ? UDF_MAX_EXTENT : static_cast<DWORD>(left);
    UdfDsLe32(ad + 8 * count, length);
    UdfDsLe32(ad + 8 * count + 4, block);
    block += UDF_MAX_EXTENT / UDF_SECTOR;
    left -= length;
    ++count;
  } while (left > 0);
  UdfDsLe32(d + 172, 8 * count);
  DWORD bytes = kUdfFileEntryBase + eaBytes + 8 * count;
  Udf_FinishTag(d, kUdfTagFileEntry, rec->entryBlock, bytes);
  return bytes;
}

DWORD Udf_FileIdBytes(UdfContext* ctx, LPCWSTR name) {
  BYTE field[DT_PATH_CHARS * 2];
  memset(field, 0, sizeof field);
  DWORD length = name ? UDF_CompressUnicode(ctx->compression, name, field, DT_PATH_CHARS) : 0;
  // Rounds up to a multiple of 4: no name gives 40, and a three-letter name at 8 bits takes 4
  // bytes, so 42 becomes 44. UdfImMeasure sizes folders with this, so it must agree with
  // Udf_WriteFileId.
  return (kUdfFileIdBase + length + 3) & ~3u;
}

DWORD Udf_WriteFileId(UdfContext* ctx, BYTE* d, DWORD tagLocation, const UdfEntry* target, LPCWSTR name,
                      BYTE characteristics) {
  BYTE field[DT_PATH_CHARS];
  memset(field, 0, sizeof field);
  DWORD length = name ? UDF_CompressUnicode(ctx->compression, name, field, DT_PATH_CHARS) : 0;
  DWORD bytes = (kUdfFileIdBase + length + 3) & ~3u;
  memset(d, 0, bytes);
  UdfDsLe16(d + 16, 1);
  d[18] = characteristics;
  d[19] = static_cast<BYTE>(length);
  // The descriptor leads to the target's file entry, not to its data, so the target must have its
  // block by now.
  UdfDsLongAd(d + 20, UDF_SECTOR, target->entryBlock);
  UdfDsLe16(d + 36, 0);
  // The length byte that UDF_CompressUnicode leaves at the very end of `field` is not copied,
  // since the used length stops short of it.
  memcpy(d + kUdfFileIdBase, field, length);
  Udf_FinishTag(d, kUdfTagFileId, tagLocation, bytes);
  return bytes;
}

BYTE Udf_Characteristics(const tagDIR_ENTRY* e) {
  return static_cast<BYTE>((DtIsFolder(e) ? kUdfFidFolder : 0) | ((e->dwAttributes & DT_ATTR_HIDDEN) ? kUdfFidHidden : 0));
}
BYTE Udf_ParentCharacteristics() { return kUdfFidParent | kUdfFidFolder; }

// Byte 0 holds the compression id, the characters follow, and the field's last byte takes the used
// length, id included. Text that does not fit is cut off. An empty text or a field below 2 bytes
// answers 0 and leaves the field untouched.
extern "C" DWORD UDF_CompressUnicode(DWORD compression, LPCWSTR text, BYTE* field, DWORD fieldSize) {
  if (!text || !*text || !field || fieldSize < 2) return 0;
  DWORD used = 1;
  if (compression == 16) {
    // The last byte stays reserved for the length: a 32-byte field takes 15 characters here, or 30
    // in the 8-bit form. High bytes go first, unlike the little-endian numbers elsewhere.
    for (DWORD i = 0; text[i] && used + 2 <= fieldSize - 1; ++i) {
      field[used++] = static_cast<BYTE>(text[i] >> 8);
      field[used++] = static_cast<BYTE>(text[i]);
    }
  } else {
    compression = 8;
    std::string bytes = Plat_ToAnsi(text);
    for (size_t i = 0; i < bytes.size() && used < fieldSize - 1; ++i) field[used++] = static_cast<BYTE>(bytes[i]);
  }
  field[0] = static_cast<BYTE>(compression);
  field[fieldSize - 1] = static_cast<BYTE>(used);
  return used;
}

// `length` includes the id byte, as UDF_CompressUnicode answers it. An unknown id or a null
// pointer answers 0xFFFFFFFF, which cannot be mistaken for an empty name's 0.
extern "C" DWORD UDF_UncompressUnicode(const BYTE* field, DWORD length, LPWSTR out, DWORD outLimit) {
  if (!field || !out || (field[0] != 8 && field[0] != 16)) return 0xFFFFFFFFu;
  DWORD n = 0;
  if (field[0] == 16) {
    // A single byte left at the end of a 16-bit name is ignored.
    for (DWORD i = 1; i + 1 < length && n < outLimit; i += 2) out[n++] = static_cast<WCHAR>(field[i] << 8 | field[i + 1]);
  } else {
    std::u16string wide = Plat_FromAnsi(std::string(reinterpret_cast<const char*>(field + 1), length > 0 ? length - 1 : 0));
    for (size_t i = 0; i < wide.size() && n < outLimit; ++i) out[n++] = wide[i];
  }
  // When the output is full, the terminator replaces the last character.
  if (n < outLimit) out[n] = 0;
  else if (outLimit) out[outLimit - 1] = 0;
  return n;
}
