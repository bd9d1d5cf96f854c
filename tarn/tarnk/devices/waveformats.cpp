// The wave formats the outputs ask for, and opening a wave-out device.
#include "tarnk/devices/waveformats.h"

#include "platform/sound/system_sounds.h"

namespace kvdevices {

// Builds plain and extensible PCM formats and wraps the wave-out calls that open a device and read
// its position.
WAVEFORMATEXTENSIBLE PcmFormat(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = WAVE_FORMAT_PCM;
  x.Format.nChannels = channels;
  x.Format.nSamplesPerSec = rate;
  x.Format.wBitsPerSample = bits;
  // Two channels of 16 bits give 4 bytes a frame, and 44100 frames a second then give 176400
  // bytes.
  x.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  x.Format.nAvgBytesPerSec = rate * x.Format.nBlockAlign;
  return x;
}

WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, DWORD rate, WORD container, WORD valid, DWORD mask) {
  WAVEFORMATEXTENSIBLE x = PcmFormat(channels, rate, container);
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  // cbSize counts only the bytes that follow the WAVEFORMATEX part.
  x.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  // Frame sizes come from the container: 24 valid bits in a 32-bit stereo container still take 8
  // bytes.
  x.Samples.wValidBitsPerSample = valid;
  x.dwChannelMask = mask;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

MMRESULT OpenWaveOutRetrying(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format, HANDLE event) {
  constexpr DWORD kFlags = CALLBACK_EVENT | WAVE_ALLOWSYNC;
  MMRESULT r = waveOutOpen(handle, deviceId, format, reinterpret_cast<DWORD_PTR>(event), 0, kFlags);
  if (r == MMSYSERR_NOERROR) return r;
  MessageBeep(0);
  PlaySoundW(nullptr, nullptr, 0);
  r = waveOutOpen(handle, deviceId, format, reinterpret_cast<DWORD_PTR>(event), 0, kFlags);
  // Both tries failed, so the handle is cleared for callers that test it.
  if (r != MMSYSERR_NOERROR) *handle = nullptr;
  return r;
}

bool ReadWaveOutBytes(HWAVEOUT handle, const WAVEFORMATEX& format, DWORD* bytes) {
  MMTIME t{};
  t.wType = TIME_BYTES;
  // The driver may change wType to a unit it prefers, so the answer's type decides the conversion
  // below.
  if (!handle || waveOutGetPosition(handle, &t, sizeof t) != MMSYSERR_NOERROR) return false;
  *bytes = t.wType == TIME_SAMPLES ? t.u.sample * format.nBlockAlign : t.u.cb;
  return true;
}

}  // namespace kvdevices
