/*
 * Renders the previewed media for the engine through the three services PreviewSource_Install
 * registers. Preview_Begin creates the reader, source chain and scratch storage; Preview_Render
 * asks Preview_FillDescription how each block plays, rebuilds the chain when the answer changes
 * and copies the result out; Preview_End takes it all down. They share one state under the
 * engine's preview lock. The preview control lends it a loop record through Preview_SetLoop and
 * has to take the record back before freeing it.
 */
#include "playback/previewsource.h"

#include <cstring>

#include "platform/threads/critical_section.h"
#include "playback/enginecallbacks.h"
#include "playback/eventsource.h"
#include "playback/playctl_internal.h"
#include "playback/previewctl.h"
#include "playback/previewparams.h"
#include "playback/reader.h"
#include "playback/trackgraph.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"

namespace {


// The preview state; every function here holds the preview lock for its
// whole work, so a chain is never rebuilt or destroyed while it renders.
struct PreviewSourceState {
  CKvStreamBlockReader* reader = nullptr;
  CEventSource* chain = nullptr;
  tKVSOURCESCRATCH* scratch = nullptr;
  // The description the chain was last built from; cleared means none, which forces a build on the
  // next block.
  tKVSOURCEDESC current{};
  tKVPREVIEWREQUEST request{};
  tKVMEDIASTREAM* stream = nullptr;
  // False until the first block rendered through a chain, which fixes the request's start
  // position.
  bool startKnown = false;
  LONG builds = 0;
  // The loop record a loop file previewed on its own renders through, and
  // its stream; owned by the preview control, which clears it here first.
  tKVLOOP* loop = nullptr;
  tKVMEDIASTREAM* loopStream = nullptr;
} g_preview;

struct PreviewLockGuard {
  CRITICAL_SECTION* cs;
  explicit PreviewLockGuard(CRITICAL_SECTION* c) : cs(c) {
    if (cs) EnterCriticalSection(cs);
  }
  ~PreviewLockGuard() {
    if (cs) LeaveCriticalSection(cs);
  }
  PreviewLockGuard(const PreviewLockGuard&) = delete;
  PreviewLockGuard& operator=(const PreviewLockGuard&) = delete;
};

bool PreviewSource_Empty(const tKVSOURCEDESC& d) {
  tKVSOURCEDESC zero;
  SourceDesc_Clear(&zero);
  return SourceDesc_Equal(&d, &zero) != FALSE;
}

// Takes down the reader, chain and scratch; the caller holds the preview lock. The loop record and
// its stream stay, because the preview control owns them and sets them before it starts the
// transport.
void PreviewSource_Drop() {
  if (g_preview.reader) g_preview.reader->Destroy(1);
  g_preview.reader = nullptr;
  EventSource_Delete(g_preview.chain);
  g_preview.chain = nullptr;
  SourceScratch_Destroy(&g_preview.scratch);
  SourceDesc_Clear(&g_preview.current);
  g_preview.stream = nullptr;
  g_preview.request = tKVPREVIEWREQUEST{};
  g_preview.startKnown = false;
}

// An empty current description makes the next Preview_Render build the chain anew.
void PreviewSource_ForgetDescription() {
  SourceDesc_Clear(&g_preview.current);
  if (g_preview.chain) EventSource_Reset(g_preview.chain);
}

// What plays: the track of the preview context decides the kind, else the
// stream's loop information.
tKVPREVIEWREQUEST PreviewSource_Request(tKVMEDIASTREAM* stream) {
  tKVPREVIEWREQUEST q{};
  q.track = PlayCtl_GetPreviewContext();
  if (stream->kind == KVMEDIASTREAM_AUDIO && stream->audio.loopInfoPresent) q.info = &stream->audio.loopInfo;
  DWORD type = KVTRACKTYPE_ONESHOT;
  if (q.track) {
    type = q.track->type;
    if (!q.info) q.info = &q.track->loop.info;
  } else if (q.info) {
    type = LoopInfo_TrackType(q.info);
  }
  q.kind = type == KVTRACKTYPE_LOOP ? kPreviewLoopMedia : type == KVTRACKTYPE_METERLOOMED ? kPreviewMeterloomedMedia : 0;
  // The record counts only for the stream it was built from; without it a loop file plays as plain
  // media.
  if (!q.track && q.kind == kPreviewLoopMedia && stream == g_preview.loopStream) q.loop = g_preview.loop;
  return q;
}

// Reader blocks just ahead of the source position, at once released: the
// reader keeps them cached for the chain.
void PreviewSource_Prefetch(LONGLONG position) {
  // With 4-byte frames, 65536-byte blocks and neutral rate and stretch, position 48000 is byte
  // 192000, which lies in block 2; blocks 2 and 3 are requested, from frames 32768 and 49152. A
  // negative rate counts by its size, and a stretch value of 0 counts as 1. Descriptions with a
  // loop record are left out.
  tKVREADER* reader = Reader_Get();
  const tKVSOURCEDESC& d = g_preview.current;
  if (!reader || !d.stream || d.loop) return;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(d.stream->format);
  const LONGLONG a = format->nBlockAlign;
  const LONGLONG b = reader->blockBytes;
  if (a <= 0 || b <= 0) return;
  const double f2 = d.stretchValue == 0.0 ? 1.0 : d.stretchValue;
  const double f1 = d.rateFactor < 0.0 ? -d.rateFactor : d.rateFactor;
  const auto byte = static_cast<LONGLONG>(static_cast<double>(position) * static_cast<double>(a) * f2 * f1);
  if (byte < 0) return;
  const LONGLONG block = byte / b;
  for (LONGLONG i = 0; i < 2; ++i) {
    HRESULT hr = S_OK;
    tKVREADBLOCK* r = Reader_Request(2, reader, d.stream, static_cast<DWORD>(d.requestArg), (block + i) * b / a,
                                     static_cast<DWORD>(i), &hr);
    if (r) Block_Release(r);
  }
}

// One block's length in ms, at least 1: the longest the device thread
// waits for a block that is not loaded.
DWORD PreviewSource_BlockMs(LONG frames, const WAVEFORMATEX* format) {
  // 480 frames at 48000 Hz give 10 ms; 20 frames would give 0 and become 1, as does a format
  // without a sample rate.
  if (!format->nSamplesPerSec) return 1;
  const DWORD ms = static_cast<DWORD>(static_cast<LONGLONG>(frames) * 1000 / format->nSamplesPerSec);
  return ms ? ms : 1;
}

LONG PreviewSource_EndService() { return Preview_End(nullptr, nullptr, nullptr, 0); }

LONG PreviewSource_BeginService(tKVMEDIASTREAM* stream, const WAVEFORMATEX* format, LONGLONG position) {
  if (!format) format = Engine_GetOutputFormat();
  return Preview_Begin(Engine_Context()->project.load(), stream, format, position, 0, Engine_Context());
}

LONG PreviewSource_RenderService(kvengine::_tmixercb* record, void* buffer, LONG frames, LONGLONG position,
                                 DWORD kind) {
  tKVPROJECT* project = Engine_Context()->project.load();
  // The engine's project comes first; the current project stands in when none is set.
  if (!project) project = Project_GetCurrent();
  return Preview_Render(record, project, Engine_Context()->previewStream.load(), &record->format, buffer,
                        record->requestFlags, record->position, position, kind, frames, Engine_Context(),
                        record->rate);
}

}  // namespace

