// What a track's effect holds of the program's effect host (playback/
// fxhostfactory.h makes both): the host object the effect learns tempo and
// time through, and the factory that makes it.
#pragma once

#include "platform/com/unknown.h"
#include "tarnk/fxhost/fxapi.h"

// The host-link interface: the graph layer's IFxHost (Attach = Init,
// Detach = Uninit, Position = Start, Stopped = Stop, Times = Process over
// [start, end)) and the format the effect runs in.
struct IFxHostLink : IFxHost {
  // inactive := !active; without a record: 0 when active, else E_UNEXPECTED.
  virtual HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX* format, const WAVEFORMATEX* reserved,
                                              BOOL active) = 0;
};
PLAT_INTERFACE(IFxHostLink, IID_IFxHost, IFxHost);

// The factory: the graph layer's CreateHost and the program's own entry.
struct IFxHostFactoryEx : IFxHostFactory {
  // E_POINTER without out; E_NOINTERFACE when flag is 0 or iid is not the
  // host-link IID; else a new host object's host-link interface.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(void* reserved, REFIID iid, void** out, DWORD_PTR flag) = 0;
};
PLAT_INTERFACE(IFxHostFactoryEx, IID_IFxHostFactory, IFxHostFactory);
