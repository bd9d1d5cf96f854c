// The track graph: a pull-style processor around one effect chain graph.
// The caller hands in a block of frames and gets the processed frames back
// in the same call, as far as the chain produced them; when the chain runs
// dry the input can pass unprocessed. It also measures a chain's tail.
#pragma once

#include "platform/threads/critical_section.h"
#include "tarnk/fxhost/fxapi.h"

struct IKvTrkGraph;

inline constexpr IID IID_IKvTrkGraph = {0x2CFD7912, 0x2255, 0x11D3, {0x87, 0xAE, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvProgress = {0x2CFD7913, 0x2255, 0x11D3, {0x87, 0xAE, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};

// Notify code: the chain's first output after a start, or that it ran dry
// (flag 0).
#define KVTRK_NOTIFY_OUTPUT 3

typedef LONG (*KVTRKNOTIFY)(IKvTrkGraph* track, UINT code, void* context, LONG flag);

// A progress the tail measurement reports to; Report answers
// KVERR_CANCELLED when the user cancelled.
struct IKvProgress : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Start(LONGLONG begin, LONGLONG end) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE Report(LONGLONG position) = 0;
};
PLAT_INTERFACE(IKvProgress, IID_IKvProgress, IUnknown);

struct IKvTrkGraph : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGraph(IKVGraphBuilder** graph) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGraph(IKVGraphBuilder* graph) = 0;
  virtual HRESULT STDMETHODCALLTYPE Init(const WAVEFORMATEX* input, LONGLONG duration, IReferenceClock* clock,
                                         BOOL passWhenDry) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitWithOutput(const WAVEFORMATEX* input, WAVEFORMATEX* output,
                                                   LONGLONG duration, IReferenceClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE Uninit() = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(LONG position) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndOfStream(BOOL flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Probe() = 0;
  virtual HRESULT STDMETHODCALLTYPE MeasureTail(GUID reserved, const WAVEFORMATEX* format, LONGLONG duration,
                                                LONG* tailFrames, IKvProgress* progress) = 0;
  virtual LONG STDMETHODCALLTYPE ProcessInPlace(void* buffer, LONG position, LONG frames, BOOL restart,
                                                BOOL pass) = 0;
  virtual LONG STDMETHODCALLTYPE Process(void* output, LONG capacity, const void* input, LONG position, LONG frames,
                                         BOOL restart) = 0;
  virtual LONG STDMETHODCALLTYPE Read(void* buffer, LONG frames) = 0;
  virtual LONG STDMETHODCALLTYPE GetQueuedFrames() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostCallback(KVHOSTCALLBACK callback, void* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotify(KVTRKNOTIFY notify, void* context) = 0;
};
PLAT_INTERFACE(IKvTrkGraph, IID_IKvTrkGraph, IUnknown);

extern "C" {
KVAPI HRESULT KvMixer_CreateTrackGraph(IKvTrkGraph** out);
KVAPI HRESULT KvAudio_CreateTrackGraph(IKvTrkGraph** out);
}
