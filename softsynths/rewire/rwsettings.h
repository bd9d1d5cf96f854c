// The mixer host's settings: the values under "ReWire Mixer" and one
// 912-byte record per known device under its "Devices" sub key:
//   +0 UTF-16 path[260] (written as zeros), +520 device name[64],
//   +648 display name[64], +776 vendor name[64], +904 u32 flags (bit 0:
//   enabled), +908 u32 reserved.
// Reading bounds the count and takes only records of exactly 912 bytes.
#pragma once

#include <string>
#include <vector>

#include "tarnk/core/settings/metric.h"

inline constexpr DWORD kRwSettingsVersion = 2;
inline constexpr DWORD kRwDeviceRecordBytes = 912;
inline constexpr DWORD kRwDeviceRecordNameChars = 64;
inline constexpr DWORD kRwDeviceEnabled = 0x1;
inline constexpr DWORD kRwMaxSavedDevices = 1024;
inline constexpr uint64_t kRwDefaultSubBlock = 60000;  // 6 ms in 100 ns

enum RwSettingsValue : LONG {
  kRwValueVersion = 0,
  kRwValueSubBlockMs = 1,
  kRwValueWholeBlocks = 2,
  kRwValueMidiPorts = 3,
  kRwValueIncludeOwn = 4,
  kRwValueDeviceCount = 1000,
  kRwValueFirstDevice = 2000,
};

struct RwSavedDevice {
  std::u16string deviceName;
  std::u16string displayName;
  std::u16string vendorName;
  DWORD flags = 0;
};

struct RwDriverSettings {
  uint64_t subBlockDuration = kRwDefaultSubBlock;
  DWORD wholeBlocks = 0;
  DWORD midiPorts = 1;
  BOOL includeOwnDevice = FALSE;
  bool devicesRead = false;  // the settings were of this version
  std::vector<RwSavedDevice> saved;
};

void RwDeviceRecord_Encode(const RwSavedDevice& device, uint8_t* record);
bool RwDeviceRecord_Decode(const uint8_t* record, size_t bytes, RwSavedDevice* device);

// Sub-block milliseconds as stored: 0 reads as 1, negative or past 2000 as
// 2000.
uint64_t RwSettings_SubBlockFromMs(DWORD stored);

HRESULT RwSettings_Load(HKVMETRIC key, RwDriverSettings* settings);
// Writes the values, and the device records when the mixer is available
// and they changed or were never written (a first run, which `firstRun`
// reports).
HRESULT RwSettings_Save(HKVMETRIC key, const RwDriverSettings& settings, const std::vector<RwSavedDevice>& devices,
                        bool available, bool changed, bool* firstRun);
