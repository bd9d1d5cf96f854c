// The bus-state record's stream form: a 140-byte header, the byte count of
// the rest, the names, node streams, the soft-synth part, the effect chain
// and (undo only) the sends of the tracks feeding the bus. Every count read
// is checked against the bytes the record says it holds before it is used.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/projcurrent.h"
#include "tracks/track.h"

namespace {

constexpr DWORD kStateNodeLimit = 64;         // node kinds a bus can carry, with room to spare
// Counted in bytes, so it allows 1024 UTF-16 units without the terminator. The writer and the
// older form's reader halve it to get characters.
constexpr DWORD kStateSynthTextBytes = 2048;  // a device's name, driver or vendor
constexpr LONG kStateFxLimit = 1024;

HRESULT StateIo_Seek(IStream* s, ULONGLONG at) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(at);
  return s->Seek(to, STREAM_SEEK_SET, nullptr);
}

HRESULT StateIo_WriteU64(IStream* s, ULONGLONG v) {
  BYTE b[8];
  Payload_Put64(b, 0, v);
  return Stream_WriteAll(s, b, 8);
}

HRESULT StateIo_ReadU64(IStream* s, ULONGLONG* v) {
  BYTE b[8];
  KV_RETURN_IF_FAILED(Stream_ReadAll(s, b, 8));
  *v = Payload_Get64(b, 0);
  return S_OK;
}

// A whole stream (from its start) as a u64 count and its bytes; null: 0.
HRESULT StateIo_WriteStream(IStream* s, IStream* part) {
  // A null part and an empty one both become a zero count, so StateReader::Stream brings either
  // back as no stream at all.
  if (!part) return StateIo_WriteU64(s, 0);
  const ULONGLONG size = BusState_StreamSize(part);
  KV_RETURN_IF_FAILED(StateIo_WriteU64(s, size));
  // The part may have been left at any position by earlier use, so it is rewound before the copy
  // and again after it for the next reader.
  BusState_Rewind(part);
  BYTE piece[16384];
  for (ULONGLONG left = size; left;) {
    // Copies in pieces of at most 16384 bytes: a part of 40000 bytes goes out as 16384, 16384 and
    // 7232.
    const DWORD n = left < sizeof piece ? static_cast<DWORD>(left) : static_cast<DWORD>(sizeof piece);
    KV_RETURN_IF_FAILED(Stream_ReadAll(part, piece, n));
    KV_RETURN_IF_FAILED(Stream_WriteAll(s, piece, n));
    left -= n;
  }
  BusState_Rewind(part);
  return S_OK;
}

HRESULT StateIo_WriteText(IStream* s, LPCWSTR text, DWORD bytes) {
  return bytes ? Stream_WriteWideString(s, text, bytes) : S_OK;
}

// The slot's first word holds the bit pattern of a float. Copying the bytes reads it without
// breaking the aliasing rules.
float StateIo_SlotLevel(const tKVBUSSLOT& slot) {
  float level;
  std::memcpy(&level, &slot.words[0], sizeof level);
  return level;
}

