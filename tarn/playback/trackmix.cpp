/*
 * Takes a track's rendered audio to the buses it feeds. For each bus pull, Track_SendLevel gives
 * the track's gain into that bus and Track_CountRoutes tells how many buses hear it at all;
 * Track_MixIntoBus then collects the envelopes of the route, picks a kernel to match and runs it
 * until the block is full. Gain and envelopes are worked out separately, so the rules for output
 * bus, pre-fader and post-fader sends must agree in Track_SendLevel and TrackRouteOf. The LFE
 * low-pass stands apart: it has to be prepared before a pull can filter with it.
 */
#include "playback/trackmix.h"

#include <cstring>
#include <new>

#include "playback/panlaw.h"
#include "tracks/track.h"
#include "tracks/envelope.h"

namespace {

bool TrackMuted(const tKVTRACK* track) { return (track->flags & KVTRACKF_MIXMUTED) != 0; }

// An envelope without points counts as absent, so the route falls back to the static value and a
// simpler kernel.
const tKVENVELOPE* TrackEnv(tKVTRACK* track, DWORD id) {
  tKVENVELOPE* e = EnvEdit_FindEnvelope(&track->envelopes, id);
  return e && e->points && e->points->count > 0 ? e : nullptr;
}

// The envelopes one route needs, null where there is none. panApplies is cleared for pre-fader
// sends, which take no pan from the track.
struct TrackRoute {
  const tKVENVELOPE* gain1 = nullptr;
  const tKVENVELOPE* gain2 = nullptr;
  const tKVENVELOPE* pan = nullptr;
  const tKVENVELOPE* frontRear = nullptr;
  const tKVENVELOPE* centre = nullptr;
  bool panApplies = true;
  bool panEnvelopes() const { return pan || frontRear || centre; }
};

// Volume first, the send's own envelope second (or first when there is no
// volume envelope).
void RouteGains(TrackRoute& r, tKVTRACK* track, DWORD sendId) {
  r.gain1 = TrackEnv(track, KVENV_VOLUME);
  const tKVENVELOPE* send = TrackEnv(track, sendId);
  if (r.gain1) {
    r.gain2 = send;
  } else {
    // gain2 is therefore never set without gain1, and TrackPickRoutine relies on it by testing
    // gain1 first.
    r.gain1 = send;
  }
}

// The envelopes of a route; false when the track does not reach the bus
// through this step.
bool TrackRouteOf(tKVTRACK* track, DWORD busKind, DWORD mixerType, LONG busIndex, TrackRoute* r) {
  // The output bus is tested before the sends, so a send to that same bus does not become a second
  // route.
  if (busKind == KVMIXBUS_AUDIO && busIndex == track->mixer.outputBus) {
    r->pan = TrackEnv(track, KVENV_PAN);
    if (mixerType == KVMIXERTYPE_SURROUND && busIndex == 0) {
      r->frontRear = TrackEnv(track, KVENV_FRONTREAR);
      r->centre = TrackEnv(track, KVENV_CENTRE);
    }
    RouteGains(*r, track, KVENV_MAINSEND + static_cast<DWORD>(busIndex));
    return true;
  }
  bool post = false;
  DWORD sendId;
  if (busKind == KVMIXBUS_AUDIO) {
    if (busIndex == 0) return false;  // the main bus is only fed as an output
    // Only the post-fader bit is wanted here; the gain itself reaches the mix through the level
    // argument.
    TrackSend_Level(track, false, busIndex, &post);
    sendId = KVENV_MAINSEND + static_cast<DWORD>(busIndex);
  } else if (busKind == KVMIXBUS_EFFECT) {
    TrackSend_Level(track, true, busIndex, &post);
    sendId = KVENV_FIRSTFXBUS + static_cast<DWORD>(busIndex);
  } else {
    return false;
  }
  // A post-fader send follows the track's volume and pan envelopes, a pre-fader send only its own
  // envelope.
  if (post) {
    RouteGains(*r, track, sendId);
    r->pan = TrackEnv(track, KVENV_PAN);
  } else {
    r->gain1 = TrackEnv(track, sendId);
    r->panApplies = false;
  }
  return true;
}

bool TrackPanNeeded(const tKVSOURCEWINDOW& w, bool surroundMain, bool panEnvelopes, DWORD mask) {
  const DWORD type = w.panType;
  if (!surroundMain) return w.pan != 0.0f || type == 1 || type == 3 || type == 4;
  // With pan envelopes TrackPickRoutine takes its first branch and never looks at this answer.
  if (panEnvelopes) return false;
  return w.pan != 0.0f || w.frontRear != 0.0f || type == 3 || type == 4 || (mask & KVSPK_CENTREPAIR) != 0 ||
         (w.channelFlags & KVSPK_LFE) != 0;
}

// The surround and stereo kernels for the same case; Track_MixIntoBus calls one of the two.
struct TrackRoutine {
  KvMixKernel surround;
  KvMixKernelStereo stereo;
};

// Tests run from the most demanding case to the plainest: pan envelopes, gain envelopes, static
// pan, then gain alone.
TrackRoutine TrackPickRoutine(const TrackRoute& r, bool surroundMain, bool panNeeded, float pan) {
  if (r.panEnvelopes()) {
    if (r.gain1 && r.gain2) return {MixKernel_VolSendPanEnv, MixKernelStereo_VolSendPanEnv};
    if (r.gain1) return {MixKernel_VolPanEnv, MixKernelStereo_VolPanEnv};
    return {MixKernel_PanEnv, MixKernelStereo_PanEnv};
  }
  if (r.gain1) {
    const bool withPan = surroundMain ? panNeeded : pan != 0.0f;
    if (withPan && r.gain2) return {MixKernel_VolSendEnvStaticPan, MixKernelStereo_VolSendEnvStaticPan};
    if (withPan) return {MixKernel_VolEnvStaticPan, MixKernelStereo_VolEnvStaticPan};
    if (r.gain2) return {MixKernel_VolSendEnv, MixKernelStereo_VolSendEnv};
    return {MixKernel_VolEnv, MixKernelStereo_VolEnv};
  }
  if (panNeeded) return {MixKernel_StaticPan, MixKernelStereo_StaticPan};
  return {MixKernel_Gain, MixKernelStereo_Gain};
}

}  // namespace

