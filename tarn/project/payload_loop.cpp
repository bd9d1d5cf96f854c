// A track's loop record and both generations of its stretch data.
#include "project/payload_checks.h"
#include "project/payloads.h"

namespace {

constexpr DWORD kLoopBytes = 32;
constexpr DWORD kBlock2Bytes = 28;
constexpr LONG kBlock2Tag = -100;
constexpr DWORD kPointBytes = 64;
constexpr LONG kPointTag = -98;
// Accepted on reading only; StretchPoint_FromBytes then puts the first stored word in a different
// place.
constexpr LONG kPointOldTag = -99;
constexpr DWORD kMarkBytes = 24;
constexpr LONG kMarkTag = -100;
constexpr DWORD kBlock1Bytes = 28;
constexpr DWORD kBlock1ItemABytes = 32;
constexpr DWORD kBlock1ItemBBytes = 12;
static_assert(8 + 24 == kLoopBytes, "the loop information follows two words");
static_assert(8 + 5 * 4 == kBlock2Bytes, "five block words follow the size and tag");
static_assert(8 + 14 * 4 == kPointBytes, "fourteen item words follow the size and tag");
static_assert(8 + 4 * 4 == kMarkBytes, "three words and a reserved one follow the size and tag");
// The stored order of a stretch point's words.
constexpr int kPointWordOrder[14] = {12, -1, 6, 7, 10, 11, 8, 9, 0, 1, 2, 3, 4, 13};

// Either of the bits 0x4 and 0x8 rules a loop out, as do the one-shot flag and a beat count of
// zero. Writer and reader both ask this function whether stretch data follows the loop record, so
// a change here changes which streams can be read back.
bool Loop_IsLoop(const tKVLOOPINFO& info) {
  if (info.flags & KVLOOP_ONESHOT) return false;
  if ((info.flags & 0x8u) && !(info.flags & 0x4u)) return false;
  if (info.flags & 0x4u) return false;
  return info.beats != 0;
}

// Creates the list only when there is none. An existing list keeps its items, so a reader that
// wants a fresh one must free the old one first.
HRESULT Loop_EnsureList(tKVLIST** list, DWORD itemSize) {
  if (*list) return S_OK;
  return KvList_CreateExZ(list, itemSize, 16, 16, KVLIST_INPLACE, 0, 0, 0);
}

// Checks that the stream can still hold that many items before the caller loops over them. The
// product is taken in 64 bits: 0x04000000 points of 64 bytes would wrap to 0 in 32 bits and pass.
HRESULT Loop_ReadCount(IStream* stream, DWORD itemBytes, DWORD* count) {
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, count));
  if (static_cast<ULONGLONG>(*count) * itemBytes > Stream_Remaining(stream)) return KVERR_FILEREAD;
  return S_OK;
}

}  // namespace

// Slot i of the output takes the struct word named by kPointWordOrder[i], so slot 0 is word 12 and
// slot 8 is word 0. Slot 1 has no source and is written as 0. Word 5 of the struct appears nowhere
// in the order, so it is not stored and reads back as 0.
void StretchPoint_Words(const tKVSTRETCHMARKER* point, DWORD out[14]) {
  const auto* w = reinterpret_cast<const DWORD*>(point);
  for (int i = 0; i < 14; ++i) out[i] = kPointWordOrder[i] < 0 ? 0 : w[kPointWordOrder[i]];
}

HRESULT StretchPoint_Persist(const tKVSTRETCHMARKER* point, IStream* stream) {
  DWORD words[14];
  StretchPoint_Words(point, words);
  BYTE b[kPointBytes] = {};
  Payload_Put32(b, 0, kPointBytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kPointTag));
  for (int i = 0; i < 14; ++i) Payload_Put32(b, 8 + 4 * i, words[i]);
  return Stream_WriteAll(stream, b, kPointBytes);
}

HRESULT StretchPoint_Create(IStream* stream, tKVSTRETCHINFO2* block) {
  BYTE b[kPointBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kPointBytes));
  return StretchPoint_FromBytes(b, kPointBytes, block);
}

// Takes a record already in memory. Bytes beyond the first 64 are ignored, the size word at 0 is
// not compared, and the block is left alone unless the length and tag pass.
HRESULT StretchPoint_FromBytes(const BYTE* b, ULONGLONG bytes, tKVSTRETCHINFO2* block) {
  if (bytes < kPointBytes) return KVERR_FILEREAD;
  const LONG tag = Payload_GetI32(b, 4);
  if (tag != kPointTag && tag != kPointOldTag) return KVPAYLOAD_BADITEMTAG;
  tKVSTRETCHMARKER point{};
  auto* w = reinterpret_cast<DWORD*>(&point);
  for (int i = 0; i < 14; ++i)
    if (kPointWordOrder[i] >= 0) w[kPointWordOrder[i]] = Payload_Get32(b, 8 + 4 * i);
  // In the older form the first stored word belongs in word 13. The loop above has put it in word
  // 12 and filled 13 from the last slot, so both are set again here.
  if (tag == kPointOldTag) {
    w[13] = Payload_Get32(b, 8);
    w[12] = 0;
  }
  KV_RETURN_IF_FAILED(Loop_EnsureList(&block->markers, sizeof(tKVSTRETCHMARKER)));
  return KvList_InsertOne(block->markers, -1, &point);
}

