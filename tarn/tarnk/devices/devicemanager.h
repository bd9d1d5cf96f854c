// The device manager's class factory: asks for IUnknown or IKvDeviceManager.
#pragma once

#include "tarnk/devices/idrivers.h"
#include "tarnk/kvapi.h"

KVAPI HRESULT KvDevices_CreateDeviceManager(REFIID iid, void** out);

namespace kvdevices {
// The 27 entries of the channel map a model gets at Init for `outputs`
// outputs: the outputs in turn (flags field 0), only the first (0x10000), or
// zeros.
KVAPI void BuildChannelMapEntries(DWORD outputs, DWORD flags, DWORD entries[27]);
}  // namespace kvdevices
