// The engine's process-wide state behind the flat API, and the hooks the
// transport's notification reaches the current mixer through.
#pragma once

#include "platform/com/unknown.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/itransport.h"
#include "tarnk/kvapi.h"

namespace kvengine {

// The first six fields are the block handed to the transport as the
// notification's context.
struct EngineState {
  DWORD transportFlags = 0;
  HKVMETRIC metric = nullptr;
  DWORD guiThreadId = static_cast<DWORD>(-1);
  IKVTransport* transport = nullptr;
  KVTRANSPORTCALLBACK clientCallback = nullptr;
  DWORD_PTR clientContext = 0;
  DWORD mixerFlags = 0;
  // The part of the engine preferences the flat functions keep themselves.
  DWORD metronomeAudible = 1;
  IKvDeviceManager* deviceManager = nullptr;
  IKVMixer* currentMixer = nullptr;
};

KVAPI EngineState& Engine();

// The engine's notification function, given to the transport's Init.
KVAPI LONG CALLBACK EngineNotify(IKVTransport* transport, DWORD message, DWORD* flags, DWORD_PTR context, void* data,
                           DWORD extra);

// Hooks into the current mixer (E_UNEXPECTED without one).
HRESULT StartPlayStreamsHook();
HRESULT StopPlayStreamsHook();
HRESULT StartPreviewStreamsHook();
HRESULT StopPreviewStreamsHook();
HRESULT StartMIDIPreviewStreamsHook(DWORD_PTR a, DWORD_PTR b);
HRESULT StopMIDIPreviewStreamsHook();

}  // namespace kvengine