// The sends of the current project's audio tracks that feed the bus.
HRESULT StateIo_BuildTrackSends(const tKVBUSSTATE* state, IStream** out) {
  *out = nullptr;
  PlatComPtr<IStream> held;
  KV_RETURN_IF_FAILED(BusState_NewStream(held.put()));
  IStream* s = held.get();
  // Placeholder for the number of tracks, which is known only after the loop; the real count is
  // written over it at offset 0.
  HRESULT hr = Stream_WriteU32(s, 0);
  DWORD count = 0;
  tKVPROJECT* project = Project_GetCurrent();
  tKVLIST* tracks = project ? Project_GetTrackList(project) : nullptr;
  const LONG own = state->ownIndex;
  for (LONG i = 0; SUCCEEDED(hr) && tracks && i < tracks->count; ++i) {
    tKVTRACK* track = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!track || track->streamKind != KVSTREAM_AUDIO) continue;
    bool feeds = false;
    // Audio buses count from 1 here: bus 3 is fed by a track whose outputBus is 3 or whose
    // assigns[2] has a level other than zero. The range check keeps own - 1 inside the array.
    if (state->busType == KVBUS_AUDIO && own >= 1 && own <= KVTRACK_AUDIOBUSES)
      feeds = track->mixer.outputBus == own || StateIo_SlotLevel(track->mixer.assigns[own - 1]) != 0.0f;
    // Effect buses count from 0, so bus 3 looks at sends[3] without the shift used for audio
    // buses.
    if (state->busType == KVBUS_EFFECT && own >= 0 && own < KVTRACK_EFFECTBUSES)
      feeds = StateIo_SlotLevel(track->mixer.sends[own]) != 0.0f;
    if (!feeds) continue;
    hr = Stream_WriteU32(s, track->id);
    if (SUCCEEDED(hr)) hr = TrackMixer_Persist(&track->mixer, track, s, FALSE);
    ++count;
  }
  if (SUCCEEDED(hr)) hr = StateIo_Seek(s, 0);
  if (SUCCEEDED(hr)) hr = Stream_WriteU32(s, count);
  if (FAILED(hr)) return hr;
  // Writing the count left the position at byte 4, so the stream is rewound before it is handed
  // over.
  BusState_Rewind(s);
  *out = held.Detach();
  return S_OK;
}

// Lays out the fixed 140 bytes: eight doubles fill 20 to 83, the settings 96 to 123, the text
// lengths 124 to 135, and the node count ends the header. StateIo_GetHeader uses the same offsets
// and the same order of gains, so a change to one needs the same change to the other.
void StateIo_PutHeader(BYTE* b, const tKVBUSSTATE* st, DWORD version, DWORD textBytes[3], DWORD nodes) {
  Payload_Put32(b, 0, version);
  Payload_Put32(b, 4, KVBUSSTATE_HEADERBYTES);
  Payload_Put32(b, 8, static_cast<DWORD>(st->busType));
  Payload_Put32(b, 12, static_cast<DWORD>(st->routing));
  Payload_Put32(b, 16, static_cast<DWORD>(st->ownIndex));
  const double gains[8] = {st->frontGain[0],  st->frontGain[1], st->rearGain[0],  st->rearGain[1],
                           st->centreGain[0], st->centreGain[1], st->faderGain[0], st->faderGain[1]};
  for (int i = 0; i < 8; ++i) Payload_PutF64(b, 20 + 8 * i, gains[i]);
  Payload_Put32(b, 84, static_cast<DWORD>(st->metering));
  Payload_Put32(b, 88, static_cast<DWORD>(st->mute));
  Payload_Put32(b, 92, static_cast<DWORD>(st->solo));
  for (int i = 0; i < 7; ++i) Payload_Put32(b, 96 + 4 * i, st->settings[i]);
  for (int i = 0; i < 3; ++i) Payload_Put32(b, 124 + 4 * i, textBytes[i]);
  Payload_Put32(b, 136, nodes);
}

// Leaves the version and header size to the caller, and takes the text lengths and node count as
// they come. StateIo_ReadBody checks those against the bytes left.
void StateIo_GetHeader(const BYTE* b, tKVBUSSTATE* st, DWORD textBytes[3], DWORD* nodes) {
  st->busType = Payload_GetI32(b, 8);
  st->routing = Payload_GetI32(b, 12);
  st->ownIndex = Payload_GetI32(b, 16);
  double* gains[8] = {&st->frontGain[0],  &st->frontGain[1], &st->rearGain[0],  &st->rearGain[1],
                      &st->centreGain[0], &st->centreGain[1], &st->faderGain[0], &st->faderGain[1]};
  for (int i = 0; i < 8; ++i) *gains[i] = Payload_GetF64(b, 20 + 8 * i);
  st->metering = Payload_GetI32(b, 84);
  st->mute = Payload_GetI32(b, 88);
  st->solo = Payload_GetI32(b, 92);
  for (int i = 0; i < 7; ++i) st->settings[i] = Payload_Get32(b, 96 + 4 * i);
  for (int i = 0; i < 3; ++i) textBytes[i] = Payload_Get32(b, 124 + 4 * i);
  *nodes = Payload_Get32(b, 136);
}

