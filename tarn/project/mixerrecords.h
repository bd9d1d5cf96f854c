// The mixer family of object persistence: the audio configuration (code 2),
// a bus's mixer state record (5) and its extra block (6), one effect of a
// bus chain (7), and the codes that store nothing (3 refused, 76 empty).
// The undo journal and the project file reach them through the object
// dispatch.
//
// The mixer state records and the configuration's stream form belong to
// the bus model, which installs its record reader and writer here; until it
// does, the codes that need it answer E_NOTIMPL.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "project/audioconfig.h"

struct tKVPROJECT;
struct IKVMixerIn;
struct IKvFilterWrapper;

enum KvMixerCode : DWORD {
  kMixerCodeConfig = 2,
  kMixerCodeFxBus = 3,
  kMixerCodeBusState = 5,
  kMixerCodeBusExtra = 6,
  kMixerCodeBusFx = 7,
  kMixerCodeNothing = 76,
};

// How a read bus state is used: 0 kept for the next apply, 2 applied at
// once, 4 kept with only its gains to apply.
#define KVBUSSTATE_KEEP 0u
#define KVBUSSTATE_APPLY 2u
#define KVBUSSTATE_GAINSONLY 4u

struct tKVMIXERRECORDOPS {
  // The configuration record (with the pending bus states when asked).
  HRESULT (*writeConfig)(IStream* stream, const tKVAUDIOCONFIG* config, BOOL withStates);
  HRESULT (*readConfig)(IStream* stream, BOOL withStates, tKVAUDIOCONFIG* config);
  // A live bus captured and written as one mixer state record.
  HRESULT (*writeBusState)(IStream* stream, tKVPROJECT* project, IKVMixerIn* bus, BOOL formFlag);
  // A fresh record (gains 1.0, empty lists and streams), null without memory.
  void* (*newBusState)();
  HRESULT (*readBusState)(IStream* stream, BOOL formFlag, void* state);
  HRESULT (*applyBusState)(void* state);
  // Sets bits of the record's last flags word (the parts applied later).
  void (*deferBusState)(void* state, DWORD bits);
  // Clears and frees a record.
  void (*deleteBusState)(void* state);
  HRESULT (*writeBusExtra)(IStream* stream, IKVMixerIn* bus);
  HRESULT (*readBusExtra)(IStream* stream, IKVMixerIn* bus);
  // Removes an assignable FX bus from the project and the mixer.
  HRESULT (*removeFxBus)(tKVPROJECT* project, DWORD index);
};
const tKVMIXERRECORDOPS* MixerRecords_Ops();
// Null removes them.
void MixerRecords_Install(const tKVMIXERRECORDOPS* ops);

// Writes the object of `code`: the project for 2, the bus for 5 and 6, the
// effect's wrapper for 7. `withContents` is the full form (2, 7) or the
// form flag (5).
HRESULT MixerRecords_Persist(DWORD code, void* object, tKVPROJECT* project, IStream* stream, BOOL withContents);
// Reads it back: 2 into the project's configuration, 5 as `variant` says,
// 6 into the bus, 7 into the wrapper.
HRESULT MixerRecords_Create(DWORD code, void* object, tKVPROJECT* project, IStream* stream, BOOL withContents,
                            DWORD variant);

// The effect at `position` of a bus's chain (a reference the caller releases).
HRESULT MixerRecords_BusEffect(IKVMixerIn* bus, DWORD position, IKvFilterWrapper** out);
// Frees the configuration's kept bus-state records.
void AudioConfig_FreePendingStates(tKVAUDIOCONFIG* config);
