// The program side's driver class: the kernel's driver manager loads this
// module from "Audio Hardware Drivers" and asks it for its class, which
// exists only while a ReWire mixer runs and the device side has made the
// link block. It reports model 13, so the program knows it plays into a
// ReWire host, and offers the one audio device.
#include <new>
#include <string>

#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "rwaudiodevice.h"
#include "rwdeviceside.h"
#include "rwengineapi.h"
#include "rwwalk.h"
#include "tarnk/core/settings/metric.h"

namespace {

constexpr DWORD kRwClassModel = 13;
constexpr char16_t kRwClassName[] = u"ReWire Driver Class";
constexpr LONG kRwMetricProgramTicks = 501;
constexpr LONG kRwMetricPriority = 503;
constexpr DWORD kRwDefaultPriority = 15;

// Only these priorities are taken from the settings; anything else keeps
// Time Critical.
int RwClass_Priority(DWORD stored) {
  const int value = static_cast<int>(stored);
  for (int allowed : {15, 2, 1, 0, -1, -2, -15})
    if (value == allowed) return value;
  return static_cast<int>(kRwDefaultPriority);
}

class RwDriverClass final : public PlatComObject<IKvAudioDriverClass> {
 public:
  ~RwDriverClass() override {
    if (device_) device_->Release();
    if (api_.close) RwDriver_ClosePanelApi(&api_);
  }

  // Start-up: the engine's panel API, the device's registration, a mixer
  // that runs, and a device that can reach the link.
  HRESULT StartUp() {
    int32_t code = RwDriver_OpenPanelApi(&api_);
    if (code != RW_OK) return S_FALSE;
    Register();
    uint8_t running = 0;
    code = api_.mixerRunning(&running);
    if (code != RW_OK) return RwDriver_CodeToResult(code);
    if (!running) return S_FALSE;
    int32_t stereo = 2, mono = 2;
    DWORD allow = 1;
    RwDeviceSide_ReadSettings(&stereo, &mono, &allow);
    device_ = new (std::nothrow) RwAudioDevice(stereo, mono, true, static_cast<int>(kRwDefaultPriority));
    if (!device_) return E_OUTOFMEMORY;
    device_->SetPanelApi(api_);
    HRESULT hr = device_->LearnFormat();
    if (FAILED(hr)) {
      device_->Release();
      device_ = nullptr;
      return S_FALSE;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC root) override {
    root_ = root;
    if (!root || !device_) return S_OK;
    HKVMETRIC metric = nullptr;
    if (FAILED(KvMetric_OpenSubKey(&metric, root, DeviceKey().c_str()))) return E_FAIL;
    bool programTicks = KvGetMetricBool(metric, kRwMetricProgramTicks, TRUE) != FALSE;
    int priority = RwClass_Priority(KvGetMetricEx(metric, kRwMetricPriority, 0, UINT32_MAX, kRwDefaultPriority));
    KvMetric_Close(metric);
    int32_t stereo = 2, mono = 2;
    DWORD allow = 1;
    RwDeviceSide_ReadSettings(&stereo, &mono, &allow);
    RwAudioDevice* fresh = new (std::nothrow) RwAudioDevice(stereo, mono, programTicks, priority);
    if (!fresh) return E_OUTOFMEMORY;
    fresh->SetPanelApi(api_);
    device_->Release();
    device_ = fresh;
    return S_OK;
  }
  // Saves what the settings page changed.
  HRESULT STDMETHODCALLTYPE Uninit() override {
    if (!device_) return S_OK;
    RwDeviceSettings s = device_->Settings();
    if (root_) {
      HKVMETRIC metric = nullptr;
      if (FAILED(KvMetric_OpenSubKey(&metric, root_, DeviceKey().c_str()))) return E_FAIL;
      KvSetMetric(metric, kRwMetricProgramTicks, device_->ProgramTicks() ? 1 : 0);
      KvSetMetric(metric, kRwMetricPriority, static_cast<DWORD>(s.priority));
      KvMetric_Close(metric);
    }
    return RwDeviceSide_WriteSettings(s.extraStereo, s.extraMono) == ERROR_SUCCESS ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetModelId(DWORD* id) override {
    if (!id) return E_POINTER;
    *id = kRwClassModel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD size) override {
    if (!buffer || !size) return E_POINTER;
    DWORD n = 0;
    for (; n + 1 < size && kRwClassName[n]; ++n) buffer[n] = kRwClassName[n];
    buffer[n] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCounts(DWORD* outputs, DWORD* inputs) override {
    return device_ ? device_->GetPortCounts(outputs, inputs) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE EnumDevices(IKvEnumMultiPortDevices** out) override {
    if (!out) return E_POINTER;
    std::vector<IKvMultiPortDevice*> devices;
    if (device_) devices.push_back(device_);
    *out = new RwWalk<IKvEnumMultiPortDevices, IKvMultiPortDevice>(devices);
    return S_OK;
  }

 private:
  // The device's sub key names this module, so that a mixer finds it.
  void Register() {
    std::u16string key = std::u16string(RW_REGISTRY_KEY) + u"\\" + kRwDeviceName;
    std::u16string path = RwDriver_ModulePath();
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return;
    RegSetValueExW(k, RW_DEVICE_PATH_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(char16_t)));
    RegCloseKey(k);
  }

  static std::u16string DeviceKey() {
    return std::u16string(u"Audio Hardware\\Classes\\") + kRwClassName + u"\\" + kRwDeviceName;
  }

  RwPanelApi api_{};
  RwAudioDevice* device_ = nullptr;
  HKVMETRIC root_ = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT KvAudioDriver_CreateDriverClass(IKvAudioDriverClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* driver = new (std::nothrow) RwDriverClass;
  if (!driver) return E_OUTOFMEMORY;
  HRESULT hr = driver->StartUp();
  if (hr != S_OK) {
    driver->Release();
    return hr;
  }
  hr = driver->QueryInterface(IID_IKvAudioDriverClass, reinterpret_cast<void**>(out));
  driver->Release();
  return hr;
}
