// The ISO 9660 hierarchy that a bridge UDF volume carries beside its own:
// a primary volume descriptor at sector 16, path tables from sector 257 and
// one directory per folder before the partition, whose file records point at
// the same data blocks as the UDF file entries. Also the DVD-Video order of
// a folder's children, which decides where their data lies.
#include <algorithm>
#include <cstring>
#include <string>

#include "cddrvs/kvcdx/iso9660.h"
#include "cddrvs/kvcdx/udf.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"

namespace {

constexpr DWORD kUdfBrSystemUse = 6;  // copy-management byte and five zeros
constexpr BYTE kUdfBrFolder = 0x02;
constexpr BYTE kUdfBrHidden = 0x01;
constexpr DWORD kUdfBrDescriptor = 16;
constexpr DWORD kUdfBrTables = UDF_PARTITION_START;

DWORD UdfBrSectors(DWORD bytes) { return (bytes + UDF_SECTOR - 1) / UDF_SECTOR; }
DWORD UdfBrRecordBytes(DWORD idLength) { return ((33 + idLength + 1) & ~1u) + kUdfBrSystemUse; }
DWORD UdfBrPathBytes(DWORD idLength) { return (8 + idLength + 1) & ~1u; }

// A record that does not fit in the rest of its sector starts the next one.
void UdfBrAddRecord(DWORD* size, DWORD length) {
  if (*size % UDF_SECTOR + length > UDF_SECTOR) *size = (*size + UDF_SECTOR - 1) / UDF_SECTOR * UDF_SECTOR;
  *size += length;
}

// One directory record with its system-use field; answers its length.
DWORD UdfBrRecord(const UdfContext* ctx, BYTE* out, DWORD extent, DWORD length, const SYSTEMTIME& date, BYTE flags,
                  const BYTE* id, DWORD idLength) {
  DWORD size = Iso_WriteRecord(out, extent, length, date, flags, id, idLength, kUdfBrSystemUse);
  out[size - kUdfBrSystemUse] = Udf_CgmsByte(ctx);
  return size;
}

bool UdfBrIdLess(tagDIR_ENTRY* a, tagDIR_ENTRY* b) {
  const UdfEntry* x = UdfEntryOf(a);
  const UdfEntry* y = UdfEntryOf(b);
  return ISO9660_FileNameCmp(x->bridgeId, x->bridgeIdLength, y->bridgeId, y->bridgeIdLength) < 0;
}

void UdfBrMeasureFolder(tagDIR_ENTRY* folder) {
  UdfEntry* rec = UdfEntryOf(folder);
  rec->bridgeOrder.clear();
  rec->bridgeBytes = 2 * UdfBrRecordBytes(1);
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    tagDIR_ENTRY* child = DtChild(folder, i);
    UdfEntry* c = UdfEntryOf(child);
    bool sub = DtIsFolder(child);
    c->bridgeIdLength = Iso_MakeIdKeepCase(child->szLongName, sub, sub ? 0 : 1, c->bridgeId);
    UdfBrAddRecord(&rec->bridgeBytes, UdfBrRecordBytes(c->bridgeIdLength));
    rec->bridgeOrder.push_back(child);
    if (sub) UdfBrMeasureFolder(child);
  }
  // ISO 9660 readers look names up in identifier order.
  std::stable_sort(rec->bridgeOrder.begin(), rec->bridgeOrder.end(), UdfBrIdLess);
  rec->bridgeSectors = UdfBrSectors(rec->bridgeBytes);
}

