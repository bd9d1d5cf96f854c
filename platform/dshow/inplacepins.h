// An in-place audio effect filter that wraps a plug-in of another kind:
// its two pins (blocks arrive at the input pin, the filter processes them in
// place and they go on to whatever the output pin is connected to), an
// enumerator over them and the filter's common side.
//
// Filter supplies AddRef, Release, Accepts(const WAVEFORMATEX&),
// Start(const WAVEFORMATEX&) (on connecting its input), Shutdown() (on
// disconnecting it), Process(IMediaSample*) and Output() (its output pin).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/persist.h"
#include "platform/dshow/dshow.h"

// Returns a view into the caller's media type, valid only as long as that block lives. Null covers
// a missing type, a missing format and one too short for the structure, such as a 16-byte
// PCMWAVEFORMAT.
inline const WAVEFORMATEX* PlatInPlaceFormatOf(const AM_MEDIA_TYPE* type) {
  if (!type || !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
}

// One class serves both ends, with direction_ deciding which calls are valid. The pin has no
// reference count of its own: it passes AddRef and Release to the filter, so it has to live as
// long as the filter does. Samples enter at the input pin's Receive and leave through the output
// pin's downstream pointer.
template <class Filter>
class PlatInPlacePin final : public IPin, public IMemInputPin {
 public:
  // The filter is not referenced here; a counted pointer from a pin to its own filter would keep
  // the filter alive for good.
  PlatInPlacePin(Filter* filter, PIN_DIRECTION direction) : filter_(filter), direction_(direction) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = connected_;
    // *pin has already been set to null here, so the caller does not see a stale pointer along
    // with the error.
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* d) override {
    if (!d) return E_POINTER;
    *d = direction_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
  // Any allocator is accepted and none is kept, since samples are processed in the buffers they
  // arrive in.
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override {
    LONG done = 0;
    for (; samples && done < count; ++done) Receive(samples[done]);
    if (processed) *processed = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

  // Set on the output pin by Connect, which owns the reference until Disconnect. It is public
  // because the input pin's Receive reads it through the filter's Output().
  IMemInputPin* downstream = nullptr;

 private:
  Filter* filter_;
  PIN_DIRECTION direction_;
  // Counted reference to the peer pin, held from connecting to Disconnect; null means not
  // connected.
  IPin* connected_ = nullptr;
};

// Enumerates exactly two pins, input first. It starts with one reference, which belongs to whoever
// created it, and holds a reference on each pin, which keeps their filter alive while the
// enumerator exists.
class PlatPinPairEnum final : public IEnumPins {
 public:
  // made and gone, when given, count the enumerator among its module's
  // live objects.
  PlatPinPairEnum(IPin* in, IPin* out, void (*made)() = nullptr, void (*gone)() = nullptr)
      : pins_{in, out}, gone_(gone) {
    for (IPin* p : pins_) p->AddRef();
    if (made) made();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumPins) {
      *out = static_cast<IEnumPins*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      for (IPin* p : pins_) p->Release();
      // Copied out first because the member is gone after the delete. The call comes last so that
      // the module still counts this object while it is being destroyed.
      void (*gone)() = gone_;
      delete this;
      if (gone) gone();
    }
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    ULONG got = 0;
    // index_ carries over between calls: asking for 3 pins at the start gives 2 and S_FALSE, and
    // the next call gives 0 and S_FALSE.
    while (got < count && index_ < 2) {
      pins[got] = pins_[index_++];
      // Each pin handed out carries its own reference, which the caller releases.
      pins[got++]->AddRef();
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    index_ = std::min<ULONG>(2, index_ + count);
    return index_ < 2 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    index_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins**) override { return E_NOTIMPL; }

 private:
  std::atomic<LONG> refs_{1};
  IPin* pins_[2];
  void (*gone_)();
  ULONG index_ = 0;
};

// The filter side of such an effect: IBaseFilter and the IPersistStream
// that carries the wrapped plug-in's state. It always runs; a graph it
// joins is remembered, and its name shown unless the graph gave another.
class PlatInPlaceFilterBase : public IBaseFilter, public IPersistStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Both bases derive from IUnknown, so IUnknown has to come from the same one each time: COM
    // compares those pointers to tell whether two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter) {
      *out = static_cast<IBaseFilter*>(this);
    } else if (iid == IID_IPersist || iid == IID_IPersistStream) {
      *out = static_cast<IPersistStream*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      // Same order as in the enumerator: save the callback, destroy the object, then lower the
      // module's count.
      void (*gone)() = gone_;
      delete this;
      if (gone) gone();
    }
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
  // Reports running whatever was called before, as Stop, Pause and Run change nothing; the timeout
  // is not needed because no state change is ever pending.
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
    if (!state) return E_POINTER;
    *state = State_Running;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  // The clock given to SetSyncSource is not kept, so there is none to return.
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override {
    if (clock) *clock = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override {
    // The new enumerator's initial reference passes to the caller. It gets the same callbacks as
    // the filter, so an open enumerator counts as a live object too.
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PlatPinPairEnum(Pin(0), Pin(1), made_, gone_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
    if (!info) return E_POINTER;
    *info = FILTER_INFO{};
    // The name from the graph takes precedence; the filter's own is the fallback after joining
    // without a name or with an empty one.
    const std::u16string& name = joinedName_.empty() ? name_ : joinedName_;
    // One element is held back, and as the structure was zeroed above, a name cut to this length
    // still ends in a terminator.
    const size_t n = std::min<size_t>(name.size(), MAX_FILTER_NAME - 1);
    std::memcpy(info->achName, name.data(), n * sizeof(WCHAR));
    info->pGraph = graph_;
    // The caller receives a counted graph pointer and has to release it, although the filter
    // itself holds none.
    if (graph_) graph_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    // Stored without AddRef, as DirectShow requires: the graph references its filters, so a
    // reference back would form a cycle. The graph calls again with null when it removes the
    // filter, which clears the pointer.
    graph_ = graph;
    joinedName_ = name && *name ? std::u16string(name) : std::u16string();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }

 protected:
  // made and gone, when given, count the filter and its pin enumerators
  // among the module's live objects.
  PlatInPlaceFilterBase(REFCLSID clsid, std::u16string name, void (*made)() = nullptr, void (*gone)() = nullptr)
      : clsid_(clsid), name_(std::move(name)), made_(made), gone_(gone) {
    if (made_) made_();
  }
  // Virtual because Release deletes the derived filter through this base.
  virtual ~PlatInPlaceFilterBase() = default;
  // 0 the input pin, 1 the output pin.
  virtual IPin* Pin(int index) = 0;

 private:
  // Starts at one, the creator's reference. References taken on the pins are counted here as well.
  std::atomic<LONG> refs_{1};
  CLSID clsid_;
  std::u16string name_;
  void (*made_)();
  void (*gone_)();
  IFilterGraph* graph_ = nullptr;
  std::u16string joinedName_;
};

template <class Filter>
HRESULT PlatInPlacePin<Filter>::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *out = static_cast<IPin*>(this);
  } else if (iid == IID_IMemInputPin && direction_ == PINDIR_INPUT) {
    *out = static_cast<IMemInputPin*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}
template <class Filter>
ULONG PlatInPlacePin<Filter>::AddRef() { return filter_->AddRef(); }
template <class Filter>
ULONG PlatInPlacePin<Filter>::Release() { return filter_->Release(); }

template <class Filter>
HRESULT PlatInPlacePin<Filter>::QueryAccept(const AM_MEDIA_TYPE* type) {
  const WAVEFORMATEX* f = PlatInPlaceFormatOf(type);
  // A refusal is S_FALSE, which is a success code, so callers have to compare with S_OK and not
  // use SUCCEEDED.
  return f && filter_->Accepts(*f) ? S_OK : S_FALSE;
}

template <class Filter>
HRESULT PlatInPlacePin<Filter>::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  // Connecting starts at the output pin; the input pin takes part through ReceiveConnection.
  if (direction_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!receivePin) return E_POINTER;
  // The peer decides first, and nothing is stored here until it agrees, so a refusal leaves this
  // pin unconnected and free to try again.
  const HRESULT hr = receivePin->ReceiveConnection(this, type);
  if (FAILED(hr)) return hr;
  connected_ = receivePin;
  connected_->AddRef();
  // The reference gained here is released in Disconnect. A peer without the interface leaves
  // downstream null, and the connection stands but Receive passes nothing on.
  receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&downstream));
  return S_OK;
}

