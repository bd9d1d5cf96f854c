// Grooves of the project's pool with their point data.
#include "project/payload_checks.h"
#include "project/payloads.h"

namespace {

// Stores the grooves of a pool, each as a 24-byte record, its three texts and its point data, and
// reads them back by merging into a pool. The texts have no fixed size, so their byte lengths
// stand in the record and have to be read before them. The point data is read into a scratch
// object first, so a damaged groove does not disturb the pool. A groove whose name is already in
// the pool has its data replaced, and another is allocated and inserted.
constexpr DWORD kGroovePayBytes = 24;
constexpr DWORD kGroovePayDataBytes = 16;
constexpr LONG kGroovePayDataTag = -100;
constexpr DWORD kGroovePayPointBytes = 32;
constexpr LONG kGroovePayPointTag = -100;
static_assert(20 + 4 == kGroovePayBytes, "a groove ends with its description length at 20");
static_assert(12 + 4 == kGroovePayDataBytes, "groove data ends with its second word at 12");
static_assert(8 + 6 * 4 == kGroovePayPointBytes, "a point: size, tag, five words, a reserved one");

// Destroys the point list it holds when it leaves scope, so the early returns of
// Groove_CreateFromStream need no cleanup of their own.
struct GrooveScratch {
  tKVGROOVEDATA data{};
  ~GrooveScratch() { KvList_Destroy(data.points); }
};

// An id counts as taken if either the given pool or the global pool has it. Without a global pool
// the given one decides alone.
bool GroovePayload_IdTaken(tKVGROOVEPOOL* pool, DWORD id) {
  tKVGROOVEREC* found = nullptr;
  if (SUCCEEDED(GroovePool_FindById(pool, id, &found))) return true;
  tKVGROOVEPOOL* global = GroovePool_Global();
  return global && SUCCEEDED(GroovePool_FindById(global, id, &found));
}

}  // namespace

// Without points the output ends after 16 bytes, with no count, so the reader needs the same
// withPoints value.
HRESULT GrooveData_Persist(const tKVGROOVEDATA* data, IStream* stream, BOOL withPoints) {
  BYTE b[kGroovePayDataBytes] = {};
  Payload_Put32(b, 0, kGroovePayDataBytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kGroovePayDataTag));
  Payload_Put32(b, 8, data->length);
  Payload_Put32(b, 12, data->secondWord);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kGroovePayDataBytes));
  if (!withPoints) return S_OK;
  const LONG count = data->points ? data->points->count : 0;
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(count)));
  for (LONG i = 0; i < count; ++i) {
    // Steps by the list's own itemSize, because a point in memory can be larger than the five
    // words stored from it.
    const auto* w = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(data->points->items) +
                                                   static_cast<size_t>(i) * data->points->itemSize);
    BYTE p[kGroovePayPointBytes] = {};
    Payload_Put32(p, 0, kGroovePayPointBytes);
    Payload_Put32(p, 4, static_cast<DWORD>(kGroovePayPointTag));
    // The words fill bytes 8 to 27, and the last four bytes stay zero as the reserved word.
    for (int k = 0; k < 5; ++k) Payload_Put32(p, 8 + 4 * k, w[k]);
    KV_RETURN_IF_FAILED(Stream_WriteAll(stream, p, kGroovePayPointBytes));
  }
  return S_OK;
}

// The length words are assigned before the points are read, so a failure can leave data partly
// filled. Callers that care pass a scratch object.
HRESULT GrooveData_CreateFromStream(IStream* stream, tKVGROOVEDATA* data, BOOL withPoints) {
  BYTE b[kGroovePayDataBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kGroovePayDataBytes));
  // The tag is compared before the size, so a record that is wrong in both reports the tag.
  if (Payload_GetI32(b, 4) != kGroovePayDataTag) return KVPAYLOAD_BADTAG;
  if (Payload_Get32(b, 0) != kGroovePayDataBytes) return KVPAYLOAD_BADSIZE;
  data->length = Payload_Get32(b, 8);
  data->secondWord = Payload_Get32(b, 12);
  if (!withPoints) return S_OK;
  // A list that is already there is kept, and the points read are added behind its entries.
  if (!data->points) KV_RETURN_IF_FAILED(GrooveData_CreatePoints(&data->points));
  DWORD count = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, &count));
  // The 64-bit product cannot wrap, and a count that the rest of the stream cannot hold is refused
  // before the loop. Three points need 96 bytes.
  if (static_cast<ULONGLONG>(count) * kGroovePayPointBytes > Stream_Remaining(stream)) return KVERR_FILEREAD;
  for (DWORD i = 0; i < count; ++i) {
    BYTE p[kGroovePayPointBytes];
    KV_RETURN_IF_FAILED(Stream_ReadAll(stream, p, kGroovePayPointBytes));
    if (Payload_GetI32(p, 4) != kGroovePayPointTag) return KVPAYLOAD_BADITEMTAG;
    tKVGROOVEPOINT point{};
    auto* w = reinterpret_cast<DWORD*>(&point);
    // The words wait here until they are checked, so damaged values never get into a point.
    DWORD stored[5];
    for (int k = 0; k < 5; ++k) stored[k] = Payload_Get32(p, 8 + 4 * k);
    if (!Payload_GroovePointSound(stored)) return KVERR_FILECORRUPT;
    for (int k = 0; k < 5; ++k) w[k] = stored[k];
    // This word is set here and not taken from the file. It comes after the copy so that the copy
    // cannot overwrite it.
    w[KVGROOVE_POINTFLAG_WORD] = 1;
    KV_RETURN_IF_FAILED(KvList_InsertOne(data->points, -1, &point));
  }
  return S_OK;
}

