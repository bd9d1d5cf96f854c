// Where the metronome's click is mixed in: the bus that carries the mark.
// At most one bus of the main and sub buses carries it; the preview bus
// keeps its own mark beside that.
#include "tarnk/engine/mixer.h"

namespace kvengine {

HRESULT Mixer::AssignMetronomePort(LONG n) {
  IKVMixerIn* target = nullptr;
  if (n == -1) {
    target = previewBus_.get();
  } else {
    for (IKVMixerIn* b : mainSub_)
      if (!target && b->GetPortNumber() == n) target = b;
  }
  if (!target) return S_OK;
  for (IKVMixerIn* b : mainSub_)
    if (static_cast<CKvMixerBus*>(b)->Flags() & kPortMetronome) b->SetMetronomeBus(FALSE);
  target->SetMetronomeBus(TRUE);
  return S_OK;
}

// Answers 1 when the preview bus does not carry the mark, 0 when it does;
// without a preview bus there is nothing to ask.
HRESULT Mixer::GetMetronomeOnPreview() {
  if (!previewBus_) return E_UNEXPECTED;
  return (static_cast<CKvMixerBus*>(previewBus_.get())->Flags() & kPortMetronome) ? S_OK : S_FALSE;
}

HRESULT Mixer::SetMetronomeOnPreview(int) { return GetMetronomeOnPreview(); }

}  // namespace kvengine
