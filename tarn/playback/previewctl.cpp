/*
 * Runs previews through the controller's transport and keeps their globals in step. A start
 * records its request in PlayCtl_LastRequest and PlayCtl_Context, picks a synth or builds a loop
 * record, then hands the transport the loop, rate and end before starting it. A stop reported to
 * PlayCtl_PreviewStopped on another thread is posted as a message, so that the GUI thread does the
 * clean-up. Until that message is handled, stopPending makes new starts return 1.
 */
#include "playback/previewctl.h"

#include "platform/com/unknown.h"
#include "platform/window/message.h"
#include "midi4/miditrack.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "playback/playctl.h"
#include "playback/playctl_internal.h"
#include "playback/previewsource.h"
#include "playback/suspend.h"
#include "playback/videorange.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"

namespace {

constexpr DWORD kPreviewAudioFlags = 0xA0000000u;
constexpr DWORD kPreviewMidiFlags = 0x2C000000u;
// A preview ends only when the stop names every bit its start asked for:
// with the play bit alone the transport keeps the preview alive and the
// next start does nothing.
constexpr DWORD kPreviewStopFlags = 0xA0000000u;
constexpr DWORD kPreviewStopMonitorFlags = 0xB0800000u;

tKVTRACK* g_previewContextNext = nullptr;
HWND g_previewWindow = nullptr;
HWND g_explorerWindow = nullptr;

IKVMixer* PreviewCtl_Mixer() {
  CEngineHost* host = EngineHost_Get();
  return host ? host->Mixer() : nullptr;
}

// The soft synth a MIDI track plays to: the engine's MIDI output its MIDI
// object names; null when it names none.
IKvSynthPort* PreviewCtl_TrackSynth(tKVTRACK* track) {
  if (!track || track->streamKind != KVSTREAM_MIDI || !track->midi) return nullptr;
  return Engine_GetMidiOut(MidiTrack_GetPortIndex(track->midi));
}

// The synth a MIDI preview plays through; null gives it back to the mixer's
// own preview synth.
void PreviewCtl_SetSynth(IKvSynthPort* port) {
  if (IKVMixer* m = PreviewCtl_Mixer()) m->SetSynthRouting(port);
}

// Loop record for the preview path, in time.
_tag_looppoint PreviewCtl_Loop(int64_t loopStart, int64_t loopLength, int flag) {
  _tag_looppoint loop{-1, -1, -1, -1, -1, 0, 0, 0, 1, 0};
  loop.startTime = loopStart;
  loop.lengthTime = loopLength;
  loop.looping = flag;
  loop.loopingCopy = flag;
  return loop;
}

// A start at or after the loop's end plays on without looping.
int PreviewCtl_LoopActive(int64_t start, int64_t loopStart, int64_t loopLength, int flag) {
  // With a loop from 100 of length 50, a start at 150 returns 0 and one at 149 keeps the flag. A
  // negative loop start or length skips the test, so the flag passes through.
  if (loopStart >= 0 && loopLength >= 0 && start >= loopStart + loopLength) return 0;
  return flag;
}

// A loop file previewed on its own plays through the loop engine as it
// would on a loop track, so that it follows the project's tempo and key.
// The record is built here, on the GUI thread, before the preview starts
// (its audio is read into memory once); the preview source only reads it.
tKVLOOP g_previewLoop{};
bool g_previewLoopBuilt = false;

// Detaches the record from the preview source before freeing it. Preview_SetLoop takes the preview
// lock and so waits for a block being rendered; freeing first would leave the device thread
// reading freed memory.
void PreviewCtl_DropLoop() {
  if (!g_previewLoopBuilt) return;
  Preview_SetLoop(nullptr, nullptr);
  loop_Free(&g_previewLoop);
  g_previewLoop = tKVLOOP{};
  g_previewLoopBuilt = false;
}

// Builds the record step by step, carrying the first failure in hr, and publishes it through
// Preview_SetLoop once complete. The old record goes first, so a stream that is no audio loop
// leaves none behind.
void PreviewCtl_BuildLoop(tKVMEDIASTREAM* s) {
  PreviewCtl_DropLoop();
  if (s->kind != KVMEDIASTREAM_AUDIO || !s->audio.loopInfoPresent ||
      LoopInfo_TrackType(&s->audio.loopInfo) != KVTRACKTYPE_LOOP)
    return;
  tKVLOOP& loop = g_previewLoop;
  // Set before the first step that can fail: PreviewCtl_DropLoop does nothing without it, and the
  // failure path relies on that call to free a half-built record.
  g_previewLoopBuilt = true;
  HRESULT hr = loop_InitStretchParams(&loop);
  if (SUCCEEDED(hr)) hr = loop_InitStretch2Params(&loop, KVTEMPO_TICKSPERQUARTER);
  loop_SetNewID(&loop);
  loop.info = s->audio.loopInfo;
  if (SUCCEEDED(hr) && s->audio.stretchPresent) hr = loop_CopyStretchInfo(&loop.stretch, &s->audio.stretch);
  if (SUCCEEDED(hr) && s->audio.stretch2Present) hr = loop_CopyStretchInfo2(&loop.stretch2, &s->audio.stretch2);
  PlatComPtr<IKvReadAudioStream> read;
  if (SUCCEEDED(hr) && !s->audio.memory) hr = MediaStream_GetAudioReader(s, read.put());
  if (SUCCEEDED(hr)) hr = MediaStream_FillLoopSource(s, read.get(), &loop, nullptr, nullptr);
  read = nullptr;
  if (SUCCEEDED(hr)) hr = loop_CreateFadeSegments2(&loop, nullptr, nullptr);
  // Without its loop record the file previews as plain media.
  if (FAILED(hr)) {
    PreviewCtl_DropLoop();
    return;
  }
  Preview_SetLoop(s, &loop);
}

// Drops the loop record first, then resets the context and the engine's preview stream. The last
// request stays, so that a preview can be restarted from it, and the synth routing is not touched
// here.
void PreviewCtl_Clear() {
  PreviewCtl_DropLoop();
  PlayCtlContext& ctx = PlayCtl_Context();
  ctx.previewSource = nullptr;
  ctx.previewContext = nullptr;
  ctx.previewKind = 0;
  ctx.previewOwner = nullptr;
  ctx.midiPreview = nullptr;
  Engine_Context()->previewStream = nullptr;
}

void PreviewCtl_Notify(UINT message) {
  if (g_explorerWindow && ProjPrefs_GetDword(kPrefPreviewNotify) && !PlayCtl_WasPreviewingAtSuspend())
    SendMessageW(g_explorerWindow, message, 0, 0);
}

// The GUI side of a preview stop: the MIDI preview's port goes, the globals clear.
void PreviewCtl_StoppedOnGui() {
  // Has to come before PreviewCtl_Clear, which resets the previewKind tested here.
  if (PlayCtl_Context().previewKind == kPreviewKindMidiTrack) PreviewCtl_SetSynth(nullptr);
  PreviewCtl_Clear();
}

int64_t PreviewCtl_Position(CPlayController* c) {
  int64_t p = -1;
  if (c && c->transport && FAILED(c->transport->GetTransportPosition(&p, 1, 16))) p = -1;
  return p;
}

}  // namespace

