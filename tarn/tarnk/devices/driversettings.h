// Where a driver model keeps its settings: below "Audio Hardware" in the
// model's metric root, one key per model class and one per output and input
// name, shared by every model that sees a device of that name.
#pragma once

#include <string>

#include "tarnk/core/settings/metric.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/kvapi.h"

namespace kvdevices {

struct KvModelSettings {
  LONG buffers = 4;
  LONG priority = 15;
  LONG bufferSize = -1;
  LONG inputMonitoring = 0;
};

// The thread priorities a model takes, in the order the settings page
// lists them.
inline constexpr LONG kModelPriorities[7] = {15, 2, 1, 0, -1, -2, -15};

// Metric value ids.
inline constexpr LONG kSetBuffers = 500;
inline constexpr LONG kSetPriority = 501;
inline constexpr LONG kSetBufferSize = 502;
inline constexpr LONG kSetMonitoring = 503;
inline constexpr LONG kSetInterpolate = 1004;
inline constexpr LONG kSetNoPreroll = 1005;
inline constexpr LONG kSetBias = 1006;
// Channel property ids.
inline constexpr DWORD kChannelInterpolate = 0x17;
inline constexpr DWORD kChannelNoPreroll = 0x40;
inline constexpr DWORD kChannelBias = 0x41;

// "Audio Hardware\<folder>\<name>": a name's `\` (and `%`, so that the
// escape stays one to one) are written %5C and %25, so that a device name
// can never reach another key.
KVAPI std::u16string KvSettingsKeyPath(LPCWSTR folder, LPCWSTR name);

// Reads the store into the settings and the channels' properties; S_OK in
// every case (what cannot be read keeps its value). The Surround Mapper
// model (11) keeps none.
KVAPI HRESULT DriverModel_LoadSettings(HKVMETRIC root, DWORD modelId, LPCWSTR modelName, KvModelSettings& settings,
                                       IKvEnumWaveOutputs* outputs, IKvEnumWaveInputs* inputs);
// Writes them back: S_FALSE when nothing could be written.
KVAPI HRESULT DriverModel_SaveSettings(HKVMETRIC root, DWORD modelId, LPCWSTR modelName,
                                       const KvModelSettings& settings, IKvEnumWaveOutputs* outputs,
                                       IKvEnumWaveInputs* inputs);

}  // namespace kvdevices
