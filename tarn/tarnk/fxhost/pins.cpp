#include "tarnk/fxhost/pins.h"

IPin* KvFx_FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  PlatComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(pins.put())) || !pins) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  ULONG fetched = 0;
  while (!found && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  return found;
}