void PlayCtl_SetPreviewContext(tKVTRACK* track) { g_previewContextNext = track; }
tKVTRACK* PlayCtl_GetPreviewContext() { return PlayCtl_Context().previewContext; }
void PlayCtl_SetPreviewWindow(HWND window) { g_previewWindow = window; }
void PlayCtl_SetExplorerWindow(HWND window) { g_explorerWindow = window; }

void PlayCtl_ClearPreviewGlobals() { PreviewCtl_Clear(); }

// Returns 1 when there is no transport, a stop is still pending or a preview already runs;
// E_UNEXPECTED without a source or engine host, or when an owner is given during recording;
// otherwise the transport's result. The checks come before the first change of state, so a refused
// start leaves the running preview's globals alone.
HRESULT PlayCtl_StartPreview(tKVMEDIASTREAM* source, void* owner, int64_t start, int64_t length, int64_t loopStart,
                             int64_t loopLength, int loopFlag, double rate, DWORD, int kind) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return 1;
  if (!source || (owner && PlayCtl_IsRecording())) return E_UNEXPECTED;
  if (!EngineHost_Get()) return E_UNEXPECTED;
  if (c->stopPending.load()) return 1;
  if (c->state.load() & (kPlayCtlPreviewing | kPlayCtlMidiPreviewing)) return 1;
  if (start < 0) start = 0;
  // A negative length means up to the source's end: a source of 1000 started at 200 gets 800, so
  // that start + length is 1000 again.
  if (length < 0) length = source->length - start;
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  r.previewRate = rate;
  r.previewContext = g_previewContextNext;
  r.previewLoopStart = loopStart;
  r.previewLoopLength = loopLength;
  r.previewLoopFlag = loopFlag;
  r.previewOwner = owner;
  r.previewSource = source;
  r.previewKind = kind;
  r.end = start + length;  // where the preview ends, for a restart after a suspension
  r.saved &= ~kSuspendWasPreviewing;

  PlayCtlContext& ctx = PlayCtl_Context();
  tKVPROJECT* project = ctx.project ? ctx.project : Project_GetCurrent();
  ctx.project = project;
  ctx.previewOwner = owner;
  ctx.midiPreview = nullptr;
  ctx.previewSource = source;
  ctx.previewContext = g_previewContextNext;
  ctx.previewKind = kind;
  ctx.previewLoop = loopFlag;
  ctx.runStart = start;
  // The render service loads this stream for each block, so it is set before the transport starts.
  Engine_Context()->previewStream = source;
  if (project && !Engine_Context()->project.load()) Engine_Context()->project = project;

  const bool midiMedia = source->kind == KVMEDIASTREAM_MIDI;
  // A MIDI file plays through its context track's soft synth, else through
  // the mixer's own preview synth; audio needs no synth.
  if (midiMedia) PreviewCtl_SetSynth(PreviewCtl_TrackSynth(ctx.previewContext));
  if (!midiMedia && !ctx.previewContext) PreviewCtl_BuildLoop(source);

  _tag_looppoint loop = PreviewCtl_Loop(loopStart, loopLength, PreviewCtl_LoopActive(start, loopStart, loopLength, loopFlag));
  VideoPreview_SendRange(loopFlag, start, loopStart, loopLength);
  IKVTransport* t = c->transport;
  t->SetPreviewLoop(&loop);
  t->SetRate(1.0, 0);
  // Takes the end position, not the duration: a start of 200 with length 800 passes 1000.
  t->SetPreviewLength(start + length);
  HRESULT hr;
  if (midiMedia) {
    hr = t->StartMIDIPreview(kPreviewMidiFlags, start);
    // Any result but S_OK counts as a failed start, S_FALSE included; the mixer's preview streams
    // are then stopped before the globals are cleared.
    if (hr != S_OK)
      if (IKVMixer* m = PreviewCtl_Mixer()) m->StopMIDIPreviewStreams();
  } else {
    hr = t->StartPreview(kPreviewAudioFlags, start);
    if (hr != S_OK)
      if (IKVMixer* m = PreviewCtl_Mixer()) m->StopPreview(0);
  }
  if (hr == S_OK) return S_OK;
  // The error box of a failed start comes with the shell's message boxes.
  if (midiMedia) PreviewCtl_SetSynth(nullptr);
  ctx.previewContext = nullptr;
  ctx.previewKind = 0;
  PreviewCtl_Clear();
  return hr;
}

