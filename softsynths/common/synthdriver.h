// The driver class every soft-synth plug-in builds on: it answers the
// driver interface the kernel's MIDI driver manager calls, lists the
// plug-in's devices from their descriptions and opens the one a record
// names. A plug-in gives its name, synth kind, devices and device maker.
#pragma once

#include <new>

#include "softsynths/common/synthdescribe.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvsynth {

class CKvSoftSynthClassBase : public PlatComObject<IKvSoftSynthClass> {
 public:
  // The manager is not referenced: it holds its drivers and outlives them.
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR parent, IUnknown* manager) override;
  HRESULT STDMETHODCALLTYPE QueryService(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() override { return KVMIDIDRV_SOFTSYNTH; }
  // A soft synth lists no plain MIDI ports.
  HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn** out) override;
  HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut** out) override;
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) override;
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) override;
  HRESULT STDMETHODCALLTYPE QueryClose() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsClosed() override { return 1; }

  DWORD_PTR Settings() const { return settings_; }
  IUnknown* Manager() const { return manager_; }
  bool Initialized() const { return initialized_; }

 protected:
  virtual LPCWSTR Name() const = 0;
  virtual DWORD DeviceCount() = 0;
  virtual HRESULT DescribeDevice(DWORD index, KvSynthDescription* out) = 0;
  // A new device for `index` with its one reference.
  virtual HRESULT CreateDevice(DWORD index, IKvSoftSynthDevice** out) = 0;

 private:
  DWORD_PTR settings_ = 0;
  IUnknown* manager_ = nullptr;
  bool initialized_ = false;
};

// The body of a plug-in's KvMIDIDriver_CreateDriverClass: makes the
// driver, queries it for the driver interface into `out` and answers that
// query's result; a driver that fails it is destroyed.
template <class Driver>
HRESULT CreateDriverClass(IKvSoftSynthDriver** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* driver = new (std::nothrow) Driver();
  if (!driver) return E_OUTOFMEMORY;
  const HRESULT hr = driver->QueryInterface(IID_IKvSoftSynthDriver, reinterpret_cast<void**>(out));
  driver->Release();
  return hr;
}

}  // namespace kvsynth