// The directory of one folder: ".", "..", then its children by identifier.
void UdfBrDirectory(const UdfContext* ctx, tagDIR_ENTRY* folder, BYTE* out, const SYSTEMTIME& now) {
  const UdfEntry* rec = UdfEntryOf(folder);
  const UdfEntry* parent = UdfEntryOf(folder->pParent ? folder->pParent : folder);
  static const BYTE kUdfBrDot = 0, kUdfBrDotDot = 1;
  DWORD at = UdfBrRecord(ctx, out, rec->bridgeExtent, rec->bridgeSectors * UDF_SECTOR, now, kUdfBrFolder, &kUdfBrDot, 1);
  at += UdfBrRecord(ctx, out + at, parent->bridgeExtent, parent->bridgeSectors * UDF_SECTOR, now, kUdfBrFolder,
                    &kUdfBrDotDot, 1);
  for (tagDIR_ENTRY* child : rec->bridgeOrder) {
    const UdfEntry* c = UdfEntryOf(child);
    DWORD size = UdfBrRecordBytes(c->bridgeIdLength);
    if (at % UDF_SECTOR + size > UDF_SECTOR) at = (at + UDF_SECTOR - 1) / UDF_SECTOR * UDF_SECTOR;
    bool sub = DtIsFolder(child);
    BYTE flags = static_cast<BYTE>((sub ? kUdfBrFolder : 0) | ((child->dwAttributes & DT_ATTR_HIDDEN) ? kUdfBrHidden : 0));
    // ISO 9660 lengths have 32 bits; larger files show their first 4 GiB - 2 KiB there.
    DWORD length = sub ? c->bridgeSectors * UDF_SECTOR
                       : static_cast<DWORD>(std::min<UINT64>(c->dataSize, 0xFFFFF800u));
    DWORD extent = sub ? c->bridgeExtent : ctx->partitionStart + c->dataBlock;
    at += UdfBrRecord(ctx, out + at, extent, length, now, flags, c->bridgeId, c->bridgeIdLength);
  }
}

void UdfBrPathTable(const UdfContext* ctx, bool bigEndian, BYTE* out) {
  size_t at = 0;
  for (tagDIR_ENTRY* dir : ctx->bridgeDirs) {
    const UdfEntry* rec = UdfEntryOf(dir);
    static const BYTE kUdfBrRootId = 0;
    const BYTE* id = dir->pParent ? rec->bridgeId : &kUdfBrRootId;
    DWORD idLength = dir->pParent ? rec->bridgeIdLength : 1;
    WORD parent = dir->pParent ? UdfEntryOf(dir->pParent)->bridgeNumber : 1;
    BYTE* p = out + at;
    p[0] = static_cast<BYTE>(idLength);
    if (bigEndian) {
      Iso_PutBe32(p + 2, rec->bridgeExtent);
      Iso_PutBe16(p + 6, parent);
    } else {
      Iso_PutLe32(p + 2, rec->bridgeExtent);
      Iso_PutLe16(p + 6, parent);
    }
    memcpy(p + 8, id, idLength);
    at += UdfBrPathBytes(idLength);
  }
}

void UdfBrPrimary(const UdfContext* ctx, tagDIR_ENTRY* root, BYTE* d) {
  const UdfEntry* rec = UdfEntryOf(root);
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  d[0] = 1;
  memcpy(d + 1, "CD001", 5);
  d[6] = 1;
  ISO9660_achCpyPadSpace(d + 8, 32, u"");
  ISO9660_achCpyPadSpace(d + 40, 32, ctx->szVolumeId);
  Iso_PutBoth32(d + 80, ctx->imageSectors);
  Iso_PutBoth16(d + 120, 1);
  Iso_PutBoth16(d + 124, 1);
  Iso_PutBoth16(d + 128, UDF_SECTOR);
  Iso_PutBoth32(d + 132, ctx->bridgePathBytes);
  DWORD tableSectors = UdfBrSectors(ctx->bridgePathBytes);
  Iso_PutLe32(d + 140, kUdfBrTables + tableSectors);
  Iso_PutBe32(d + 148, kUdfBrTables);
  static const BYTE kUdfBrRootId = 0;
  // The descriptor's root record has no system-use field.
  Iso_WriteRecord(d + 156, rec->bridgeExtent, rec->bridgeSectors * UDF_SECTOR, utc, kUdfBrFolder, &kUdfBrRootId, 1);
  ISO9660_achCpyPadSpace(d + 190, 128, ctx->szVolumeSetTail);
  for (int field : {318, 446, 574}) ISO9660_achCpyPadSpace(d + field, 128, u"");
  for (int field : {702, 739, 776}) ISO9660_achCpyPadSpace(d + field, 37, u"");
  ISO9660_BuildLongDateTime(&local, d + 813);
  ISO9660_BuildLongDateTime(&local, d + 830);
  SYSTEMTIME expires = local;
  expires.wYear = static_cast<WORD>(expires.wYear + 10);
  ISO9660_BuildLongDateTime(&expires, d + 847);
  ISO9660_BuildLongDateTime(&local, d + 864);
  d[881] = 1;
}