// The kind of the running preview picks the transport call. A MIDI track with a context goes
// through PlayCtl_StopPreviewSource, whose result is returned; the other two paths return S_OK
// whatever the transport answers. The globals are cleared after the transport call, so the loop
// record outlives it.
HRESULT PlayCtl_StopPreview(DWORD) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return 1;
  const DWORD state = c->state.load();
  const DWORD flags =
      (state & kPlayCtlMonitoring) && !(state & kPlayCtlPlaying) ? kPreviewStopMonitorFlags : kPreviewStopFlags;
  PlayCtlContext& ctx = PlayCtl_Context();
  HRESULT hr = S_OK;
  if (ctx.previewKind == kPreviewKindMidiTrack && ctx.previewContext) {
    hr = PlayCtl_StopPreviewSource();
  } else if (ctx.previewKind == kPreviewKindMidiTrack) {
    c->transport->StopMIDIPreview(kPreviewMidiFlags);
  } else {
    c->transport->StopPreview(flags);
  }
  PreviewCtl_Clear();
  if (PlayCtl_OnGuiThread()) PreviewCtl_Notify(kExplorerMsgPreviewStopped);
  return hr;
}

HRESULT PlayCtl_StopPreviewFor(void* owner) {
  if (!PlayCtl_Get() || !owner || PlayCtl_Context().previewOwner != owner) return 1;
  return PlayCtl_StopPreview(0);
}

