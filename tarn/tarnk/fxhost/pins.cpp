/*
 * Finds a filter's pin by walking its enumerator until the direction matches; a pin whose
 * direction cannot be read is passed over.
 */
#include "tarnk/fxhost/pins.h"

IPin* KvFx_FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  PlatComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(pins.put())) || !pins) return nullptr;
  PlatComPtr<IPin> pin;
  ULONG fetched = 0;
  while (pins->Next(1, pin.put(), &fetched) == S_OK && fetched == 1) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin.Detach();
  }
  return nullptr;
}

