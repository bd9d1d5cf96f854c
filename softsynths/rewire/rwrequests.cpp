// Device requests to the host (see rwrequests.h).
#include "softsynths/rewire/rwrequests.h"

#include <cstring>

namespace {

// Collects device requests under a lock and turns each batch into calls on the host. Queue accepts
// only the known request types, Take empties the queue in one step, and RwRequests_Run works
// through the batch without the lock, against a transport snapshot its caller passes in. Play,
// stop and a move while running end as notifications through BusCall; the rest are direct calls
// with positions in ReWire ticks.
constexpr size_t kRwRequestsKinds = RW_EVENT_STOP - RW_EVENT_MOVE + 1;
constexpr double kRwRequestsTempoScale = 0.001;  // thousandths of a beat per minute

// The host call takes integer words, so the double travels as its bit pattern, not as a converted
// number.
DWORD_PTR RwRequests_Bits(double value) {
  static_assert(sizeof(double) == sizeof(DWORD_PTR));
  DWORD_PTR bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void RwRequests_Move(const RwEvent& e, IKvHostTransport* host, DWORD_PTR driver, const RwRequestTransport& t) {
  LONGLONG ticks = RwEvent_Word(e, 0);  // sign-extended
  if (t.running) {
    // The transport runs: the host moves it when it handles the post.
    LONGLONG time = 0;
    host->Call2(kRwTicksPerQuarter, static_cast<DWORD_PTR>(ticks), reinterpret_cast<DWORD_PTR>(&time), 0);
    host->BusCall(driver, kRwNotifyMove, static_cast<DWORD_PTR>(time), 0);
  } else {
    host->Call4(kRwTicksPerQuarter, static_cast<DWORD_PTR>(ticks), 0, 0);
  }
}

void RwRequests_Loop(const RwEvent& e, IKvHostTransport* host, const RwRequestTransport& t) {
  LONGLONG start = RwEvent_Word(e, 0);
  LONGLONG end = RwEvent_Word(e, 1);
  // Both switches are reduced to 0 or 1, so an unchanged loop compares equal and makes no host
  // call.
  LONG on = RwEvent_Word(e, 2) != 0 ? 1 : 0;
  if (start == t.loopStart && end == t.loopEnd && on == (t.loopOn != 0 ? 1 : 0)) return;
  LONGLONG span[2] = {start, end};
  host->Call11(kRwTicksPerQuarter, reinterpret_cast<DWORD_PTR>(span), reinterpret_cast<DWORD_PTR>(&on), 0);
}

}  // namespace

HRESULT RwRequestQueue::Queue(const RwEvent& event) {
  if (event.type < RW_EVENT_MOVE || event.type > RW_EVENT_STOP) return E_UNEXPECTED;
  std::lock_guard guard(lock_);
  try {
    pending_.push_back(event);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

std::vector<RwEvent> RwRequestQueue::Take() {
  std::vector<RwEvent> batch;
  std::lock_guard guard(lock_);
  // Swapping hands over the storage without copying events, so the lock is held only briefly.
  batch.swap(pending_);
  return batch;
}

int RwRequests_Run(const std::vector<RwEvent>& batch, IKvHostTransport* host, IUnknown* driverObject,
                   const RwRequestTransport& t) {
  if (batch.empty()) return 1;
  if (!host) return 0;
  const auto driver = reinterpret_cast<DWORD_PTR>(driverObject);
  bool done[kRwRequestsKinds] = {};
  for (const RwEvent& e : batch) {
    // The range test comes first because the type indexes done: types 11 to 16 map to 0 to 5.
    if (e.type < RW_EVENT_MOVE || e.type > RW_EVENT_STOP || done[e.type - RW_EVENT_MOVE]) continue;
    done[e.type - RW_EVENT_MOVE] = true;
    switch (e.type) {
      case RW_EVENT_MOVE:
        RwRequests_Move(e, host, driver, t);
        break;
      case RW_EVENT_SIGNATURE:
        host->Call9(kRwTicksPerQuarter, static_cast<DWORD_PTR>(t.position), e.payload[0], e.payload[1]);
        break;
      case RW_EVENT_TEMPO:
        // The event holds thousandths: 120000 becomes 120.0 beats per minute.
        host->Call6(kRwTicksPerQuarter, static_cast<DWORD_PTR>(t.position),
                    RwRequests_Bits(static_cast<uint32_t>(RwEvent_Word(e, 0)) * kRwRequestsTempoScale), 0);
        break;
      case RW_EVENT_LOOP:
        RwRequests_Loop(e, host, t);
        break;
      case RW_EVENT_PLAY:
        host->BusCall(driver, kRwNotifyPlay, static_cast<DWORD_PTR>(-1), static_cast<DWORD_PTR>(-1));
        break;
      case RW_EVENT_STOP:
        host->BusCall(driver, kRwNotifyStop, static_cast<DWORD_PTR>(-1), static_cast<DWORD_PTR>(-1));
        break;
    }
  }
  return 0;
}
