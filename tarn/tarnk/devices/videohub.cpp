// The video device hub (three outputs, the system's capture devices as
// inputs), the walks over its devices and the group that forwards the
// transport's video operations to its member hubs.
#include <new>
#include <utility>
#include <vector>

#include "platform/com/comclasses.h"
#include "platform/dshow/devenum.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/videodevices.h"

namespace kvdevices {

namespace {

// A walk over referenced copies of a hub's devices.
template <class EnumI, class ItemI>
class DeviceWalk final : public PlatComObject<EnumI> {
 public:
  // Copies the vector, so the walk holds its own references and stays valid when the hub is
  // released before it.
  explicit DeviceWalk(const std::vector<PlatComPtr<ItemI>>& items) : items_(items) {}
  // Answers S_OK as soon as one item was given, even if fewer than asked, so callers must read
  // *fetched for the number. With count 5 and *fetched 2 on entry at most two are written; with
  // count 1 the entry value is ignored and may be anything.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, ItemI** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // Above one item the caller's *fetched says how many fit.
    const ULONG want = count == 1 ? 1 : (fetched && *fetched < count ? *fetched : count);
    ULONG n = 0;
    while (n < want && position_ < items_.size()) {
      // QueryInterface gives the caller its own reference. An item that refuses is stepped over
      // and the same slot is used for the next one, so the results have no gaps.
      if (SUCCEEDED(items_[position_]->QueryInterface(PlatInterface<ItemI>::iid, reinterpret_cast<void**>(&out[n]))))
        ++n;
      ++position_;
    }
    if (fetched) *fetched = n;
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // A skip that would reach or pass the end is refused and the position stays put. With three
    // items at position 0, Skip(2) moves to the last item, while Skip(3) answers S_FALSE and moves
    // nothing.
    if (position_ + count >= items_.size()) return S_FALSE;
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(EnumI**) override { return E_NOTIMPL; }