HRESULT StateIo_WriteSynth(IStream* s, const tKVBUSSTATE* st) {
  const tKVSYNTHINFO& info = st->synthInfo;
  // Mask bit 2 << k says that strings[k + 1] is present: 2 for strings[1], 8 for strings[3]. A
  // string without its bit is stored with length 0, whatever its pointer holds.
  DWORD lengths[3];
  for (int k = 0; k < 3; ++k)
    lengths[k] = (info.mask & (2u << k)) ? Payload_TextBytes(info.strings[k + 1], kStateSynthTextBytes / 2) : 0;
  BYTE b[4 + KVBUSSTATE_SYNTHBYTES];
  // The size stands twice, once before the block and once as its first word. StateIo_ReadSynth
  // takes the first one separately, so its offsets are 4 lower: owner is at 32 here and at 28
  // there.
  Payload_Put32(b, 0, KVBUSSTATE_SYNTHBYTES);
  Payload_Put32(b, 4, KVBUSSTATE_SYNTHBYTES);
  Payload_Put32(b, 8, info.status);
  for (int k = 0; k < 3; ++k) Payload_Put32(b, 12 + 4 * k, lengths[k]);
  Payload_Put32(b, 24, info.identity[0]);
  Payload_Put32(b, 28, info.identity[1]);
  std::memcpy(b + 32, &info.owner, 16);
  Payload_Put32(b, 48, info.isExtraOutput);
  Payload_Put32(b, 52, info.outputNumber);
  Payload_Put32(b, 56, info.extraOutputs);
  KV_RETURN_IF_FAILED(Stream_WriteAll(s, b, sizeof b));
  for (int k = 0; k < 3; ++k) KV_RETURN_IF_FAILED(StateIo_WriteText(s, info.strings[k + 1], lengths[k]));
  return StateIo_WriteStream(s, st->synthStateStream);
}

// Reading within the record's byte budget.
struct StateReader {
  IStream* s;
  // Bytes of the record not yet claimed. It is lowered before the matching read, and anything read
  // through s directly has to be claimed with Take first.
  ULONGLONG left;
  bool Has(ULONGLONG n) const { return n <= left; }
  HRESULT Take(ULONGLONG n) {
    // Comparing before subtracting keeps the unsigned budget from wrapping, and an oversized count
    // fails before any read or allocation is made for it.
    if (n > left) return KVERR_FILEREAD;
    left -= n;
    return S_OK;
  }
  HRESULT U32(DWORD* v) {
    KV_RETURN_IF_FAILED(Take(4));
    return Stream_ReadU32(s, v);
  }
  HRESULT U64(ULONGLONG* v) {
    KV_RETURN_IF_FAILED(Take(8));
    return StateIo_ReadU64(s, v);
  }
  // A u64 count and its bytes as a new stream; a zero count yields none.
  HRESULT Stream(IStream** out) {
    ULONGLONG n = 0;
    KV_RETURN_IF_FAILED(U64(&n));
    // *out is left untouched for a zero count, so a caller that tests it afterwards must have it
    // null beforehand.
    if (!n) return S_OK;
    KV_RETURN_IF_FAILED(Take(n));
    return BusState_CopyStream(s, n, out);
  }
  // The capacity is in characters but the length is in bytes; the budget is charged in bytes.
  HRESULT Text(LPWSTR out, DWORD capacity, DWORD bytes) {
    KV_RETURN_IF_FAILED(Take(bytes));
    return Stream_ReadWideString(s, out, capacity, bytes);
  }
  // On success the caller owns the text and frees it with CoTaskMemFree; on failure *out is not
  // written. The limit is checked before allocating, so the largest block is 1025 characters, the
  // terminator included.
  HRESULT NewText(LPWSTR* out, DWORD bytes) {
    if (bytes > kStateSynthTextBytes) return KVERR_FILEREAD;
    KV_RETURN_IF_FAILED(Take(bytes));
    const DWORD chars = bytes / 2 + 1;
    auto* text = static_cast<LPWSTR>(CoTaskMemAlloc(chars * sizeof(WCHAR)));
    if (!text) return E_OUTOFMEMORY;
    const HRESULT hr = Stream_ReadWideString(s, text, chars, bytes);
    if (FAILED(hr)) {
      CoTaskMemFree(text);
      return hr;
    }
    *out = text;
    return S_OK;
  }
};

