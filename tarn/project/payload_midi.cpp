// The MIDI payloads: a MIDI track's object, its plug-ins and an event's MIDI
// stream. Their bytes are the MIDI code's own; this side creates what is
// missing and hands the stream over.
#include <vector>

#include "host/engine.h"
#include "tracks/midiobject.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "project/payload_io.h"
#include "project/payloads.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/midi/zuvareg.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"

// The BOOL goes unused: the MIDI object alone decides what Save writes. A track with no MIDI
// object answers E_UNEXPECTED before anything reaches the stream, so the caller gets no empty
// placeholder to skip later.
HRESULT Track_PersistMidiObject(tKVTRACK* track, IStream* stream, BOOL) {
  if (!track || !stream || track->streamKind != KVSTREAM_MIDI) return E_INVALIDARG;
  if (!track->midi) return E_UNEXPECTED;
  return track->midi->Save(stream, FALSE, FALSE);
}

HRESULT Track_LoadMidiObject(IStream* stream, BOOL, tKVTRACK* track, tKVMEDIA* media) {
  if (!track || !stream || track->streamKind != KVSTREAM_MIDI) return E_INVALIDARG;
  // The stored record needs an object to load into, so one is made when the track has none. The
  // pointer is tested again because a success code alone does not show that an object was made.
  if (!track->midi) {
    KV_RETURN_IF_FAILED(Track_InitMidi(track->project, track, 1));
    if (!track->midi) return E_UNEXPECTED;
  }
  // Media is attached only to a track that holds no MIDI data yet, and only when the media has a
  // MIDI stream. It comes before MidiTrack_Load, so the record is read into an object that already
  // has its data.
  if (media && !MidiTrack_HasData(track->midi) && Media_FindStreamN(media, KVSTREAM_MIDI, 0))
    KV_RETURN_IF_FAILED(MidiTrack_SetMediaData(track->midi, media));
  return MidiTrack_Load(track->midi, stream);
}

HRESULT Track_ApplyMidiLists(tKVTRACK* track) {
  if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) return S_FALSE;
  return track->midi->ApplyBlob();
}

namespace {

// The event's source object as a MIDI stream, reference added; null when it has none.
IKvMidiEventStream* MidiPayload_EventStream(tKVEVENT* event) {
  if (!event->sourceObject) return nullptr;
  IKvMidiEventStream* midi = nullptr;
  // QueryInterface adds the reference that the callers take over with Adopt. An object of another
  // kind gives null, the same answer as no object.
  if (FAILED(event->sourceObject->QueryInterface(IID_IKvMidiEventStream, reinterpret_cast<void**>(&midi))))
    return nullptr;
  return midi;
}

}  // namespace

HRESULT Event_PersistMidiData(tKVEVENT* event, IStream* stream, BOOL withContents) {
  if (!event || !stream) return E_INVALIDARG;
  auto midi = PlatComPtr<IKvMidiEventStream>::Adopt(MidiPayload_EventStream(event));
  if (!midi) return E_UNEXPECTED;
  const HRESULT hr = midi->Persist(stream, withContents);
  return hr;
}

HRESULT Event_LoadMidiData(IStream* stream, tKVTRACK* track, BOOL withContents, tKVEVENT* event) {
  if (!event || !stream) return E_INVALIDARG;
  if (!track) track = event->track;
  // An event that has a source object keeps it. A new stream is made only on a track with a MIDI
  // object, and it is set on the event before Load runs, so it stays there even when Load fails.
  if (!event->sourceObject) {
    if (!track || !track->midi) return E_UNEXPECTED;
    IKvMidiEventStream* made = nullptr;
    KV_RETURN_IF_FAILED(Track_NewMidiEventStream(&made));
    if (!made) return E_UNEXPECTED;
    event->sourceObject = made;
  }
  auto midi = PlatComPtr<IKvMidiEventStream>::Adopt(MidiPayload_EventStream(event));
  if (!midi) return E_UNEXPECTED;  // a source object of another kind
  const HRESULT hr = midi->Load(stream, withContents);
  return hr;
}

