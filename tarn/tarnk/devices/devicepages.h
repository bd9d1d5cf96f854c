// The device settings pages, as property pages over the kernel's dialogs:
// a wave driver model's settings (buffers, buffer size, priority and each
// channel's position settings) and the surround mapper's device and mode.
#pragma once

#include "platform/com/proppage.h"
#include "tarnk/kvapi.h"

namespace kvdevices {

// Dialog resources and their controls.
inline constexpr UINT kWaveDriverDialog = 1000;
inline constexpr UINT kSurroundDialog = 9;
inline constexpr int kIdcChannels = 1134;
inline constexpr int kIdcInterpolate = 1099;
inline constexpr int kIdcBias = 1077;
inline constexpr int kIdcBiasText = 1176;
inline constexpr int kIdcNoPreroll = 1163;
inline constexpr int kIdcBuffers = 1078;
inline constexpr int kIdcBuffersText = 1177;
inline constexpr int kIdcBufferSize = 1009;
inline constexpr int kIdcPriority = 1007;
inline constexpr int kIdcMonitoring = 1008;
inline constexpr int kIdcMapThrough = 1003;
inline constexpr int kIdcSurroundMode = 1006;
inline constexpr int kIdcAllSpeakers = 1005;

// The page of a wave driver model (SetObjects takes the model).
KVAPI HRESULT NewWaveDriverPage(REFIID iid, void** out);
// The page of a surround mapper device (SetObjects takes the device).
KVAPI HRESULT NewSurroundMapperPage(REFIID iid, void** out);

}  // namespace kvdevices
