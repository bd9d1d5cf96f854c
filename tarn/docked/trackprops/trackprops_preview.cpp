// Previews of the shown track's media from the Track Properties waveform
// view through the engine's preview port: the time selection (or cursor to
// the end), the view's loop, and times scaled to the rate the track plays at
// (a one-shot's pitch, another track's tempo against the project's).
#include <algorithm>

#include "docked/trackprops/trackprops.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

namespace {

// Shorter loop regions (100 ns) loop the whole media instead.
constexpr LONGLONG kTppShortestLoop = 100000;
constexpr int kTppAudioMode = 0;

// The track the running preview plays, and the main view's cursor when it began.
tKVTRACK* g_tppTrack = nullptr;
LONGLONG g_tppMainCursor = 0;

// The tempo is read at the main view's cursor, or at time 0 without a main view. No project gives
// 0, which TrackProps_PreviewRatio takes as no tempo to scale against.
double TppProjectTempo(tKVPROJECT* project) {
  const tKVTRACKVIEW* main = TrackView_Main();
  return project ? Project_GetBpmAt(project, main ? main->cursor : 0) : 0;
}

// Null means there is nothing to preview: no media, offline media, or an audio stream that is
// absent or unavailable.
tKVMEDIASTREAM* TppStream(tKVTRACK* track) {
  tKVMEDIA* media = track ? track->media : nullptr;
  if (!media || (media->flags & KVMEDIA_OFFLINE)) return nullptr;
  tKVMEDIASTREAM* stream = Media_FindStream(media, KVMEDIASTREAM_AUDIO);
  return stream && !(stream->flags & KVMEDIASTREAMF_UNAVAILABLE) ? stream : nullptr;
}

// On false the plan is left as it was, so callers must not use it.
bool TppPlan(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG position, tKVTPPREVIEW* plan) {
  tKVMEDIASTREAM* stream = TppStream(track);
  if (!stream) return false;
  const double ratio = TrackProps_PreviewRatio(track, TppProjectTempo(track->project));
  TrackProps_PlanPreview(view, stream->length, ratio, position, plan);
  return true;
}

}  // namespace

// The factor turns media time into played time. A one-shot whose pitch ratio is 2 gives 0.5, as
// its media runs out in half the time. Another track at 120 against a project at 100 gives 1.2, so
// 10 s of media last 12 s. Missing or non-positive tempos give 1.
double TrackProps_PreviewRatio(const tKVTRACK* track, double projectTempo) {
  if (!track) return 1.0;
  if (track->type == KVTRACKTYPE_ONESHOT && track->streamKind == KVSTREAM_AUDIO) {
    const double r = Pitch_SemitonesToRatio(track->pitch);
    return r > 0 ? 1.0 / r : 1.0;
  }
  const double native = Track_GetNativeTempo(track);
  return projectTempo > 0 && native > 0 ? native / projectTempo : 1.0;
}

// All the choices below are made in media time; the ratio is applied once, to the finished values.
void TrackProps_PlanPreview(const tKVTRACKVIEW* view, LONGLONG mediaLength, double ratio, LONGLONG position,
                            tKVTPPREVIEW* plan) {
  *plan = tKVTPPREVIEW{};
  LONGLONG start = view->cursor, length = 0;
  if (view->selection != 0) {
    // A selection may run backwards: cursor 500 with selection -200 gives start 300 and length
    // 200.
    start = std::min(view->cursor, view->cursor + view->selection);
    length = view->selection < 0 ? -view->selection : view->selection;
  } else {
    // This goes negative when the cursor lies past the media's end; the length is held at 0 when
    // it is scaled.
    length = mediaLength - start;
  }
  // A running preview's position moves the start but keeps the end: start 100, length 400 and
  // position 250 give start 250, length 250. A negative position skips this.
  if (position >= 0 && position < start + length) {
    length = start + length - position;
    start = position;
  }
  LONGLONG loopStart = 0, loopLength = 0;
  BOOL looping = (view->state & KVTVS_LOOP) != 0;
  if (looping) {
    loopStart = view->loopStart;
    loopLength = view->loopLength;
    if (loopLength < kTppShortestLoop) {
      loopStart = 0;
      loopLength = mediaLength;
    }
    const LONGLONG loopEnd = loopStart + loopLength;
    // A start right on the loop's end goes back to its beginning; one beyond it could never reach
    // the loop, so that plays once to the media's end.
    if (start == loopEnd) {
      start = loopStart;
      length = mediaLength - start;
    } else if (start > loopEnd) {
      looping = FALSE;
      length = mediaLength - start;
    }
  }
  plan->start = static_cast<LONGLONG>(start * ratio);
  plan->length = static_cast<LONGLONG>(std::max<LONGLONG>(0, length) * ratio);
  plan->loopStart = static_cast<LONGLONG>(loopStart * ratio);
  plan->loopLength = static_cast<LONGLONG>(loopLength * ratio);
  plan->loop = looping;
  plan->ratio = ratio;
}

void TrackProps_StartPreview(tKVTRACKVIEW* view, int fromStart) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || !TppStream(track)) return;
  // The cursor has to move before the plan is made, since the plan starts from it.
  if (fromStart) TrackView_SetCursor(view, 0, 0);
  if (PlayCtl_StopAll(0)) return;
  tKVTPPREVIEW plan{};
  if (!TppPlan(view, track, -1, &plan)) return;
  g_tppTrack = track;
  const tKVTRACKVIEW* main = TrackView_Main();
  g_tppMainCursor = main ? main->cursor : 0;
  PlayCtl_SetPreviewContext(track);
  PlayCtl_StartPreview(TppStream(track), view, plan.start, plan.length, plan.loopStart, plan.loopLength,
                       plan.loop, 1.0, 0, kTppAudioMode);
}

int TrackProps_StopPreview(tKVTRACKVIEW* view, int) {
  if (!PlayCtl_IsPreviewing()) return (view->state & KVTVS_PLAYING) ? 1 : 0;
  // Only this function clears the track, so after a preview that ends otherwise the pointer stays
  // set. That is why the checks below also ask PlayCtl_IsPreviewing.
  g_tppTrack = nullptr;
  PlayCtl_StopPreviewFor(view);
  return 0;
}

// The position is in unscaled media time, like the view's cursor. A preview of a track no longer
// shown is left alone.
void TrackProps_UpdatePreview(tKVTRACKVIEW* view, LONGLONG position) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || g_tppTrack != track || !PlayCtl_IsPreviewing()) return;
  tKVTPPREVIEW plan{};
  if (!TppPlan(view, track, position, &plan)) return;
  PlayCtl_UpdatePreview(plan.start, plan.length, plan.loopStart, plan.loopLength, plan.loop);
}

// A null track asks whether any track's preview is running.
BOOL TrackProps_PreviewsTrack(const tKVTRACK* track) {
  return g_tppTrack && (!track || g_tppTrack == track) && PlayCtl_IsPreviewing();
}
