// The preview engine: plays PCM audio pulled from a source through the
// default wave output, on a worker thread of its own, so that a dialog can
// preview CD audio while it keeps running.
#pragma once

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/com/unknown.h"
#include "platform/sound/mmsystem.h"
#include "platform/types.h"

// What the engine pulls from.
struct IKvPlaySource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetBufferSize(DWORD bytes) = 0;
  virtual const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() = 0;
  // 0 while data lasts, 1 at the end, negative on failure; `frames` in:
  // asked, out: delivered.
  virtual HRESULT STDMETHODCALLTYPE Read(void* data, DWORD* frames) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrefetch(LONGLONG frames) = 0;
};

// Initialize's optional parameters; without them 4 buffers and one second.
// A record must ask for 4 buffers: Initialize refuses any other count.
struct tKVPLAYPARAMS {
  DWORD bufferCount;
  DWORD unused;
  LONGLONG duration;  // 100 ns
};

#define KVPLAY_STOPPED 0
#define KVPLAY_PLAYING 1
#define KVPLAY_PAUSED 2

struct KvPlayWorker;
class CPlayEngine;

extern "C" {
// A new engine with one reference and no worker yet; E_OUTOFMEMORY.
KVCDXAPI HRESULT KvCDXPLAY_GetPlayEngine(CPlayEngine** out);
}

// Operations in the order a caller uses them: Initialize once, SetSource,
// Play, then GetState, GetPosition, Pause, Stop, Play, and Release.
class KVCDXAPI CPlayEngine {
 public:
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out);
  virtual ULONG STDMETHODCALLTYPE AddRef();
  virtual ULONG STDMETHODCALLTYPE Release();
  virtual HRESULT Initialize(const tKVPLAYPARAMS* params);
  virtual HRESULT SetSource(IKvPlaySource* source);
  virtual HRESULT Play();
  virtual HRESULT Stop();
  // 0 paused; 1 when the run stopped instead.
  virtual HRESULT Pause();
  virtual HRESULT Close();
  virtual LONG GetState();
  virtual LONGLONG GetPosition();

  // Made with new by KvCDXPLAY_GetPlayEngine; the last Release frees it.
  CPlayEngine() = default;

  // The frames each buffer holds for a format, as a run sizes them.
  static DWORD FramesPerBuffer(const WAVEFORMATEX& format, DWORD count, LONGLONG duration);

 protected:
  virtual ~CPlayEngine();

 private:
  volatile LONG refs_ = 1;
  KvPlayWorker* worker_ = nullptr;
  WAVEFORMATEX format_{};
};
