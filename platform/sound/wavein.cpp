// waveIn calls over the open wave devices.
#include "platform/sound/wave_device.h"

namespace {

constexpr bool kInput = true;

// Runs f on the device behind the handle, holding a reference until f returns, so that waveInClose
// can drop the table's own reference while its method is still running. An output's handle is
// refused like an unknown one.
template <class F>
MMRESULT WithInput(HWAVEIN handle, F&& f) {
  std::shared_ptr<PlatWaveDevice> device = PlatWaveDevice::FromHandle(handle, kInput);
  return device ? f(*device) : MMSYSERR_INVALHANDLE;
}

}  // namespace

extern "C" UINT waveInGetNumDevs() { return Plat_SoundBackend()->WaveCount(kInput); }

extern "C" MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, LPWAVEINCAPSW caps, UINT size) {
  if (!caps || size < sizeof(WAVEINCAPSW)) return MMSYSERR_INVALPARAM;
  PlatWaveDeviceInfo info;
  // The id may also be the handle of an open input, which Describe turns back into the id it was
  // opened with.
  const MMRESULT r = PlatWaveDevice::Describe(kInput, deviceId, &info);
  if (r != MMSYSERR_NOERROR) return r;
  *caps = WAVEINCAPSW{};
  caps->wMid = info.manufacturer;
  caps->wPid = info.product;
  caps->vDriverVersion = info.driverVersion;
  Plat_CopyDeviceName(info.name, caps->szPname);
  caps->dwFormats = info.formats;
  caps->wChannels = static_cast<WORD>(info.channels);
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT waveInOpen(LPHWAVEIN out, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                DWORD_PTR instance, DWORD flags) {
  void* handle = nullptr;
  // Without a place for the handle, Open gets null and refuses all but a query.
  MMRESULT r = PlatWaveDevice::Open(kInput, deviceId, format, callback, instance, flags, out ? &handle : nullptr);
  // Written once Open has returned, which is after WIM_OPEN went out; a callback should use the
  // handle it is passed and not this variable.
  if (r == MMSYSERR_NOERROR && out && !(flags & WAVE_FORMAT_QUERY)) *out = static_cast<HWAVEIN>(handle);
  return r;
}

extern "C" MMRESULT waveInClose(HWAVEIN h) {
  return WithInput(h, [](PlatWaveDevice& d) { return d.Close(); });
}
extern "C" MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR header, UINT size) {
  return WithInput(h, [&](PlatWaveDevice& d) { return d.Prepare(header, size); });
}
extern "C" MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR header, UINT size) {
  return WithInput(h, [&](PlatWaveDevice& d) { return d.Unprepare(header, size); });
}
extern "C" MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR header, UINT size) {
  return WithInput(h, [&](PlatWaveDevice& d) { return d.Queue(header, size); });
}
extern "C" MMRESULT waveInStop(HWAVEIN h) {
  // The partly filled buffer is reported from the calling thread, before this returns.
  return WithInput(h, [](PlatWaveDevice& d) { return d.SetRunning(false); });
}
extern "C" MMRESULT waveInStart(HWAVEIN h) {
  return WithInput(h, [](PlatWaveDevice& d) { return d.SetRunning(true); });
}
extern "C" MMRESULT waveInReset(HWAVEIN h) {
  // Unlike waveInStop, this returns the empty buffers too, with 0 bytes recorded.
  return WithInput(h, [](PlatWaveDevice& d) { return d.Reset(); });
}
extern "C" MMRESULT waveInGetPosition(HWAVEIN h, LPMMTIME time, UINT size) {
  return WithInput(h, [&](PlatWaveDevice& d) { return d.Position(time, size); });
}
