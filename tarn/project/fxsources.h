// The sources the effect chain window edits through: one for a track, one
// for a bus. A source finds its target again through the project on every
// call and answers nothing once its project is no longer current or the
// target is gone.
#pragma once

#include "platform/types.h"
#include "project/project.h"

struct tKVTRACK;
struct IKVMixerIn;

// Slot order: AddRef, Release, has effects (track) / is editable (bus),
// reopen, read the change count, bump it, read the state word (the track's
// flag 0x20000 / the bus's enable state), destroy.
struct IKvFxSource {
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  virtual BOOL STDMETHODCALLTYPE HasEffects() = 0;
  virtual void STDMETHODCALLTYPE Reopen() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChangeCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE BumpChangeCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetState(BOOL* state) = 0;
  virtual void STDMETHODCALLTYPE Destroy() = 0;
};

// The program's effect chain window, installed by the window at start-up.
// An opener takes over the source's creation reference (null for a track
// that gets no source).
struct tKVFXCHAINWINDOW {
  LONG (*openForTrack)(IKvFxSource* source, void* trackView, tKVTRACK* track, DWORD kind, DWORD place1,
                       DWORD place2, HWND focus, DWORD position1, DWORD position2);
  LONG (*openForBus)(IKvFxSource* source, IKVMixerIn* bus, DWORD position1, DWORD position2);
  // Shows an open plug-in page of the bus (track null) or the track afresh.
  void (*refreshPage)(LONG busType, LONG busIndex, DWORD page, tKVTRACK* track);
};
inline constexpr DWORD kFxChainWindowKindTrack = 99;
void FxChain_SetWindow(const tKVFXCHAINWINDOW* window);

// Results of the window's open; 0 without a window.
LONG FxChain_OpenForTrack(void* trackView, tKVTRACK* track, DWORD place1, DWORD place2, DWORD position1,
                          DWORD position2);
LONG FxChain_OpenForBus(IKVMixerIn* bus, DWORD position1, DWORD position2);
// S_FALSE without a window.
HRESULT FxChain_RefreshPage(LONG busType, LONG busIndex, DWORD page, tKVTRACK* track);