// A MIDI track's plug-ins as the undo journal keeps them: every record
// whole (its kind and place included) with the running plug-in's state.
// Reading puts back exactly that list: the plug-ins the track holds go, the
// stored ones come back in their places with their states.
namespace {

constexpr DWORD kMcpMaxPlugins = 256;
// Writer and reader share both limits. A state above 16 << 20 = 16777216 bytes is written as
// empty, while a stored length above it is refused as damage.
constexpr DWORD kMcpMaxState = 16u << 20;

// The host's instance of a record, or null.
PlatComPtr<IPersistStream> Mcp_Persist(IKVMidiTrack* midi, _zuvareginfo* record) {
  PlatComPtr<IPersistStream> persist;
  PlatComPtr<IUnknown> instance;
  if (HostEngine_FindMidiPlugIn(midi, record, instance.put()) == S_OK)
    instance->QueryInterface(IID_IPersistStream, persist.putVoid());
  return persist;
}

// Every failure gives an empty vector, not an error: a plug-in that cannot give its state is still
// recorded, with a state length of 0.
std::vector<BYTE> Mcp_State(IKVMidiTrack* midi, _zuvareginfo* record) {
  std::vector<BYTE> bytes;
  PlatComPtr<IPersistStream> persist = Mcp_Persist(midi, record);
  PlatComPtr<IStream> memory;
  if (!persist || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.put()))) return bytes;
  // FALSE leaves the plug-in's dirty mark as it was, so taking a snapshot does not make it look
  // saved.
  if (FAILED(persist->Save(memory.get(), FALSE))) return bytes;
  STATSTG stat{};
  if (FAILED(memory->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMcpMaxState) return bytes;
  bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
  // Saving left the position at the end of the memory stream; without this rewind the read would
  // find no bytes.
  memory->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  if (!bytes.empty() && FAILED(Stream_ReadAll(memory.get(), bytes.data(), static_cast<DWORD>(bytes.size()))))
    bytes.clear();
  return bytes;
}

// One record's bytes: class id, type, second type, kind, name, second
// text, flags, order, then the state's length.
constexpr size_t kMcpAtType = 16, kMcpAtType2 = 20, kMcpAtKind = 24, kMcpAtName = 28;
constexpr size_t kMcpAtPath = kMcpAtName + 2 * KVZUVA_NAME_CHARS, kMcpAtFlags = kMcpAtPath + 2 * KVZUVA_NAME_CHARS;
// With N characters per text the two texts take 4N bytes, so the record is 28 + 4N + 12 = 40 + 4N
// bytes. The state follows directly after it.
constexpr size_t kMcpAtOrder = kMcpAtFlags + 4, kMcpAtState = kMcpAtOrder + 4, kMcpRecordBytes = kMcpAtState + 4;

