// A soft synth's identity as the bus-state records and the project keep it,
// read from and cleared on its device, the device behind a bus, the factory
// the bus model makes synths with, and the memory streams the records travel
// in. Below the engine: the project's soft-synth code and the bus model
// (playback/) both use them.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"

struct IKVMixerIn;
struct IKvSoftSynthDevice;

// The soft synth's identity as the record keeps it.
struct tKVSYNTHINFO {
  DWORD size;    // 92
  DWORD status;
  DWORD mask;    // valid strings: bit 0 the first, 1 name, 2 driver name, 3 vendor
  LPWSTR strings[4];  // CoTaskMem, owned by the record
  DWORD identity[2];
  DWORD unused[7];
  DWORD extraOutputs;
  DWORD isExtraOutput;
  DWORD outputNumber;
  GUID owner;  // the owning synth instance
};

// The soft synth behind a bus (a reference) or null.
IKvSoftSynthDevice* BusState_SynthDevice(IKVMixerIn* bus);
// Fills info from the device; `mask` asks for the strings (0: none).
HRESULT BusState_ReadSynthInfo(IKvSoftSynthDevice* device, DWORD mask, tKVSYNTHINFO* info);
void BusState_ClearSynthInfo(tKVSYNTHINFO* info);

// Makes a soft synth from a stored identity (a cleared one: the default synth).
typedef HRESULT (*KVSYNTHFACTORY)(const tKVSYNTHINFO* info, IKvSoftSynthDevice** out);

// A new HGLOBAL stream, and a stream set back to its start.
HRESULT BusState_NewStream(IStream** out);
void BusState_Rewind(IStream* stream);