HRESULT StateIo_ReadSynth(StateReader& r, tKVBUSSTATE* st, bool newForm) {
  tKVSYNTHINFO& info = st->synthInfo;
  // The older form holds only a status, a character count, one string and the state stream, so the
  // mask is set to 2 for strings[1] alone.
  if (!newForm) {
    DWORD chars = 0;
    KV_RETURN_IF_FAILED(r.U32(&info.status));
    KV_RETURN_IF_FAILED(r.U32(&chars));
    // Checked before doubling, because a count such as 0x80000001 times 2 would wrap to 2 and pass
    // as a short text.
    if (chars > kStateSynthTextBytes / 2) return KVERR_FILEREAD;
    KV_RETURN_IF_FAILED(r.NewText(&info.strings[1], chars * 2));
    info.mask = 2;
    return r.Stream(&st->synthStateStream);
  }
  DWORD size = 0;
  KV_RETURN_IF_FAILED(r.U32(&size));
  if (size != KVBUSSTATE_SYNTHBYTES) return KVERR_FILEREAD;
  BYTE b[KVBUSSTATE_SYNTHBYTES];
  KV_RETURN_IF_FAILED(r.Take(sizeof b));
  KV_RETURN_IF_FAILED(Stream_ReadAll(r.s, b, sizeof b));
  if (Payload_Get32(b, 0) != KVBUSSTATE_SYNTHBYTES) return KVERR_FILEREAD;
  info.status = Payload_Get32(b, 4);
  info.identity[0] = Payload_Get32(b, 20);
  info.identity[1] = Payload_Get32(b, 24);
  std::memcpy(&info.owner, b + 28, 16);
  info.isExtraOutput = Payload_Get32(b, 44);
  info.outputNumber = Payload_Get32(b, 48);
  info.extraOutputs = Payload_Get32(b, 52);
  // The mask is rebuilt from the stored lengths: a zero length leaves its bit clear, and a bit is
  // set only after its text was read.
  info.mask = 0;
  for (int k = 0; k < 3; ++k) {
    const DWORD bytes = Payload_Get32(b, 8 + 4 * k);
    if (!bytes) continue;
    KV_RETURN_IF_FAILED(r.NewText(&info.strings[k + 1], bytes));
    info.mask |= 2u << k;
  }
  return r.Stream(&st->synthStateStream);
}