HRESULT StretchMark_Persist(const tKVTRANSIENT* mark, IStream* stream) {
  const auto* w = reinterpret_cast<const DWORD*>(mark);
  BYTE b[kMarkBytes] = {};
  Payload_Put32(b, 0, kMarkBytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kMarkTag));
  // Three words fill offsets 8 to 19; the reserved word at 20 keeps its zero from the initializer.
  for (int i = 0; i < 3; ++i) Payload_Put32(b, 8 + 4 * i, w[i]);
  return Stream_WriteAll(stream, b, kMarkBytes);
}

HRESULT StretchMark_Create(IStream* stream, tKVSTRETCHINFO2* block) {
  BYTE b[kMarkBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kMarkBytes));
  return StretchMark_FromBytes(b, kMarkBytes, block);
}

HRESULT StretchMark_FromBytes(const BYTE* b, ULONGLONG bytes, tKVSTRETCHINFO2* block) {
  if (bytes < kMarkBytes) return KVERR_FILEREAD;
  if (Payload_GetI32(b, 4) != kMarkTag) return KVPAYLOAD_BADITEMTAG;
  tKVTRANSIENT mark{};
  auto* w = reinterpret_cast<DWORD*>(&mark);
  for (int i = 0; i < 3; ++i) w[i] = Payload_Get32(b, 8 + 4 * i);
  KV_RETURN_IF_FAILED(Loop_EnsureList(&block->transients, sizeof(tKVTRANSIENT)));
  return KvList_InsertOne(block->transients, -1, &mark);
}

// Writes the fixed part, then a count and records for the points, then the same for the marks.
// Without lists not even the counts are written, so the reader must be called with the same
// withLists.
HRESULT StretchBlock2_Persist(const tKVSTRETCHINFO2* block, IStream* stream, BOOL withLists) {
  BYTE b[kBlock2Bytes] = {};
  Payload_Put32(b, 0, kBlock2Bytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kBlock2Tag));
  Payload_Put32(b, 8, static_cast<DWORD>(block->method));
  Payload_Put32(b, 12, static_cast<DWORD>(block->tightness));
  Payload_Put32(b, 16, static_cast<DWORD>(block->spacing));
  Payload_Put32(b, 20, block->sensitivity);
  Payload_Put32(b, 24, block->ticksPerQuarter);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kBlock2Bytes));
  if (!withLists) return S_OK;
  // A null list is stored as a count of 0, just like an empty one.
  const LONG points = block->markers ? block->markers->count : 0;
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(points)));
  for (LONG i = 0; i < points; ++i)
    KV_RETURN_IF_FAILED(StretchPoint_Persist(static_cast<const tKVSTRETCHMARKER*>(block->markers->items) + i, stream));
  const LONG marks = block->transients ? block->transients->count : 0;
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(marks)));
  for (LONG i = 0; i < marks; ++i)
    KV_RETURN_IF_FAILED(StretchMark_Persist(static_cast<const tKVTRANSIENT*>(block->transients->items) + i, stream));
  return S_OK;
}

HRESULT StretchBlock2_Create(IStream* stream, tKVSTRETCHINFO2* block, BOOL withLists) {
  BYTE b[kBlock2Bytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kBlock2Bytes));
  if (Payload_GetI32(b, 4) != kBlock2Tag) return KVPAYLOAD_BADTAG;
  block->method = Payload_GetI32(b, 8);
  block->tightness = Payload_GetI32(b, 12);
  block->spacing = Payload_GetI32(b, 16);
  block->sensitivity = Payload_Get32(b, 20);
  block->ticksPerQuarter = Payload_Get32(b, 24);
  // Both lists exist after a successful read, even when they are empty or were not asked for.
  // Records are added to whatever the lists already hold.
  KV_RETURN_IF_FAILED(Loop_EnsureList(&block->markers, sizeof(tKVSTRETCHMARKER)));
  KV_RETURN_IF_FAILED(Loop_EnsureList(&block->transients, sizeof(tKVTRANSIENT)));
  if (!withLists) return S_OK;
  DWORD count = 0;
  KV_RETURN_IF_FAILED(Loop_ReadCount(stream, kPointBytes, &count));
  for (DWORD i = 0; i < count; ++i) KV_RETURN_IF_FAILED(StretchPoint_Create(stream, block));
  KV_RETURN_IF_FAILED(Loop_ReadCount(stream, kMarkBytes, &count));
  for (DWORD i = 0; i < count; ++i) KV_RETURN_IF_FAILED(StretchMark_Create(stream, block));
  return S_OK;
}

