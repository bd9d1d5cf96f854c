// The mixer's bus set: adding and removing sub and effect buses, their dense
// ids, effect-bus assignment and the routing of the main and sub buses onto
// the hardware outputs. Every change runs inside a frame that stops the
// device threads first.
#include <new>

#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

// Marks a route value whose low 31 bits index the main/sub list; without the bit the value indexes
// the hardware outputs. So 0x80000000 means the main bus, 0x80000002 the third list entry and
// plain 1 the second hardware output.
constexpr DWORD kBusRouteToList = 0x80000000u;
// Route mask for every bus here except the main one, whose channel pairs take their masks from
// kKvPairMasks.
constexpr DWORD kBusFrontPair = 0x3;
constexpr DWORD kBusPropertyMaxEffects = 64;
// Raised by AddBus and also when RemoveBus finds its bus in the main/sub list, so it tells that
// the list changed, not that it grew.
constexpr DWORD kBusChangeAdded = 0x2;
constexpr DWORD kBusChangeFxRemoved = 0x8;

// The cast is unchecked, so only pointers that really are CKvMixerBus objects may come here; route
// targets, which can be hardware outputs, are cast to CKvMixerPort in RouteBus instead.
CKvMixerBus* AsBus(IKVMixerIn* p) { return static_cast<CKvMixerBus*>(p); }

// "BUS %c": 'A'.. for the first 26 entries of the main/sub list, then 'a'..
void NameSubBus(IKVMixerIn* bus, size_t entries) {
  // With 2 entries the name is "BUS C", with 25 it is "BUS Z" and with 26 it starts over at "BUS
  // a".
  const WCHAR letter = entries < 26 ? static_cast<WCHAR>(u'A' + entries) : static_cast<WCHAR>(u'a' + (entries - 26));
  const WCHAR name[] = {u'B', u'U', u'S', u' ', letter, 0};
  bus->SetName(name);
}

}  // namespace

// The returned value records what was done and must reach CloseFrame on every way out, or the
// engine stays suspended.
Mixer::BusFrame Mixer::OpenSuspensionFrame() {
  if ((EngineWord() & kMixerEngineStreamsStarted) ||
      (TransportWord() & (kMixerTransportConnected | kMixerTransportInputs))) {
    road_.SuspendEngine();
    return BusFrame::Suspended;
  }
  return BusFrame::None;
}

// Started streams are tested first, since they call for suspending the whole engine. With streams
// stopped but a graph connected, only the graph is taken down, and CloseFrame connects it again.
Mixer::BusFrame Mixer::OpenDisconnectionFrame() {
  if (EngineWord() & kMixerEngineStreamsStarted) {
    road_.SuspendEngine();
    return BusFrame::Suspended;
  }
  if (TransportWord() & (kMixerTransportConnected | kMixerTransportInputs)) {
    road_.DisconnectRenderGraph();
    return BusFrame::Disconnected;
  }
  return BusFrame::None;
}

// Undoes only what the opener reported, so an idle mixer is not started by a bus change; a frame
// of None answers S_OK.
HRESULT Mixer::CloseFrame(BusFrame frame) {
  switch (frame) {
    case BusFrame::Suspended:
      return road_.ResumeEngine();
    case BusFrame::Disconnected:
      return road_.ConnectRenderGraph();
    default:
      return S_OK;
  }
}

// Ids stay dense: the main bus 0, then the sub, effect and soft-synth buses
// in list order from 1. The counter then holds the first free id.
void Mixer::RenumberBuses() {
  // Ids are positions, not lasting handles: with sub buses 1 and 2 and effect bus 3, removing id 1
  // turns the old 2 into 1 and the effect bus into 2.
  nextBusId_ = 1;
  for (size_t i = 0; i < mainSub_.size(); ++i)
    AsBus(mainSub_[i])->SetNumber(i == 0 ? 0 : static_cast<LONG>(nextBusId_++));
  for (IKVMixerIn* b : fx_) AsBus(b)->SetNumber(static_cast<LONG>(nextBusId_++));
  for (IKVMixerIn* b : softSynth_) AsBus(b)->SetNumber(static_cast<LONG>(nextBusId_++));
}

