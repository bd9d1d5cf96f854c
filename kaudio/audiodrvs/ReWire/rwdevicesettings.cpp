// The ReWire registry values of the device, read by both halves of the
// driver and written back by the program's settings.
#include <string>

#include "platform/registry/registry.h"
#include "rwdeviceside.h"
#include "rwengineapi.h"
#include "rwlinkblock.h"

namespace {

// Keeps the device's two channel counts and its start-up permission in one sub key under
// HKEY_LOCAL_MACHINE. Reading reports no failure: each value falls back on its own, and both
// counts pass through the link block's clamps. Writing stores the counts as given, without
// clamping them.
constexpr DWORD kRwSettingsAllowStartUpDefault = 1;

}  // namespace

void RwDeviceSide_ReadSettings(int32_t* extraStereo, int32_t* extraMono, DWORD* allowStartUp) {
  std::u16string key = std::u16string(RW_REGISTRY_KEY) + u"\\" + kRwDeviceName;
  auto read = [&](const char16_t* value, DWORD fallback) {
    DWORD v = fallback, bytes = sizeof v;
    // RRF_RT_REG_DWORD makes the call fail for a value of another type, so a string stored under
    // this name gives the fallback too.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &v, &bytes) != ERROR_SUCCESS)
      return fallback;
    return v;
  };
  *extraStereo = RwLink_ClampStereo(static_cast<int32_t>(read(u"ExtraChannels", 2)));
  *extraMono = RwLink_ClampMono(static_cast<int32_t>(read(u"ExtraMonoChannels", 2)));
  *allowStartUp = read(u"AllowStartUp", kRwSettingsAllowStartUpDefault);
}

LONG RwDeviceSide_WriteSettings(int32_t extraStereo, int32_t extraMono) {
  std::u16string key = std::u16string(RW_REGISTRY_KEY) + u"\\" + kRwDeviceName;
  HKEY k = nullptr;
  LSTATUS st = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &k);
  if (st != ERROR_SUCCESS) return st;
  DWORD stereo = static_cast<DWORD>(extraStereo), mono = static_cast<DWORD>(extraMono);
  st = RegSetValueExW(k, u"ExtraChannels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stereo), sizeof stereo);
  // The mono count is tried only once the stereo count is stored, so st keeps the first failure
  // for the caller.
  if (st == ERROR_SUCCESS)
    st = RegSetValueExW(k, u"ExtraMonoChannels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mono), sizeof mono);
  RegCloseKey(k);
  return st;
}

std::u16string RwDeviceSide_PanelProgram() { return RwDriver_ProgramFolder() + u"tarn50"; }

