// The calls the MIDI engine makes on the kernel's MIDI plug-in side (event
// queues and a track's plug-in host). They live in a file of their own,
// outside the unity batches, because the kernel's plug-in headers bring
// their own MIDI event record, which the MIDI code declares in its form.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

struct IKvZUVAEventQueue;

HRESULT MidiEngineLink_NewQueue(IKvZUVAEventQueue** queue);
void MidiEngineLink_ReleaseQueue(IKvZUVAEventQueue*& queue);
// Hands a record to the plug-in host of a MIDI track object (the host's
// notice sinks get its address); S_FALSE when the track has no host.
HRESULT MidiEngineLink_HostNotice(IUnknown* track, const void* record);

// The engine's input queue: a 32-byte MIDI event record (a long one with its
// bytes behind it) pushed for `port`; the queue handed to a track's plug-in
// host at `time` (S_FALSE without a host); what the queue holds let go; and
// the record at `index` read into `capacity` bytes (S_FALSE past the end; a
// long record's bytes behind it as far as they fit).
HRESULT MidiEngineLink_PushInput(IKvZUVAEventQueue* queue, const void* event, DWORD port);
HRESULT MidiEngineLink_HandInput(IUnknown* track, IKvZUVAEventQueue* queue, LONGLONG time);
void MidiEngineLink_ReleaseHeld(IKvZUVAEventQueue* queue);
HRESULT MidiEngineLink_ReadInput(IKvZUVAEventQueue* queue, LONG index, void* event, size_t capacity);
