// Offsets in a MIDI track's channel-settings block, shared by the files
// that read and write it.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace miditrack {

inline constexpr size_t kSendVolumePan = 172;
inline constexpr size_t kTrackVolumeTrim = 176;
inline constexpr size_t kChannelVolumeTrims = 180;
inline constexpr size_t kTrackPanTrim = 244;
inline constexpr size_t kChannelPanTrims = 248;
inline constexpr size_t kPerChannelUnset = 8524;  // -1 when cleared

// Channel index 9 carries drums: never transposed, never follows the key.
inline constexpr LONG kDrumChannel = 9;

}  // namespace miditrack