BYTE* UdfBrBytes(UdfContext* ctx, DWORD start, DWORD sectors) {
  ctx->regions.push_back(UdfContext::Region{start, sectors, nullptr, std::vector<BYTE>(sectors * UDF_SECTOR, 0)});
  return ctx->regions.back().bytes.data();
}

}  // namespace

void Udf_MeasureBridge(UdfContext* ctx, tagDIR_ENTRY* root) {
  UdfEntry* rootRec = UdfEntryOf(root);
  rootRec->bridgeIdLength = 1;
  rootRec->bridgeId[0] = 0;
  UdfBrMeasureFolder(root);
  // Path-table order: level by level, each level by parent number, then by
  // identifier, as ISO 9660 readers expect; numbers follow that order.
  ctx->bridgeDirs.assign(1, root);
  ctx->bridgePathBytes = 0;
  ctx->bridgeDirSectors = 0;
  for (size_t i = 0; i < ctx->bridgeDirs.size(); ++i) {
    tagDIR_ENTRY* dir = ctx->bridgeDirs[i];
    UdfEntry* rec = UdfEntryOf(dir);
    rec->bridgeNumber = static_cast<WORD>(i + 1);
    ctx->bridgePathBytes += UdfBrPathBytes(rec->bridgeIdLength);
    ctx->bridgeDirSectors += rec->bridgeSectors;
    for (tagDIR_ENTRY* child : rec->bridgeOrder)
      if (DtIsFolder(child)) ctx->bridgeDirs.push_back(child);
  }
}

DWORD Udf_BridgeTableSectors(const UdfContext* ctx) { return 2 * UdfBrSectors(ctx->bridgePathBytes); }

void Udf_PlaceBridge(UdfContext*, tagDIR_ENTRY* root, DWORD first) {
  // Preorder in the children order, so the directories lie in the order the
  // data does.
  DWORD cursor = first;
  std::vector<tagDIR_ENTRY*> pending{root};
  while (!pending.empty()) {
    tagDIR_ENTRY* dir = pending.back();
    pending.pop_back();
    UdfEntry* rec = UdfEntryOf(dir);
    rec->bridgeExtent = cursor;
    cursor += rec->bridgeSectors;
    for (LONG i = DtChildCount(dir) - 1; i >= 0; --i)
      if (DtIsFolder(DtChild(dir, i))) pending.push_back(DtChild(dir, i));
  }
}

void Udf_WriteBridge(UdfContext* ctx, tagDIR_ENTRY* root) {
  UdfBrPrimary(ctx, root, UdfBrBytes(ctx, kUdfBrDescriptor, 1));
  BYTE* terminator = UdfBrBytes(ctx, kUdfBrDescriptor + 1, 1);
  terminator[0] = 255;
  memcpy(terminator + 1, "CD001", 5);
  terminator[6] = 1;
  DWORD tableSectors = UdfBrSectors(ctx->bridgePathBytes);
  UdfBrPathTable(ctx, true, UdfBrBytes(ctx, kUdfBrTables, tableSectors));
  UdfBrPathTable(ctx, false, UdfBrBytes(ctx, kUdfBrTables + tableSectors, tableSectors));
  SYSTEMTIME now{};
  GetLocalTime(&now);
  for (tagDIR_ENTRY* dir : ctx->bridgeDirs) {
    const UdfEntry* rec = UdfEntryOf(dir);
    UdfBrDirectory(ctx, dir, UdfBrBytes(ctx, rec->bridgeExtent, rec->bridgeSectors), now);
  }
}

