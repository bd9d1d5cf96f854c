// Sending to a MIDI output the engine lists (a mixer synth port).
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

// The output's short-message send at a time (100 ns); E_NOINTERFACE when
// the object is no synth port, E_POINTER without one.
HRESULT MidiOutput_SendShort(IUnknown* output, LONGLONG time, DWORD message);
HRESULT MidiOutput_SendLong(IUnknown* output, LONGLONG time, const BYTE* data, DWORD length);

// The time code and clock generators' sends: at time 0, nothing without an
// output, always 0.
HRESULT MidiOutput_SyncShort(IUnknown* output, DWORD message);
HRESULT MidiOutput_SyncLong(IUnknown* output, const BYTE* data, DWORD length);
