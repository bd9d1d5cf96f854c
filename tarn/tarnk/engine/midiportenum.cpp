// The enumerators over the mixer's MIDI port lists.
#include "tarnk/engine/midiportenum.h"

#include <algorithm>
#include <new>

#include "tarnk/engine/midiinport.h"

namespace kvengine {
namespace {

// Walks a vector of MIDI ports that the mixer keeps and hands each port out through one chosen
// interface. The two factory functions at the end share this class and differ only in the
// enumerator type and the interface they ask for. The walk never passes the length taken at
// construction, nor the list's present end if that is nearer.
template <class Enum, class Item>
class MixerMidiPortEnum final : public PlatComObject<Enum> {
 public:
  MixerMidiPortEnum(IUnknown* owner, const std::vector<IUnknown*>* list, REFIID itemIid)
      : owner_(owner), list_(list), itemIid_(itemIid), count_(static_cast<ULONG>(list->size())) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** items, ULONG* fetched) override {
    if (!items || (count > 1 && !fetched)) return E_POINTER;
    // With fetched = 2 on entry, Next(3, ...) returns at most two ports; a count of 1 ignores the
    // incoming value.
    const ULONG limit = count > 1 ? *fetched : count;
    ULONG n = 0;
    while (n < count && n < limit && HasMore()) {
      IUnknown* port = (*list_)[position_++];
      // A port that lacks the interface is passed over without using a slot. QueryInterface adds
      // the reference that the caller must release.
      if (SUCCEEDED(port->QueryInterface(itemIid_, reinterpret_cast<void**>(&items[n])))) ++n;
    }
    if (fetched) *fetched = n;
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    // Skipping exactly the rest also answers S_FALSE: with 5 ports and position 3, Skip(2) ends at
    // 5. Comparing with the remainder avoids overflow in position_ + n.
    if (n >= count_ - position_) {
      position_ = count_;
      return S_FALSE;
    }
    position_ += n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvMixerMidiEnum<Item>** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // The live list may have shrunk since the count was taken.
  bool HasMore() const { return position_ < std::min<size_t>(count_, list_->size()); }

  PlatComPtr<IUnknown> owner_;
  const std::vector<IUnknown*>* list_;
  IID itemIid_;
  ULONG count_;
  ULONG position_ = 0;
};

}  // namespace

IEnumMIDIMixerIn* NewMixerMidiInEnum(IUnknown* owner, const std::vector<IUnknown*>* list) {
  return new (std::nothrow) MixerMidiPortEnum<IEnumMIDIMixerIn, IKvSynthPort>(owner, list, IID_IKvSynthPort);
}

IEnumMIDIMixerOut* NewMixerMidiOutEnum(IUnknown* owner, const std::vector<IUnknown*>* list) {
  return new (std::nothrow) MixerMidiPortEnum<IEnumMIDIMixerOut, IKVMixerMIDIOut>(owner, list, IID_IKVMixerMIDIOut);
}

}  // namespace kvengine
