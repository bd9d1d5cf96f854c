// The built-in MIDI driver over the system MIDI devices, in its two
// flavours: one input and one output per device, or the mapper as the only
// output; and the walks over a driver's inputs and outputs.
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/devices/imididrivers.h"

namespace kvdevices {

class KVAPI CKvMMEMIDIDriver final : public PlatComObject<IKvSoftSynthDriver> {
 public:
  explicit CKvMMEMIDIDriver(bool mapper);
  ~CKvMMEMIDIDriver() override;

  // S_FALSE when the flavour finds no device (the driver is not kept).
  HRESULT Init();

  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR value, IUnknown* host) override;
  HRESULT STDMETHODCALLTYPE QueryService(REFIID, void** out) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() override { return mapper_ ? KVMIDIDRV_MAPPER : KVMIDIDRV_MME; }
  HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn** out) override;
  HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut** out) override;

 private:
  bool mapper_;
  DWORD_PTR hostValue_ = 0;
  IUnknown* host_ = nullptr;  // not referenced: the manager owns the driver
  std::vector<PlatComPtr<IKvMIDIInput>> inputs_;
  std::vector<PlatComPtr<IKvMIDIOutPort>> outputs_;
};

// Makes a flavour of the driver and asks it for `iid`; the Init failure
// (S_FALSE without devices) is returned and nothing is handed out.
KVAPI HRESULT KvDevices_CreateMMEMIDIDriver(bool mapper, REFIID iid, void** out);

}  // namespace kvdevices