HRESULT Mixer::RouteBus(IKVMixerIn* bus, IKVMixerIn* target, DWORD mask) {
  return AsBus(bus)->Route(static_cast<CKvMixerPort*>(target), mask);
}

// Takes a bus out of the mixer's and the road's lists; the mixer's list
// reference passes to the caller.
void Mixer::RemoveFromLists(IKVMixerIn* bus) {
  for (auto* list : {&mainSub_, &fx_, &softSynth_})
    for (auto it = list->begin(); it != list->end(); ++it)
      if (*it == bus) {
        // The erase invalidates the iterator, so the search has to end here. A bus found in none
        // of the lists leaves the road's list alone too.
        list->erase(it);
        road_.RemoveBus(AsBus(bus));
        return;
      }
}

// A bus leaving the mixer stops, leaves the graph it fed and gets id -1;
// the caller's reference (the list's) is released.
void Mixer::RetireBus(IKVMixerIn* in) {
  // Adopt takes over the reference without adding one, and it is dropped when this method ends. A
  // caller that still needs the bus must hold its own reference, as RemoveBus does.
  auto bus = PlatComPtr<CKvMixerBus>::Adopt(AsBus(in));
  if (bus->Flags() & kPortPrepared) {
    bus->StopStream();
    bus->Disconnect();
  }
  bus->SetSoftSynth(nullptr, 0);
  bus->SetNumber(-1);
}

// Looks up one step only; null means no parent is recorded, which RemoveSynthFamily takes to mean
// that the bus is itself the root.
IKVMixerIn* Mixer::SynthParent(IKVMixerIn* bus) const {
  for (const auto& link : synthParents_)
    if (link.first == bus) return link.second;
  return nullptr;
}

// A soft synth leaves as a whole: the buses of the root's sub-devices are
// retired here; the root, out of the lists, is handed back to the caller.
IKVMixerIn* Mixer::RemoveSynthFamily(IKVMixerIn* bus) {
  // Any member of the family may be passed in; a sub-device's bus is first traced back to its
  // root.
  IKVMixerIn* root = SynthParent(bus);
  if (!root) root = bus;
  for (size_t i = 0; i < softSynth_.size();) {
    IKVMixerIn* child = softSynth_[i];
    if (SynthParent(child) != root) {
      ++i;
      continue;
    }
    // Removal moves the next bus into slot i, so the index advances only past buses of other
    // families.
    RemoveFromLists(child);
    ForgetSynthParent(child);
    RetireBus(child);
  }
  RemoveFromLists(root);
  ForgetSynthParent(root);
  AsBus(root)->SetSoftSynth(nullptr, 0);
  return root;
}

void Mixer::ForgetSynthParent(IKVMixerIn* bus) {
  for (auto it = synthParents_.begin(); it != synthParents_.end(); ++it)
    if (it->first == bus) {
      synthParents_.erase(it);
      return;
    }
}

HRESULT Mixer::AddBus(LONG target, IKVMixerIn** out) {
  if (out) *out = nullptr;
  if (mainSub_.empty()) return E_UNEXPECTED;
  // The target is checked before anything changes.
  IKVMixerIn* to = nullptr;
  const DWORD route = static_cast<DWORD>(target);
  if (route & kBusRouteToList) {
    // The bit is stripped before the range check, so a target of -1 becomes index 0x7FFFFFFF and
    // fails as out of range.
    const DWORD index = route & ~kBusRouteToList;
    if (index >= mainSub_.size()) return E_INVALIDARG;
    to = mainSub_[index];
  } else {
    if (route >= hardware_.size()) return E_INVALIDARG;
    to = hardware_[route];
  }
  auto made = PlatComPtr<CKvMixerBus>::Adopt(new (std::nothrow) CKvMixerBus(&road_.Context(), KVBUS_SUB));
  if (!made) return E_OUTOFMEMORY;
  CKvMixerBus* bus = made.get();
  static_cast<IKVMixerIn*>(bus)->SetProperty(kBusPropertyMaxEffects, &maxEffects_);
  bus->SetUserValue(0);
  bus->SetNumber(static_cast<LONG>(nextBusId_));
  // Opened only after the target check and the allocation, so the earlier error returns have no
  // frame to close.
  const BusFrame frame = OpenDisconnectionFrame();
  const HRESULT hr = RouteBus(bus, to, kBusFrontPair);
  if (FAILED(hr)) {
    made.Reset();  // before the engine runs again
    CloseFrame(frame);
    return hr;
  }
  // The lists change only once the route has succeeded. Detach hands the creation reference to the
  // list, which keeps the raw pointer usable below.
  mainSub_.push_back(made.Detach());
  road_.AddBus(bus);
  NameSubBus(bus, mainSub_.size());
  // The new bus ends the main/sub list but is numbered ahead of the effect and soft-synth buses,
  // so their ids move up: with main 0, sub 1 and effect 2, the new sub becomes 2 and the effect
  // bus 3.
  RenumberBuses();
  KvRecomputeSolo(&road_.Context());
  MarkChange(kBusChangeAdded);
  if (out) bus->QueryInterface(IID_IKVMixerIn, reinterpret_cast<void**>(out));
  ++nextBusId_;
  road_.NotifyBusAdded(bus);
  CloseFrame(frame);
  return S_OK;
}

