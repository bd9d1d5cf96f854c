// The source callback and its message switch.
#include "playback/enginecallbacks.h"

#include <algorithm>

#include "playback/businput.h"
#include "playback/enginecallbacks_internal.h"
#include "playback/kernels.h"
#include "playback/trackgraph.h"
#include "playback/trackmix.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/imixerin.h"



namespace {

// All entries are null until services are set, so each use tests its entry first.
tKVSOURCESERVICES g_sourceServices{};

// Every bit of the mask must be set; a part of them doesn't count as synchronised.
bool EngineCb_Sync(DWORD flags) { return (flags & kPlaySyncFlags) == kPlaySyncFlags; }

// A loop region that the position has already passed is switched off.
void EngineCb_DisablePassedLoop(_tag_looppoint& loop, LONGLONG position) {
  // The end itself still counts as inside: a loop from 1000 with length 500 stays on at 1500 and
  // goes off at 1501.
  if (loop.looping && position > loop.startFrames + loop.lengthFrames) loop.looping = 0;
}

// Copies the mixer's loop into the play graph. It is fetched into a local first, so a failed query
// leaves the graph's loop as it was.
void EngineCb_RefreshLoop(kvengine::_tmixercb* record, LONGLONG position) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  if (!g || !record || !record->mixer) return;
  _tag_looppoint loop{};
  if (FAILED(record->mixer->GetLoop(&loop))) return;
  g->loop = loop;
  EngineCb_DisablePassedLoop(g->loop, position);
}

// The project of the engine's context wins; the current project stands in when there is no context
// or it names none. The result can still be null.
tKVPROJECT* EngineCb_Project(void* context) {
  auto* c = static_cast<EngineContextRecord*>(context);
  tKVPROJECT* p = c ? c->project.load() : nullptr;
  return p ? p : Project_GetCurrent();
}

HRESULT EngineCb_StartGraph(kvengine::_tmixercb* record, void* context, const WAVEFORMATEX* format, DWORD flags,
                            LONGLONG position) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  if (!g) return S_OK;
  // The last argument is FALSE for a synchronised start and TRUE for a free one. The sync state is
  // cleared afterwards even if the start failed.
  const HRESULT hr =
      PlayGraph_Start(g, EngineCb_Project(context), format, position, EngineCb_Sync(flags) ? FALSE : TRUE);
  PlayState_ClearSync(PlayState_Get());
  (void)record;
  return hr;
}

// Message 22: looping stops while playing backwards before the loop start,
// and comes back when playing forwards again.
void EngineCb_ReverseLoopRule(double rate, LONGLONG position) {
  // loopSuspendedReverse records that this rule switched the loop off. Without it, playing
  // forwards would also switch on a loop that was off for another reason. A rate of 0 counts as
  // forwards.
  tKVPLAYGRAPH* g = PlayGraph_Get();
  if (!g) return;
  if (rate < 0.0) {
    if (g->loop.looping && position < g->loop.startFrames) {
      g->loop.looping = 0;
      g->loopSuspendedReverse = 1;
    }
  } else if (!g->loop.looping && g->loopSuspendedReverse) {
    g->loop.looping = 1;
    g->loopSuspendedReverse = 0;
  }
}

// Mixes one bus into the buffer. The scratch must have been prepared beforehand, as its size
// decides how much a single pull may cover.
LONG EngineCb_PullBus(kvengine::_tmixercb* record, void* context, void* buffer, DWORD busKind, DWORD_PTR port, LONG frames) {
  tKVPLAYSTATE* state = PlayState_Get();
  tKVPROJECT* project = EngineCb_Project(context);
  if (!record || !buffer || frames <= 0) return kEngineNoData;
  // The bus index is the port's user value (its index in the project's bus list).
  const LONG busIndex = static_cast<LONG>(port);
  const EngineMixScratch& s = EngineCb_Scratch();
  if (!s.pull) return kEngineNoData;  // playback was never prepared
  const LONG piece = s.frames;
  if (frames <= piece) {
    return PlayGraph_MixBus(state, project, record, static_cast<float*>(buffer), s.pull, busKind, busIndex, frames);
  }
  // A block larger than the prepared scratch is pulled in pieces: no pull
  // allocates. Silent pieces of a block that carries audio are cleared.
  kvengine::_tmixercb part = *record;
  bool any = false;
  const WORD align = record->format.nBlockAlign;
  for (LONG done = 0; done < frames;) {
    const LONG n = std::min(piece, frames - done);
    part.position = record->position + done;
    BYTE* out = static_cast<BYTE*>(buffer) + static_cast<size_t>(done) * align;
    // Only a positive answer counts as audio; 0 and the no-data codes both lead to clearing the
    // piece.
    if (PlayGraph_MixBus(state, project, &part, reinterpret_cast<float*>(out), s.pull, busKind, busIndex, n) > 0)
      any = true;
    else
      std::fill(out, out + static_cast<size_t>(n) * align, BYTE{0});
    done += n;
  }
  return any ? frames : kEngineNoData;
}