// Returns 0 on every path. A failed set-up shows in that the chain or scratch stays null, and
// Preview_Render then fills silence. The previous preview is dropped under the same lock, so no
// block renders between the two.
LONG Preview_Begin(tKVPROJECT* project, tKVMEDIASTREAM* stream, const WAVEFORMATEX* format, LONGLONG, DWORD,
                   void*) {
  PreviewLockGuard hold(Engine_GetPreviewLock());
  // A null stream gives up the reader only; chain and scratch stay until Preview_End or the next
  // start.
  if (!stream) {
    if (g_preview.reader) g_preview.reader->Destroy(1);
    g_preview.reader = nullptr;
    return 0;
  }
  PreviewSource_Drop();
  Preview_ResetStart();
  g_preview.builds = 0;
  g_preview.reader = CKvStreamBlockReader_Create(stream);
  tKVPLAYGRAPH* graph = PlayGraph_Get();
  if (graph && !graph->format && format) PlayGraph_SetFormat(project, format);
  const WAVEFORMATEX* out = format ? format : Engine_GetOutputFormat();
  if (!out || stream->kind != KVMEDIASTREAM_AUDIO) return 0;
  if (FAILED(EventSource_Create(&g_preview.chain))) return 0;
  // Storage for whatever the preview may build, reserved here so that a
  // rebuild on the device thread allocates nothing.
  tKVSOURCEPREPARE prepare{};
  std::memcpy(&prepare.outputFormat, out, sizeof(WAVEFORMATEX));
  prepare.outputFormat.cbSize = 0;
  const auto* media = reinterpret_cast<const WAVEFORMATEX*>(stream->format);
  prepare.maxChannels = media->nChannels;
  prepare.maxMediaRate = media->nSamplesPerSec;
  prepare.stretchMethod = static_cast<INT32>(ProjPrefs_GetDword(kPrefDefaultStretchMode));
  // The request has to come before prepare.loops, which depends on whether a loop track or a loop
  // record will render.
  g_preview.request = PreviewSource_Request(stream);
  prepare.loops =
      (g_preview.request.track && g_preview.request.track->type == KVTRACKTYPE_LOOP) || g_preview.request.loop;
  if (FAILED(EventSource_Prepare(g_preview.chain, &prepare)) ||
      FAILED(SourceScratch_Create(SourceScratch_BytesFor(&prepare, 4096), prepare.loops, &g_preview.scratch))) {
    PreviewSource_Drop();
    return 0;
  }
  g_preview.stream = stream;
  SourceDesc_Clear(&g_preview.current);
  return 0;
}

LONG Preview_End(tKVPROJECT*, tKVMEDIASTREAM*, const WAVEFORMATEX*, DWORD) {
  PreviewLockGuard hold(Engine_GetPreviewLock());
  PreviewSource_Drop();
  return 0;
}