// If no main or sub bus carries assignTo, the effect bus is still added and S_OK returned, but it
// has no route.
HRESULT Mixer::AddFXBus(LONG assignTo, IKVMixerIn** out) {
  if (out) *out = nullptr;
  auto* bus = new (std::nothrow) CKvMixerBus(&road_.Context(), KVBUS_FX);
  if (!bus) return E_OUTOFMEMORY;
  static_cast<IKVMixerIn*>(bus)->SetProperty(kBusPropertyMaxEffects, &maxEffects_);
  bus->SetUserValue(0);
  bus->SetNumber(static_cast<LONG>(nextBusId_));
  fx_.push_back(bus);
  road_.AddBus(bus);
  bus->SetName(u"FX");
  const BusFrame frame = OpenSuspensionFrame();
  // The last main or sub bus carrying the id holds the route.
  for (IKVMixerIn* target : mainSub_)
    if (target->GetPortNumber() == assignTo) RouteBus(bus, target, kBusFrontPair);
  RenumberBuses();
  // If the transport reports a connected graph, the new bus has to join it here, after its route
  // has been set.
  if (TransportWord() & kMixerTransportConnected) bus->Connect(road_.Context().Format(), false);
  KvRecomputeSolo(&road_.Context());
  if (out) bus->QueryInterface(IID_IKVMixerIn, reinterpret_cast<void**>(out));
  ++nextBusId_;
  CloseFrame(frame);
  road_.NotifyBusAdded(bus);
  return S_OK;
}

HRESULT Mixer::RemoveBus(LONG id) {
  const BusFrame frame = OpenSuspensionFrame();
  IKVMixerIn* removed = nullptr;
  // The preview bus is held apart from the lists and has its own id, -3. If there is none, Detach
  // yields null and the call ends in S_FALSE below.
  if (id == -3) {
    removed = previewBus_.Detach();
    road_.SetPreviewBus(nullptr);
  } else if (id == 0) {
    CloseFrame(frame);
    return E_UNEXPECTED;  // the main bus stays
  } else {
    // Starts at 1 because entry 0 is the main bus. The !removed test ends each search at the first
    // match and skips the later lists.
    for (size_t i = 1; i < mainSub_.size() && !removed; ++i)
      if (mainSub_[i]->GetPortNumber() == id) {
        removed = mainSub_[i];
        MarkChange(kBusChangeAdded);
      }
    for (size_t i = 0; i < fx_.size() && !removed; ++i)
      if (fx_[i]->GetPortNumber() == id) {
        removed = fx_[i];
        MarkChange(kBusChangeFxRemoved);
      }
    for (size_t i = 0; i < softSynth_.size() && !removed; ++i)
      if (softSynth_[i]->GetPortNumber() == id) removed = softSynth_[i];
  }
  if (!removed) {
    CloseFrame(frame);
    return S_FALSE;
  }
  // A soft synth takes its whole family along, and the bus handled from here on is the root, even
  // if the id named a sub-device. The preview bus is in no list, so it skips the removal.
  if (removed->GetBusType() == KVBUS_SOFTSYNTH) {
    removed = RemoveSynthFamily(removed);
  } else if (removed->GetBusType() != KVBUS_PREVIEW) {
    RemoveFromLists(removed);
  }
  // Kept alive for the notice, which names the bus.
  PlatComPtr<IKVMixerIn> alive(removed);
  RetireBus(removed);
  RenumberBuses();
  // What fed the removed bus now feeds the main bus.
  IKVMixerIn* main = mainSub_[0];
  // Outputs are matched by address, which stays valid for comparison because the local reference
  // keeps the removed bus alive.
  for (size_t i = 1; i < mainSub_.size(); ++i)
    if (AsBus(mainSub_[i])->Output(kBusFrontPair) == static_cast<CKvMixerPort*>(AsBus(removed)))
      RouteBus(mainSub_[i], main, kBusFrontPair);
  for (auto* list : {&fx_, &softSynth_})
    for (IKVMixerIn* b : *list)
      if (AsBus(b)->Output(kBusFrontPair) == static_cast<CKvMixerPort*>(AsBus(removed)))
        RouteBus(b, main, kBusFrontPair);
  KvRecomputeSolo(&road_.Context());
  road_.NotifyBusRemoved(AsBus(removed));
  // Dropped before the frame closes, so if this is the last reference the bus is destroyed while
  // the engine is still stopped.
  alive = nullptr;
  CloseFrame(frame);
  return S_OK;
}