// Scales the metronome's frames in place by the preview bus gain times a preference. The first
// channel's gain is used for both sides, and without a preview bus it is 1.
LONG EngineCb_MetronomePort(tKVPROJECT* project, void* buffer, LONG frames) {
  IKVMixerIn* preview = project ? Project_GetPreviewBus(project) : nullptr;
  double gains[2] = {1.0, 1.0};
  if (preview) preview->GetChannelGains(gains, 3);
  double amount = ProjPrefs_GetDouble(kPrefStaticGainAmountForMIDIMetronome);
  // A preference of 0 means the default factor of 2, not silence: a bus gain of 0.5 then gives
  // 1.0.
  if (amount == 0.0) amount = 2.0;
  const float g = static_cast<float>(gains[0] * amount);
  const float pair[2] = {g, g};
  if (buffer && frames > 0) Kernel_Gain(static_cast<float*>(buffer), static_cast<float*>(buffer), frames, pair, FALSE);
  return kEngineMixedItself;
}

LONG EngineCb_BusInput(kvengine::_tmixercb* record, DWORD message, void* context, DWORD_PTR port, void* buffer, DWORD flags,
                       LONGLONG position, LONG frames, DWORD_PTR pointer) {
  // Taken as signed because -1 and -2 are special ports: -2 is the metronome, and -1 skips the bus
  // checks below.
  const auto portWord = static_cast<LONG_PTR>(port);
  if (portWord == -2) return EngineCb_MetronomePort(EngineCb_Project(context), buffer, frames);
  // With no service set, the frame count goes back and the buffer stays as it is.
  if (!g_sourceServices.busInput) return frames;
  BOOL skipEnvelopes = TRUE;
  if (portWord != -1) {
    // Until the mixer's start completes only soft-synth buses render.
    auto* bus = record ? static_cast<IKVMixerIn*>(record->source) : nullptr;
    IKVMixer* mixer = record ? record->mixer : nullptr;
    if (mixer && mixer->QueryState2000() == S_OK && mixer->QueryState8() != S_OK &&
        (!bus || bus->GetBusType() != KVBUS_SOFTSYNTH))
      return frames;
    skipEnvelopes = BusInput_IsSoftSynthQuiet(record);
  }
  double tempo = 120.0;
  // A synchronised start replaces the engine's position and the default 120 BPM with values from
  // the record's tempo information.
  if (EngineCb_Sync(flags)) {
    position = Engine_TempoPosToFrames(record);
    tempo = record->tempo;
  }
  return g_sourceServices.busInput(record, message, port, buffer, frames, reinterpret_cast<void*>(pointer), position,
                                   tempo, skipEnvelopes);
}

}  // namespace

const tKVSOURCESERVICES* Engine_GetSourceServices() { return &g_sourceServices; }

// The table is copied, so the caller's may be a local one. Null clears all services.
void Engine_SetSourceServices(const tKVSOURCESERVICES* services) {
  g_sourceServices = services ? *services : tKVSOURCESERVICES{};
}

// Uses infoSignature as a tick count. At 44100 Hz, 120 BPM and 960 ticks a quarter, 1920 ticks are
// two beats, or 44100 frames. A tempo or tick resolution of 0 gives 0 instead of a division by
// zero.
LONGLONG Engine_TempoPosToFrames(const kvengine::_tmixercb* r) {
  if (!r || r->tempo <= 0.0 || r->infoTicksPerQuarter == 0) return 0;
  const double frames = static_cast<double>(r->format.nSamplesPerSec) / r->tempo *
                        static_cast<double>(r->infoSignature) * 60.0 / static_cast<double>(r->infoTicksPerQuarter);
  return static_cast<LONGLONG>(frames);
}

// Unpacks the record into separate arguments for the message switch. Port and buffer change places
// between the two signatures.
LONG Engine_SourceCallback(kvengine::_tmixercb* record, DWORD message, void* context, DWORD_PTR port, DWORD_PTR buffer,
                           DWORD_PTR frames, DWORD_PTR pointer, DWORD_PTR word) {
  if (!record) return 0;
  return Engine_SourceMessage(record, message, context, &record->format, reinterpret_cast<void*>(buffer), port,
                              record->requestFlags, record->rate, record->position, static_cast<LONG>(frames),
                              pointer, word);
}

