// IReferenceClock: a clock that reports time in 100-ns units and signals an
// event at a given time, or a semaphore once per period. Written from the
// interface's public documentation; shared by the engine and effect hosting.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

typedef LONGLONG REFERENCE_TIME;
typedef HANDLE HEVENT;
typedef HANDLE HSEMAPHORE;

inline constexpr IID IID_IReferenceClock = {0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IReferenceClock : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) = 0;
  // Signals `event` once when the clock reaches baseTime + streamTime.
  virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                               DWORD_PTR* cookie) = 0;
  // Releases `semaphore` once every `period` from `startTime` on.
  virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period,
                                                   HSEMAPHORE semaphore, DWORD_PTR* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) = 0;
};
PLAT_INTERFACE(IReferenceClock, IID_IReferenceClock, IUnknown);