// The whole array is stored, low byte first, including what lies after the terminator: 0x0041
// becomes 41 00.
void Mcp_PutText(BYTE* b, size_t at, const WCHAR* text) {
  for (int i = 0; i < KVZUVA_NAME_CHARS; ++i) {
    b[at + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    b[at + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

void Mcp_GetText(const BYTE* b, size_t at, WCHAR* text) {
  for (int i = 0; i < KVZUVA_NAME_CHARS; ++i) text[i] = static_cast<WCHAR>(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
  // Stored text may lack a terminator, so the last character is given up for one.
  text[KVZUVA_NAME_CHARS - 1] = 0;
}

// The number fields go low byte first whatever the machine's order, and Data4 goes as it stands.
// Mcp_GetGuid must mirror this exactly.
void Mcp_PutGuid(BYTE* b, const GUID& g) {
  Payload_Put32(b, 0, g.Data1);
  b[4] = static_cast<BYTE>(g.Data2), b[5] = static_cast<BYTE>(g.Data2 >> 8);
  b[6] = static_cast<BYTE>(g.Data3), b[7] = static_cast<BYTE>(g.Data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
}

GUID Mcp_GetGuid(const BYTE* b) {
  GUID g{};
  g.Data1 = Payload_Get32(b, 0);
  g.Data2 = static_cast<WORD>(b[4] | b[5] << 8);
  g.Data3 = static_cast<WORD>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

}  // namespace

HRESULT Track_PersistMidiPlugins(tKVTRACK* track, IStream* stream) {
  if (!track || !stream || !track->midi) return E_INVALIDARG;
  IKVMidiTrack* midi = track->midi;
  std::vector<_zuvareginfo*> records;
  _zuvareginfo* r = nullptr;
  // The records are gathered first because their count has to precede them in the stream.
  for (LONG i = 0; midi->GetPlugin(i, &r) == S_OK && r && records.size() < kMcpMaxPlugins; ++i) records.push_back(r);
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(records.size())));
  for (_zuvareginfo* rec : records) {
    // The state is taken before the fixed block is filled, since the block carries its length.
    const std::vector<BYTE> state = Mcp_State(midi, rec);
    BYTE b[kMcpRecordBytes] = {};
    Mcp_PutGuid(b, rec->clsid);
    Payload_Put32(b, kMcpAtType, rec->type);
    Payload_Put32(b, kMcpAtType2, rec->type2);
    Payload_Put32(b, kMcpAtKind, rec->kind);
    Mcp_PutText(b, kMcpAtName, rec->name);
    Mcp_PutText(b, kMcpAtPath, rec->path);
    Payload_Put32(b, kMcpAtFlags, rec->flags);
    Payload_Put32(b, kMcpAtOrder, static_cast<DWORD>(rec->order));
    Payload_Put32(b, kMcpAtState, static_cast<DWORD>(state.size()));
    KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, sizeof b));
    if (!state.empty()) KV_RETURN_IF_FAILED(Stream_WriteAll(stream, state.data(), static_cast<DWORD>(state.size())));
  }
  return S_OK;
}

// Works in three passes: read and check all records, remove the plug-ins the track holds, then add
// the stored ones. Only the first pass can fail the call; a plug-in that cannot be added or
// restored is passed over and the result is still S_OK.
HRESULT Track_LoadMidiPlugins(IStream* stream, tKVTRACK* track) {
  if (!track || !stream || !track->midi) return E_INVALIDARG;
  IKVMidiTrack* midi = track->midi;
  DWORD count = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, &count));
  if (count > kMcpMaxPlugins) return KVERR_FILECORRUPT;
  struct Stored {
    _zuvareginfo record;
    std::vector<BYTE> state;
  };
  std::vector<Stored> stored(count);
  // Everything is read before the track changes: damage leaves it alone.
  for (Stored& s : stored) {
    BYTE b[kMcpRecordBytes];
    KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, sizeof b));
    _zuvareginfo& rec = s.record;
    rec.clsid = Mcp_GetGuid(b);
    rec.type = Payload_Get32(b, kMcpAtType);
    rec.type2 = Payload_Get32(b, kMcpAtType2);
    rec.kind = Payload_Get32(b, kMcpAtKind);
    Mcp_GetText(b, kMcpAtName, rec.name);
    Mcp_GetText(b, kMcpAtPath, rec.path);
    rec.flags = Payload_Get32(b, kMcpAtFlags);
    rec.order = Payload_GetI32(b, kMcpAtOrder);
    const DWORD bytes = Payload_Get32(b, kMcpAtState);
    // Checked before the resize, so a damaged length cannot ask for up to 4 GB of memory.
    if (bytes > kMcpMaxState) return KVERR_FILECORRUPT;
    s.state.resize(bytes);
    if (bytes) KV_RETURN_IF_FAILED(Stream_ReadAll(stream, s.state.data(), bytes));
  }
  _zuvareginfo* held = nullptr;
  // After a removal the same index is asked for again, as the next plug-in has moved into it. The
  // index advances only past one that refuses to go, which keeps the loop from running forever.
  for (LONG i = 0; midi->GetPlugin(i, &held) == S_OK && held;) {
    if (FAILED(midi->RemovePlugin(i))) ++i;
  }
  for (Stored& s : stored) {
    // Appended at the end of its kind, then given its own place back.
    const LONG order = s.record.order;
    s.record.order = -1;
    if (FAILED(midi->AddPlugin(&s.record))) continue;
    // The track's own record, not the stored copy, takes the order back and is the one the host's
    // instance is looked up by, so it has to be fetched again after the add.
    const LONG index = midi->FindPlugin(&s.record);
    if (index < 0 || midi->GetPlugin(index, &held) != S_OK || !held) continue;
    held->order = order;
    PlatComPtr<IPersistStream> persist = Mcp_Persist(midi, held);
    PlatComPtr<IStream> memory;
    // With no stored state the new plug-in is left as it was created; Load is not called on an
    // empty stream.
    if (!persist || s.state.empty() || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.put()))) continue;
    if (SUCCEEDED(Stream_WriteAll(memory.get(), s.state.data(), static_cast<DWORD>(s.state.size())))) {
      memory->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      persist->Load(memory.get());
    }
  }
  return S_OK;
}
