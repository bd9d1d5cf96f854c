// The sector images of LOT.VCD, PSD.VCD, INFO.VCD and ENTRIES.VCD, written
// field by field, big-endian as Video CD players read them.
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/iso9660.h"
#include "cddrvs/kvcdx/vcdinfo.h"

namespace {

// Turns the records of the four system files into the bytes that go on the disc. Each render
// function starts from a cleared image, so it can be run again after the records change. LOT and
// PSD also report their list count and size into the INFO record, and therefore have to run before
// Vcd_RenderInfo. PSD.VCD alone has a growing buffer, filled descriptor by descriptor in blocks of
// 2048 bytes; the others have fixed images inside their records.
constexpr BYTE kVcdPlayListHeader = 0x10;
constexpr BYTE kVcdSelectionListHeader = 0x18;
constexpr BYTE kVcdEndListHeader = 0x1F;
// 13 bytes hold 104 flags and fill bytes 30 to 42, just short of the status byte at 43.
constexpr DWORD kVcdPalFlagBytes = 13;
constexpr DWORD kVcdSegmentContentAt = 56;

// Rounds up to a multiple of 8, the unit of descriptor offsets: 18 bytes become 24, and 24 stay
// 24.
DWORD VcdRnPadded(DWORD bytes) { return (bytes + VCD_OFFSET_UNIT - 1) / VCD_OFFSET_UNIT * VCD_OFFSET_UNIT; }

// Needs zeroed room at p, since padding is not written, and at most 255 items, since the count is
// cut to a byte. The layouts must agree with the sizes in Vcd_DescriptorBytes.
void VcdRnWriteDescriptor(const tagKVVCD_DESCRIPTOR* d, BYTE* p) {
  LONG n = Vcd_Count(d->items);
  switch (d->kind) {
    case KVVCD_PLAY_LIST:
      p[0] = kVcdPlayListHeader;
      p[1] = static_cast<BYTE>(n);
      Iso_PutBe16(p + 2, d->listId);
      Iso_PutBe16(p + 4, d->previous);
      Iso_PutBe16(p + 6, d->next);
      Iso_PutBe16(p + 8, d->ret);
      Iso_PutBe16(p + 10, d->playingTime);
      p[12] = d->wait;
      p[13] = d->autoPauseWait;
      for (LONG i = 0; i < n; ++i) Iso_PutBe16(p + 14 + 2 * i, Vcd_Item16(d->items, i));
      break;
    case KVVCD_SELECTION_LIST:
      p[0] = kVcdSelectionListHeader;
      p[1] = 0;
      p[2] = static_cast<BYTE>(n);
      p[3] = static_cast<BYTE>(d->selectionBase);
      Iso_PutBe16(p + 4, d->listId);
      Iso_PutBe16(p + 6, d->previous);
      Iso_PutBe16(p + 8, d->next);
      Iso_PutBe16(p + 10, d->ret);
      Iso_PutBe16(p + 12, d->defaultOffset);
      Iso_PutBe16(p + 14, d->timeoutOffset);
      p[16] = d->wait;
      p[17] = d->loop;
      Iso_PutBe16(p + 18, d->playItem);
      for (LONG i = 0; i < n; ++i) Iso_PutBe16(p + 20 + 2 * i, Vcd_Item16(d->items, i));
      break;
    // Only the first of an end list's 8 bytes is set; the other seven keep the buffer's zeros.
    default:
      p[0] = kVcdEndListHeader;
      break;
  }
}

}  // namespace

// A fixed part of 14 or 20 bytes is followed by 2 bytes per item: a play list of three items takes
// 20.
DWORD Vcd_DescriptorBytes(const tagKVVCD_DESCRIPTOR* d) {
  DWORD n = static_cast<DWORD>(Vcd_Count(d->items));
  switch (d->kind) {
    case KVVCD_PLAY_LIST: return 14 + 2 * n;
    case KVVCD_SELECTION_LIST: return 20 + 2 * n;
    default: return 8;
  }
}

HRESULT Vcd_RenderLot(tagKVVCD_LOT* lot, tagKVVCD_INFO* info) {
  if (!lot || !info) return E_INVALIDARG;
  // Slots without a list must read 0xFFFF, the "no offset" value, so the image is filled with
  // 0xFF; the first word alone is zero.
  memset(lot->image, 0xFF, VCD_LOT_BYTES);
  lot->image[0] = lot->image[1] = 0;
  LONG n = Vcd_Count(lot->offsets);
  // 32767 offsets after the first word end exactly at byte 65536.
  if (n > VCD_MAX_LISTS) return E_INVALIDARG;
  for (LONG i = 0; i < n; ++i) Iso_PutBe16(lot->image + 2 + 2 * i, Vcd_Item32(lot->offsets, i) & 0xFFFF);
  info->maxListId = static_cast<WORD>(n);
  return S_OK;
}

