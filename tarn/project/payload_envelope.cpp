// A track's envelope set and its envelopes.
#include "project/payloads.h"

#include "project/payload_checks.h"

namespace {

// Writes and reads a track's envelope set as a fixed 72-byte record, optionally followed by a
// count and that many envelopes. Each envelope is a 72-byte record that already contains its first
// point, with the remaining points behind it at 16 bytes each. Readers look at the leading size
// word first, accept the current size and one shorter size, and leave the stream alone for other
// sizes. An envelope is built completely before it is attached to its set, and until then the
// reader owns it.
constexpr DWORD kEnvSetBytes = 72;
// A set of this size stops before the word at 64, so selectionFirst comes out as 0 from the
// cleared buffer.
constexpr DWORD kEnvSetOldBytes = 64;
constexpr DWORD kEnvBytes = 72;
// An envelope of this size ends right after its first point, which fills bytes 32 to 47, and has
// no parameter words.
constexpr DWORD kEnvOldBytes = 48;
constexpr DWORD kEnvPointBytes = 16;
static_assert(68 + 4 == kEnvSetBytes, "an envelope set ends with its reserved word at 68");
static_assert(48 + 6 * 4 == kEnvBytes, "an envelope ends with its six parameter words at 48");

void EnvPayload_PutPoint(BYTE* b, size_t at, const tKVENVPOINT& p) {
  Payload_Put64(b, at, static_cast<ULONGLONG>(p.position));
  Payload_PutF32(b, at + 8, p.value);
  Payload_Put32(b, at + 12, static_cast<DWORD>(p.curve));
}

// A point's position is a time and its value scales or places a parameter.
bool EnvPayload_PointSound(const tKVENVPOINT& p) { return Payload_TimeWithin(p.position) && Payload_Finite(p.value); }

tKVENVPOINT EnvPayload_GetPoint(const BYTE* b, size_t at) {
  tKVENVPOINT p{};
  p.position = Payload_GetI64(b, at);
  p.value = Payload_GetF32(b, at + 8);
  p.curve = Payload_GetI32(b, at + 12);
  return p;
}

// The six parameter words in stored order.
void EnvPayload_PutParams(BYTE* b, size_t at, const tKVENVELOPE& e) {
  Payload_Put32(b, at, static_cast<DWORD>(e.fxIndex));
  Payload_Put32(b, at + 4, e.fxClsid.Data1);
  // Two 16-bit parts share one word, with Data2 in the low half. Data2 0x1234 and Data3 0xABCD are
  // stored as 0xABCD1234.
  Payload_Put32(b, at + 8, static_cast<DWORD>(e.fxClsid.Data2) | (static_cast<DWORD>(e.fxClsid.Data3) << 16));
  std::memcpy(b + at + 12, e.fxClsid.Data4, 8);
  Payload_Put32(b, at + 20, e.fxParam);
}

void EnvPayload_GetParams(const BYTE* b, size_t at, tKVENVELOPE& e) {
  e.fxIndex = Payload_GetI32(b, at);
  e.fxClsid.Data1 = Payload_Get32(b, at + 4);
  // The first cast below keeps the low 16 bits, and the shift brings the high 16 bits down, which
  // reverses the packing in EnvPayload_PutParams.
  const DWORD w = Payload_Get32(b, at + 8);
  e.fxClsid.Data2 = static_cast<WORD>(w);
  e.fxClsid.Data3 = static_cast<WORD>(w >> 16);
  std::memcpy(e.fxClsid.Data4, b + at + 12, 8);
  e.fxParam = Payload_Get32(b, at + 20);
}

}  // namespace

