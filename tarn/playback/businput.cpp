#include "playback/businput.h"

#include <cmath>

#include "playback/enginecallbacks.h"
#include "playback/envmix.h"
#include "playback/kernels.h"
#include "playback/renderprogress.h"
#include "playback/trackmix.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/dsp/kernels/sampletype.h"

namespace {

// The project's LFE low-pass; designed on the GUI thread, so that a pull
// never builds a filter.
tKVLFELOWPASS g_busInputLfe{};

const tKVENVELOPE* BusInput_Env(tKVENVELOPESET* set, DWORD id) {
  tKVENVELOPE* e = set ? EnvEdit_FindEnvelope(set, id) : nullptr;
  return e && e->points && e->points->count > 0 ? e : nullptr;
}

bool BusInput_IsOutputBus(IKVMixerIn* bus) {
  const EBUSTYPE t = bus->GetBusType();
  return t == KVBUS_MAIN || t == KVBUS_PREVIEW || t == KVBUS_AUDIO;
}

}  // namespace

HRESULT BusInput_SetLowPass(DWORD enabled, DWORD cutoff, DWORD kind, DWORD sampleRate) {
  g_busInputLfe.enabled = enabled;
  g_busInputLfe.cutoff = cutoff;
  g_busInputLfe.kind = kind;
  return LfeLowPass_Prepare(&g_busInputLfe, sampleRate);
}

void BusInput_ResetFilter() {
  LfeLowPass_Free(&g_busInputLfe);
  g_busInputLfe = tKVLFELOWPASS{};
}

LONG BusInput_Render(IKVMixerIn* bus, tKVPROJECT*, const WAVEFORMATEX* format, void* buffer, void* scratch,
                     LONGLONG position, LONG frames, LONG available, DWORD speakerMask, BOOL skipEnvelopes,
                     double tempo) {
  if (!bus || !format || !buffer || frames <= 0) return 0;
  const double timeScale = tempo > 0.0 ? 120.0 / tempo : 1.0;
  if (bus->IsAudible() == S_OK) {  // S_OK: the bus is not active
    KvAudio_FillSilence(format, buffer, static_cast<DWORD>(frames));
    return kEngineNoData;
  }
  const bool dim = BusInput_IsOutputBus(bus);
  const tKVENVELOPE* volume = nullptr;
  const tKVENVELOPE* pan = nullptr;
  if (!skipEnvelopes) {
    if (auto* node = reinterpret_cast<tKVBUSENVNODE*>(Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES))) {
      volume = BusInput_Env(node->envelopes, KVENV_VOLUME);
      pan = BusInput_Env(node->envelopes, KVENV_PAN);
    }
  }
  double gains[2] = {1.0, 1.0};
  bus->GetChannelGains(gains, speakerMask);
  if (RenderProgress_Count() == 0 && dim && ProjPrefs_GetDword(kPrefDimMixerOutput)) {
    const double d = std::pow(10.0, -ProjPrefs_GetDouble(kPrefDimAttenuation) * 0.05);
    gains[0] *= d;
    gains[1] *= d;
  }
  const DWORD panType = bus->GetPanMode();
  auto* data = static_cast<float*>(buffer);
  const LONG channels = format->nChannels ? format->nChannels : 2;
  LONG done = 0;
  if (!volume && !pan) {
    const float g[2] = {static_cast<float>(gains[0]), static_cast<float>(gains[1])};
    Kernel_Gain(data, data, frames, g, FALSE);
    done = frames;
  } else {
    const KvMixKernel kernel = pan ? (volume ? &MixKernel_VolPanEnv : &MixKernel_PanEnv) : &MixKernel_VolEnv;
    while (done < frames) {
      tKVSOURCEWINDOW w{};
      w.format = format;
      w.position = position + done;
      w.done = done;
      w.wanted = frames - done;
      w.gainLeft = static_cast<float>(gains[0]);
      w.gainRight = static_cast<float>(gains[1]);
      w.volumeEnv = volume;
      w.panEnv = pan;
      w.panType = panType;
      w.data = data + static_cast<size_t>(done) * channels;
      w.available = available - done;
      w.timeScale = timeScale;
      const LONG got =
          kernel(&w, data + static_cast<size_t>(done) * channels, static_cast<float*>(scratch), FALSE, speakerMask);
      if (got <= 0) break;  // a kernel that makes no progress would never end the block
      done += got;
    }
  }
  if (done > 0) LfeLowPass_Process(&g_busInputLfe, speakerMask, data, done);
  return done > 0 ? kEngineMixedItself : done;
}

LONG BusInput_GainOnly(IKVMixerIn* bus, void* buffer, LONG frames) {
  if (!bus || !buffer || frames <= 0) return kEngineMixedItself;
  double gains[2] = {1.0, 1.0};
  bus->GetChannelGains(gains, 3);
  const float g[2] = {static_cast<float>(gains[0]), static_cast<float>(gains[1])};
  Kernel_Gain(static_cast<float*>(buffer), static_cast<float*>(buffer), frames, g, FALSE);
  return kEngineMixedItself;
}

namespace {

LONG BusInput_Service(kvengine::_tmixercb* record, DWORD message, DWORD_PTR, void* buffer, LONG frames, void* scratch,
                      LONGLONG position, double tempo, BOOL skipEnvelopes) {
  auto* bus = record ? static_cast<IKVMixerIn*>(record->source) : nullptr;
  if (!bus) return frames;
  if (message == 33) return BusInput_GainOnly(bus, buffer, frames);
  tKVPROJECT* project = Engine_Context()->project.load();
  if (!project) project = Project_GetCurrent();
  const DWORD mask = record->requestValue ? static_cast<DWORD>(record->requestValue) : 3;
  return BusInput_Render(bus, project, &record->format, buffer, scratch, position, frames, frames, mask,
                         skipEnvelopes, tempo);
}

}  // namespace

void BusInput_Install() {
  tKVSOURCESERVICES services = *Engine_GetSourceServices();
  services.busInput = &BusInput_Service;
  Engine_SetSourceServices(&services);
}
