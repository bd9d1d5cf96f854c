/*
 * Turns the system's millisecond count and a mixer's position into clocks, and holds clocks in a
 * list. A new list makes its own system clock, which serves as default, first entry and current
 * clock. The default and the entries are counted references, while the current clock is a bare
 * pointer that is cleared when that entry is removed. An enumerator copies the entries when it is
 * made, so later changes to the list do not show in a walk already begun. A mixer clock needs
 * MixerClockSetMixer before it can give a time.
 */
#include "tarnk/devices/clocks.h"

#include <new>
#include <utility>

#include "platform/com/unknown.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/engine/imixer.h"

namespace kvdevices {

namespace {

class SystemClock final : public PlatComObject<IKvClock> {
 public:
  // The cast comes before the multiplication, so 500,000 ms gives 5,000,000,000, which 32 bits
  // could not hold.
  HRESULT STDMETHODCALLTYPE GetTime(int64_t* time) override {
    if (!time) return E_POINTER;
    *time = static_cast<int64_t>(KvGetMillisec()) * 10000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* ms) override {
    if (!ms) return E_POINTER;
    *ms = KvGetMillisec();
    return S_OK;
  }
};

class MixerClock final : public PlatComObject<IKvRunningClock> {
 public:
  ~MixerClock() override { PlatComClear(mixer_); }
  HRESULT STDMETHODCALLTYPE GetTime(int64_t* time) override {
    if (!time) return E_POINTER;
    *time = -1;
    if (!mixer_) return E_UNEXPECTED;
    DWORD flag = 1;
    return mixer_->GetClockTime(time, &flag);
  }
  // Without a mixer t stays at -1 and the division truncates it to 0, so the caller sees 0 ms
  // together with the error.
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* ms) override {
    if (!ms) return E_POINTER;
    int64_t t = -1;
    const HRESULT hr = GetTime(&t);
    *ms = static_cast<DWORD>(t / 10000);
    return hr;
  }
  DWORD STDMETHODCALLTYPE IsIdle() override { return attached_ ? 0 : 1; }
  HRESULT SetMixer(IKVMixer* mixer) {
    // Referenced before the old mixer is released, so that setting the same mixer again cannot
    // destroy it in between.
    if (mixer) mixer->AddRef();
    PlatComClear(mixer_);
    mixer_ = mixer;
    attached_ = 1;
    return S_OK;
  }

 private:
  IKVMixer* mixer_ = nullptr;
  DWORD attached_ = 0;
};

// The enumerator keeps its own referenced copy of the list's clocks, so that
// a list changed during a walk leaves it nothing dangling.
class ClockEnum final : public PlatComObject<IKvEnumClocks> {
 public:
  ~ClockEnum() override { delete[] items_; }
  // Called once, on a new enumerator, as items_ is overwritten without being freed. An empty list
  // leaves count_ at 0.
  bool Take(const PlatComPtr<IKvClock>* items, ULONG count) {
    if (count == 0) return true;
    items_ = new (std::nothrow) PlatComPtr<IKvClock>[count];
    if (!items_) return false;
    for (ULONG i = 0; i < count; ++i) items_[i] = items[i];
    count_ = count;
    return true;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvClock** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    // For counts above one, *fetched is read first as a second limit: a count of 8 with 3 in
    // *fetched asks for 3.
    const ULONG want = count == 1 ? 1 : (fetched && *fetched < count ? *fetched : count);
    while (n < want && position_ < count_) {
      IKvClock* c = nullptr;
      if (FAILED(items_[position_++]->QueryInterface(IID_IKvClock, reinterpret_cast<void**>(&c)))) continue;
      out[n++] = c;
    }
    if (fetched) *fetched = n;
    return n > 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (position_ + count >= count_ && count > 0) return S_FALSE;
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnumClocks**) override { return E_NOTIMPL; }

 private:
  PlatComPtr<IKvClock>* items_ = nullptr;
  ULONG count_ = 0;
  ULONG position_ = 0;
};

class ClockList final : public PlatComObject<IKvClockList> {
 public:
  ~ClockList() override {
    delete[] items_;
    PlatComClear(default_);
  }
  HRESULT InitDefault() {
    IKvClock* system = NewSystemClock();
    if (!system) return E_OUTOFMEMORY;
    PlatComClear(default_);
    // The creation reference goes to default_, and AddClock takes the list's own, so removing the
    // entry leaves the default usable.
    default_ = system;
    current_ = system;
    return AddClock(system);
  }
  HRESULT STDMETHODCALLTYPE AddClock(IKvClock* clock) override {
    if (!clock) return E_POINTER;
    // The larger array is made before the list is touched, so running out of memory leaves it as
    // it was.
    auto* grown = new (std::nothrow) PlatComPtr<IKvClock>[count_ + 1];
    if (!grown) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count_; ++i) grown[i] = std::move(items_[i]);
    grown[count_] = PlatComPtr<IKvClock>(clock);
    delete[] items_;
    items_ = grown;
    ++count_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveClock(IKvClock* clock) override {
    ULONG at = count_;
    for (ULONG i = 0; i < count_; ++i)
      if (items_[i].get() == clock) {
        at = i;
        break;
      }
    if (at == count_) return S_OK;
    // Holds the entry's reference until the method returns, so the clock is not released while the
    // array is being closed up.
    PlatComPtr<IKvClock> gone = std::move(items_[at]);
    for (ULONG i = at + 1; i < count_; ++i) items_[i - 1] = std::move(items_[i]);
    if (--count_ == 0) {
      delete[] items_;
      items_ = nullptr;
    }
    if (current_ == clock) current_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultClock(IKvClock** out) override {
    if (!out) return E_POINTER;
    *out = default_;
    if (default_) default_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentClock(IKvClock* clock) override {
    current_ = clock;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentClock(IKvClock** out) override {
    if (!out) return E_POINTER;
    *out = current_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumClocks(IKvEnumClocks** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto e = PlatComPtr<ClockEnum>::Adopt(new (std::nothrow) ClockEnum());
    if (!e) return E_OUTOFMEMORY;
    if (!e->Take(items_, count_)) return E_OUTOFMEMORY;
    *out = e.Detach();
    return S_OK;
  }

 private:
  IKvClock* default_ = nullptr;
  PlatComPtr<IKvClock>* items_ = nullptr;
  ULONG count_ = 0;
  IKvClock* current_ = nullptr;  // not referenced
};

}  // namespace

IKvClock* NewSystemClock() {
  return new (std::nothrow) SystemClock();
}

IKvRunningClock* NewMixerClock() {
  return new (std::nothrow) MixerClock();
}

HRESULT MixerClockSetMixer(IKvRunningClock* clock, IKVMixer* mixer) {
  if (!clock) return E_POINTER;
  // The cast is unchecked: the clock has to be one made by NewMixerClock.
  return static_cast<MixerClock*>(clock)->SetMixer(mixer);
}

IKvClockList* NewClockList() {
  auto l = PlatComPtr<ClockList>::Adopt(new (std::nothrow) ClockList());
  if (!l) return nullptr;
  if (FAILED(l->InitDefault())) return nullptr;
  return l.Detach();
}

}  // namespace kvdevices