// Reads the parts in the order ProjectMixerState_Write puts them. A record may end after the
// nodes, the synth part or the effect count; that is success, and the fields not reached keep
// their earlier values.
HRESULT StateIo_ReadBody(StateReader& r, tKVBUSSTATE* st, const DWORD textBytes[3], DWORD nodes, bool newSynth,
                         BOOL withTrackSends) {
  LPWSTR texts[3] = {st->outputName, st->name, st->label};
  for (int i = 0; i < 3; ++i) {
    if (!textBytes[i]) continue;
    // A name longer than what is left ends the body as success with the names read so far. The
    // caller still moves on to the record's stated end.
    if (!r.Has(textBytes[i])) return S_OK;
    KV_RETURN_IF_FAILED(r.Text(texts[i], KVBUSSTATE_NAMECHARS, textBytes[i]));
  }
  if (st->abbreviated) return S_OK;
  // Each node takes at least its count word.
  if (nodes > kStateNodeLimit || static_cast<ULONGLONG>(nodes) * 8 > r.left) return KVERR_FILEREAD;
  for (DWORD i = 0; i < nodes; ++i) {
    PlatComPtr<IStream> node;
    KV_RETURN_IF_FAILED(r.Stream(node.put()));
    // An empty node yields no stream and is dropped, so the list can end up shorter than the
    // header's count. It is created at the first node with content; without one it stays as it
    // was.
    if (!node) continue;
    if (!st->nodeStreams)
      KV_RETURN_IF_FAILED(KvList_CreateExZ(&st->nodeStreams, sizeof(void*), -1, -1, 0x40000000, 0, 0, 0));
    // Until the insertion succeeds the local holder owns the node, so a failure here releases it.
    KV_RETURN_IF_FAILED(KvList_InsertPtr(st->nodeStreams, -1, node.get()));
    node.Detach();  // the list's reference
  }
  if (!r.left) return S_OK;
  if (st->busType == KVBUS_SYNTH) KV_RETURN_IF_FAILED(StateIo_ReadSynth(r, st, newSynth));
  if (!r.left) return S_OK;
  DWORD fx = 0;
  KV_RETURN_IF_FAILED(r.U32(&fx));
  st->fxCount = static_cast<LONG>(fx);
  // The word is compared as a signed number, so a huge count turns negative and meets the lower
  // bound, while the upper bound caps real counts at 1024.
  if (st->fxCount < KVBUSSTATE_CHAINIMAGE || st->fxCount > kStateFxLimit) return KVERR_FILEREAD;
  if (st->fxCount > 0) st->noChainStored = 0;
  if (!r.left) return S_OK;
  KV_RETURN_IF_FAILED(r.Stream(&st->fxChainStream));
  if (st->fxChainStream) st->noChainStored = 0;
  // Sends present but not asked for stay unread; the caller's final seek passes over them.
  if (!withTrackSends || !r.left) return S_OK;
  return r.Stream(&st->trackSendsStream);
}

}  // namespace

// Needs a seekable stream, because the byte count is filled in after the body. On success the
// position is just behind the record, so records can be written one after another.
HRESULT ProjectMixerState_Write(tKVBUSSTATE* st, IStream* s, BOOL withTrackSends, BOOL abbreviated) {
  if (!st || !s) return E_INVALIDARG;
  // The new-synth flag goes into every record written here; on reading, it selects the block form
  // in StateIo_ReadSynth.
  const DWORD version = KVBUSSTATE_VERSION | KVBUSSTATE_NEWSYNTH | (abbreviated ? KVBUSSTATE_ABBREVIATED : 0);
  DWORD textBytes[3] = {Payload_TextBytes(st->outputName, KVBUSSTATE_NAMECHARS),
                        Payload_TextBytes(st->name, KVBUSSTATE_NAMECHARS),
                        Payload_TextBytes(st->label, KVBUSSTATE_NAMECHARS)};
  const DWORD nodes = (abbreviated || !st->nodeStreams) ? 0 : static_cast<DWORD>(st->nodeStreams->count);
  BYTE header[KVBUSSTATE_HEADERBYTES] = {};
  StateIo_PutHeader(header, st, version, textBytes, nodes);
  KV_RETURN_IF_FAILED(Stream_WriteAll(s, header, sizeof header));
  ULONGLONG sizeAt = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(s, &sizeAt));
  KV_RETURN_IF_FAILED(Stream_WriteU32(s, 0));
  KV_RETURN_IF_FAILED(StateIo_WriteText(s, st->outputName, textBytes[0]));
  KV_RETURN_IF_FAILED(StateIo_WriteText(s, st->name, textBytes[1]));
  KV_RETURN_IF_FAILED(StateIo_WriteText(s, st->label, textBytes[2]));
  if (!abbreviated) {
    for (DWORD i = 0; i < nodes; ++i)
      KV_RETURN_IF_FAILED(StateIo_WriteStream(s, static_cast<IStream**>(st->nodeStreams->items)[i]));
    if (st->busType == KVBUS_SYNTH) KV_RETURN_IF_FAILED(StateIo_WriteSynth(s, st));
    KV_RETURN_IF_FAILED(Stream_WriteU32(s, static_cast<DWORD>(st->fxCount)));
    KV_RETURN_IF_FAILED(StateIo_WriteStream(s, st->fxChainStream));
    if (withTrackSends) {
      // Built on first need and then kept in the state, so writing the same state again repeats
      // the sends captured the first time, not the tracks' present ones.
      if (!st->trackSendsStream) KV_RETURN_IF_FAILED(StateIo_BuildTrackSends(st, &st->trackSendsStream));
      KV_RETURN_IF_FAILED(StateIo_WriteStream(s, st->trackSendsStream));
    }
  }
  ULONGLONG end = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(s, &end));
  KV_RETURN_IF_FAILED(StateIo_Seek(s, sizeAt));
  // Counts what follows the size word. With the word at 140 and the end at 500, it stores 500 -
  // 140 - 4 = 356.
  KV_RETURN_IF_FAILED(Stream_WriteU32(s, static_cast<DWORD>(end - sizeAt - 4)));
  return StateIo_Seek(s, end);
}

