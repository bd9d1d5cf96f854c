// The DLS synthesizer's driver class: the music object, the voice-set
// manager, the open devices (one device offered) and the default voice set
// kept in the "DLS Soft Synth" settings.
#pragma once

#include <vector>

#include "softsynths/common/synthdriver.h"
#include "softsynths/dlssynth/voicesets.h"
#include "tarnk/core/settings/metric.h"

namespace kvdls {

class CKvDLSDevice;

// Settings values under "DLS Soft Synth".
inline constexpr LONG kDlsSettingSaved = 0;
inline constexpr LONG kDlsSettingPath = 1000;
inline constexpr LONG kDlsSettingGuid = 1001;
inline constexpr LONG kDlsSettingName = 1002;

class CKvDLSDriver final : public kvsynth::CKvSoftSynthClassBase, public IKvVoiceSetOwner {
 public:
  CKvDLSDriver() = default;
  ~CKvDLSDriver() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR parent, IUnknown* manager) override;
  // The "DLS Soft Synth" page.
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(REFIID iid, void** out) override;
  DWORD STDMETHODCALLTYPE GetSynthKind() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) override;
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) override;

  HRESULT ApplyDefault(const tKVVOICESETINFO* oldDefault) override;
  HRESULT MoveDevices(const tKVVOICESETINFO* older, const tKVVOICESETINFO* newer) override;

  const DMUS_PORTCAPS& PortCaps() const { return caps_; }
  CKvVoiceSetManager* VoiceSets() const { return voiceSets_; }
  void RemoveDevice(CKvDLSDevice* device);
  size_t OpenDevices() const { return devices_.size(); }
  // Writes the default voice set into the settings.
  void SaveSettings();

 protected:
  LPCWSTR Name() const override { return u"Microsoft GM SoftSynth"; }
  DWORD DeviceCount() override { return 1; }
  HRESULT DescribeDevice(DWORD index, kvsynth::KvSynthDescription* out) override;
  HRESULT CreateDevice(DWORD index, IKvSoftSynthDevice** out) override;

 private:
  HKVMETRIC metric_ = nullptr;
  IDirectMusic8* music_ = nullptr;
  DMUS_PORTCAPS caps_{};
  tKVVOICESETINFO default_{};
  CKvVoiceSetManager* voiceSets_ = nullptr;
  std::vector<CKvDLSDevice*> devices_;  // one reference each
};

// Fills a device description (shared by the driver and its device).
void DescribeDlsDevice(kvsynth::KvSynthDescription* out);

}  // namespace kvdls