template <class Filter>
HRESULT PlatInPlacePin<Filter>::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (direction_ != PINDIR_INPUT) return E_UNEXPECTED;
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  const WAVEFORMATEX* f = PlatInPlaceFormatOf(type);
  if (!connector || !f || !filter_->Accepts(*f)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Start comes before the connection is recorded: if it fails, the pin stays unconnected and
  // Disconnect will not call Shutdown for it.
  const HRESULT hr = filter_->Start(*f);
  if (FAILED(hr)) return hr;
  connected_ = connector;
  connected_->AddRef();
  return S_OK;
}

template <class Filter>
HRESULT PlatInPlacePin<Filter>::Disconnect() {
  // A second call does nothing, so Shutdown runs once for each successful Start made through
  // ReceiveConnection.
  if (!connected_) return S_FALSE;
  if (downstream) downstream->Release();
  downstream = nullptr;
  connected_->Release();
  connected_ = nullptr;
  // Only the input side started the filter, so only it shuts it down; disconnecting the output
  // leaves processing set up.
  if (direction_ == PINDIR_INPUT) filter_->Shutdown();
  return S_OK;
}

// Runs wholly on the caller's thread: the filter changes the sample in place, then the same sample
// goes downstream, whose result is returned. With nothing connected after it, the sample is
// dropped and S_OK returned.
template <class Filter>
HRESULT PlatInPlacePin<Filter>::Receive(IMediaSample* sample) {
  if (direction_ != PINDIR_INPUT || !sample) return E_UNEXPECTED;
  filter_->Process(sample);
  IMemInputPin* next = filter_->Output().downstream;
  return next ? next->Receive(sample) : S_OK;
}
