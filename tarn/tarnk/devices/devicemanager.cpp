// The device manager.
#include "tarnk/devices/devicemanager.h"

HRESULT KvDevices_CreateDeviceManager(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