namespace {

// Where a name goes in the DVD-Video order: the group, then the title set,
// the kind (IFO first, BUP last) and the part.
struct UdfBrDvdKey {
  int group;  // 0-2 the menu files, 3 title-set files, 4 anything else
  unsigned titleSet, kind, part;
};

UdfBrDvdKey UdfBrDvdKeyOf(const tagDIR_ENTRY* e) {
  std::u16string name(e->szLongName);
  for (char16_t& c : name)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  static const char16_t* const kUdfBrMenu[] = {u"VIDEO_TS.IFO", u"VIDEO_TS.VOB", u"VIDEO_TS.BUP"};
  for (int i = 0; i < 3; ++i)
    if (name == kUdfBrMenu[i]) return {i, 0, 0, 0};
  // VTS_tt_p.ext
  auto digit = [&](size_t at) { return at < name.size() && name[at] >= u'0' && name[at] <= u'9'; };
  if (name.rfind(u"VTS_", 0) == 0 && digit(4) && digit(5) && name.size() > 9 && name[6] == u'_' && digit(7) &&
      name[8] == u'.') {
    std::u16string ext = name.substr(9);
    unsigned kind = ext == u"IFO" ? 0 : ext == u"BUP" ? 2 : 1;
    return {3, static_cast<unsigned>((name[4] - u'0') * 10 + (name[5] - u'0')), kind,
            static_cast<unsigned>(name[7] - u'0')};
  }
  // Names players do not know go last.
  return {4, 0, 0, 0};
}

bool UdfBrNameIs(const tagDIR_ENTRY* e, const char16_t* name) { return lstrcmpiW(e->szLongName, name) == 0; }

int UdfBrRootRank(const tagDIR_ENTRY* e) {
  if (UdfBrNameIs(e, u"AUDIO_TS")) return 0;
  return UdfBrNameIs(e, u"VIDEO_TS") ? 1 : 2;
}

int UdfBrCompareRoot(DWORD_PTR, const void* a, const void* b) {
  return UdfBrRootRank(static_cast<const tagDIR_ENTRY*>(a)) - UdfBrRootRank(static_cast<const tagDIR_ENTRY*>(b));
}

int UdfBrCompareVideoTs(DWORD_PTR, const void* a, const void* b) {
  UdfBrDvdKey x = UdfBrDvdKeyOf(static_cast<const tagDIR_ENTRY*>(a));
  UdfBrDvdKey y = UdfBrDvdKeyOf(static_cast<const tagDIR_ENTRY*>(b));
  if (x.group != y.group) return x.group < y.group ? -1 : 1;
  if (x.group != 3) return 0;
  if (x.titleSet != y.titleSet) return x.titleSet < y.titleSet ? -1 : 1;
  if (x.kind != y.kind && (x.kind != 1 || y.kind != 1)) return x.kind < y.kind ? -1 : 1;
  if (x.part != y.part) return x.part < y.part ? -1 : 1;
  return -666;
}

}  // namespace

extern "C" HRESULT UDF_SortDirEntry(void* context, tagDIR_ENTRY* folder) {
  auto* ctx = static_cast<UdfContext*>(context);
  if (!ctx || !folder || ctx->dwUdfMode != UDF_MODE_DVDVIDEO || !folder->pChildren) return S_OK;
  KVLISTCOMPAREPROC compare = nullptr;
  if (!folder->pParent) compare = UdfBrCompareRoot;
  else if (UdfBrNameIs(folder, u"VIDEO_TS")) compare = UdfBrCompareVideoTs;
  if (!compare) return S_OK;
  HRESULT hr = KvList_Sort(folder->pChildren, 0, compare);
  // Positions follow the new order, as deleting and moving rely on them.
  for (LONG i = 0; i < DtChildCount(folder); ++i) DtChild(folder, i)->nIndex = i;
  return hr;
}
