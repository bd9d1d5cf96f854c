/*
 * Writes and rebuilds the tempo map's 20-byte record and the 40-byte record of each tempo event.
 * Both writers fill a zeroed block at fixed offsets, with its size first, and send it in one
 * write; the readers take the same number of bytes and pick the fields from the same offsets. A
 * reader and its writer must therefore change together. The map is read into an object the caller
 * owns, while an event is checked first and then goes into a list.
 */
#include "project/payload_checks.h"
#include "project/payloads.h"
#include "project/projprefs.h"

namespace {
constexpr DWORD kTempoMapBytes = 20;
constexpr DWORD kTempoEventBytes = 40;
static_assert(16 + 4 == kTempoMapBytes, "the tempo map ends with its time signature");
static_assert(36 + 4 == kTempoEventBytes, "a tempo event ends with a reserved word at 36");
}  // namespace

HRESULT KvTarn_TempoMap::Persist(IStream* stream, BOOL) const {
  BYTE b[kTempoMapBytes] = {};
  Payload_Put32(b, 0, kTempoMapBytes);
  Payload_Put32(b, 4, ticksPerQuarter);
  Payload_Put32(b, 8, tempo);
  Payload_Put32(b, 12, key);
  Payload_Put32(b, 16, timeSignature);
  return Stream_WriteAll(stream, b, kTempoMapBytes);
}

HRESULT KvTarn_TempoMap::Create(IStream* stream, BOOL, KvTarn_TempoMap* map) {
  BYTE b[kTempoMapBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kTempoMapBytes));
  map->ticksPerQuarter = Payload_Get32(b, 4);
  map->tempo = Payload_Get32(b, 8);
  map->key = Payload_Get32(b, 12);
  map->timeSignature = Payload_Get32(b, 16);
  // A stored zero means no time signature, so the preference is used with its 16-bit halves
  // swapped: 0x00030004 becomes 0x00040003.
  if (!map->timeSignature) {
    const DWORD sig = ProjPrefs_GetDword(kPrefDefaultTimeSignature);
    map->timeSignature = (sig << 16) | (sig >> 16);
  }
  return S_OK;
}

HRESULT KvTarn_TempoEvent::Persist(IStream* stream, BOOL) const {
  BYTE b[kTempoEventBytes] = {};
  Payload_Put32(b, 0, kTempoEventBytes);
  // The word at 4 stays zero, which puts the two 64-bit values at multiples of eight.
  Payload_Put64(b, 8, static_cast<ULONGLONG>(time));
  Payload_Put64(b, 16, static_cast<ULONGLONG>(tick));
  Payload_Put32(b, 24, tempo);
  Payload_Put32(b, 28, key);
  Payload_Put32(b, 32, timeSignature);
  return Stream_WriteAll(stream, b, kTempoEventBytes);
}

HRESULT KvTarn_TempoEvent::Create(IStream* stream, tKVLIST* list, LONG index) {
  if (!list) return E_FAIL;
  BYTE b[kTempoEventBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kTempoEventBytes));
  KvTarn_TempoEvent e{};
  e.time = Payload_GetI64(b, 8);
  e.tick = Payload_GetI64(b, 16);
  e.tempo = Payload_Get32(b, 24);
  e.key = Payload_Get32(b, 28);
  e.timeSignature = Payload_Get32(b, 32);
  // The map derives times from the tick: one out of reach is damage.
  if (!Payload_TimeWithin(e.tick) || !Payload_TimeWithin(e.time, kPayloadMediaReach)) return KVERR_FILECORRUPT;
  // An index inside the list overwrites that item field by field and leaves the count alone. Any
  // other index, such as -1 or the count itself, inserts a new item.
  if (index >= 0 && index < list->count) {
    auto* item = reinterpret_cast<KvTarn_TempoEvent*>(static_cast<BYTE*>(list->items) + index * sizeof(e));
    item->time = e.time;
    item->tick = e.tick;
    item->tempo = e.tempo;
    item->key = e.key;
    item->timeSignature = e.timeSignature;
    return S_OK;
  }
  return KvList_InsertOne(list, -1, &e);
}
