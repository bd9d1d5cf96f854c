// The mixer's offline-render slots: preparation through its play road and
// the three creators of bus render streams.
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/playconfig.h"
#include "tarnk/engine/renderstream.h"

namespace kvengine {

// The source-callback pair of the older creators is accepted and not used:
// a stream renders through the callback the render was prepared with.
HRESULT Mixer::CreateBusRenderStream(IKvReadAudioStream** out, DWORD bus, DWORD flags, int64_t start, int64_t end,
                                     KVMIXERCALLBACK, WAVEFORMATEX* format, DWORD_PTR) {
  return KvCreateBusRenderStream(this, out, bus, flags, start, end, format, nullptr, 0, 0);
}

HRESULT Mixer::CreateBusRenderStream2(IKvReadAudioStream** out, DWORD bus, DWORD flags, int64_t start, int64_t end,
                                      KVMIXERCALLBACK, WAVEFORMATEX* format, DWORD_PTR, int64_t user) {
  return KvCreateBusRenderStream(this, out, bus, flags, start, end, format, nullptr, 0, user);
}

HRESULT Mixer::CreateBusRenderStreamEx(IKvReadAudioStream** out, DWORD bus, DWORD flags, int64_t start, int64_t end,
                                       void* foldDown, WAVEFORMATEX* format, DWORD_PTR context, int64_t user) {
  return KvCreateBusRenderStream(this, out, bus, flags, start, end, format,
                                 reinterpret_cast<KVFOLDDOWNCALLBACK>(foldDown), context, user);
}

HRESULT Mixer::PrepareRender(IUnknown* client, tMIXERPLAYCONFIG* config, DWORD mask) {
  if (!config) return E_INVALIDARG;
  SetNotifyWindow(config->notifyWindow);
  HRESULT hr = road_.PrepareRender(client, config, mask);
  if (FAILED(hr)) return hr;
  mixingFormat_ = road_.Context().Format();
  deviceFormat_ = road_.Context().deviceFormat;
  // The instruments that can render offline are prepared for the player.
  hr = BeginRenderSources(*config);
  if (FAILED(hr)) {
    UnprepareRender(0);
    return hr;
  }
  SetPortEventCallback(config->portEvent, reinterpret_cast<DWORD_PTR>(config->portEventContext));
  return S_OK;
}

HRESULT Mixer::UnprepareRender(DWORD) {
  if (midiPlayer_) EndMidiSources();
  TransportWord().fetch_and(~kMixerTransportSources);
  SetPortEventCallback(nullptr, 0);
  return road_.UnprepareRender();
}

HRESULT Mixer::StartRender(int64_t start, int64_t end) {
  HRESULT hr = road_.StartRender(start, end);
  // The soft synths open, cue and start with the audio ports, as for play,
  // or their buses render silence.
  if (SUCCEEDED(hr)) hr = StartSynthStreams(false);
  if (SUCCEEDED(hr)) hr = CueSynthPorts(start, false);
  if (SUCCEEDED(hr)) hr = StartSynthPorts(start, false);
  if (FAILED(hr)) StopRender();
  return hr;
}

HRESULT Mixer::StopRender() {
  // The synths stop and close before the ports they feed are released.
  StopSynthPorts(false);
  StopSynthStreams(false);
  return road_.StopRender();
}

HRESULT Mixer::BeginBusRender(KVMIXERCALLBACK callback, WAVEFORMATEX* format, DWORD_PTR context, DWORD mask) {
  if (!format) return E_POINTER;
  WAVEFORMATEX device{};
  device.wFormatTag = format->wFormatTag;
  device.nChannels = 2;
  device.nSamplesPerSec = format->nSamplesPerSec;
  device.wBitsPerSample = format->wBitsPerSample;
  device.nBlockAlign = static_cast<WORD>(format->wBitsPerSample / 8 * 2);
  device.nAvgBytesPerSec = device.nBlockAlign * device.nSamplesPerSec;
  // The buses mix in the mixer's own sample type at the client's rate.
  const WAVEFORMATEX& configured = CurrentFormat();
  WAVEFORMATEX mixing{};
  mixing.wFormatTag = configured.wFormatTag;
  mixing.nChannels = 2;
  mixing.nSamplesPerSec = format->nSamplesPerSec;
  mixing.wBitsPerSample = configured.wBitsPerSample;
  mixing.nBlockAlign = static_cast<WORD>(configured.wBitsPerSample / 8 * 2);
  mixing.nAvgBytesPerSec = mixing.nBlockAlign * mixing.nSamplesPerSec;
  // Both callback forms take a record, a message and six words.
  auto source = reinterpret_cast<KvSourceCallback>(reinterpret_cast<void*>(callback));
  const HRESULT hr =
      road_.BeginBusRender(source, reinterpret_cast<void*>(context), mixing, device, mask);
  if (SUCCEEDED(hr)) *format = device;
  return hr;
}

HRESULT Mixer::EndBusRender() { return road_.EndBusRender(); }

}  // namespace kvengine
