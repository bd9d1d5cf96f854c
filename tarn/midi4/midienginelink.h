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
