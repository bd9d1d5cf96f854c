// One run of the tempo-mapping wizard for a track: the record, the sheet of
// nine pages run modally, what a finished run writes into the track, the
// project and the file; the tracks marked while files were still being
// opened; and the frame updates the wizard takes while it runs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "dialogs/meterloom/meterloom.h"
#include "dialogs/meterloom/meterloom_pages.h"
#include "host/job.h"
#include "host/services.h"
#include "media/mediarefresh.h"
#include "media/peakjob.h"
#include "platform/win32.h"
#include "platform/window/propsheet.h"
#include "playback/click.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/projsave.h"
#include "project/track_units.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tracks/beatdetect.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

// The page templates in sheet order.
constexpr UINT kMlPageIds[KVMETERLOOM_PAGES] = {KVMLPAGE_QUESTION, KVMLPAGE_PEAKS,   KVMLPAGE_DETECT,
                                                KVMLPAGE_DOWNBEAT, KVMLPAGE_BEATS,   KVMLPAGE_MEASURE,
                                                KVMLPAGE_EXTRAPOLATE, KVMLPAGE_INSPECT, KVMLPAGE_FINISH};
constexpr DWORD kMlSheetFlags = PSH_WIZARD | PSH_MODELESS | PSH_USEPAGELANG;
constexpr UINT kMlTitleString = 2129;
constexpr int kMlTitleChars = 300;
// The project's dirty bit a run always sets, and the main view's repaint.
constexpr DWORD kMlDirtyAfterRun = KVDIRTY_TRACKPITCH;
constexpr DWORD kMlRedraw = KVTVI_TRACKLIST;
// The project word's media changes, the application word's stream refresh.
constexpr DWORD kMlMediaChange = 0xE00u, kMlStreamRefresh = 0x200u;
constexpr double kMlMicrosPerMinute = 60000000.0;
constexpr double kMlDefaultTempo = 120.0;
constexpr LONG kMlBeatsPerMeasure = 4;

// What one run owns: the record the pages share, the onset analysis and
// the three step views.
struct MlRun {
  tKVMETERLOOM rec{};
  tKVMETERCTX analysis{};
  tKVTRACKVIEW views[3];
  PROPSHEETPAGEW pages[KVMETERLOOM_PAGES]{};
  WCHAR title[kMlTitleChars]{};
};

HWND g_mlSheet = nullptr;
BOOL g_mlRunning = FALSE;
MlRun* g_mlRun = nullptr;
// The update words the wizard took; handed back to the frame after the run.
DWORD g_mlTakenApp = 0, g_mlTakenProject = 0;
// Tracks marked while open jobs were pending: the project and the track's id.
std::vector<std::pair<tKVPROJECT*, DWORD>> g_mlPending;

tKVMEDIASTREAM* MlAudio(tKVMEDIA* media) {
  if (!media || (media->flags & KVMEDIA_OFFLINE)) return nullptr;
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  if (!s || (s->flags & (KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR))) return nullptr;
  return s;
}

void MlMarkPending(tKVTRACK* track) {
  for (const auto& [project, id] : g_mlPending)
    if (project == track->project && id == track->id) return;
  g_mlPending.emplace_back(track->project, track->id);
}

tKVTRACK* MlFindTrack(tKVPROJECT* project, DWORD id) {
  if (!project || !project->tracks) return nullptr;
  auto** items = static_cast<tKVTRACK**>(project->tracks->items);
  for (LONG i = 0; i < project->tracks->count; ++i)
    if (items[i] && items[i]->id == id) return items[i];
  return nullptr;
}