// The count at 24 includes the first point inside the record. An envelope with three points
// therefore takes 72 + 2 * 16 = 104 bytes.
HRESULT Envelope_Persist(const tKVENVELOPE* e, IStream* stream) {
  // The record has a fixed place for the first point, so an envelope without points cannot be
  // stored.
  if (!e->points || e->points->count < 1) return E_UNEXPECTED;
  const auto* points = static_cast<const tKVENVPOINT*>(e->points->items);
  BYTE b[kEnvBytes] = {};
  Payload_Put32(b, 0, kEnvBytes);
  Payload_Put32(b, 4, e->id);
  Payload_Put32(b, 8, e->flags);
  Payload_PutF32(b, 12, e->min);
  Payload_PutF32(b, 16, e->max);
  Payload_PutF32(b, 20, e->def);
  Payload_Put32(b, 24, static_cast<DWORD>(e->points->count));
  EnvPayload_PutPoint(b, 32, points[0]);
  EnvPayload_PutParams(b, 48, *e);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kEnvBytes));
  // Starts at 1 because point 0 is already in the record.
  for (LONG i = 1; i < e->points->count; ++i) {
    BYTE p[kEnvPointBytes];
    EnvPayload_PutPoint(p, 0, points[i]);
    KV_RETURN_IF_FAILED(Stream_WriteAll(stream, p, kEnvPointBytes));
  }
  return S_OK;
}

// Success does not prove that an envelope was added: an unknown size and an id that is already
// present both return S_OK.
HRESULT Envelope_CreateFromStream(IStream* stream, tKVENVELOPESET* set, tKVTRACK*) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  if (size != kEnvBytes && size != kEnvOldBytes) return S_OK;
  BYTE b[kEnvBytes] = {};
  // Peeking did not consume the size word, so this read starts with it and the offsets match those
  // used for writing. For the shorter size the rest of the buffer stays zero.
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, size));
  const DWORD count = Payload_Get32(b, 24);
  // Zero has to be refused first, since count - 1 would wrap around. The product is formed in 64
  // bits and compared with what is left in the stream, so a count of 5 needs 64 more bytes.
  if (count < 1 || static_cast<ULONGLONG>(count - 1) * kEnvPointBytes > Stream_Remaining(stream))
    return KVERR_FILEREAD;
  const tKVENVPOINT first = EnvPayload_GetPoint(b, 32);
  if (!EnvPayload_PointSound(first) || !Payload_Finite(Payload_GetF32(b, 12)) ||
      !Payload_Finite(Payload_GetF32(b, 16)) || !Payload_Finite(Payload_GetF32(b, 20)))
    return KVERR_FILECORRUPT;
  tKVENVELOPE* e = nullptr;
  // The envelope starts out with its first point, so the loop below adds the rest from index 1.
  // From here on, each failure has to reach the Envelope_Destroy at the end.
  KV_RETURN_IF_FAILED(Envelope_Create(&e, Payload_Get32(b, 4), Payload_Get32(b, 8), &first));
  e->min = Payload_GetF32(b, 12);
  e->max = Payload_GetF32(b, 16);
  e->def = Payload_GetF32(b, 20);
  HRESULT hr = S_OK;
  for (DWORD i = 1; i < count && SUCCEEDED(hr); ++i) {
    BYTE p[kEnvPointBytes];
    hr = Stream_ReadAll(stream, p, kEnvPointBytes);
    if (SUCCEEDED(hr)) {
      const tKVENVPOINT point = EnvPayload_GetPoint(p, 0);
      // A damaged point sets hr, and the loop condition then ends the reading.
      hr = EnvPayload_PointSound(point) ? KvList_InsertOne(e->points, -1, &point) : KVERR_FILECORRUPT;
    }
  }
  // The shorter record keeps the parameter values that Envelope_Create gave. This comes before
  // attaching, so the set receives a finished envelope.
  if (size == kEnvBytes) EnvPayload_GetParams(b, 48, *e);
  if (SUCCEEDED(hr)) {
    hr = EnvEdit_AttachEnvelope(set, e, -1);
    // S_FALSE passes a SUCCEEDED test, so it needs its own branch. The duplicate is dropped and
    // S_OK returned, which lets a set go on with its next envelope.
    if (hr == S_FALSE) {  // an envelope of that id is already there
      Envelope_Destroy(e);
      return S_OK;
    }
  }
  if (FAILED(hr)) Envelope_Destroy(e);
  return hr;
}

