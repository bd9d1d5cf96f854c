#include "playback/businput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "playback/enginecallbacks.h"
#include "playback/envmix.h"
#include "playback/kernels.h"
#include "playback/mixerstate.h"
#include "playback/panlaw.h"
#include "playback/renderprogress.h"
#include "playback/trackmix.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projprefs.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/rendercontext.h"

namespace {

// The project's LFE low-pass; designed on the GUI thread, so that a pull
// never builds a filter.
tKVLFELOWPASS g_busInputLfe{};
// Set by the chopper window, read on the device threads.
std::atomic<tKVTRACK*> g_chopperPreviewTrack{nullptr};

const tKVENVELOPE* BusInput_Env(tKVENVELOPESET* set, DWORD id) {
  tKVENVELOPE* e = set ? EnvEdit_FindEnvelope(set, id) : nullptr;
  return e && e->points && e->points->count > 0 ? e : nullptr;
}

// The project's three words are its LFE low-pass settings. Only the filter
// object made on the GUI thread is designed here, so a pull never allocates;
// the settings are held to their ranges so that a design cannot fail.
void BusInput_FollowLowPass(tKVPROJECT* project, DWORD sampleRate) {
  const DWORD* words = Project_GetProjectWords(project);
  if (!words) return;
  tKVLFELOWPASS& lp = g_busInputLfe;
  lp.enabled = words[0];
  lp.cutoff = std::clamp<DWORD>(words[1], 20, 240);
  lp.kind = std::min<DWORD>(words[2], 2);
  if (lp.enabled && lp.filter) LfeLowPass_Prepare(&lp, sampleRate);
}

bool BusInput_IsOutputBus(IKVMixerIn* bus) {
  const EBUSTYPE t = bus->GetBusType();
  return t == KVBUS_MAIN || t == KVBUS_PREVIEW || t == KVBUS_AUDIO;
}

}  // namespace

BOOL BusInput_IsSoftSynthQuiet(const kvengine::_tmixercb* request) {
  auto* bus = request ? static_cast<IKVMixerIn*>(request->source) : nullptr;
  if (!bus || bus->GetBusType() != KVBUS_SOFTSYNTH) return FALSE;
  IKVMixer* mixer = request->mixer;
  if (!mixer) return FALSE;
  // Streams running (bit 0x2000) while the start has not completed (bit 0x8).
  if (mixer->QueryState2000() == S_OK && mixer->QueryState8() != S_OK) return TRUE;
  return mixer->QueryState80000() == S_OK && g_chopperPreviewTrack.load() ? TRUE : FALSE;
}

void BusInput_SetChopperPreviewTrack(tKVTRACK* track) { g_chopperPreviewTrack.store(track); }

tKVTRACK* BusInput_ChopperPreviewTrack() { return g_chopperPreviewTrack.load(); }

HRESULT BusInput_PrepareLowPass() {
  if (g_busInputLfe.filter) return S_OK;
  g_busInputLfe.filter = new (std::nothrow) CKvIIR();
  return g_busInputLfe.filter ? S_OK : E_OUTOFMEMORY;
}

void BusInput_ResetFilter() {
  LfeLowPass_Free(&g_busInputLfe);
  g_busInputLfe = tKVLFELOWPASS{};
}

LONG BusInput_Render(IKVMixerIn* bus, tKVPROJECT* project, const WAVEFORMATEX* format, void* buffer, void* scratch,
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
    // The envelope node's own kind says where its set lies.
    if (tKVENVELOPESET* set = Bus_GetEnvelopeSet(bus)) {
      volume = BusInput_Env(set, KVENV_VOLUME);
      pan = BusInput_Env(set, KVENV_PAN);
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
    // The pan law silences the speakers a window does not enable: take the
    // bus's own, or every speaker when it keeps none.
    float centre = 1.0f;
    DWORD speakers = 0xFFFFFFFFu;
    if (bus->GetPanRecord(nullptr, nullptr, nullptr, nullptr, &centre, &speakers, nullptr) != S_OK) {
      centre = 1.0f;
      speakers = 0xFFFFFFFFu;
    }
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
      w.centre = centre;
      w.channelFlags = speakers;
      w.data = data + static_cast<size_t>(done) * channels;
      w.available = available - done;
      w.timeScale = timeScale;
      const LONG got =
          kernel(&w, data + static_cast<size_t>(done) * channels, static_cast<float*>(scratch), FALSE, speakerMask);
      if (got <= 0) break;  // a kernel that makes no progress would never end the block
      done += got;
    }
  }
  if (done > 0 && (speakerMask & KVSPK_LFE)) {
    BusInput_FollowLowPass(project, format->nSamplesPerSec);
    LfeLowPass_Process(&g_busInputLfe, speakerMask, data, done);
  }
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
  BusInput_PrepareLowPass();
  tKVSOURCESERVICES services = *Engine_GetSourceServices();
  services.busInput = &BusInput_Service;
  Engine_SetSourceServices(&services);
}
