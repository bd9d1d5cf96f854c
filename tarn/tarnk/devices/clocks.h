// The clocks the transport picks its reference from: the system clock, the
// mixer clock (the mixer's device position as time), the clock list with
// its enumerator and default entry.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/devices/iclock.h"
#include "tarnk/kvapi.h"

struct IKVMixer;

inline constexpr IID IID_IKvRunningClock = {0xA5DCAFE7, 0x383C, 0x11D2, {0x86, 0xC2, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvClockList = {0xA5DCAFE6, 0x383C, 0x11D2, {0x86, 0xC2, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvEnumClocks = {0xA5DCAFE5, 0x383C, 0x11D2, {0x86, 0xC2, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};

// A clock that may not run yet: the transport takes the first that is not idle.
struct IKvRunningClock : IKvClock {
  virtual DWORD STDMETHODCALLTYPE IsIdle() = 0;
};
PLAT_INTERFACE(IKvRunningClock, IID_IKvRunningClock, IKvClock);

struct IKvEnumClocks : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvClock** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnumClocks** out) = 0;
};
PLAT_INTERFACE(IKvEnumClocks, IID_IKvEnumClocks, IUnknown);

struct IKvClockList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddClock(IKvClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveClock(IKvClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultClock(IKvClock** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentClock(IKvClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentClock(IKvClock** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE EnumClocks(IKvEnumClocks** out) = 0;
};
PLAT_INTERFACE(IKvClockList, IID_IKvClockList, IUnknown);

namespace kvdevices {

// Each maker returns an object with one reference, or null when memory runs out.
KVAPI IKvClock* NewSystemClock();
KVAPI IKvRunningClock* NewMixerClock();
// Points a mixer clock at a mixer (referenced); idle until then.
KVAPI HRESULT MixerClockSetMixer(IKvRunningClock* clock, IKVMixer* mixer);
// A list whose default, only and current entry is a new system clock.
KVAPI IKvClockList* NewClockList();

}  // namespace kvdevices