HRESULT Vcd_RenderPsd(tagKVVCD_PSD* psd, tagKVVCD_INFO* info) {
  if (!psd || !info) return E_INVALIDARG;
  // A repeated render starts over with one block instead of appending to the earlier result.
  free(psd->buffer);
  psd->buffer = static_cast<BYTE*>(calloc(1, VCD_PSD_BLOCK));
  if (!psd->buffer) return E_OUTOFMEMORY;
  psd->capacity = VCD_PSD_BLOCK;
  psd->writeAt = psd->used = 0;
  // A descriptor that cannot be written is skipped and the loop goes on, so the buffer may hold
  // later ones even when an error is returned. The last error wins.
  HRESULT result = S_OK;
  for (LONG i = 0; i < Vcd_Count(psd->descriptors); ++i) {
    const auto* d = static_cast<tagKVVCD_DESCRIPTOR**>(psd->descriptors->items)[i];
    // The count byte would wrap and players would read another list.
    if (Vcd_Count(d->items) > VCD_MAX_LIST_ENTRIES) {
      result = E_INVALIDARG;
      continue;
    }
    DWORD bytes = Vcd_DescriptorBytes(d);
    DWORD padded = VcdRnPadded(bytes);
    // A descriptor never crosses a 2048-byte block; the list offsets handed
    // out follow the same rule, so they point where the descriptor lands.
    if (psd->writeAt + padded > psd->capacity) {
      // The descriptor moves to the start of a new block: at 2040 with 24 bytes to write, it lands
      // at 2048 and leaves 8 zero bytes behind.
      DWORD start = psd->capacity;
      if (padded > VCD_PSD_BLOCK) {
        result = E_INVALIDARG;
        continue;
      }
      // The result goes to a separate pointer because the old buffer stays valid, and owned by
      // psd, when realloc fails.
      auto* grown = static_cast<BYTE*>(realloc(psd->buffer, psd->capacity + VCD_PSD_BLOCK));
      if (!grown) {
        result = E_OUTOFMEMORY;
        continue;
      }
      // realloc does not clear the added block, and the padding relies on zeros.
      memset(grown + start, 0, VCD_PSD_BLOCK);
      psd->buffer = grown;
      psd->capacity += VCD_PSD_BLOCK;
      psd->writeAt = start;
    }
    VcdRnWriteDescriptor(d, psd->buffer + psd->writeAt);
    psd->writeAt += padded;
    psd->used = psd->writeAt;
  }
  // The size given is that of whole blocks, not the bytes used, so even an empty PSD counts 2048.
  info->psdSize = psd->capacity;
  return result;
}

void Vcd_RenderInfo(tagKVVCD_INFO* info) {
  BYTE* p = info->image;
  memset(p, 0, VCD_INFO_BYTES);
  memcpy(p, "VIDEO_CD", 8);
  Iso_PutBe16(p + 8, info->version);
  memcpy(p + 10, info->album, sizeof info->album);
  Iso_PutBe16(p + 26, info->volumeCount);
  Iso_PutBe16(p + 28, info->volumeNumber);
  // Flags go lowest bit first: the movie at index 9 sets bit 1 of byte 31. Those past the 104th
  // are dropped.
  for (LONG i = 0; i < Vcd_Count(info->palFlags) && static_cast<DWORD>(i) < kVcdPalFlagBytes * 8; ++i)
    if (Vcd_Item32(info->palFlags, i)) p[30 + i / 8] |= static_cast<BYTE>(1u << (i % 8));
  // Each field is masked to its width so that a stray value cannot spill into its neighbours.
  // Restriction 2 with startAtTrack3 set gives 0x44.
  p[43] = static_cast<BYTE>((info->reservedStatus & 1) | (info->restriction & 3) << 1 | (info->specialInfo & 1) << 3 |
                            (info->userDataCc & 1) << 4 | (info->startAtList2 & 1) << 5 |
                            (info->startAtTrack3 & 1) << 6 | (info->extendedPbc & 1) << 7);
  Iso_PutBe32(p + 44, info->psdSize);
  memcpy(p + 48, info->firstSegment, 3);  // the layout writes the real one
  p[51] = info->offsetMultiplier;
  Iso_PutBe16(p + 52, info->maxListId);
  LONG segments = Vcd_Count(info->segmentContent);
  // The count is capped before it is written, so it matches the bytes that follow; 1980 of them
  // from byte 56 end at 2036, inside the sector.
  if (segments > VCD_MAX_SEGMENTS) segments = VCD_MAX_SEGMENTS;
  Iso_PutBe16(p + 54, static_cast<DWORD>(segments));
  for (LONG i = 0; i < segments; ++i)
    p[kVcdSegmentContentAt + i] = static_cast<BYTE>(Vcd_Item32(info->segmentContent, i));
}

void Vcd_RenderEntries(tagKVVCD_ENTRIES* entries) {
  BYTE* p = entries->image;
  memset(p, 0, VCD_INFO_BYTES);
  memcpy(p, "ENTRYVCD", 8);
  p[8] = 2;
  p[9] = 0;
  LONG n = Vcd_Count(entries->entries);
  // After the 12-byte header there is room for 509 entries of 4 bytes; the count written is capped
  // with them.
  if (n > (VCD_INFO_BYTES - 12) / 4) n = (VCD_INFO_BYTES - 12) / 4;
  Iso_PutBe16(p + 10, static_cast<DWORD>(n));
  for (LONG i = 0; i < n; ++i) Iso_PutBe32(p + 12 + 4 * i, Vcd_Item32(entries->entries, i));
}