HRESULT ProjectMixerState_Read(IStream* s, BOOL withTrackSends, tKVBUSSTATE* st) {
  if (!st || !s) return E_INVALIDARG;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(s, &start));
  DWORD version = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &version));
  // The version was only peeked at: the header read below includes it, and the older form's reader
  // must also find the stream at the record's start.
  KV_RETURN_IF_FAILED(StateIo_Seek(s, start));
  // An older record is left for the older form's reader.
  if ((version & 0x7FFFFFFFu) == 1) return S_OK;
  // The top two bits are masked off, so flags kept there do not make the version look unknown.
  if ((version & 0x3FFFFFFFu) != KVBUSSTATE_VERSION) return KVERR_UNSUPPORTEDVERSION;
  BYTE header[KVBUSSTATE_HEADERBYTES];
  KV_RETURN_IF_FAILED(Stream_ReadAll(s, header, sizeof header));
  if (Payload_Get32(header, 4) != KVBUSSTATE_HEADERBYTES) return KVERR_FILEREAD;
  DWORD textBytes[3];
  DWORD nodes = 0;
  StateIo_GetHeader(header, st, textBytes, &nodes);
  st->abbreviated = (version & KVBUSSTATE_ABBREVIATED) ? 1 : 0;
  // Effect and synth buses do not keep a negative routing; an audio bus keeps the value as stored.
  if ((st->busType == KVBUS_EFFECT || st->busType == KVBUS_SYNTH) && st->routing < 0) st->routing = 0;
  // No audio bus has the lowest index: the one before it cannot be named.
  if (st->busType == KVBUS_AUDIO && st->ownIndex == std::numeric_limits<LONG>::min()) return KVERR_FILEREAD;
  st->busIndex = st->busType == KVBUS_AUDIO ? st->ownIndex - 1 : st->ownIndex;
  // Assumes no chain until StateIo_ReadBody finds a positive effect count or a chain stream with
  // content.
  st->noChainStored = 1;
  DWORD rest = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &rest));
  ULONGLONG bodyAt = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(s, &bodyAt));
  // A record never reaches past the stream holding it.
  if (rest > BusState_StreamSize(s) - std::min(bodyAt, BusState_StreamSize(s))) return KVERR_FILEREAD;
  StateReader r{s, rest};
  HRESULT hr = StateIo_ReadBody(r, st, textBytes, nodes, (version & KVBUSSTATE_NEWSYNTH) != 0, withTrackSends);
  // The next record starts where this one says it ends.
  if (SUCCEEDED(hr)) hr = StateIo_Seek(s, bodyAt + rest);
  // Earlier failures return without this clear; up to there only plain header fields were set,
  // while the body may have added streams, texts and a list.
  if (FAILED(hr)) {
    ProjectMixerState_Clear(st);
    return hr;
  }
  return S_OK;
}