HRESULT Mixer::RemoveBuses(EBUSTYPE type) {
  // Both refusals come before the frame is opened, so nothing needs undoing.
  if (TransportWord() & kMixerTransportPlaying) return S_FALSE;
  if (type == KVBUS_MAIN || type == KVBUS_PREVIEW) return E_UNEXPECTED;
  const BusFrame frame = OpenSuspensionFrame();
  switch (type) {
    case KVBUS_SUB:
      // Buses are taken from the back until only entry 0, the main bus, is left.
      while (mainSub_.size() > 1) {
        IKVMixerIn* b = mainSub_.back();
        RemoveFromLists(b);
        RetireBus(b);
      }
      // Effect and soft-synth buses fed a sub bus that is gone.
      for (auto* list : {&fx_, &softSynth_})
        for (IKVMixerIn* b : *list)
          if (AsBus(b)->Output(kBusFrontPair) && AsBus(b)->Output(kBusFrontPair) != AsBus(mainSub_[0]))
            RouteBus(b, mainSub_[0], kBusFrontPair);
      break;
    case KVBUS_FX:
      while (!fx_.empty()) {
        IKVMixerIn* b = fx_.back();
        RemoveFromLists(b);
        RetireBus(b);
      }
      break;
    // Each pass removes at least the last bus of the list along with its family, so the loop ends.
    case KVBUS_SOFTSYNTH:
      while (!softSynth_.empty()) RetireBus(RemoveSynthFamily(softSynth_.back()));
      break;
    default:
      break;
  }
  nextBusId_ = 1;
  CloseFrame(frame);
  return S_OK;
}

// An unknown effect bus and one without a route look the same to the caller: S_FALSE with a target
// of -1.
HRESULT Mixer::GetFXBusAssignment(LONG fxId, LONG* target) {
  if (!target) return E_POINTER;
  *target = -1;
  for (IKVMixerIn* b : fx_)
    if (b->GetPortNumber() == fxId) {
      CKvMixerPort* to = AsBus(b)->Output(kBusFrontPair);
      if (!to) return S_FALSE;
      *target = to->GetPortNumber();
      return S_OK;
    }
  return S_FALSE;
}

// S_FALSE means that one of the two ids was not found and no route was changed.
HRESULT Mixer::SetFXBusAssignment(LONG fxId, LONG busId) {
  IKVMixerIn* fx = nullptr;
  for (IKVMixerIn* b : fx_)
    if (!fx && b->GetPortNumber() == fxId) fx = b;
  if (!fx) return S_FALSE;
  for (IKVMixerIn* target : mainSub_)
    if (target->GetPortNumber() == busId) return RouteBus(fx, target, kBusFrontPair);
  return S_FALSE;
}

