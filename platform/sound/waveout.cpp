// waveOut calls over the open wave devices.
#include "platform/sound/wave_device.h"

namespace {

constexpr bool kOutput = false;

// Looks the handle up among the outputs and keeps the device referenced while f runs, so a close
// on another thread cannot free it in the middle of a call. An input's handle gives
// MMSYSERR_INVALHANDLE.
template <class F>
MMRESULT WithOutput(HWAVEOUT handle, F&& f) {
  std::shared_ptr<PlatWaveDevice> device = PlatWaveDevice::FromHandle(handle, kOutput);
  return device ? f(*device) : MMSYSERR_INVALHANDLE;
}

}  // namespace

extern "C" UINT waveOutGetNumDevs() { return Plat_SoundBackend()->WaveCount(kOutput); }

extern "C" MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size) {
  // A size below the full structure is refused, as the whole record is cleared and filled below.
  if (!caps || size < sizeof(WAVEOUTCAPSW)) return MMSYSERR_INVALPARAM;
  PlatWaveDeviceInfo info;
  const MMRESULT r = PlatWaveDevice::Describe(kOutput, deviceId, &info);
  if (r != MMSYSERR_NOERROR) return r;
  *caps = WAVEOUTCAPSW{};
  caps->wMid = info.manufacturer;
  caps->wPid = info.product;
  caps->vDriverVersion = info.driverVersion;
  Plat_CopyDeviceName(info.name, caps->szPname);
  caps->dwFormats = info.formats;
  caps->wChannels = static_cast<WORD>(info.channels);
  caps->dwSupport = info.support;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT waveOutOpen(LPHWAVEOUT out, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                DWORD_PTR instance, DWORD flags) {
  void* handle = nullptr;
  MMRESULT r = PlatWaveDevice::Open(kOutput, deviceId, format, callback, instance, flags, out ? &handle : nullptr);
  // A query opens nothing, so the caller's variable is left as it was.
  if (r == MMSYSERR_NOERROR && out && !(flags & WAVE_FORMAT_QUERY)) *out = static_cast<HWAVEOUT>(handle);
  return r;
}

extern "C" MMRESULT waveOutClose(HWAVEOUT h) {
  return WithOutput(h, [](PlatWaveDevice& d) { return d.Close(); });
}
extern "C" MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR header, UINT size) {
  return WithOutput(h, [&](PlatWaveDevice& d) { return d.Prepare(header, size); });
}
extern "C" MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR header, UINT size) {
  return WithOutput(h, [&](PlatWaveDevice& d) { return d.Unprepare(header, size); });
}
extern "C" MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR header, UINT size) {
  // The device links the caller's own header and does not copy it, so header and data must stay in
  // place until WHDR_DONE is set.
  return WithOutput(h, [&](PlatWaveDevice& d) { return d.Queue(header, size); });
}
extern "C" MMRESULT waveOutPause(HWAVEOUT h) {
  // Pausing aborts no transfer and returns no headers; the queue stays as it is and the stream is
  // told to stop running.
  return WithOutput(h, [](PlatWaveDevice& d) { return d.SetRunning(false); });
}
extern "C" MMRESULT waveOutRestart(HWAVEOUT h) {
  // An output starts out running, so a restart without an earlier pause changes nothing.
  return WithOutput(h, [](PlatWaveDevice& d) { return d.SetRunning(true); });
}
extern "C" MMRESULT waveOutReset(HWAVEOUT h) {
  return WithOutput(h, [](PlatWaveDevice& d) { return d.Reset(); });
}
extern "C" MMRESULT waveOutGetPosition(HWAVEOUT h, LPMMTIME time, UINT size) {
  return WithOutput(h, [&](PlatWaveDevice& d) { return d.Position(time, size); });
}
// Gives the id passed to waveOutOpen, so a device opened through WAVE_MAPPER reports WAVE_MAPPER
// and not index 0.
extern "C" MMRESULT waveOutGetID(HWAVEOUT h, LPUINT deviceId) {
  return WithOutput(h, [&](PlatWaveDevice& d) {
    if (!deviceId) return static_cast<MMRESULT>(MMSYSERR_INVALPARAM);
    *deviceId = d.DeviceId();
    return static_cast<MMRESULT>(MMSYSERR_NOERROR);
  });
}