HRESULT StretchBlock1_CreateItemA(IStream* stream, tKVSTRETCHINFO* block) {
  BYTE b[kBlock1ItemABytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kBlock1ItemABytes));
  // The stored item has no value for the third word, so a zero is put in its place and the later
  // words move up by one. The array must match the layout of tKVLEGACYMARKER, whose size the list
  // is created with.
  DWORD item[6] = {Payload_Get32(b, 8), Payload_Get32(b, 12), 0, Payload_Get32(b, 16), Payload_Get32(b, 20),
                   Payload_Get32(b, 24)};
  KV_RETURN_IF_FAILED(Loop_EnsureList(&block->markers, sizeof(tKVLEGACYMARKER)));
  return KvList_InsertOne(block->markers, -1, item);
}

HRESULT StretchBlock1_CreateItemB(IStream* stream, tKVSTRETCHINFO* block) {
  BYTE b[kBlock1ItemBBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kBlock1ItemBBytes));
  DWORD item[2] = {Payload_Get32(b, 4), Payload_Get32(b, 8)};
  KV_RETURN_IF_FAILED(Loop_EnsureList(&block->beats, sizeof(tKVLEGACYBEAT)));
  return KvList_InsertOne(block->beats, -1, item);
}

// Reads the older block, for which there is no writer here. Sensitivity comes before spacing, the
// reverse of the newer block. Lists are created by the first item read, so a count of 0 leaves a
// null list null.
HRESULT StretchBlock1_Create(IStream* stream, tKVSTRETCHINFO* block, BOOL withLists) {
  BYTE b[kBlock1Bytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kBlock1Bytes));
  block->reserved[0] = Payload_Get32(b, 8);
  block->reserved[1] = Payload_Get32(b, 12);
  block->method = Payload_GetI32(b, 16);
  block->sensitivity = Payload_GetI32(b, 20);
  block->spacing = Payload_GetI32(b, 24);
  if (!withLists) return S_OK;
  DWORD count = 0;
  KV_RETURN_IF_FAILED(Loop_ReadCount(stream, kBlock1ItemABytes, &count));
  for (DWORD i = 0; i < count; ++i) KV_RETURN_IF_FAILED(StretchBlock1_CreateItemA(stream, block));
  KV_RETURN_IF_FAILED(Loop_ReadCount(stream, kBlock1ItemBBytes, &count));
  for (DWORD i = 0; i < count; ++i) KV_RETURN_IF_FAILED(StretchBlock1_CreateItemB(stream, block));
  return S_OK;
}

HRESULT Loop_Persist(const tKVLOOP* loop, IStream* stream, BOOL withStretch) {
  BYTE b[kLoopBytes] = {};
  const tKVLOOPINFO& i = loop->info;
  Payload_Put32(b, 0, kLoopBytes);
  Payload_Put32(b, 8, i.flags);
  Payload_Put32(b, 12, i.rootNote);
  Payload_Put32(b, 16, i.reserved);
  Payload_Put32(b, 20, i.beats);
  // The numerator sits in the low half and the denominator in the high half: 3/4 is stored as
  // 0x00040003.
  Payload_Put32(b, 24, static_cast<DWORD>(i.meterNumerator) | (static_cast<DWORD>(i.meterDenominator) << 16));
  Payload_PutF32(b, 28, i.tempo);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kLoopBytes));
  // Only what the reader will take back: stretch data of a loop.
  return withStretch && Loop_IsLoop(i) ? StretchBlock2_Persist(&loop->stretch2, stream, TRUE) : S_OK;
}

// The tempo is checked before any field is assigned, so a refused record leaves the loop as it
// was. Zero passes; negative, infinite and NaN values do not. The finite test is needed because a
// NaN is not less than 0.
HRESULT Loop_CreateFromStream(IStream* stream, tKVLOOP* loop, BOOL withStretch) {
  BYTE b[kLoopBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kLoopBytes));
  // The loop's tempo divides the project's into a stretch ratio.
  if (!Payload_Finite(Payload_GetF32(b, 28)) || Payload_GetF32(b, 28) < 0) return KVERR_FILECORRUPT;
  tKVLOOPINFO& i = loop->info;
  i.flags = Payload_Get32(b, 8);
  i.rootNote = Payload_Get32(b, 12);
  i.reserved = Payload_Get32(b, 16);
  i.beats = Payload_Get32(b, 20);
  i.meterNumerator = static_cast<WORD>(Payload_Get32(b, 24));
  i.meterDenominator = static_cast<WORD>(Payload_Get32(b, 24) >> 16);
  i.tempo = Payload_GetF32(b, 28);
  HRESULT hr = S_OK;
  if (withStretch && Loop_IsLoop(i)) {
    // The block reader reuses lists that exist, so without this the loop's old points and marks
    // would be mixed with the new ones.
    loop_FreeStretchInfo2(&loop->stretch2);
    // The result is held rather than returned at once, so the loop gets its new ID even when the
    // stretch data fails. By then the loop information has already been replaced.
    hr = StretchBlock2_Create(stream, &loop->stretch2, TRUE);
  }
  loop_SetNewID(loop);
  return hr;
}
