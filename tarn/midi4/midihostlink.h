// The calls a MIDI track makes on its MIDI plug-in host. They live in a file
// of their own because the host's header brings the kernel's MIDI event
// record, which the MIDI code declares in its own form.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

struct IZUVAHost;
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