HRESULT Groove_Persist(const tKVGROOVEREC* g, IStream* stream) {
  BYTE b[kGroovePayBytes] = {};
  // Each length is worked out once and used both in the record and for writing the text, so the
  // two cannot disagree.
  const DWORD nameBytes = Payload_TextBytes(g->name, KVGROOVE_NAMECHARS);
  const DWORD pathBytes = Payload_TextBytes(g->path, KVGROOVE_NAMECHARS);
  const DWORD textBytes = Payload_TextBytes(g->description, KVGROOVE_TEXTCHARS);
  Payload_Put32(b, 0, kGroovePayBytes);
  Payload_Put32(b, 4, KVGROOVE_KIND);
  Payload_Put32(b, 8, g->id);
  Payload_Put32(b, 12, nameBytes);
  Payload_Put32(b, 16, pathBytes);
  Payload_Put32(b, 20, textBytes);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kGroovePayBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, g->name, nameBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, g->path, pathBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, g->description, textBytes));
  // This borrows the groove's point list for the call. It must not be a GrooveScratch, whose
  // destructor would destroy the list.
  const tKVGROOVEDATA data{g->length, g->secondWord, g->points};
  return GrooveData_Persist(&data, stream, TRUE);
}

// On success *out is either a groove that was in the pool before or a new one, and on failure it
// stays null.
HRESULT Groove_CreateFromStream(IStream* stream, tKVGROOVEPOOL* pool, tKVGROOVEREC** out) {
  if (out) *out = nullptr;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  if (size != kGroovePayBytes) return KVPAYLOAD_BADSIZE;
  BYTE b[kGroovePayBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kGroovePayBytes));
  if (Payload_Get32(b, 4) != KVGROOVE_KIND) return KVPAYLOAD_BADVERSION;
  WCHAR name[KVGROOVE_NAMECHARS], path[KVGROOVE_NAMECHARS], text[KVGROOVE_TEXTCHARS];
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, name, KVGROOVE_NAMECHARS, Payload_Get32(b, 12)));
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, path, KVGROOVE_NAMECHARS, Payload_Get32(b, 16)));
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, text, KVGROOVE_TEXTCHARS, Payload_Get32(b, 20)));
  GrooveScratch scratch;
  KV_RETURN_IF_FAILED(GrooveData_CreateFromStream(stream, &scratch.data, TRUE));
  // For a known name just the data is taken over. The id, path and description from the stream are
  // dropped, so references to the existing groove stay valid.
  if (tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(pool, name)) {
    KV_RETURN_IF_FAILED(Groove_SetData(entry->groove, &scratch.data));
    if (out) *out = entry->groove;
    return S_OK;
  }
  tKVGROOVEREC* g = nullptr;
  KV_RETURN_IF_FAILED(Groove_Alloc(&g));
  // The stored id stays when no other groove has it, so the project's
  // default groove still names its groove.
  const DWORD stored = Payload_Get32(b, 8);
  // A stored 0 or an id in use leaves the id that Groove_Alloc gave.
  if (stored && !GroovePayload_IdTaken(pool, stored)) g->id = stored;
  // Raises the counter past the stored id even when that id was not used, so a stored 41 passes
  // 42.
  Groove_RaiseNextId(stored + 1);
  for (int i = 0; i < KVGROOVE_NAMECHARS; ++i) g->name[i] = name[i];
  for (int i = 0; i < KVGROOVE_NAMECHARS; ++i) g->path[i] = path[i];
  for (int i = 0; i < KVGROOVE_TEXTCHARS; ++i) g->description[i] = text[i];
  HRESULT hr = Groove_SetData(g, &scratch.data);
  // The insertion is last, so the pool never sees a groove without its data. Until it succeeds the
  // groove is freed here on failure.
  if (SUCCEEDED(hr)) hr = GroovePool_Insert(pool, g);
  if (FAILED(hr)) {
    Groove_Free(g);
    return hr;
  }
  if (out) *out = g;
  return S_OK;
}
