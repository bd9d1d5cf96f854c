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