// An index out of range reads as a silent pre-fader send instead of reaching past the slot arrays.
float TrackSend_Level(const tKVTRACK* track, bool effectBus, LONG index, bool* postFader) {
  *postFader = false;
  const LONG limit = effectBus ? KVTRACK_EFFECTBUSES : KVTRACK_AUDIOBUSES;
  if (index < 0 || index >= limit) return 0.0f;
  const tKVBUSSLOT& slot = effectBus ? track->mixer.sends[index] : track->mixer.assigns[index];
  *postFader = (slot.flags & KVSENDF_POSTFADER) != 0;
  float level;
  // The slot keeps the level as the raw bits of a float, so they are copied rather than converted.
  std::memcpy(&level, &slot.words[0], sizeof(level));
  return level;
}

float Track_SendLevel(const tKVTRACK* track, DWORD busKind, DWORD, DWORD mixerType, DWORD, LONG busIndex) {
  const bool muted = TrackMuted(track);
  const float volume = track->mixer.volume;
  bool post = false;
  if (busKind == KVMIXBUS_EFFECT) {
    const float level = TrackSend_Level(track, true, busIndex, &post);
    if (!post) return level;
    return muted ? 0.0f : level * volume;
  }
  if (busKind != KVMIXBUS_AUDIO) return 0.0f;
  if (mixerType == KVMIXERTYPE_SURROUND && busIndex == 0) return muted ? 0.0f : volume;
  if (busIndex == track->mixer.outputBus) {
    // A send to the track's own output bus adds nothing to its volume.
    return muted ? 0.0f : volume;
  }
  if (busIndex == 0) return 0.0f;
  const float level = TrackSend_Level(track, false, busIndex, &post);
  if (level == 0.0f) return 0.0f;
  if (!post) return level;
  return muted ? 0.0f : volume * level;
}

// PlayGraph_MixBus skips rendering a track whose count is 0 and treats a count of exactly 1
// specially for silent blocks. Sub-buses start at 1 because bus 0 is the main bus, counted last.
LONG Track_CountRoutes(const tKVTRACK* track, LONG effectBuses, LONG subBuses, DWORD mixerType) {
  LONG routes = 0;
  for (LONG i = 0; i < effectBuses; ++i) {
    if (Track_SendLevel(track, KVMIXBUS_EFFECT, 0, mixerType, 0, i) != 0.0f) ++routes;
  }
  for (LONG i = 1; i <= subBuses; ++i) {
    if (Track_SendLevel(track, KVMIXBUS_AUDIO, 0, mixerType, 0, i) != 0.0f) ++routes;
  }
  if (mixerType == KVMIXERTYPE_SURROUND) {
    // The surround main bus counts once per speaker pair, so an unmuted track with volume 1 and no
    // sends has three routes here, against one on a stereo main bus.
    for (DWORD pair : {KVSPK_FRONTPAIR, KVSPK_REARPAIR, KVSPK_CENTREPAIR}) {
      if (Track_SendLevel(track, KVMIXBUS_AUDIO, 0, mixerType, pair, 0) != 0.0f) ++routes;
    }
  } else if (Track_SendLevel(track, KVMIXBUS_AUDIO, 0, mixerType, KVSPK_FRONTPAIR, 0) != 0.0f) {
    ++routes;
  }
  return routes;
}

