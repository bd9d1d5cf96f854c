/*
 * Connects hosted effects to the song's tempo map and to the transport. The registered factory
 * creates a CFXTempo for an effect, and Attach binds it to the effect's sink and to a counted
 * reference on the tempo snapshot. Position, Times and Stopped then turn stream times into ticks
 * and tell the sink about start, loop and stop, while the effect's tempo and meter questions are
 * answered from the same snapshot. Until Attach succeeds, and again after Detach, there is no
 * snapshot, and the queries return fallback values or E_UNEXPECTED.
 */
#include "playback/fxhostfactory.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/com/unknown.h"
#include "platform/threads/interlocked.h"
#include "playback/fxtempo.h"
#include "playback/trackgraph.h"
#include "project/buses.h"
#include "project/project.h"
#include "tarnk/core/startup/debuglog.h"
#include "tarnk/engine/enginetypes.h"

namespace {

std::atomic<LONG> g_fxHostLive{0};

// Keeps the low 32 bits: 0x100000005 becomes 5, and 0x80000000 comes out negative.
LONG FxHost_LowTicks(LONGLONG ticks) { return static_cast<LONG>(static_cast<DWORD>(ticks)); }

// The host object: three interfaces over one block of state. The graph
// layer and the effect call it on the engine's threads; positions and hints
// are touched only by the effect's own thread.
class CFXTempo final : public PlatComObject<IFxTempo, IFxMeter, IFxHostLink> {
 public:
  CFXTempo() { ++g_fxHostLive; }
  ~CFXTempo() override {
    // Gives back the sink and snapshot if the host dies while still attached.
    DropSink();
    --g_fxHostLive;
  }