// Seeks the running preview to new bounds and stores them in the last request, so that a restart
// uses them. The loop flag is passed as given, without the test for a start past the loop's end
// that the start functions apply.
HRESULT PlayCtl_UpdatePreview(int64_t start, int64_t length, int64_t loopStart, int64_t loopLength, int loopFlag) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return 1;
  _tag_looppoint loop = PreviewCtl_Loop(loopStart, loopLength, loopFlag);
  // A start of 100 with length 50 gives 150. A negative start or length gives -1, and the end in
  // the last request then keeps its old value.
  const int64_t end = start >= 0 && length >= 0 ? start + length : -1;
  const HRESULT hr = PlayCtl_Context().previewKind == kPreviewKindMidiTrack
                         ? c->transport->SeekMIDIPreview(start, end, &loop)
                         : c->transport->SeekPreview(start, end, &loop);
  VideoPreview_SendRange(loopFlag, start, loopStart, loopLength);
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  r.previewLoopStart = loopStart;
  r.previewLoopLength = loopLength;
  r.previewLoopFlag = loopFlag;
  if (end >= 0) r.end = end;
  return hr;
}

// Replaces whatever plays or previews, where PlayCtl_StartPreview refuses. The MIDI track is its
// own context, and no owner is stored, so PlayCtl_StopPreviewFor cannot match this preview.
HRESULT PlayCtl_StartMidiPreview(tKVTRACK* midiTrack, int64_t start, int64_t length, int64_t loopStart,
                                 int64_t loopLength, int loopFlag, tKVTRACK* audioPreviewTrack) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return 1;
  // Whatever plays stops first.
  if (PlayCtl_IsPlaying()) PlayCtl_StopPlayback(nullptr, -1, 1);
  if (c->state.load() & (kPlayCtlPreviewing | kPlayCtlMidiPreviewing)) PlayCtl_StopPreview(0);
  // A stop reported on another thread is finished later by the GUI thread. While it is pending, or
  // the state bits are still set, the start gives up with 1.
  if (c->stopPending.load()) return 1;
  if (c->state.load() & (kPlayCtlPreviewing | kPlayCtlMidiPreviewing)) return 1;
  if (start < 0) start = 0;
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  r.previewRate = 1.0;
  r.previewContext = midiTrack;
  r.previewLoopStart = loopStart;
  r.previewLoopLength = loopLength;
  r.previewLoopFlag = loopFlag;
  r.previewSource = nullptr;
  r.previewOwner = nullptr;
  r.previewKind = kPreviewKindMidiTrack;
  r.end = length >= 0 ? start + length : -1;
  PlayCtlContext& ctx = PlayCtl_Context();
  if (!ctx.project) ctx.project = Project_GetCurrent();
  ctx.audioPreviewTrack = audioPreviewTrack;
  ctx.previewOwner = nullptr;
  ctx.previewSource = nullptr;
  ctx.runStart = start;
  ctx.midiPreview = midiTrack;
  ctx.previewContext = midiTrack;
  ctx.previewKind = kPreviewKindMidiTrack;
  ctx.previewLoop = loopFlag;
  _tag_looppoint loop = PreviewCtl_Loop(loopStart, loopLength, PreviewCtl_LoopActive(start, loopStart, loopLength, loopFlag));
  PreviewCtl_SetSynth(PreviewCtl_TrackSynth(midiTrack));
  VideoPreview_SendRange(loopFlag, start, loopStart, loopLength);
  IKVTransport* t = c->transport;
  t->SetPreviewLoop(&loop);
  t->SetRate(1.0, 0);
  t->SetPreviewLength(start + length);
  const HRESULT hr = t->StartMIDIPreview(kPreviewMidiFlags, start);
  if (hr == S_OK) return S_OK;
  if (IKVMixer* m = PreviewCtl_Mixer()) m->StopMIDIPreviewStreams();
  PreviewCtl_SetSynth(nullptr);
  PreviewCtl_Clear();
  return hr;
}

// Moves the preview without storing the new bounds in the last request or sending a video range,
// unlike PlayCtl_UpdatePreview.
HRESULT PlayCtl_SeekMidiPreview(int64_t start, int64_t length, int64_t loopStart, int64_t loopLength, int loopFlag) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return 1;
  _tag_looppoint loop = PreviewCtl_Loop(loopStart, loopLength, loopFlag);
  return c->transport->SeekMIDIPreview(start, start >= 0 && length >= 0 ? start + length : -1, &loop);
}