// The result is the accumulate value for the next track: 1 after a mix, or the value passed in
// when this track has no route to the bus.
LONG Track_MixIntoBus(const tKVPLAYSTATE* state, tKVTRACK* track, DWORD busKind, DWORD, DWORD mixerType,
                      DWORD speakerMask, LONG busIndex, const WAVEFORMATEX* format, float* out, float* scratch,
                      LONGLONG position, LONGLONG busProgress, LONG frames, float level, LONG accumulate) {
  TrackRoute route;
  if (!TrackRouteOf(track, busKind, mixerType, busIndex, &route)) return accumulate;
  if (frames <= 0) return 1;
  if (level == 0.0f) return 0;
  const bool surroundMain = mixerType == KVMIXERTYPE_SURROUND && busKind == KVMIXBUS_AUDIO && busIndex == 0;
  LONG done = 0;
  // A kernel may handle fewer frames than wanted, so the window is rebuilt for the rest. If it
  // takes 200 of 512, the next round starts 200 frames later, wants 312 and writes 400 floats
  // further into out.
  while (done < frames) {
    tKVSOURCEWINDOW w{};
    w.track = track;
    w.format = format;
    w.position = position + done;
    w.done = busProgress + done;
    w.wanted = frames - done;
    w.gainLeft = w.gainRight = level;
    // Relative to 120 beats per minute: a host tempo of 60 gives 2.0, and an unknown tempo gives
    // 1.0.
    w.timeScale = state && state->hostTempo > 0.0 ? 120.0 / state->hostTempo : 1.0;
    if (route.panApplies) {
      w.pan = track->mixer.mix[0];
      w.frontRear = track->mixer.mix[1];
      w.centre = track->mixer.mix[2];
    }
    w.volumeEnv = route.gain1;
    w.sendEnv = route.gain2;
    w.panEnv = route.pan;
    w.frontRearEnv = route.frontRear;
    w.centreEnv = route.centre;
    w.panType = track->mixer.panType;
    w.mixerType = mixerType;
    if (surroundMain) {
      w.channelFlags = track->mixer.speakerWord;
      if (state) std::memcpy(&w.word, &state->ticks[0], sizeof(w.word));
    }
    const bool panNeeded = TrackPanNeeded(w, surroundMain, route.panEnvelopes(), speakerMask);
    const TrackRoutine routine = TrackPickRoutine(route, surroundMain, panNeeded, w.pan);
    float* at = out + 2 * static_cast<size_t>(done);
    const LONG handled = surroundMain ? routine.surround(&w, at, scratch, accumulate != 0, speakerMask)
                                      : routine.stereo(&w, at, scratch, accumulate != 0);
    // Without progress the loop would never end.
    if (handled <= 0) return 0;
    done += handled;
  }
  return 1;
}

HRESULT LfeLowPass_Prepare(tKVLFELOWPASS* lp, DWORD sampleRate) {
  if (!lp->enabled) return S_FALSE;
  // The filter itself is part of the test, so unchanged settings are no shortcut while there is no
  // filter.
  if (lp->filter && lp->designedRate == sampleRate && lp->designedCutoff == lp->cutoff &&
      lp->designedKind == lp->kind) {
    return S_OK;
  }
  lp->designedRate = sampleRate;
  lp->designedCutoff = lp->cutoff;
  lp->designedKind = lp->kind;
  if (!lp->filter) {
    lp->filter = new (std::nothrow) CKvIIR();
    if (!lp->filter) return E_OUTOFMEMORY;
  }
  static const UINT kOrders[3] = {3, 5, 8};
  // A kind beyond the table falls back to order 3.
  const UINT order = kOrders[lp->kind < 3 ? lp->kind : 0];
  // The cutoff is passed as a fraction of the sample rate: 120 Hz at 48000 gives 0.0025. A rate of
  // zero gives 0 instead of a division by zero.
  const double frequency = sampleRate ? static_cast<double>(lp->cutoff) / sampleRate : 0.0;
  const HRESULT hr = lp->filter->Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, order, frequency, 1.0, 0.0, 2, 0);
  if (FAILED(hr)) {
    // Retried at the next change of cutoff, kind or rate.
    delete lp->filter;
    // LfeLowPass_Process leaves the block unchanged while this is null, so a failed design costs
    // the filtering but not the sound.
    lp->filter = nullptr;
  }
  return hr;
}

void LfeLowPass_Process(tKVLFELOWPASS* lp, DWORD speakerMask, float* buffer, LONG frames) {
  if (!lp->enabled || !(speakerMask & KVSPK_LFE) || !lp->filter || frames <= 0) return;
  lp->filter->ProcessFloat(buffer, buffer, static_cast<UINT>(frames), 0);
}

void LfeLowPass_Free(tKVLFELOWPASS* lp) {
  delete lp->filter;
  // Cleared so that a second call does no harm and a later prepare builds a new filter.
  lp->filter = nullptr;
}
