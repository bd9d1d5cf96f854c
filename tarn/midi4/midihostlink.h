// The calls a MIDI track makes on its MIDI plug-in host. They live in a file
// of their own because the host's header brings the kernel's MIDI event
// record, which the MIDI code declares in its own form.
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "platform/types.h"

struct IZUVAHost;
struct IKvZUVAEventQueue;
struct _zuvareginfo;

HRESULT MidiHost_Create(IZUVAHost** host);
void MidiHost_Release(IZUVAHost* host);
HRESULT MidiHost_QueryInterface(IZUVAHost* host, REFIID iid, void** out);
// client null stops the plug-ins and lets go of the client.
HRESULT MidiHost_SetClient(IZUVAHost* host, IUnknown* client, DWORD selectMask);
HRESULT MidiHost_AddPlugIn(IZUVAHost* host, _zuvareginfo* record);
HRESULT MidiHost_RemovePlugIn(IZUVAHost* host, _zuvareginfo* record);
// A notice record (its address goes to the host's notice sinks).
HRESULT MidiHost_Notice(IZUVAHost* host, const void* notice);
// A position in ticks (the host's second notice: value, time format).
HRESULT MidiHost_Position(IZUVAHost* host, LONGLONG ticks, DWORD format);

// The object the host holds as its client: each client slot it calls goes to
// the track's slot of the same place in the track's table (MidiClient_Call,
// which the MIDI track code implements). It does not hold the track: the
// track detaches it before it goes, and calls after that fail.
typedef DWORD_PTR MIDICLIENTARG;
HRESULT MidiHost_CreateClient(void* track, IUnknown** client);
void MidiHost_DetachClient(IUnknown* client);
HRESULT MidiClient_Call(void* track, int slot, MIDICLIENTARG a, MIDICLIENTARG b, MIDICLIENTARG c, MIDICLIENTARG d,
                        MIDICLIENTARG e, MIDICLIENTARG f);

// The engine's player and a track's plug-in host: one 32-byte event record
// (the MIDI code's and the kernel's share the layout; only short messages
// cross) and the play record the host is handed.
struct KvMidiHostRecord {
  BYTE bytes[32];
};
// The plug-ins of `track` (an object that answers its plug-in host) process
// [start, end) in ticks with the play state `state` (1 a window to play,
// 0x10001 after a locate, 0x20001 a position notice): `records` go into
// `*queue` (made on first use; MidiHost_ReleaseQueue lets it go) and are
// replaced by what the plug-ins leave there, in the queue's order. S_FALSE,
// records untouched, when the track has no host.
HRESULT MidiHost_ProcessWindow(IUnknown* track, IKvZUVAEventQueue** queue, LONGLONG start, LONGLONG end, DWORD format,
                               DWORD state, std::vector<KvMidiHostRecord>* records);
void MidiHost_ReleaseQueue(IKvZUVAEventQueue*& queue);
