// The engine's render path: play is taken down, the mixer prepared for the
// render's format, range and buses, and play restored when the render ends
// or its preparation fails.
#include "playback/enginerender.h"

#include <atomic>

#include "playback/enginehost.h"
#include "playback/renderprogress.h"
#include "project/projprefs.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/playconfig.h"

namespace {

// Set while the mixer is prepared for a render rather than for play.
std::atomic<bool> g_renderPrepared{false};
std::atomic<bool> g_renderCounted{false};  // this render holds the render-in-progress count

IKVMixer* EngineRender_Mixer() {
  CEngineHost* host = EngineHost_Get();
  return host ? host->Mixer() : nullptr;
}

// The render variant of the play configuration: a stereo mix at the
// output's rate, the output's own format for the device side, nothing
// recorded.
void EngineRender_FillConfig(tMIXERPLAYCONFIG* config, CEngineHost* host, const WAVEFORMATEX* output) {
  EngineHost_FillPlayConfig(config, host->mainFrame, Engine_Context());
  WAVEFORMATEX& mix = config->mixingFormat;
  mix.wFormatTag = static_cast<WORD>(ProjPrefs_GetInt64(kPrefMixFormatTag));
  mix.nChannels = 2;
  mix.nSamplesPerSec = output->nSamplesPerSec;
  mix.wBitsPerSample = static_cast<WORD>(ProjPrefs_GetInt64(kPrefMixSampleBits));
  mix.nBlockAlign = static_cast<WORD>(mix.wBitsPerSample / 8 * 2);
  mix.nAvgBytesPerSec = mix.nBlockAlign * mix.nSamplesPerSec;
  mix.cbSize = 0;
  config->outputFormat = *output;
  config->outputFormat.cbSize = 0;
  config->recordData = nullptr;
  config->recordDataContext = nullptr;
  config->keepAudioStreams = 0;
  config->keepMidiStreams = 0;
  config->option108 = 0;
  config->option112 = 0;
}

}  // namespace

HRESULT EngineHost_PrepareRender(const WAVEFORMATEX* output, LONG busMask) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer || !output) return E_UNEXPECTED;
  if (mixer->IsRenderPrepared() == S_OK) return S_OK;
  tMIXERPLAYCONFIG config;
  EngineRender_FillConfig(&config, host, output);
  const HRESULT hr = mixer->PrepareRender(static_cast<IMixerClient*>(host), &config, static_cast<DWORD>(busMask));
  g_renderPrepared.store(hr == S_OK);
  if (FAILED(hr)) mixer->UnprepareRender(0);
  return hr;
}

HRESULT Engine_PrepareRender(tKVPROJECT* project, const WAVEFORMATEX* output, LONGLONG start, LONGLONG length,
                             LONG busMask) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = EngineRender_Mixer();
  if (!mixer) {
    Engine_EndRender(project, busMask);
    return E_UNEXPECTED;
  }
  // The MIDI player reads its tracks from the engine's project.
  if (project) Engine_Context()->project = project;
  Engine_ResetPlayback();
  mixer->StopEngineStreams();
  EngineHost_Unprepare(host, FALSE);
  if (!g_renderCounted.exchange(true)) RenderProgress_Enter();
  HRESULT hr = EngineHost_PrepareRender(output, busMask);
  if (SUCCEEDED(hr)) hr = mixer->StartRender(start, start + length);
  if (FAILED(hr)) Engine_EndRender(project, busMask);
  return hr;
}

HRESULT Engine_EndRender(tKVPROJECT*, LONG) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = EngineRender_Mixer();
  if (mixer) {
    mixer->StopRender();
    if (mixer->IsRenderPrepared() == S_OK) mixer->UnprepareRender(0);
  }
  g_renderPrepared.store(false);
  if (g_renderCounted.exchange(false)) RenderProgress_Leave();
  if (!host) return S_OK;
  Engine_ActivateDevice(FALSE);
  EngineHost_PreparePlay(host, host->mainFrame, Engine_Context());
  if (mixer) mixer->StartEngineStreams();
  Engine_StartPorts();
  Engine_ActivateDevice(TRUE);
  return S_OK;
}

HRESULT Engine_CreateRenderStream(tKVPROJECT*, IKvReadAudioStream** out, LONG bus, DWORD flags, LONGLONG start,
                                  LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context, LONGLONG userValue) {
  if (out) *out = nullptr;
  IKVMixer* mixer = EngineRender_Mixer();
  if (!mixer || !out || !format) return E_UNEXPECTED;
  WAVEFORMATEX wave = *format;
  // No fold-down of our own: a surround mix is summed pairwise at unity.
  return mixer->CreateBusRenderStream2(out, static_cast<DWORD>(bus), flags, start, end, nullptr, &wave, context,
                                       userValue);
}

BOOL Engine_IsRenderUnprepared() { return g_renderPrepared.load() ? FALSE : TRUE; }

BOOL Engine_IsMixerFlag26Clear() {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  return mixer && mixer->QueryState4000000() == S_OK ? FALSE : TRUE;
}