 private:
  std::vector<PlatComPtr<ItemI>> items_;
  size_t position_ = 0;
};

// One walk after another: the next member's begins when the current one
// answers anything but S_OK.
template <class EnumI, class ItemI>
class ChainedWalk final : public PlatComObject<EnumI> {
 public:
  // Takes over the caller's reference whatever the outcome. It is adopted before the push, so when
  // memory runs out the walk is released here and the caller must not release it again.
  bool Add(EnumI* member) {
    auto held = PlatComPtr<EnumI>::Adopt(member);
    try {
      members_.push_back(std::move(held));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, ItemI** out, ULONG* fetched) override {
    HRESULT hr = S_FALSE;
    // For a single item the entry value may be unset, so it is cleared before it is read as the
    // capacity.
    if (fetched && count == 1) *fetched = 0;
    const ULONG capacity = fetched ? *fetched : 0;
    while (current_ < members_.size()) {
      // A member that had nothing left wrote 0 here, which the next member would take as no room.
      // The caller's capacity is therefore put back before each try.
      if (fetched) *fetched = capacity;
      hr = members_[current_]->Next(count, out, fetched);
      // One call never mixes members. With two hubs of three outputs and room for five, the first
      // call gives three; the next finds the first member finished, moves on and gives the second
      // hub's three.
      if (hr == S_OK) return hr;
      ++current_;
    }
    // With no members the loop does not run and the caller's capacity would otherwise be left
    // looking like a count.
    if (members_.empty() && fetched) *fetched = 0;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    // Members already passed stand at their own ends, so going back to the first one is not
    // enough.
    for (auto& e : members_) e->Reset();
    current_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(EnumI**) override { return E_NOTIMPL; }

 private:
  std::vector<PlatComPtr<EnumI>> members_;
  size_t current_ = 0;
};

// The plain transport calls and the clock go to output 0, the calls with the suffix 2 and the
// option to output 1. The third output gets none of them and is reached only through EnumOutputs.
// Inputs are listed but not driven from here.
class VideoDeviceHub final : public PlatComObject<IKvVideoDeviceHub> {
 public:
  ~VideoDeviceHub() override {
    outputs_.clear();
    inputs_.clear();
  }

  // The outputs are made first, so every later failure still leaves a hub that can drive them.
  HRESULT Init() {
    for (ULONG i = 0; i < kVideoOutputCount; ++i) {
      auto o = PlatComPtr<IKvVideoOutput>::Adopt(NewVideoOutput(i));
      // Leaves a shorter list than kVideoOutputCount, which is why OpenOutput checks its index
      // against the size.
      if (!o) return E_OUTOFMEMORY;
      outputs_.push_back(std::move(o));
    }
    PlatComPtr<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(devices.put()));
    if (FAILED(hr)) return hr;
    PlatComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0);
    // For an empty category the system enumerator answers S_FALSE, a success code, with a null
    // enumerator, so the pointer has to be tested too.
    if (FAILED(hr) || !monikers) return hr;
    monikers->Reset();
    // The room for the limit is taken once, so the pushes in the loop below never reallocate.
    inputs_.reserve(kVideoInputLimit);
    IMoniker* m = nullptr;
    // Asking for one moniker at a time is what allows the null count pointer.
    while (inputs_.size() < kVideoInputLimit && monikers->Next(1, &m, nullptr) == S_OK) {
      PlatComPtr<IMoniker> moniker = PlatComPtr<IMoniker>::Adopt(m);
      PlatComPtr<IPropertyBag> bag;
      // A device that cannot give its properties is left out, and the walk goes on with the next.
      if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put()))))
        continue;
      VARIANT name;
      VariantInit(&name);
      // The type set on entry asks the bag for a string; it is checked again after the read before
      // bstrVal is used.
      name.vt = VT_BSTR;
      if (SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
        WCHAR copy[260] = {};
        KvStrCopyN(copy, name.bstrVal ? name.bstrVal : u"", 260);
        // The index is the number of inputs kept so far, not the system's position. If the second
        // of three devices is left out, the third becomes input 1.
        if (IKvVideoInput* in = NewVideoInput(static_cast<ULONG>(inputs_.size()), copy))
          inputs_.push_back(PlatComPtr<IKvVideoInput>::Adopt(in));
      }
      // Frees the string the bag allocated. The name was copied above, so the new input does not
      // depend on it.
      VariantClear(&name);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetOutputClock(IKvClock* clock) override {
    // The clock reaches output 0 only while that output is open; the hub keeps no copy to hand
    // over later.
    if (IKvVideoOutput* o = OpenOutput(0)) o->SetClock(clock);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutputOption(DWORD_PTR value) override {
    if (IKvVideoOutput* o = OpenOutput(1)) o->SetRendererOption(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Play(int64_t t) override { return On(0, [t](IKvVideoOutput* o) { o->Play(t); }); }
  HRESULT STDMETHODCALLTYPE Cue(int64_t t) override { return On(0, [t](IKvVideoOutput* o) { o->Cue(t); }); }
  HRESULT STDMETHODCALLTYPE Stop() override { return On(0, [](IKvVideoOutput* o) { o->Stop(); }); }
  HRESULT STDMETHODCALLTYPE Seek(int64_t t) override { return On(0, [t](IKvVideoOutput* o) { o->Seek(t); }); }
  HRESULT STDMETHODCALLTYPE Play2(int64_t t) override { return On(1, [t](IKvVideoOutput* o) { o->Play2(t); }); }
  HRESULT STDMETHODCALLTYPE Cue2(int64_t t) override { return On(1, [t](IKvVideoOutput* o) { o->Cue2(t); }); }
  HRESULT STDMETHODCALLTYPE Stop2() override { return On(1, [](IKvVideoOutput* o) { o->Stop2(); }); }
  HRESULT STDMETHODCALLTYPE Seek2(int64_t t) override { return On(1, [t](IKvVideoOutput* o) { o->Seek2(t); }); }

  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumVideoInputs** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) DeviceWalk<IKvEnumVideoInputs, IKvVideoInput>(inputs_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumVideoOutputs** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) DeviceWalk<IKvEnumVideoOutputs, IKvVideoOutput>(outputs_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Gives a borrowed pointer, or null when the output does not exist or its open bit is clear. All
  // forwarding to outputs passes through this test.
  IKvVideoOutput* OpenOutput(size_t i) {
    return i < outputs_.size() && (VideoDeviceFlags(outputs_[i].get()) & kVideoOpen) ? outputs_[i].get() : nullptr;
  }
  template <class F>
  HRESULT On(size_t i, F&& f) {
    // A closed output is quietly passed over, and the output's own answer is dropped, so the
    // transport calls made through here report S_OK in every case.
    if (IKvVideoOutput* o = OpenOutput(i)) f(o);
    return S_OK;
  }

  std::vector<PlatComPtr<IKvVideoOutput>> outputs_;
  std::vector<PlatComPtr<IKvVideoInput>> inputs_;
};

// Holds references to its member hubs and picks one of two policies for a call: Each asks all
// members regardless of failures, while AllOrNothing stops at the first failure. The cue calls for
// one output use the second.
class VideoDeviceGroup final : public PlatComObject<IKvVideoDeviceGroup> {
 public:
  // The caller keeps its own reference, unlike ChainedWalk's Add, which takes it over.
  bool Add(IKvVideoDeviceHub* hub) {
    try {
      members_.emplace_back(hub);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  HRESULT STDMETHODCALLTYPE SetPlayClock(IKvClock* c) override { return Each([c](auto* h) { return h->SetOutputClock(c); }); }
  HRESULT STDMETHODCALLTYPE SetPreviewClock(DWORD_PTR v) override { return Each([v](auto* h) { return h->SetOutputOption(v); }); }
  HRESULT STDMETHODCALLTYPE Play(int64_t t) override { return Each([t](auto* h) { return h->Play(t); }); }
  HRESULT STDMETHODCALLTYPE Cue(int64_t t) override {
    return AllOrNothing([t](auto* h) { return h->Cue(t); }, [](auto* h) { h->Stop(); }, S_OK);
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return Each([](auto* h) { return h->Stop(); }); }
  HRESULT STDMETHODCALLTYPE Seek(int64_t t) override { return Each([t](auto* h) { return h->Seek(t); }); }
  HRESULT STDMETHODCALLTYPE PlayLow() override { return Each([](auto* h) { return h->Reserved13(); }); }
  HRESULT STDMETHODCALLTYPE CueLow() override {
    // An empty group answers S_FALSE here, whereas Cue and PreviewCue answer S_OK.
    return AllOrNothing([](auto* h) { return h->Reserved14(); }, [](auto* h) { h->Reserved15(); }, S_FALSE);
  }
  HRESULT STDMETHODCALLTYPE StopLow() override { return Each([](auto* h) { return h->Reserved15(); }); }
  HRESULT STDMETHODCALLTYPE SeekLow(int64_t t) override { return Each([t](auto* h) { return h->Reserved16(t); }); }
  HRESULT STDMETHODCALLTYPE PreviewPlay(int64_t t) override { return Each([t](auto* h) { return h->Play2(t); }); }
  HRESULT STDMETHODCALLTYPE PreviewCue(int64_t t) override {
    return AllOrNothing([t](auto* h) { return h->Cue2(t); }, [](auto* h) { h->Stop2(); }, S_OK);
  }
  HRESULT STDMETHODCALLTYPE PreviewStop() override { return Each([](auto* h) { return h->Stop2(); }); }
  HRESULT STDMETHODCALLTYPE PreviewSeek(int64_t t) override { return Each([t](auto* h) { return h->Seek(t); }); }
  HRESULT STDMETHODCALLTYPE PlayBoth() override { return Each([](auto* h) { return h->Reserved17(); }); }
  HRESULT STDMETHODCALLTYPE CueBoth() override { return Each([](auto* h) { return h->Reserved18(); }); }
  HRESULT STDMETHODCALLTYPE Forward17() override { return Each([](auto* h) { return h->Reserved19(); }); }
  HRESULT STDMETHODCALLTYPE Forward18(int64_t t) override { return Each([t](auto* h) { return h->Reserved20(t); }); }
  HRESULT STDMETHODCALLTYPE Forward19(DWORD a, DWORD b, DWORD c) override {
    return Each([=](auto* h) { return h->Reserved4(a, b, c); });
  }

  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumVideoInputs** out) override {
    return Chain<IKvEnumVideoInputs, IKvVideoInput>(out, [](auto* h, IKvEnumVideoInputs** e) { return h->EnumInputs(e); });
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumVideoOutputs** out) override {
    return Chain<IKvEnumVideoOutputs, IKvVideoOutput>(out,
                                                      [](auto* h, IKvEnumVideoOutputs** e) { return h->EnumOutputs(e); });
  }

 private:
  // Every member in turn; the last member's answer.
  template <class F>
  HRESULT Each(F&& f) {
    // A failure does not stop the round, and a later success hides it: E_FAIL from the first
    // member and S_OK from the second give S_OK. An empty group gives S_OK.
    HRESULT hr = S_OK;
    for (const auto& h : members_) hr = f(h.get());
    return hr;
  }
  // Stops at the first member that fails, undoing that member alone.
  template <class F, class U>
  HRESULT AllOrNothing(F&& f, U&& undo, HRESULT none) {
    if (members_.empty()) return none;
    HRESULT hr = S_OK;
    for (const auto& held : members_) {
      IKvVideoDeviceHub* h = held.get();
      hr = f(h);
      // If the second of three members fails, it alone is undone; the first stays as the call left
      // it and the third is never asked.
      if (FAILED(hr)) {
        undo(h);
        return hr;
      }
    }
    return hr;
  }
  template <class EnumI, class ItemI, class F>
  HRESULT Chain(EnumI** out, F&& memberWalk) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The smart pointer holds the chain until Detach, so leaving early releases it along with the
    // walks already gathered.
    auto chain = PlatComPtr<ChainedWalk<EnumI, ItemI>>::Adopt(new (std::nothrow) ChainedWalk<EnumI, ItemI>());
    if (!chain) return E_OUTOFMEMORY;
    for (const auto& h : members_) {
      EnumI* e = nullptr;
      // A member that fails or gives no walk is left out. Only running out of memory in Add ends
      // the whole call, and Add has released the walk by then.
      if (SUCCEEDED(memberWalk(h.get(), &e)) && e && !chain->Add(e)) return E_OUTOFMEMORY;
    }
    *out = chain.Detach();
    return S_OK;
  }

  std::vector<PlatComPtr<IKvVideoDeviceHub>> members_;
};

}  // namespace

IKvVideoDeviceHub* NewVideoDeviceHub() {
  auto* hub = new (std::nothrow) VideoDeviceHub();
  // Without a device enumerator or capture devices the hub still has its
  // outputs.
  if (hub) hub->Init();
  return hub;
}

IKvVideoDeviceGroup* NewVideoDeviceGroup(IKvVideoDeviceHub* const* members, ULONG count) {
  auto group = PlatComPtr<VideoDeviceGroup>::Adopt(new (std::nothrow) VideoDeviceGroup());
  if (!group) return nullptr;
  // Null entries are skipped. If memory runs out, the group is dropped together with the
  // references it had taken.
  for (ULONG i = 0; i < count; ++i)
    if (members[i] && !group->Add(members[i])) return nullptr;
  return group.Detach();
}

HRESULT CreateVideoDeviceGroup(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Checked before anything is built, so an unsupported interface does not cost a device
  // enumeration.
  if (iid != IID_IUnknown && iid != IID_IKvVideoDeviceGroup) return E_NOINTERFACE;
  PlatComPtr<IKvVideoDeviceHub> hub = PlatComPtr<IKvVideoDeviceHub>::Adopt(NewVideoDeviceHub());
  IKvVideoDeviceHub* members[1] = {hub.get()};
  // Without a hub the count is 0, so the null entry is not looked at and the group is simply
  // empty.
  auto group = PlatComPtr<IKvVideoDeviceGroup>::Adopt(NewVideoDeviceGroup(members, hub ? 1 : 0));
  if (!group) return E_OUTOFMEMORY;
  // The caller's reference comes from this query; the local one goes when the function returns.
  const HRESULT hr = group->QueryInterface(iid, out);
  return hr;
}

}  // namespace kvdevices
