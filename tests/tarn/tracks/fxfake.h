// A fake effect plug-in for chain tests: a DirectShow filter that also runs
// in place on a track (gain), saves its state (gain and a tag), counts the
// calls made into it, can fault on demand, and can offer the FX host sink.
// Classes register per class id in the process's class table; a
// registration stays for the process, as the kit's test registrations do.
#pragma once

#include <fenv.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/persist.h"
#include "platform/dshow/dshow.h"
#include "playback/fxhostfactory.h"
#include "tracks/trackfx.h"

namespace fxfake {

struct Calls {
  std::atomic<LONG> start{0}, stop{0}, process{0}, setTempo{0}, clockCleared{0}, loads{0};
  std::atomic<LONG> live{0};
  double lastTempo = 0.0;
  int roundingAtProcess = 0;  // fegetround() as Process began
  BOOL lastDiscontinuity = FALSE;
};

// How a class behaves; shared by its objects.
struct Behaviour {
  float gain = 0.5f;
  bool faultOnProcess = false;  // null write inside Process
  bool faultOnRelease = false;  // null write inside the last Release
  bool failStart = false;
  bool offerSink = false;
  bool failLoad = false;
  LONG tail = 0;  // Process answers 0 for this many silent blocks before 1
  bool leaveRoundingUp = false;  // Process returns with the rounding mode changed
  Calls calls;
};

inline std::vector<std::pair<GUID, Behaviour*>>& Classes() {
  static std::vector<std::pair<GUID, Behaviour*>> classes;
  return classes;
}
inline std::mutex& ClassesLock() {
  static std::mutex lock;
  return lock;
}

// An unmapped page, not null: a real fault rather than one the sanitizers
// report as undefined behaviour.
inline void NullWrite() {
  volatile uintptr_t nowhere = 16;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

class Plugin final : public PlatComObject<IBaseFilter, IPersistStream, IKvTrackPlugIn> {
 public:
  Plugin(REFCLSID clsid, Behaviour* b) : clsid_(clsid), b_(b), gain_(b->gain) { ++b_->calls.live; }
  ~Plugin() override { --b_->calls.live; }

  ULONG STDMETHODCALLTYPE Release() override {
    if (b_->faultOnRelease) NullWrite();
    return PlatComObject::Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IFxHostSink && b_->offerSink) {
      sink_.owner = this;
      AddRef();
      *out = static_cast<IFxHostSink*>(&sink_);
      return S_OK;
    }
    return PlatComObject::QueryInterface(iid, out);
  }

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
    *out = clsid_;
    return S_OK;
  }
  // IMediaFilter / IBaseFilter: enough to be held, not to be connected.
  // Both the filter's and the track plug-in's Stop.
  HRESULT STDMETHODCALLTYPE Stop() override {
    ++b_->calls.stop;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* s) override {
    *s = State_Stopped;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override {
    if (!clock) ++b_->calls.clockCleared;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** c) override {
    *c = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  // IPersistStream: the gain and a tag.
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* s) override {
    ++b_->calls.loads;
    if (b_->failLoad) return E_FAIL;
    BYTE bytes[8];
    ULONG read = 0;
    if (FAILED(s->Read(bytes, 8, &read)) || read != 8) return E_FAIL;
    std::memcpy(&gain_, bytes, 4);
    std::memcpy(&tag, bytes + 4, 4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL) override {
    BYTE bytes[8];
    std::memcpy(bytes, &gain_, 4);
    std::memcpy(bytes + 4, &tag, 4);
    return s->Write(bytes, 8, nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = 64;  // more than Save writes, as plug-ins often answer
    return S_OK;
  }
  // IKvTrackPlugIn
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override {
    ++b_->calls.start;
    silentBlocks_ = 0;
    return b_->failStart ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Process(float* buffer, LONG frames, BOOL inputSilent) override {
    ++b_->calls.process;
    b_->calls.roundingAtProcess = fegetround();
    if (b_->faultOnProcess) NullWrite();
    if (b_->leaveRoundingUp) fesetround(FE_UPWARD);
    for (LONG i = 0; i < frames * 2; ++i) buffer[i] *= gain_;
    if (!inputSilent) {
      silentBlocks_ = 0;
      return S_OK;
    }
    return ++silentBlocks_ > b_->tail ? 1 : S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsTempoCurrent() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTempo(BOOL discontinuity, double bpm) override {
    ++b_->calls.setTempo;
    b_->calls.lastTempo = bpm;
    b_->calls.lastDiscontinuity = discontinuity;
    return S_OK;
  }

  DWORD tag = 0;
  float Gain() const { return gain_; }
  void SetGain(float g) { gain_ = g; }

  struct Sink final : IFxHostSink {
    Plugin* owner = nullptr;
    std::vector<std::pair<LONG, LONG>> loops;
    std::vector<LONG> starts, stops;
    IUnknown* host = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return owner->QueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner->Release(); }
    HRESULT STDMETHODCALLTYPE Attach(IUnknown* h) override {
      host = h;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Detach() override {
      host = nullptr;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStart(LONG tick) override {
      starts.push_back(tick);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnLoop(LONG a, LONG b) override {
      loops.emplace_back(a, b);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStop(LONG tick) override {
      stops.push_back(tick);
      return S_OK;
    }
  } sink_;

 private:
  CLSID clsid_;
  Behaviour* b_;
  float gain_;
  LONG silentBlocks_ = 0;
};

class Factory final : public PlatComObject<IClassFactory> {
 public:
  Factory(REFCLSID clsid, Behaviour* b) : clsid_(clsid), b_(b) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* p = new Plugin(clsid_, b_);
    const HRESULT hr = p->QueryInterface(iid, out);
    p->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  CLSID clsid_;
  Behaviour* b_;
};

// The class's behaviour, registering the class on first use.
inline Behaviour& Register(REFCLSID clsid) {
  std::lock_guard<std::mutex> hold(ClassesLock());
  for (auto& [c, known] : Classes())
    if (c == clsid) return *known;
  Behaviour* b = new Behaviour();
  Classes().emplace_back(clsid, b);
  {
    auto* factory = new Factory(clsid, b);
    DWORD cookie = 0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &cookie);
    factory->Release();
  }
  return *b;
}

// Behaviours back to their defaults (fixtures call it in TearDown).
inline void ResetAll() {
  std::lock_guard<std::mutex> hold(ClassesLock());
  for (auto& [clsid, b] : Classes()) {
    b->gain = 0.5f;
    b->faultOnProcess = b->faultOnRelease = b->failStart = b->offerSink = b->failLoad = b->leaveRoundingUp = false;
    b->tail = 0;
    b->calls.start = b->calls.stop = b->calls.process = b->calls.setTempo = b->calls.clockCleared =
        b->calls.loads = 0;
  }
}

inline Plugin* AsPlugin(IUnknown* object) { return static_cast<Plugin*>(static_cast<IBaseFilter*>(object)); }

}  // namespace fxfake