HRESULT PlayCtl_SetPreviewLoop(int64_t loopStart, int64_t loopLength, int loopFlag) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return 1;
  _tag_looppoint loop = PreviewCtl_Loop(loopStart, loopLength, loopFlag);
  return c->transport->SetPreviewLoop(&loop);
}

// Gives the synth back once the transport has been told to stop. Telling the explorer is left to
// PlayCtl_StopPreview.
HRESULT PlayCtl_StopPreviewSource() {
  CPlayController* c = PlayCtl_Get();
  if (!c) return 1;
  if (!c->transport) return S_OK;
  const HRESULT hr = c->transport->StopMIDIPreview(kPreviewMidiFlags);
  PreviewCtl_SetSynth(nullptr);
  PreviewCtl_Clear();
  return hr;
}

BOOL PlayCtl_IsAudioPreviewing() {
  return PlayCtl_IsPreviewing() && PlayCtl_Context().previewKind == kPreviewKindMedia;
}

int64_t PlayCtl_GetPreviewPosAndTempo(double* tempo) {
  if (tempo) *tempo = TempoMapIsFixedTempo() ? Project_GetFixedBpm() : 0.0;
  return PreviewCtl_Position(PlayCtl_Get());
}

// Scales by the project's tempo over the track's own, rounding by adding 0.5: at 120 BPM a track
// of 100 BPM turns 1000 into 1200. One-shots use their pitch ratio instead. When no ratio can be
// had the result is 0 and *position stays as it was.
int64_t PlayCtl_ScalePreviewPos(void*, void*, int64_t* position) {
  const tKVTRACK* track = PlayCtl_Context().previewContext;
  if (!track || !position) return 0;
  double ratio;
  if (track->type == KVTRACKTYPE_ONESHOT) {
    ratio = Pitch_SemitonesToRatio(track->pitch);
  } else {
    double bpm;
    if (TempoMapIsFixedTempo()) {
      bpm = Project_GetFixedBpm();
    } else {
      tKVPROJECT* project = PlayCtl_Context().project ? PlayCtl_Context().project : Project_GetCurrent();
      if (!project) return 0;
      int64_t editTick = 0;
      DWORD editTempo = 0;
      PlayCtl_GetLiveTempoEdit(&editTick, &editTempo);
      bpm = Tempo_UsPerQuarterToBpm(
          TempoMapGetTempoWithOverride(Project_GetTempoMap(project), 0, editTick, static_cast<LONG>(editTempo)));
    }
    const double native = Track_GetNativeTempo(track);
    if (native <= 0.0) return 0;
    ratio = bpm / native;
  }
  *position = static_cast<int64_t>(ratio * static_cast<double>(*position) + 0.5);
  return *position;
}

void PlayCtl_PreviewStopped(DWORD flags, HRESULT hr) {
  CPlayController* c = PlayCtl_Get();
  if (!c) return;
  DWORD clear = 0;
  if (flags & 0x20000000u) clear |= kPlayCtlPreviewing;
  if (flags & 0x0C000000u) clear |= kPlayCtlMidiPreviewing;
  DWORD old = c->state.load();
  // Clears just the chosen bits; a failed exchange reloads old, so bits changed by another thread
  // in between are kept.
  while (!c->state.compare_exchange_weak(old, old & ~clear)) {
  }
  if (!PlayCtl_OnGuiThread()) {
    // Set before the post, because the handler resets it: the other way round the handler could
    // run first and leave starts blocked.
    c->stopPending = true;
    PlayCtl_Post(kPlayCtlMsgPreviewStopped, flags, static_cast<LPARAM>(hr));
    return;
  }
  PreviewCtl_StoppedOnGui();
}

void PlayCtl_HandlePreviewStoppedMessage(WPARAM flags, LPARAM hr) {
  CPlayController* c = PlayCtl_Get();
  if (!c) return;
  // If a new preview is already running, the globals belong to it and must not be cleared.
  if (!(c->state.load() & (kPlayCtlPreviewing | kPlayCtlMidiPreviewing))) PreviewCtl_StoppedOnGui();
  if (g_previewWindow) SendMessageW(g_previewWindow, kPlayCtlMsgPreviewStopped, flags, hr);
  // Reset after the clean-up, so that no start gets through before it, and before the
  // notification, so that the explorer can start its next preview while handling it.
  c->stopPending = false;
  PreviewCtl_Notify(kExplorerMsgPreviewEnded);
}