// With a stream given, acts only if the current description plays that stream; null forgets
// whatever plays. The next block then builds the chain again.
void Preview_ReleaseStream(tKVMEDIASTREAM* stream) {
  PreviewLockGuard hold(Engine_GetPreviewLock());
  if (stream && g_preview.current.stream != stream) return;
  PreviewSource_ForgetDescription();
}

// On return no block is using the old record, because rendering holds the same lock; the preview
// control relies on this to free it.
void Preview_SetLoop(tKVMEDIASTREAM* stream, tKVLOOP* loop) {
  PreviewLockGuard hold(Engine_GetPreviewLock());
  // The record going away is never rendered again: a preview still running
  // on it plays on as plain media.
  if (g_preview.loop && g_preview.request.loop == g_preview.loop) {
    g_preview.request.loop = nullptr;
    PreviewSource_ForgetDescription();
  }
  g_preview.loop = loop;
  g_preview.loopStream = loop ? stream : nullptr;
}

tKVLOOP* Preview_GetLoop() {
  PreviewLockGuard hold(Engine_GetPreviewLock());
  return g_preview.loop;
}

// Returns the frames written, which can be fewer than asked when a build or render fails part way.
// Without a chain, scratch or stream it fills silence and counts the whole block as done.
LONG Preview_Render(kvengine::_tmixercb* record, tKVPROJECT* project, tKVMEDIASTREAM* stream,
                    const WAVEFORMATEX* format, void* buffer, DWORD, LONGLONG outputPosition,
                    LONGLONG previewPosition, DWORD kind, LONG frames, void*, double) {
  if (!format || !buffer || frames <= 0) return 0;
  PreviewLockGuard hold(Engine_GetPreviewLock());
  if (!g_preview.chain || !g_preview.scratch || !stream) {
    KvAudio_FillSilence(format, buffer, static_cast<DWORD>(frames));
    return frames;
  }
  if (!g_preview.startKnown) {
    g_preview.request.startPosition = outputPosition;
    g_preview.startKnown = true;
  }
  // A stalled device thread stops the whole mix: wait at most one block.
  g_preview.scratch->readWaitMs = PreviewSource_BlockMs(frames, format);
  const LONG align = format->nBlockAlign;
  LONG done = 0;
  while (done < frames) {
    tKVSOURCEDESC desc;
    LONG covered = frames - done;
    BYTE* at = static_cast<BYTE*>(buffer) + static_cast<size_t>(done) * align;
    const LONG loopFrames = Preview_FillDescription(record, project, stream, format, at, previewPosition, kind,
                                                    frames - done, &g_preview.request, &desc, &covered);
    if (covered <= 0 || !desc.filled) {
      // A fault in the loop case filled the block with silence.
      if (loopFrames > 0) done += loopFrames;
      break;
    }
    // Rebuilding is kept to a changed description, a forgotten one or a chain not built; in steady
    // playback the same chain carries on from block to block.
    if (!SourceDesc_Equal(&desc, &g_preview.current) || PreviewSource_Empty(g_preview.current) ||
        !g_preview.chain->built) {
      g_preview.current = desc;
      EventSource_Reset(g_preview.chain);
      ++g_preview.builds;
      if (FAILED(EventSource_Build(g_preview.chain, &g_preview.current))) break;
    }
    const LONGLONG position = outputPosition + done;
    if (!g_preview.current.loop) PreviewSource_Prefetch(position);
    void* data = nullptr;
    const bool locked = g_preview.request.track && project;
    ProjectLock projectLock(locked ? project : nullptr, ProjectLock::kReadFast);
    const HRESULT hr = EventSource_Render(g_preview.chain, g_preview.scratch, position, covered, KVSOURCE_READ_WAIT, &data);
    projectLock.Unlock();
    if (FAILED(hr)) break;
    // A successful render without data means silence for these frames.
    if (data)
      KvAudio_Copy(format, at, &g_preview.current.outputFormat, data, covered, 1.0f);
    else
      KvAudio_FillSilence(format, at, static_cast<DWORD>(covered));
    done += covered;
  }
  return done;
}

void PreviewSource_Install() {
  // Starts from the installed services, so that the entries not set here keep their values.
  tKVSOURCESERVICES services = *Engine_GetSourceServices();
  services.previewBegin = &PreviewSource_BeginService;
  services.previewEnd = &PreviewSource_EndService;
  services.previewRender = &PreviewSource_RenderService;
  Engine_SetSourceServices(&services);
}

// Counts chain builds since the last Preview_Begin that was given a stream.
LONG Preview_GetBuildCount() {
  PreviewLockGuard hold(Engine_GetPreviewLock());
  return g_preview.builds;
}

// Copies under the lock and returns FALSE while no description is set; out may be null.
BOOL Preview_GetDescription(tKVSOURCEDESC* out) {
  PreviewLockGuard hold(Engine_GetPreviewLock());
  if (out) *out = g_preview.current;
  return !PreviewSource_Empty(g_preview.current);
}
