// The wave formats the outputs ask their devices for, and the one way every
// output opens its wave-out device.
#pragma once

#include <atomic>

#include "platform/sound/mmsystem.h"
#include "platform/types.h"

namespace kvdevices {

WAVEFORMATEXTENSIBLE PcmFormat(WORD channels, DWORD rate, WORD bits);
WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, DWORD rate, WORD container, WORD valid, DWORD mask);

// Opens a wave-out device with `event` signalled at each done buffer; a
// refused open is tried once more after the system sounds are silenced,
// since one of them may hold the device.
MMRESULT OpenWaveOutRetrying(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format, HANDLE event);

// The driver's position of an open wave-out device in bytes (asked in
// bytes, read in samples when the driver answers so); false when it refuses.
bool ReadWaveOutBytes(HWAVEOUT handle, const WAVEFORMATEX& format, DWORD* bytes);

// A header's flags, which the device's own thread changes as it plays.
inline DWORD HeaderFlags(const WAVEHDR& header) {
  return std::atomic_ref<DWORD>(const_cast<DWORD&>(header.dwFlags)).load(std::memory_order_acquire);
}
// Changes the flags of a header the device does not hold.
inline void ChangeHeaderFlags(WAVEHDR& header, DWORD clear, DWORD set) {
  std::atomic_ref<DWORD> flags(header.dwFlags);
  flags.store((flags.load(std::memory_order_relaxed) & ~clear) | set, std::memory_order_release);
}

}  // namespace kvdevices