// Messages that only notify answer 0, apart from the starts and the end of a preview. Those that
// ask for audio answer a frame count or an engine code.
LONG Engine_SourceMessage(kvengine::_tmixercb* record, DWORD message, void* context, const WAVEFORMATEX* format, void* buffer,
                          DWORD_PTR port, DWORD flags, double rate, LONGLONG position, LONG frames, DWORD_PTR pointer,
                          DWORD_PTR word) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  tKVPLAYSTATE* state = PlayState_Get();
  switch (message) {
    case 0:
    case 3:
      EngineCb_ReadLookAhead(record);
      return 0;
    case 1:
      if (g) PlayGraph_Stop(g, FALSE);
      return 0;
    // The old graph is stopped and the loop refreshed before the new start, so the graph starts
    // with the loop the mixer has now.
    case 6:
      PlayGraph_Stop(g, TRUE);
      PlayState_ClearTicks(state);
      EngineCb_RefreshLoop(record, position);
      // The engine goes on either way; the answer carries the failed start's reason.
      return static_cast<LONG>(EngineCb_StartGraph(record, context, format, flags, position));
    case 7:
      EngineCb_RefreshLoop(record, position);
      return 0;
    // Same as message 6, but without stopping the graph first.
    case 8:
      EngineCb_RefreshLoop(record, position);
      PlayState_ClearTicks(state);
      return static_cast<LONG>(EngineCb_StartGraph(record, context, format, flags, position));
    // Restarts the graph where 6 starts it: sync flags play no part, and the answer is 0 whatever
    // happens.
    case 10:
      PlayGraph_Stop(g, TRUE);
      PlayState_ClearTicks(state);
      EngineCb_RefreshLoop(record, position);
      if (g) PlayGraph_Restart(g, EngineCb_Project(context), format, position);
      return 0;
    case 11:
      // In a synchronised run the loop comes from the record at each tick, before the graph's tick
      // handles the position.
      if (EngineCb_Sync(flags) && g && record) {
        g->loop = record->loop;
        EngineCb_DisablePassedLoop(g->loop, position);
      }
      PlayGraph_Tick(state, EngineCb_Project(context), position, record);
      return 0;
    case 13:
    case 14:
      return g_sourceServices.previewEnd ? g_sourceServices.previewEnd() : 0;
    case 15:
    case 18: {
      // Message 18 ends the running preview before it begins the next one; 15 just begins.
      if (message == 18 && g_sourceServices.previewEnd) g_sourceServices.previewEnd();
      auto* c = static_cast<EngineContextRecord*>(context);
      if (g_sourceServices.previewBegin && c) g_sourceServices.previewBegin(c->previewStream.load(), format, position);
      return 0;
    }
    case 22:
      // Runs before the pull, so the loop state it leaves already holds for this block.
      EngineCb_ReverseLoopRule(rate, position);
      return EngineCb_PullBus(record, context, buffer, KVMIXBUS_AUDIO, port, frames);
    case 23:
    case 24:
      return kEngineNoData;
    case 25:
      return EngineCb_PullBus(record, context, buffer, KVMIXBUS_EFFECT, port, frames);
    case 26: {
      auto* c = static_cast<EngineContextRecord*>(context);
      // Nothing is rendered unless the context holds an audio stream as its preview.
      if (!c || !EngineCb_IsAudioStream(c->previewStream.load()) || !g_sourceServices.previewRender)
        return kEngineNoData;
      // Position and kind stay 0 when there is no mixer to ask.
      LONGLONG previewPos = 0;
      DWORD kind = 0;
      if (record && record->mixer) record->mixer->GetPreviewPortInfo(&previewPos, &kind);
      return g_sourceServices.previewRender(record, buffer, frames, previewPos, kind);
    }
    case 31:
      return frames;
    case 32:
    case 34:
      return EngineCb_BusInput(record, message, context, port, buffer, flags, position, frames, pointer);
    // Goes straight to the service, without the port, mixer and sync handling of 32 and 34: the
    // position is passed as given, the tempo is 120 and envelopes are not skipped.
    case 33:
      return g_sourceServices.busInput ? g_sourceServices.busInput(record, message, port, buffer, frames,
                                                                   reinterpret_cast<void*>(pointer), position, 120.0,
                                                                   FALSE)
                                       : frames;
    // Reaches Click_Mix once the click service has started; without a service the answer is 0.
    case 42:
      return g_sourceServices.clickMix
                 ? g_sourceServices.clickMix(format, buffer, rate, port, position, frames, pointer, word)
                 : 0;
    case 43:
      if (tKVPROJECT* p = Project_GetCurrent()) Project_SetDirty(p, KVDIRTY_AUDIOPROPS);
      return 0;
    default:
      return 0;
  }
}