LPCWSTR MlFileName(LPCWSTR path) {
  LPCWSTR name = path;
  for (LPCWSTR p = path; p && *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return name ? name : u"";
}

HINSTANCE MlTemplates(UINT id) {
  if (HKVLANG lang = Host_Language())
    if (HINSTANCE found = KvFindResInstance(lang, MAKEINTRESOURCEW(id), RT_DIALOG)) return found;
  return GetModuleHandleW(nullptr);
}

// Builds and runs the sheet; 1 when cancelled or declined, 0 finished, or
// the failure of stopping playback.
HRESULT MlRunSheet(HWND owner, MlRun* run) {
  const int stopped = PlayCtl_StopAll(0);
  if (stopped < 0) return stopped;
  tKVMETERLOOM& rec = run->rec;
  KvPrintF(run->title, kMlTitleChars, u"%s - %s", App_StringOr(kMlTitleString, u"Meterloom Wizard"),
           MlFileName(rec.media ? rec.media->path : nullptr));
  HPROPSHEETPAGE handles[KVMETERLOOM_PAGES] = {};
  UINT made = 0;
  for (int i = 0; i < KVMETERLOOM_PAGES; ++i) {
    PROPSHEETPAGEW& page = run->pages[i];
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE;
    page.hInstance = MlTemplates(kMlPageIds[i]);
    page.pszTemplate = MAKEINTRESOURCEW(kMlPageIds[i]);
    page.pszTitle = run->title;
    page.pfnDlgProc = MeterloomPages_ProcFor(kMlPageIds[i]);
    page.lParam = reinterpret_cast<LPARAM>(&rec);
    if (HPROPSHEETPAGE h = CreatePropertySheetPageW(&page)) handles[made++] = h;
  }
  if (made != KVMETERLOOM_PAGES) {
    for (UINT i = 0; i < made; ++i) DestroyPropertySheetPage(handles[i]);
    return E_FAIL;
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = kMlSheetFlags;
  h.hwndParent = owner;
  h.hInstance = GetModuleHandleW(nullptr);
  h.pszCaption = run->title;
  h.nPages = made;
  h.nStartPage = rec.startWithoutQuestion ? 1u : 0u;
  h.phpage = handles;
  HWND focus = GetFocus();
  g_mlRunning = TRUE;
  MeterloomPages_ResetRun();
  App_FlushUpdatesForced();
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  if (!sheet) {
    g_mlRunning = FALSE;
    return E_FAIL;
  }
  g_mlSheet = sheet;
  // Grid snapping is off while the views mark times of their own.
  const BOOL snap = g_kvPrefs.snapEnabled;
  g_kvPrefs.snapEnabled = FALSE;
  App_RunModalWindow(sheet, FALSE, TRUE, nullptr, nullptr, focus);
  if (IsWindow(sheet)) DestroyWindow(sheet);
  g_kvPrefs.snapEnabled = snap;
  g_mlSheet = nullptr;
  g_mlRunning = FALSE;
  PlayCtl_StopPreview(1);
  // Previews after the run click as at start-up: not at all.
  Engine_SetClickParams(kMlDefaultTempo, kMlBeatsPerMeasure, 0, FALSE);
  return rec.cancelled || rec.declined ? 1 : 0;
}

void MlFreeRun(MlRun* run) {
  // A detection still queued or running writes into this run: it ends first.
  if (run->analysis.jobs > 0) {
    Job_RequestCancel();
    Job_WaitAll();
  }
  // Only the views a page set up have panes.
  for (tKVTRACKVIEW& view : run->views)
    if (view.panes[0]) TrackView_TeardownPanes(&view);
  if (run->analysis.beats) KvList_Destroy(run->analysis.beats);
  delete run;
}

// The update words the wizard took go to the frame once the run is over.
void MlReturnTakenUpdates() {
  if (g_mlTakenApp) App_PostAppUpdate(std::exchange(g_mlTakenApp, 0u));
  if (g_mlTakenProject) App_PostProjectUpdate(std::exchange(g_mlTakenProject, 0u));
}

}  // namespace

BOOL Meterloom_IsActive() { return g_mlSheet != nullptr; }
HWND Meterloom_Sheet() { return g_mlSheet; }
void Meterloom_SetSheet(HWND sheet) { g_mlSheet = sheet; }

HRESULT Meterloom_RunForTrack(HWND owner, tKVTRACK* track, BOOL askFirst) {
  if (!track) return E_POINTER;
  // A run without a window (a command-line render) has nobody to walk the
  // pages: the track is skipped and plays as recorded.
  if (App_HasMode(APPMODE_NOWINDOW)) return 1;
  if (Media_OpenJobCount() > 0) {
    MlMarkPending(track);
    return 1;
  }
  tKVMEDIA* media = track->media;
  tKVMEDIASTREAM* stream = MlAudio(media);
  if (!stream) return E_FAIL;
  if (!stream->audio.peaks) {
    MediaStream_BuildPeaks(stream);
  }
  auto* run = new (std::nothrow) MlRun{};
  if (!run) return E_OUTOFMEMORY;
  tKVMETERLOOM& rec = run->rec;
  rec.media = media;
  rec.analysisMedia = media;
  rec.mediaLength = stream->length;
  rec.track = track;
  rec.tempoEstimate = 1;
  rec.downbeat = Track_GetLoopLength100ns(track);
  const float tempo = Track_GetLoopTempo(track);
  rec.measureLength = tempo > 0.0f ? static_cast<LONGLONG>(KVMETERLOOM_TEMPO_UNITS / tempo) : 0;
  rec.startWithoutQuestion = askFirst ? FALSE : TRUE;
  rec.preservePitch = g_kvPrefs.keepPitchForNewTracks;
  rec.analysis = &run->analysis;
  rec.downbeatPtr[0] = rec.downbeatPtr[1] = &rec.downbeat;
  rec.measurePtr = &rec.measureLength;
  rec.tempoEstimatePtr = &rec.tempoEstimate;
  for (int i = 0; i < 3; ++i) rec.views[i] = &run->views[i];
  tKVMETERCTX& a = run->analysis;
  a.media = media;
  a.downbeat = a.measureStart = &rec.downbeat;
  a.measureLength = &rec.measureLength;

  g_mlRun = run;
  Project_BusyEnter();
  HRESULT hr = MlRunSheet(owner, run);
  Project_BusyLeave();
  g_mlRun = nullptr;
  const BOOL finished = hr == S_OK;
  tKVMETERLOOM result = rec;
  MlFreeRun(run);
  if (FAILED(hr)) {
    MlReturnTakenUpdates();
    return hr;
  }
  if (finished) {
    tKVTRACKVIEW* main = TrackView_Main();
    Meterloom_ApplyResult(track, &result, main ? TrackView_GetPlayOrCursorPos(main) : 0);
  }
  if (track->project) Project_SetDirty(track->project, kMlDirtyAfterRun);
  if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_Invalidate(main, kMlRedraw);
  MlReturnTakenUpdates();
  return finished ? S_OK : 1;
}

HRESULT Meterloom_ApplyResult(tKVTRACK* track, const tKVMETERLOOM* rec, LONGLONG tempoPosition) {
  if (!track || !rec) return E_POINTER;
  tKVPROJECT* project = track->project;
  // A track that waited for the wizard as a one-shot already has its events:
  // their lengths become ticks as the type changes. Their media offsets
  // count from the media's start and now count from the downbeat, as a new
  // event's do, so they are not moved again by the downbeat.
  const BOOL wasMapped = track->type == KVTRACKTYPE_METERLOOMED;
  Track_ConvertEventUnits(track, track->type, KVTRACKTYPE_METERLOOMED);
  track->type = KVTRACKTYPE_METERLOOMED;
  Track_SetLoopBeats(track, rec->downbeat, wasMapped);
  // A measure of no length is no tempo: the track's stays.
  double bpm = 0.0;
  if (rec->measureLength > 0) {
    bpm = KVMETERLOOM_TEMPO_UNITS / static_cast<double>(Meterloom_ClampMeasure(rec->measureLength));
    Track_SetLoopTempo(track, static_cast<float>(bpm));
  }
  track->loop.info.flags = (track->loop.info.flags & ~KVLOOP_ONESHOT) | KVMETERLOOM_LOOPFLAGS;
  HRESULT hr = S_OK;
  if (rec->changeProjectTempo && project && bpm > 0.0) {
    const auto micros = static_cast<DWORD>(std::llround(kMlMicrosPerMinute / bpm));
    hr = Project_ChangeTempoEvent(project, tempoPosition, micros, 0, 0, TRUE);
  }
  if (rec->saveInformation && track->media) {
    const HRESULT saved = Media_SaveLoopInfo(track->media, &track->loop.info);
    if (SUCCEEDED(hr)) hr = saved;
  }
  if (rec->preservePitch) track->flags |= KVTRACKF_KEEPPITCH;
  else track->flags &= ~KVTRACKF_KEEPPITCH;
  track->flags |= KVTRACKF_CHANGED;
  return hr;
}

void Meterloom_MakeOneShot(tKVTRACK* track) {
  if (!track) return;
  Track_ConvertEventUnits(track, track->type, KVTRACKTYPE_ONESHOT);
  track->type = KVTRACKTYPE_ONESHOT;
  track->loop.info.flags = (track->loop.info.flags & ~KVMETERLOOM_LOOPFLAGS) | KVLOOP_ONESHOT;
}

void Meterloom_RunPending() {
  if (g_mlRunning || Media_OpenJobCount() > 0) return;
  Media_ResetOpenJobCount();
  // Runs may mark again (a nested open): the list is taken whole first.
  std::vector<std::pair<tKVPROJECT*, DWORD>> pending;
  pending.swap(g_mlPending);
  for (const auto& [project, id] : pending) {
    if (project != Project_GetCurrent()) continue;
    tKVTRACK* track = MlFindTrack(project, id);
    if (!track || !g_kvPrefs.autoMeterloomWizard) continue;
    if (Meterloom_RunForTrack(Host_FrameWindow(), track, TRUE) != S_OK) Meterloom_MakeOneShot(track);
  }
}

HRESULT Meterloom_ForwardJobProgress(BOOL finished, int percent) {
  if (!g_mlSheet) return E_FAIL;
  HWND page = reinterpret_cast<HWND>(SendMessageW(g_mlSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  if (page) PostMessageW(page, KVMETERLOOM_MSG_PROGRESS, static_cast<WPARAM>(finished), percent);
  return S_OK;
}

void Meterloom_PumpUpdates(HWND window) {
  if (!g_mlSheet || !window || (window != g_mlSheet && !IsChild(g_mlSheet, window))) return;
  DWORD app = 0, project = 0;
  if (!App_TakeUpdateWords(&app, &project)) return;
  g_mlTakenApp |= app;
  g_mlTakenProject |= project;
  Meterloom_OnUpdate(app, project);
}

void Meterloom_OnUpdate(DWORD appWord, DWORD projectWord) {
  tKVMETERLOOM* rec = g_mlRun ? &g_mlRun->rec : nullptr;
  if (!rec || !g_mlSheet) return;
  if (projectWord & kMlMediaChange) {
    tKVMEDIASTREAM* stream = MlAudio(rec->media);
    if (!stream) {
      Meterloom_GiveUp(2125);
      return;
    }
    if (stream->length != rec->mediaLength) {
      Meterloom_GiveUp(2126);
      return;
    }
  }
  if (appWord & kMlStreamRefresh) {
    if (rec->media && !(rec->media->flags & KVMEDIA_OFFLINE)) Media_RefreshStreams(rec->media);
    tKVTRACKVIEW* view = Meterloom_GetStepView(rec);
    HWND page = reinterpret_cast<HWND>(SendMessageW(g_mlSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (view && view->window && page && IsChild(page, view->window)) TrackView_Invalidate(view, KVTVI_ALL);
  }
}

void Meterloom_GiveUp(UINT stringId) {
  HWND sheet = g_mlSheet;
  if (!sheet) return;
  if (g_mlRun) g_mlRun->rec.cancelled = TRUE;
  PlayCtl_StopPreview(1);
  KvMsgBox(sheet, MB_ICONEXCLAMATION, u"%s", App_String(stringId));
  App_EndModalWindow(sheet, 0);
}