HRESULT Mixer::GetMainBusRouting(DWORD* routes, DWORD* count) {
  if (!count) return E_POINTER;
  // Rounds up, so an odd last channel still gets a pair: 3 channels make 2 pairs.
  const DWORD pairs = (channels_ + 1) / 2;
  *count = pairs;
  if (mainSub_.empty()) return S_OK;
  // The count is already stored, so a caller can pass null routes to learn the size and will get
  // E_POINTER with it. The incoming count is not read; routes needs room for that many entries.
  if (!routes) return E_POINTER;
  for (DWORD k = 0; k < pairs && k < std::size(kKvPairMasks); ++k) {
    CKvMixerPort* to = AsBus(mainSub_[0])->Output(kKvPairMasks[k]);
    routes[k] = to ? static_cast<DWORD>(to->GetPortNumber()) : static_cast<DWORD>(-1);
  }
  return S_OK;
}

// The count argument is ignored; the array must hold one hardware index for each channel pair of
// the mixer.
HRESULT Mixer::SetMainBusRouting(const DWORD* routes, DWORD) {
  if (!routes) return E_POINTER;
  if (mainSub_.empty()) return E_UNEXPECTED;
  const DWORD pairs = (channels_ + 1) / 2;
  // Every entry is checked before any route changes.
  for (DWORD k = 0; k < pairs && k < std::size(kKvPairMasks); ++k)
    if (routes[k] >= hardware_.size()) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (DWORD k = 0; k < pairs && k < std::size(kKvPairMasks); ++k)
    hr = RouteBus(mainSub_[0], hardware_[routes[k]], kKvPairMasks[k]);
  return hr;
}

HRESULT Mixer::GetSubBusRouting(DWORD* routes, DWORD* count) {
  if (!count) return E_POINTER;
  const DWORD subs = mainSub_.empty() ? 0 : static_cast<DWORD>(mainSub_.size() - 1);
  *count = subs;
  if (subs && !routes) return E_POINTER;
  for (DWORD i = 0; i < subs; ++i) {
    CKvMixerPort* to = AsBus(mainSub_[i + 1])->Output(kBusFrontPair);
    // An output with no target is reported as -1, which SetSubBusRouting rejects as out of range.
    if (!to) {
      routes[i] = static_cast<DWORD>(-1);
      continue;
    }
    const EBUSTYPE type = to->GetBusType();
    // Ids in the main/sub list equal list positions after renumbering, so these values can go back
    // into SetSubBusRouting: a sub bus feeding the main bus reads 0x80000000.
    routes[i] = static_cast<DWORD>(to->GetPortNumber()) |
                ((type == KVBUS_MAIN || type == KVBUS_SUB) ? kBusRouteToList : 0u);
  }
  return S_OK;
}

HRESULT Mixer::SetSubBusRouting(const DWORD* routes, DWORD) {
  const size_t subs = mainSub_.empty() ? 0 : mainSub_.size() - 1;
  if (subs && !routes) return E_POINTER;
  // The whole array is checked first, so one bad entry leaves all routes as they were. Entry i
  // belongs to list entry i + 1, as the main bus is not included.
  for (size_t i = 0; i < subs; ++i) {
    const DWORD r = routes[i];
    const bool ok = (r & kBusRouteToList) ? (r & ~kBusRouteToList) < mainSub_.size() : r < hardware_.size();
    if (!ok) return E_INVALIDARG;
  }
  HRESULT hr = S_OK;
  for (size_t i = 0; i < subs; ++i) {
    const DWORD r = routes[i];
    IKVMixerIn* to = (r & kBusRouteToList) ? mainSub_[r & ~kBusRouteToList] : hardware_[r];
    hr = RouteBus(mainSub_[i + 1], to, kBusFrontPair);
  }
  return hr;
}

HRESULT Mixer::GetPortEffectChain(IUnknown** out, EBUSTYPE type, LONG id) {
  if (out) *out = nullptr;
  // Holds the port found only for this call; the caller receives just the effect chain.
  PlatComPtr<IKVMixerIn> port;
  const HRESULT hr = FindPort(port.put(), type, id);
  if (FAILED(hr)) return hr;
  return port->GetEffectChain(out);
}

}  // namespace kvengine