  // Host link.
  HRESULT STDMETHODCALLTYPE Attach(IBaseFilter* effect) override {
    KvDebugString(u"CFXTempo::Init!!!", TRUE, KVDEBUG_TO_DEVICE);
    inactive_ = 0;
    // Releases the sink and snapshot of an earlier Attach before they are overwritten.
    Detach();
    if (effect) {
      snapshot_ = FxTempo_Get();
      // FxTempo_Get adds no reference, so one is taken here; it keeps the snapshot alive even
      // after FxTempo_Shutdown.
      FxTempo_AddRef(snapshot_);
      if (SUCCEEDED(effect->QueryInterface(IID_IFxHostSink, reinterpret_cast<void**>(&sink_))) && sink_) {
        // The extra reference keeps this object alive during the call, even if the sink takes a
        // reference and gives it back before returning.
        AddRef();
        const HRESULT hr = sink_->Attach(static_cast<IFxHostLink*>(this));
        Release();
        if (SUCCEEDED(hr)) return hr;
      }
    }
    // Reached for a null effect, one without a sink, or a sink that refused; the snapshot is
    // dropped too. The result 1 still passes SUCCEEDED, so callers must compare it with S_OK.
    Detach();
    return 1;
  }
  HRESULT STDMETHODCALLTYPE Detach() override {
    DropSink();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Position(LONGLONG position) override {
    HRESULT hr = 1;
    if (sink_ && snapshot_) hr = sink_->OnStart(FxHost_LowTicks(FxTempo_TimeToTicks(snapshot_, position)));
    // Stored even without a sink, so the position stays current; a new start also forgets earlier
    // loop passes.
    playPosition_ = position;
    wrapOffset_ = 0;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Stopped() override {
    HRESULT hr = 1;
    // playPosition_ runs on through loops, so the spans already looped are subtracted to get the
    // place in the song.
    if (sink_ && snapshot_)
      hr = sink_->OnStop(FxHost_LowTicks(FxTempo_TimeToTicks(snapshot_, playPosition_ - wrapOffset_)));
    playPosition_ = 0;
    wrapOffset_ = 0;
    return hr;
  }
  // Only the length matters: Process ignores the start and adds lengths to the position set by
  // Position.
  HRESULT STDMETHODCALLTYPE Times(LONGLONG start, LONGLONG end) override { return Process(start, end - start); }
  HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX* format, const WAVEFORMATEX*, BOOL active) override {
    // The active state is recorded even when the missing format makes the call fail.
    inactive_ = active ? 0 : 1;
    if (!format) return active ? S_OK : E_UNEXPECTED;
    format_ = *format;
    return S_OK;
  }

 private:
  // Reports a loop when the song position has reached the loop end, then advances by the block.
  // For a loop from 2 s to 6 s, the call that begins at 6 s reports it and raises wrapOffset_ by 4
  // s, so the next report comes at 10 s. The test runs before the advance, so an end crossed
  // inside a block is reported on the next call.
  HRESULT Process(LONGLONG, LONGLONG length) {
    _tag_looppoint loop{};
    if (const _tag_looppoint* region = PlayGraph_GetLoopRegion()) loop = *region;
    HRESULT hr = S_OK;
    if (sink_ && snapshot_ && loop.looping > 0 && loop.lengthFrames > 0) {
      // Without a current project the span stays 0 and no loop is reported.
      LONGLONG start = 0, span = 0;
      if (tKVPROJECT* project = Project_GetCurrent()) {
        WAVEFORMATEX f{};
        Project_GetWaveFormat(project, &f);
        start = KvFramesToTime(loop.startFrames, f.nSamplesPerSec);
        span = KvFramesToTime(loop.lengthFrames, f.nSamplesPerSec);
      }
      if (span > 0 && playPosition_ - wrapOffset_ >= start + span) {
        hr = sink_->OnLoop(FxHost_LowTicks(FxTempo_TimeToTicks(snapshot_, start)),
                           FxHost_LowTicks(FxTempo_TimeToTicks(snapshot_, start + span)));
        wrapOffset_ += span;
      }
    }
    playPosition_ += length;
    return hr;
  }

  void DropSink() {
    if (sink_) {
      auto sink = PlatComPtr<IFxHostSink>::Adopt(sink_);
      // Cleared before the sink is called, so a sink that calls back into Detach finds nothing
      // left to drop. The adopted reference is released at the end of the block.
      sink_ = nullptr;
      sink->Detach();
    }
    if (snapshot_) {
      FxTempo_Release(snapshot_);
      snapshot_ = nullptr;
    }
  }

 public:
  // IFxTempo.
  LONGLONG STDMETHODCALLTYPE TicksToMilliseconds(LONG ticks) override {
    FxTempoSnapshot* s = snapshot_;
    // Times are in 100 ns units, so 5,000,000 becomes 500 ms; adding 0.5 rounds before the cast.
    return s ? static_cast<LONGLONG>(static_cast<double>(FxTempo_TicksToTime(s, ticks)) * 0.0001 + 0.5) : 0;
  }
  LONGLONG STDMETHODCALLTYPE MillisecondsToTicks(LONG ms) override {
    FxTempoSnapshot* s = snapshot_;
    return s ? FxTempo_TimeToTicks(s, static_cast<LONGLONG>(ms) * 10000) : 0;
  }
  LONG STDMETHODCALLTYPE TicksPerQuarter() override { return KVTEMPO_TICKSPERQUARTER; }
  LONG STDMETHODCALLTYPE TempoIndexAt(LONG tick) override {
    FxTempoSnapshot* s = snapshot_;
    if (!s) return 0;
    // The last result is the starting point of the next search, which is short when ticks move
    // steadily.
    tempoHint_ = FxTempo_TempoIndexAt(s, tick, tempoHint_);
    return tempoHint_;
  }
  LONG STDMETHODCALLTYPE TempoCount() override {
    FxTempoSnapshot* s = snapshot_;
    return s ? FxTempo_TempoCount(s) : 1;
  }
  HRESULT STDMETHODCALLTYPE GetTempo(LONG index, LONG* tick, LONG* bpmTimes100) override {
    if (!tick || !bpmTimes100) return E_POINTER;
    FxTempoSnapshot* s = snapshot_;
    if (!s) return E_UNEXPECTED;
    LONGLONG t = 0;
    double bpm = 0.0;
    FxTempo_GetTempo(s, index, &t, &bpm);
    *tick = FxHost_LowTicks(t);
    *bpmTimes100 = static_cast<LONG>(bpm * 100.0 + 0.5);
    return S_OK;
  }

  // IFxMeter.
  HRESULT STDMETHODCALLTYPE MeasureBeatAt(LONG tick, LONG* measure, LONG* beat, LONG* remainder) override {
    if (!measure || !beat || !remainder) return E_POINTER;
    FxTempoSnapshot* s = snapshot_;
    if (!s) return E_UNEXPECTED;
    LONGLONG rest = 0;
    FxTempo_MeasureBeatAt(s, tick, measure, beat, &rest, &meterHint_);
    *remainder = static_cast<LONG>(rest);
    return S_OK;
  }
  LONGLONG STDMETHODCALLTYPE TicksAt(LONG measure, LONG beat, LONG offset) override {
    FxTempoSnapshot* s = snapshot_;
    return s ? FxTempo_TicksAt(s, measure, beat, offset, &meterHint_) : 0;
  }
  LONG STDMETHODCALLTYPE MeterIndexAt(LONG tick) override {
    FxTempoSnapshot* s = snapshot_;
    if (!s) return 0;
    meterHint_ = FxTempo_MeterIndexAt(s, tick, meterHint_);
    return meterHint_;
  }
  LONG STDMETHODCALLTYPE MeterCount() override {
    FxTempoSnapshot* s = snapshot_;
    return s ? FxTempo_MeterCount(s) : 1;
  }
  HRESULT STDMETHODCALLTYPE GetMeter(LONG index, LONG* measure, LONG* numerator, LONG* code) override {
    if (!measure || !numerator || !code) return E_POINTER;
    FxTempoSnapshot* s = snapshot_;
    if (!s) return E_UNEXPECTED;
    LONG denominator = 4;
    FxTempo_GetMeter(s, index, measure, numerator, &denominator);
    // The codes are base-2 logarithms, so 8 gives 3; a denominator not listed, such as 64, is
    // reported as 2.
    switch (denominator) {
      case 1: *code = 0; break;
      case 2: *code = 1; break;
      case 8: *code = 3; break;
      case 16: *code = 4; break;
      case 32: *code = 5; break;
      default: *code = 2; break;
    }
    return S_OK;
  }

 private:
  // Holds the reference QueryInterface returned; DropSink releases it.
  IFxHostSink* sink_ = nullptr;
  LONG tempoHint_ = 0;
  LONG meterHint_ = 0;
  // Sum of the loop spans reported since the last Position or Stopped.
  LONGLONG wrapOffset_ = 0;
  LONGLONG playPosition_ = 0;
  LONG inactive_ = 0;
  WAVEFORMATEX format_{};
  FxTempoSnapshot* snapshot_ = nullptr;
};

class CFxHostFactory final : public PlatComObject<IFxHostFactoryEx> {
 public:
  // The graph layer asks for every effect it hosts.
  HRESULT STDMETHODCALLTYPE CreateHost(REFIID iid, IFxHost** host, void*) override {
    // Passes 1 because CreateInstance refuses a zero flag.
    return CreateInstance(nullptr, iid, reinterpret_cast<void**>(host), 1);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(void*, REFIID iid, void** out, DWORD_PTR flag) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!flag || iid != IID_IFxHost) return E_NOINTERFACE;
    // No AddRef follows: the caller receives the count the object is created with.
    auto* host = new (std::nothrow) CFXTempo();
    if (!host) return E_OUTOFMEMORY;
    *out = static_cast<IFxHostLink*>(host);
    return S_OK;
  }
};

CFxHostFactory* g_fxHostFactory = nullptr;

}  // namespace

