// IKvClock: a clock the transport and the devices read, in 100-ns units or
// milliseconds.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

inline constexpr IID IID_IKvClock = {0xA15EB1FF, 0x9A82, 0x11D1, {0x83, 0x2D, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};

struct IKvClock : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTime(int64_t* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* ms) = 0;
};
PLAT_INTERFACE(IKvClock, IID_IKvClock, IUnknown);
