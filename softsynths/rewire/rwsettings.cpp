// The mixer host's settings (see rwsettings.h).
#include "softsynths/rewire/rwsettings.h"

#include <algorithm>
#include <cstring>

#include "platform/registry/registry.h"

namespace {

// Converts the mixer host's settings between the registry and memory, with each saved device
// packed into a fixed-size byte record. RwSettings_Load reads the device list only when the stored
// version matches, but reads the single values either way. RwSettings_Save replaces the list as a
// whole or leaves it alone. Both sides must agree on value numbers, record layout and units:
// durations are milliseconds in the registry and 100 ns units in memory.
constexpr size_t kRwSettingsDeviceNameAt = 520;
// Each name takes 64 UTF-16 units, 128 bytes: 520 + 128 = 648, 648 + 128 = 776, 776 + 128 = 904.
constexpr size_t kRwSettingsDisplayNameAt = 648;
constexpr size_t kRwSettingsVendorNameAt = 776;
constexpr size_t kRwSettingsFlagsAt = 904;
constexpr DWORD kRwSettingsMaxMs = 2000;
constexpr uint64_t kRwSettingsTicksPerMs = 10000;
constexpr char16_t kRwSettingsDevicesKey[] = u"Devices";

// Stores at most 63 characters and writes no terminator, so the record must be zeroed beforehand;
// a longer name is cut.
void RwSettings_PutName(uint8_t* at, const std::u16string& name) {
  for (size_t i = 0; i + 1 < kRwDeviceRecordNameChars && i < name.size(); ++i) {
    at[2 * i] = static_cast<uint8_t>(name[i]);
    at[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
}

std::u16string RwSettings_GetName(const uint8_t* at) {
  std::u16string name;
  // A name that fills all 64 places has no terminator, so the count ends the loop.
  for (size_t i = 0; i < kRwDeviceRecordNameChars; ++i) {
    char16_t c = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    if (!c) break;
    name += c;
  }
  return name;
}

}  // namespace

void RwDeviceRecord_Encode(const RwSavedDevice& device, uint8_t* record) {
  std::memset(record, 0, kRwDeviceRecordBytes);
  RwSettings_PutName(record + kRwSettingsDeviceNameAt, device.deviceName);
  RwSettings_PutName(record + kRwSettingsDisplayNameAt, device.displayName);
  RwSettings_PutName(record + kRwSettingsVendorNameAt, device.vendorName);
  for (int i = 0; i < 4; ++i) record[kRwSettingsFlagsAt + i] = static_cast<uint8_t>(device.flags >> (8 * i));
}

bool RwDeviceRecord_Decode(const uint8_t* record, size_t bytes, RwSavedDevice* device) {
  if (!record || bytes != kRwDeviceRecordBytes) return false;
  device->deviceName = RwSettings_GetName(record + kRwSettingsDeviceNameAt);
  device->displayName = RwSettings_GetName(record + kRwSettingsDisplayNameAt);
  device->vendorName = RwSettings_GetName(record + kRwSettingsVendorNameAt);
  const uint8_t* f = record + kRwSettingsFlagsAt;
  // The top byte is widened to DWORD first, since shifting it as an int could reach the sign bit.
  device->flags = f[0] | (f[1] << 8) | (f[2] << 16) | (static_cast<DWORD>(f[3]) << 24);
  return true;
}

uint64_t RwSettings_SubBlockFromMs(DWORD stored) {
  // Read as signed, 0xFFFFFFFF is -1 and becomes 2000 ms, that is 20,000,000 units.
  LONG ms = static_cast<LONG>(stored);
  if (ms == 0) ms = 1;
  if (ms < 0 || ms > static_cast<LONG>(kRwSettingsMaxMs)) ms = kRwSettingsMaxMs;
  return static_cast<uint64_t>(ms) * kRwSettingsTicksPerMs;
}

HRESULT RwSettings_Load(HKVMETRIC key, RwDriverSettings* s) {
  if (!key || !s) return E_POINTER;
  s->saved.clear();
  s->devicesRead = KvGetMetricEx(key, kRwValueVersion, 0, 0xFFFFFFFFu, 0) == kRwSettingsVersion;
  if (s->devicesRead) {
    HKVMETRIC devices = nullptr;
    if (SUCCEEDED(KvMetric_OpenSubKey(&devices, key, kRwSettingsDevicesKey))) {
      DWORD count = std::min<DWORD>(KvGetMetricEx(devices, kRwValueDeviceCount, 0, 0xFFFFFFFFu, 0),
                                    kRwMaxSavedDevices);
      for (DWORD i = 0; i < count; ++i) {
        uint8_t record[kRwDeviceRecordBytes] = {};
        DWORD bytes = 0;
        RwSavedDevice d;
        // A record that cannot be read or has the wrong size is skipped, and the rest still load.
        if (SUCCEEDED(KvGetMetricBinaryEx(devices, static_cast<LONG>(kRwValueFirstDevice + i), record,
                                          sizeof record, &bytes)) &&
            RwDeviceRecord_Decode(record, bytes, &d))
          s->saved.push_back(d);
      }
      KvMetric_Close(devices);
    }
  }
  // A value that is absent leaves the caller's setting as it was.
  if (KvDoesMetricExist(key, kRwValueSubBlockMs, REG_DWORD) == S_OK)
    s->subBlockDuration = RwSettings_SubBlockFromMs(KvGetMetric(key, kRwValueSubBlockMs));
  if (KvDoesMetricExist(key, kRwValueWholeBlocks, REG_DWORD) == S_OK)
    s->wholeBlocks = KvGetMetric(key, kRwValueWholeBlocks);
  if (KvDoesMetricExist(key, kRwValueMidiPorts, REG_DWORD) == S_OK) s->midiPorts = KvGetMetric(key, kRwValueMidiPorts);
  s->includeOwnDevice = KvGetMetricBool(key, kRwValueIncludeOwn, FALSE);
  return S_OK;
}

HRESULT RwSettings_Save(HKVMETRIC key, const RwDriverSettings& s, const std::vector<RwSavedDevice>& devices,
                        bool available, bool changed, bool* firstRun) {
  if (!key) return E_POINTER;
  // Read before the version is written below, or a first run could not be told from a later one.
  bool first = KvGetMetricEx(key, kRwValueVersion, 0, 0xFFFFFFFFu, 0) != kRwSettingsVersion;
  if (firstRun) *firstRun = first;
  KvSetMetric(key, kRwValueVersion, kRwSettingsVersion);
  // 60000 units give 6 ms; anything under 10000 divides to 0 and is raised to 1.
  DWORD ms = static_cast<DWORD>(std::clamp<uint64_t>(s.subBlockDuration / kRwSettingsTicksPerMs, 1, kRwSettingsMaxMs));
  KvSetMetric(key, kRwValueSubBlockMs, ms);
  KvSetMetric(key, kRwValueWholeBlocks, s.wholeBlocks);
  KvSetMetric(key, kRwValueMidiPorts, s.midiPorts);
  // While another program is the mixer the list is not known: keep it.
  if (!available || !(changed || first)) return S_OK;
  // The list is written afresh: devices the engine no longer offers go.
  HKVMETRIC sub = nullptr;
  HRESULT hr = KvMetric_OpenSubKey(&sub, key, kRwSettingsDevicesKey);
  if (FAILED(hr)) return hr;
  // Deleting the key and opening it again leaves no records from a longer earlier list.
  KvMetric_CloseAndDeleteKey(sub);
  hr = KvMetric_OpenSubKey(&sub, key, kRwSettingsDevicesKey);
  if (FAILED(hr)) return hr;
  DWORD i = 0;
  for (const RwSavedDevice& d : devices) {
    uint8_t record[kRwDeviceRecordBytes];
    RwDeviceRecord_Encode(d, record);
    KvSetMetricBinary(sub, static_cast<LONG>(kRwValueFirstDevice + i++), record, sizeof record);
  }
  // By now i equals the number of records tried; Load skips those it cannot read.
  KvSetMetric(sub, kRwValueDeviceCount, i);
  return KvMetric_Close(sub);
}
