// The transport's clocks: the play and preview clocks, and the advise clock
// that signals events and semaphores as the play position moves.
#include <new>

#include "platform/threads/sync.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

// Answers from the transport on each call and stores no time itself. Its counted pointer to the
// owner means that whoever keeps this clock keeps the transport too.
class TransportClock final : public PlatComObject<IKvClock> {
 public:
  TransportClock(Transport* owner, int kind) : owner_(owner), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE GetTime(int64_t* time) override {
    if (!time) return E_POINTER;
    // Without an owner *time stays as the caller left it, which is why GetTimeMs starts from zero.
    if (!owner_) return S_FALSE;
    *time = kind_ == 0 ? owner_->PlayPosition() : owner_->PreviewPosition();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* ms) override {
    if (!ms) return E_POINTER;
    // Positions are in 100 ns units, so 25,000,000 becomes 2,500 ms. The cast to DWORD wraps after
    // about 49.7 days.
    int64_t t = 0;
    const HRESULT hr = GetTime(&t);
    *ms = static_cast<DWORD>(t / 10000);
    return hr;
  }

 private:
  PlatComPtr<Transport> owner_;
  int kind_;
};

IKvClock* NewTransportClock(Transport* owner, int kind) { return new (std::nothrow) TransportClock(owner, kind); }

// Holds one-shot and periodic requests in two fixed tables and signals them only when Fire is
// called. A slot is free while its handle is null, and one lock guards the tables, the count, the
// hold flag and the owner pointer.
class AdviseClock final : public PlatComObject<IReferenceClock> {
 public:
  // The advise clock is owned by its transport and holds no reference on it
  // (the transport would never be freed otherwise); the transport detaches
  // it before it goes.
  explicit AdviseClock(Transport* owner) : owner_(owner) { InitializeCriticalSection(&lock_); }
  ~AdviseClock() override { DeleteCriticalSection(&lock_); }

  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    // The lock is kept across the call into the transport, so Detach cannot clear the owner
    // halfway through a read.
    PlatCriticalSectionLock hold(&lock_);
    *time = owner_ ? owner_->PlayPosition() : 0;
    return S_OK;
  }

  // Takes the first free slot and gives its index, 0 to 63, as the cookie; E_FAIL means that the
  // table is full.
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                       DWORD_PTR* cookie) override {
    if (!cookie) return E_POINTER;
    PlatCriticalSectionLock hold(&lock_);
    for (int i = 0; i < kAdviseSlots; ++i) {
      OneShot& s = oneShots_[i];
      if (s.event) continue;
      s = {event, baseTime, streamTime};
      ++active_;
      *cookie = static_cast<DWORD_PTR>(i);
      return S_OK;
    }
    return E_FAIL;
  }

  // Cookies here run from 64 to 127, so Unadvise can tell the table from the number alone.
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                           DWORD_PTR* cookie) override {
    if (!cookie) return E_POINTER;
    PlatCriticalSectionLock hold(&lock_);
    for (int i = 0; i < kAdviseSlots; ++i) {
      Periodic& s = periodic_[i];
      if (s.semaphore) continue;
      s = {semaphore, startTime, period, 0};
      ++active_;
      *cookie = static_cast<DWORD_PTR>(kAdviseSlots + i);
      return S_OK;
    }
    return E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) override {
    PlatCriticalSectionLock hold(&lock_);
    if (cookie < static_cast<DWORD_PTR>(kAdviseSlots)) {
      // A one-shot that has already fired has an empty slot, so cancelling it late gives E_FAIL
      // and leaves active_ alone.
      if (!oneShots_[cookie].event) return E_FAIL;
      oneShots_[cookie] = {};
    } else if (cookie < static_cast<DWORD_PTR>(2 * kAdviseSlots)) {
      Periodic& s = periodic_[cookie - kAdviseSlots];
      if (!s.semaphore) return E_FAIL;
      s = {};
    } else {
      return E_FAIL;
    }
    --active_;
    return S_OK;
  }

  void SetHold(bool hold) {
    PlatCriticalSectionLock lock(&lock_);
    hold_ = hold;
  }

  void Fire() {
    PlatCriticalSectionLock hold(&lock_);
    if (hold_ || active_ == 0 || !owner_) return;
    const int64_t now = owner_->PlayPosition();
    for (OneShot& s : oneShots_) {
      // Due once base plus stream is reached: base 1000 and stream 500 fire at position 1500.
      if (!s.event || s.base + s.stream > now) continue;
      SetEvent(s.event);
      s = {};
      --active_;
    }
    for (Periodic& s : periodic_) {
      // A period of zero would keep the loop below running for good, since its due time would not
      // advance.
      if (!s.semaphore || s.period <= 0) continue;
      // One release for every period passed since the last counted one.
      while (s.start + (s.passes + 1) * s.period <= now) {
        ReleaseSemaphore(s.semaphore, 1, nullptr);
        // With start 0, period 100 and position 350, this ends at 3 after three releases; the next
        // is due at 400.
        ++s.passes;
      }
    }
  }

  // Needed when the position moves back: with 3 passes counted at period 100, a return to 0 would
  // otherwise bring no release before 400. Counting resumes from each start time, so a position
  // already far past it yields a burst on the next Fire.
  void RestartPeriodic() {
    PlatCriticalSectionLock hold(&lock_);
    for (Periodic& s : periodic_) s.passes = 0;
  }

  // Clients may still hold this clock after the transport has gone; from here on GetTime reports 0
  // and Fire returns at once.
  void Detach() {
    PlatCriticalSectionLock hold(&lock_);
    owner_ = nullptr;
  }

 private:
  struct OneShot {
    HEVENT event;
    int64_t base;
    int64_t stream;
  };
  struct Periodic {
    HSEMAPHORE semaphore;
    int64_t start;
    int64_t period;
    int64_t passes;
  };

  Transport* owner_;
  CRITICAL_SECTION lock_;
  bool hold_ = false;
  // Occupied slots in both tables together; lets Fire leave before it asks for the position.
  int active_ = 0;
  OneShot oneShots_[kAdviseSlots]{};
  Periodic periodic_[kAdviseSlots]{};
};

AdviseClock* NewAdviseClock(Transport* owner) { return new (std::nothrow) AdviseClock(owner); }
IReferenceClock* AdviseClockInterface(AdviseClock* clock) { return clock; }
void AdviseClockSetHold(AdviseClock* clock, bool hold) { clock->SetHold(hold); }
void AdviseClockFire(AdviseClock* clock) { clock->Fire(); }
void AdviseClockRestartPeriodic(AdviseClock* clock) { clock->RestartPeriodic(); }
void AdviseClockDetach(AdviseClock* clock) { clock->Detach(); }

}  // namespace kvengine