// Without contents not even the count is written, so the reader must be given the same
// withContents value.
HRESULT EnvelopeSet_Persist(const tKVENVELOPESET* set, IStream* stream, BOOL withContents) {
  BYTE b[kEnvSetBytes] = {};
  Payload_Put32(b, 0, kEnvSetBytes);
  Payload_Put64(b, 8, static_cast<ULONGLONG>(set->origin));
  Payload_Put64(b, 16, static_cast<ULONGLONG>(set->endLimit));
  const LONG rect[4] = {set->rect.left, set->rect.top, set->rect.right, set->rect.bottom};
  for (int i = 0; i < 4; ++i) Payload_Put32(b, 24 + 4 * i, static_cast<DWORD>(rect[i]));
  Payload_Put64(b, 40, static_cast<ULONGLONG>(set->viewStart));
  Payload_Put64(b, 48, static_cast<ULONGLONG>(set->viewLength));
  Payload_Put32(b, 56, static_cast<DWORD>(set->activeIndex));
  Payload_Put32(b, 60, static_cast<DWORD>(set->currentIndex));
  Payload_Put32(b, 64, static_cast<DWORD>(set->selectionFirst));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kEnvSetBytes));
  if (!withContents) return S_OK;
  // A set with no envelope list is stored like an empty one, with a count of 0.
  const LONG count = set->envelopes ? set->envelopes->count : 0;
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(count)));
  for (LONG i = 0; i < count; ++i)
    KV_RETURN_IF_FAILED(Envelope_Persist(static_cast<tKVENVELOPE**>(set->envelopes->items)[i], stream));
  return S_OK;
}

HRESULT EnvelopeSet_CreateFromStream(IStream* stream, BOOL withContents, tKVTRACK* track) {
  return EnvelopeSet_ReadInto(stream, withContents, &track->envelopes, track, track);
}

// The set is initialised before the size is looked at, so a record of unknown size still leaves it
// usable, with no stored values taken over.
HRESULT EnvelopeSet_ReadInto(IStream* stream, BOOL withContents, tKVENVELOPESET* set, void* owner, tKVTRACK* track) {
  set->tag = KVENVSET_TAG;
  EnvEdit_InitForTrackView(set, owner);
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  if (size != kEnvSetBytes && size != kEnvSetOldBytes) return S_OK;
  BYTE b[kEnvSetBytes] = {};
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, size));
  set->origin = Payload_GetI64(b, 8);
  set->endLimit = Payload_GetI64(b, 16);
  LONG* rect[4] = {&set->rect.left, &set->rect.top, &set->rect.right, &set->rect.bottom};
  for (int i = 0; i < 4; ++i) *rect[i] = Payload_GetI32(b, 24 + 4 * i);
  set->viewStart = Payload_GetI64(b, 40);
  set->viewLength = Payload_GetI64(b, 48);
  set->activeIndex = Payload_GetI32(b, 56);
  set->currentIndex = Payload_GetI32(b, 60);
  set->selectionFirst = Payload_GetI32(b, 64);
  set->owner = owner;
  if (!withContents) return S_OK;
  DWORD count = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, &count));
  // The shorter envelope size is the least that one envelope can take. A count of 10 is refused
  // when fewer than 480 bytes are left, before the loop starts.
  if (static_cast<ULONGLONG>(count) * kEnvOldBytes > Stream_Remaining(stream)) return KVERR_FILEREAD;
  // A failure stops here, and the envelopes attached before it stay in the set.
  for (DWORD i = 0; i < count; ++i) KV_RETURN_IF_FAILED(Envelope_CreateFromStream(stream, set, track));
  return S_OK;
}
