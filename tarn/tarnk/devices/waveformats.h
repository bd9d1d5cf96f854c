// The wave formats the outputs ask their devices for, and the one way every
// output opens its wave-out device.
#pragma once

#include "platform/sound/mmsystem.h"
#include "platform/types.h"

namespace kvdevices {

WAVEFORMATEXTENSIBLE PcmFormat(WORD channels, DWORD rate, WORD bits);
WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, DWORD rate, WORD container, WORD valid, DWORD mask);

// Opens a wave-out device with `event` signalled at each done buffer; a
// refused open is tried once more after the system sounds are silenced,
// since one of them may hold the device.
MMRESULT OpenWaveOutRetrying(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format, HANDLE event);

}  // namespace kvdevices
