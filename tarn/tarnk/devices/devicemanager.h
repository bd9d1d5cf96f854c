// The device manager's class factory: asks for IUnknown or IKvDeviceManager.
#pragma once

#include "tarnk/devices/idrivers.h"
#include "tarnk/kvapi.h"

KVAPI HRESULT KvDevices_CreateDeviceManager(REFIID iid, void** out);