HRESULT FxHost_RegisterFactory() {
  if (g_fxHostFactory) return S_OK;
  auto* factory = new (std::nothrow) CFxHostFactory();
  if (!factory) return E_OUTOFMEMORY;
  // Set before the graph layer is called, because the failure path unregisters through this
  // global.
  g_fxHostFactory = factory;
  PlatComPtr<CFxHostFactory> graphs(factory);  // the graph layer's own reference
  const HRESULT hr = KvGraph_SetFxHostFactory(factory);
  if (FAILED(hr)) {
    graphs = nullptr;
    FxHost_UnregisterFactory();
    return hr;
  }
  // Success leaves this reference with the graph layer; on failure it is released above instead.
  graphs.Detach();
  return hr;
}

void FxHost_UnregisterFactory() {
  if (!g_fxHostFactory) return;
  // The graph layer lets go of the factory before the program's own reference is released at the
  // end of the function.
  KvGraph_SetFxHostFactory(nullptr);
  auto factory = PlatComPtr<CFxHostFactory>::Adopt(g_fxHostFactory);
  g_fxHostFactory = nullptr;
}

IFxHostFactoryEx* FxHost_GetFactory() {
  if (!g_fxHostFactory) return nullptr;
  g_fxHostFactory->AddRef();
  return g_fxHostFactory;
}

LONG FxHost_LiveObjects() { return g_fxHostLive.load(); }
