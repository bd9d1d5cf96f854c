// The mixer's preview bus and the preview's time line: the bus is made on
// demand, named "Preview" and routed to one hardware output, which then
// carries the preview's own anchors, loop and end.
#include <new>

#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

constexpr DWORD kPreviewFrontPair = 0x3;
constexpr DWORD kPreviewPropertyMaxEffects = 64;

CKvHardwarePort* AsHardware(CKvMixerPort* p) {
  return p && p->GetBusType() == KVBUS_HARDWARE ? static_cast<CKvHardwarePort*>(p) : nullptr;
}

}  // namespace

// Refused (1) while the transport plays or when no output has the number.
HRESULT Mixer::SetPreviewPort(LONG port) {
  if (road_.Context().transportState.load(std::memory_order_acquire) & kTsPlaying) return S_FALSE;
  if (port < 0 || static_cast<size_t>(port) >= hardware_.size()) return S_FALSE;
  if (!previewBus_) {
    auto* bus = new (std::nothrow) CKvMixerBus(&road_.Context(), KVBUS_PREVIEW);
    if (!bus) return E_OUTOFMEMORY;
    static_cast<IKVMixerIn*>(bus)->SetProperty(kPreviewPropertyMaxEffects, &maxEffects_);
    bus->SetUserValue(0);
    bus->SetNumber(-3);
    previewBus_ = PlatComPtr<IKVMixerIn>::Adopt(bus);
    road_.SetPreviewBus(bus);
  }
  auto* bus = static_cast<CKvMixerBus*>(previewBus_.get());
  if (CKvHardwarePort* old = AsHardware(bus->Output(kPreviewFrontPair))) old->SetCarriesPreview(FALSE);
  auto* target = static_cast<CKvMixerPort*>(hardware_[static_cast<size_t>(port)]);
  const HRESULT hr = RouteBus(previewBus_.get(), target, kPreviewFrontPair);
  if (FAILED(hr)) return hr;
  previewBus_->SetName(u"Preview");
  if (CKvHardwarePort* hw = AsHardware(target)) hw->SetCarriesPreview(TRUE);
  previewPort_ = port;
  return S_OK;
}

HRESULT Mixer::SetPreviewLoop(int64_t position, int64_t, const _tag_looppoint* loop) {
  return road_.SetPreviewLoop(position, loop);
}

HRESULT Mixer::GetPreviewLoop(_tag_looppoint* out) { return road_.GetPreviewLoop(out); }

// The bus keeps the end; the prepared outputs take it into their time lines.
HRESULT Mixer::SetPreviewEnd(int64_t time) {
  if (!previewBus_) return S_OK;
  const HRESULT hr = previewBus_->SetEndTime(time);
  if (SUCCEEDED(hr))
    for (IKVMixerIn* p : hardware_) {
      auto* hw = static_cast<CKvHardwarePort*>(static_cast<CKvMixerPort*>(p));
      if (hw->Flags() & kPortPrepared) hw->SetPreviewEnd(time);
    }
  return hr;
}

HRESULT Mixer::GetPreviewEnd(int64_t* out) {
  if (!previewBus_) return E_FAIL;
  return previewBus_->GetEndTime(out);
}

HRESULT Mixer::GetPreviewPortInfo(int64_t* position, DWORD* kind) {
  if (!previewBus_) return E_NOTIMPL;
  if (!position || !kind) return E_POINTER;
  *kind = 4;
  *position = 0;
  if (CKvHardwarePort* hw = AsHardware(static_cast<CKvMixerBus*>(previewBus_.get())->Output(kPreviewFrontPair)))
    hw->GetLastBlock(position, kind);
  return S_OK;
}

}  // namespace kvengine
