// The beat-mapping view's set-up: a track-view variant over one media's
// audio in media time, in one of three kinds: marking the first downbeat,
// marking one measure, or showing every measure under the measure marker
// bar. Its waveform pane paints the media and, in the downbeat kind, takes
// the clicks and keys that place the downbeat.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dialogs/meterloom/meterloom.h"
#include "dialogs/meterloom/meterloom_pages.h"
#include "host/services.h"
#include "platform/win32.h"
#include "playback/click.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "media/peakjob.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "tarnk/core/text/timetext.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"
#include "res/commandids.h"

namespace {

// Chopper_Setup attaches a tempo record to a track view, chooses pane tables and flags by kind,
// installs the owner and query tables and then loads the media. Mouse and key handlers change the
// record's downbeat or measure length, and the view's cursor and selection are then set from the
// record. Preview runs the other way: it reads the cursor, selection and loop flag to decide what
// to play. The record's step, not the kind, decides which lines are painted and which commands
// apply, so it has to be kept in line with the view.
constexpr LONGLONG kBsUnitsPerSecond = 10000000;
// The click of a view without a measure, and the beats of the 4/4 measure the wizard assumes.
constexpr double kBsDefaultTempo = 120.0;
constexpr LONG kBsBeatsPerMeasure = 4;
constexpr DWORD kBsHitDownbeat = 252;
constexpr DWORD kBsSizingCursor = 13;
// The pane flags each kind ORs in (event area, marker bar, ruler).
constexpr DWORD kBsEventFlags[3] = {0x0A000100u, 0x8A000000u, 0x8A000100u};
// The measure bar tests two of these bits, 0x100 for the downbeat box and line and 0x8000000 for
// the lines over the waveform. The third entry sets both.
constexpr DWORD kBsBarFlags[3] = {0x110u, 0x50u, 0x8000110u};
constexpr DWORD kBsRulerFlags[3] = {0x08000100u, 0x88000000u, 0x08000108u};
constexpr int kBsToolIndex[3] = {0, 5, 5};

// Null stands for no record, no media, offline media, no audio stream or an unavailable one.
// Painting still passes the null on, while preview stops there and loading leaves mediaLoaded
// false.
tKVMEDIASTREAM* BsStream(const tKVMETERLOOM* rec) {
  tKVMEDIA* media = rec ? rec->media : nullptr;
  if (!media || (media->flags & KVMEDIA_OFFLINE)) return nullptr;
  tKVMEDIASTREAM* stream = Media_FindStream(media, KVMEDIASTREAM_AUDIO);
  return stream && !(stream->flags & KVMEDIASTREAMF_UNAVAILABLE) ? stream : nullptr;
}

COLORREF BsColour(const tKVMETERLOOM* rec) {
  // The remainder keeps the palette index within 0 to 7, so colour 10 uses entry 2. Without a
  // record or track, entry 0 is used.
  const DWORD index = rec && rec->track ? rec->track->colour % 8u : 0u;
  return g_kvPrefs.trackColours[index] & 0xFFFFFFu;
}

int BsCreate(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

// One-pixel inverted lines at the three quarters of the current measure,
// when a quarter is at least two pixels wide.
void BsQuarterLines(tKVTRACKVIEW* view, const tKVMETERLOOM* rec, HDC dc, const RECT& area) {
  const LONGLONG m = rec->measureLength;
  if (m <= 0 || VariantView_TicksToPixels(view, m / 4) < 2) return;
  const LONGLONG start = rec->downbeat + rec->currentMeasure * m;
  // The lines leave 5 percent free at top and bottom: in an area from 0 to 200 they run from 10 to
  // 190.
  const int top = area.top + (area.bottom - area.top) * 5 / 100;
  const int bottom = area.top + (area.bottom - area.top) * 95 / 100;
  for (int q = 1; q <= 3; ++q) {
    // Multiplying before dividing keeps the rounding from adding up. With m = 10 the third line
    // falls at 10 * 3 / 4 = 7, where 10 / 4 * 3 would give 6.
    const int x = VariantView_TimeToX(view, start + m * q / 4);
    if (x >= area.left && x < area.right) PatBlt(dc, x, top, 1, bottom - top, DSTINVERT);
  }
}

// The order matters: the inverted lines flip the pixels already there, so the background and the
// wave have to be painted first. The cursor line comes last and stays visible over light and dark
// parts alike.
void BsPaint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  const RECT& area = pane->rect;
  RECT fill = clip ? *clip : area;
  FillRect(dc, &fill, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  tKVMETERLOOM* rec = Meterloom_Record(view);
  tKVMEDIASTREAM* stream = BsStream(rec);
  View_PaintMediaWave(view, dc, &area, stream, BsColour(rec));
  if (rec && rec->step == KVMETERLOOM_STEP_MEASURE) BsQuarterLines(view, rec, dc, area);
  if (rec && rec->step == KVMETERLOOM_STEP_INSPECT) MeasureBar_PaintOverlay(view, pane, dc, clip);
  const int x = TrackView_XAtTime(view, view->cursor);
  if (x >= area.left && x < area.right) PatBlt(dc, x, area.top, 1, area.bottom - area.top, DSTINVERT);
}

// --- The downbeat kind: the cursor is the downbeat ---

void BsPlaceDownbeat(tKVTRACKVIEW* view, tKVMETERLOOM* rec, LONGLONG time) {
  rec->downbeat = std::clamp<LONGLONG>(time, 0, std::max<LONGLONG>(rec->mediaLength, 0));
  TrackView_SetCursorAndSelection(view, rec->downbeat, 0, KVTVSEL_NOHISTORY);
  TrackView_Invalidate(view, KVTVI_ALL);
}

DWORD BsDownbeatHit(tKVTRACKVIEW* view, tKVTVPANE*, int x, int) {
  const int at = VariantView_TimeToX(view, view->cursor);
  // The line can be caught up to four pixels to either side, so one at x = 100 is hit from 96 to
  // 104. A negative position never counts as a hit.
  return at >= 0 && std::abs(x - at) <= 4 ? kBsHitDownbeat : 0;
}

DWORD BsDownbeatCursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hit) {
  return (hit & 0xFFFF) == kBsHitDownbeat ? kBsSizingCursor : 0;
}

// A press, a drag or a release of the left button puts the downbeat under
// the mouse; the right button drags it from its line (drag mode 2).
LRESULT BsDownbeatMouse(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM keys, LPARAM xy) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec) return 0;
  const int x = GET_X_LPARAM(xy);
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A left press during a right drag is consumed without changing the mode, so the right
      // button's release still ends its own drag.
      if (view->dragMode == 2) return 1;
      view->dragMode = 1;
      if (view->window) SetCapture(view->window);
      BsPlaceDownbeat(view, rec, VariantView_XToTime(view, x));
      return 1;
    case WM_RBUTTONDOWN:
      // The right button drags the downbeat from its line only.
      if (view->dragMode != 0 || (keys & MK_LBUTTON) || (view->hotCode & 0xFFFF) != kBsHitDownbeat) return 0;
      view->dragMode = 2;
      if (view->window) SetCapture(view->window);
      return 1;
    case WM_MOUSEMOVE:
    case KVTV_INPUT_AUTOSCROLL:
      // A real mouse move must still have the button that began the drag held down. An autoscroll
      // step is accepted on the drag mode alone.
      if (view->dragMode == 0 || (code == WM_MOUSEMOVE && !(keys & (view->dragMode == 2 ? MK_RBUTTON : MK_LBUTTON))))
        return 0;
      BsPlaceDownbeat(view, rec, VariantView_XToTime(view, x));
      return 1;
    case WM_RBUTTONUP:
      if (view->dragMode != 2) return 0;
      BsPlaceDownbeat(view, rec, VariantView_XToTime(view, x));
      view->dragMode = 0;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      return 1;
    case WM_LBUTTONUP:
      if (view->dragMode == 2) return 1;
      if (view->dragMode != 0) BsPlaceDownbeat(view, rec, VariantView_XToTime(view, x));
      view->dragMode = 0;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      return 1;
    // Only the drag mode is reset here; the downbeat keeps the last place the drag gave it.
    case KVTV_INPUT_CANCEL: view->dragMode = 0; return 1;
    default: return 0;
  }
}

// Left and Right move the downbeat a pixel at a time; Enter and M take
// the preview's position (or the cursor's); Backspace is swallowed.
LRESULT BsDownbeatKey(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM key, LPARAM lParam) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || code != WM_KEYDOWN || view->dragMode != 0) return 0;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      // One pixel's worth of time: 10000000 units visible over 800 pixels gives 12500. The floor
      // of 1 keeps the key working when a pixel covers less than one unit, and a map width of 0 is
      // never divided by.
      const LONGLONG pixel = std::max<LONGLONG>(1, view->mapWidth > 0 ? view->visibleLength / view->mapWidth : 1);
      // The low word of lParam is the key's repeat count, so a held key that arrives as one
      // message with count 3 moves three pixels.
      const LONG repeat = std::max<LONG>(1, static_cast<LONG>(lParam & 0xFFFF));
      BsPlaceDownbeat(view, rec, view->cursor + (key == VK_LEFT ? -pixel : pixel) * repeat);
      return 1;
    }
    case VK_RETURN:
    case 'M': {
      LONGLONG at = view->cursor;
      if (PlayCtl_IsAudioPreviewing()) at = PlayCtl_GetPreviewPosAndTempo(nullptr);
      BsPlaceDownbeat(view, rec, at);
      return 1;
    }
    case VK_BACK: return GetKeyState(VK_MENU) < 0 ? 0 : 1;
    default: return 0;
  }
}

// --- The measure kinds ---

// M while the wizard runs: its Metronome box and the record's flag turn over together.
LRESULT BsToggleMetronome(tKVTRACKVIEW* view) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || !Meterloom_IsActive()) return 0;
  rec->metronome = !rec->metronome;
  if (HWND page = view->window ? GetParent(view->window) : nullptr)
    CheckDlgButton(page, KVMLID_METRONOME, rec->metronome ? BST_CHECKED : BST_UNCHECKED);
  // The flag has to be turned over before this call, because it sets the click from the flag and
  // restarts a running preview with it.
  BeatView_ApplyMetronome(view);
  return 1;
}

// Plain M is taken before the measure keys; with Ctrl or Alt held it falls through to them. The
// measure keys act only while measures are being inspected and no drag is running.
LRESULT BsMeasureKey(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM key, LPARAM) {
  if (code != WM_KEYDOWN) return 0;
  if (key == 'M' && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) return BsToggleMetronome(view);
  if (BeatView_MeasureKey(view, key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0)) return 1;
  // The comma expression reports the key as handled even when the command refuses, as it does
  // outside the measure step.
  if (key == VK_OEM_1) return BeatView_OnCommand(view, KVCMD_EDIT_SELECTION_HALVE, 0), 1;
  if (key == VK_OEM_7) return BeatView_OnCommand(view, KVCMD_EDIT_SELECTION_DOUBLE, 0), 1;
  if (key == VK_BACK) return GetKeyState(VK_MENU) < 0 ? 0 : 1;
  return 0;
}

const tKVTVPANEOPS kBsDownbeatPane = {BsCreate, VariantView_LayoutRest, BsDownbeatHit, BsDownbeatMouse, BsPaint,
                                      BsDownbeatCursor, nullptr, BsDownbeatKey, nullptr};
const tKVTVPANEOPS kBsMeasurePane = {BsCreate, VariantView_LayoutRest, BeatView_HitTest, BeatView_OnMouse, BsPaint,
                                     BeatView_Cursor, nullptr, BsMeasureKey, nullptr};

// --- The owner's and the queries' tables ---

LRESULT BsOwnerCommand(tKVTRACKVIEW* view, WPARAM id, LPARAM) {
  const UINT command = LOWORD(id);
  if (command == KVCMD_EDIT_SELECTION_DOUBLE || command == KVCMD_EDIT_SELECTION_HALVE)
    return BeatView_OnCommand(view, command, HIWORD(id));
  return 0;
}

void BsOwnerPositionText(tKVTRACKVIEW* view, LONGLONG time, LPWSTR text, LPWSTR shortText) {
  if (text) KvNanoTimeToText(text, 64, &view->posFormat, time, FALSE);
  if (shortText) shortText[0] = 0;
}

int BsStop(tKVTRACKVIEW* view, int take) { return BeatView_StopPreview(view, take); }

// The entries are matched by position, so the nulls hold the places of hooks this view does not
// supply and must stay in order.
const tKVTVOWNEROPS kBsOwner = {nullptr, BsOwnerCommand, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr,        nullptr, nullptr, BsOwnerPositionText,
                                BeatView_MinZoom,        nullptr, nullptr, nullptr, nullptr,
                                nullptr};
const tKVTVQUERYOPS kBsQueries = {BeatView_StartPreview, BsStop, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

int Chopper_Setup(tKVTRACKVIEW* view, tKVMEDIA* media, int type, tKVMETERLOOM* rec, BOOL secondRuler) {
  // The kind indexes the three-entry tables below, so it has to be checked before any of them is
  // read. A refused call returns -1 with view and record untouched.
  if (!view || !rec || type < KVBEATVIEW_DOWNBEAT || type > KVBEATVIEW_MEASURES) return -1;
  TrackView_InitData(view, Frame_Context());
  // The view's panes ask the project for its markers and tempo: the current one.
  view->project = Host_CurrentProject();
  view->meterloom = rec;
  view->mediaLoaded = FALSE;
  // The kind serves as the step for the downbeat and measure kinds. The view of all measures gets
  // its own step at the end of the set-up.
  rec->step = type;
  view->panes[KVTV_PANE_EVENTS]->ops = type == KVBEATVIEW_DOWNBEAT ? &kBsDownbeatPane : &kBsMeasurePane;
  view->panes[KVTV_PANE_EVENTS]->flags |= kBsEventFlags[type];
  view->panes[KVTV_PANE_RULER1]->flags |= kBsRulerFlags[type];
  view->panes[KVTV_PANE_RULER2]->ops = &g_kvTimeRulerPane;
  view->panes[KVTV_PANE_RULER2]->flags |= 0xF8000000u | (secondRuler && type == KVBEATVIEW_MEASURES ? 0x2u : 0u);
  if (type == KVBEATVIEW_MEASURES) {
    view->panes[KVTV_PANE_MARKERS]->ops = &g_kvMeasureBarPane;
    view->showMarkers = 1;
  }
  view->panes[KVTV_PANE_MARKERS]->flags |= kBsBarFlags[type];
  view->widthReserve = 0;
  view->zoomLevel = 1;
  view->tool = kBsToolIndex[type];
  if (type == KVBEATVIEW_DOWNBEAT) {
    // Placing a downbeat plays straight on without a loop, and the present downbeat is kept aside
    // in savedDownbeat. The other kinds loop.
    view->state &= ~KVTVS_LOOP;
    rec->savedDownbeat = rec->downbeat;
  } else {
    view->state |= KVTVS_LOOP;
  }
  view->meterTempo = Meterloom_TempoOf(rec->measureLength);
  view->gridOrigin = type == KVBEATVIEW_DOWNBEAT ? 0 : rec->downbeat;
  TrackView_SetTables(view, &kBsOwner, &kBsQueries);
  // This needs the record already attached to the view. It also puts the cursor at 0 and empties
  // the selection, so a caller that wants a measure selected has to do that after the set-up.
  BeatView_LoadMedia(view, media);
  if (type == KVBEATVIEW_MEASURES) {
    // This step turns on the measure bar's overlay in BsPaint and the measure keys in
    // BeatView_MeasureKey.
    rec->step = KVMETERLOOM_STEP_INSPECT;
    rec->currentMeasure = 0;
  }
  return 0;
}

void BeatView_LoadMedia(tKVTRACKVIEW* view, tKVMEDIA* media) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!view || !rec) return;
  // The old preview is stopped before the media is exchanged, and with 0 so that its position is
  // not taken as the downbeat.
  BeatView_StopPreview(view, 0);
  rec->media = media;
  tKVMEDIASTREAM* stream = BsStream(rec);
  view->mediaLoaded = stream != nullptr;
  rec->sampleRate = 0;
  LONGLONG length = 0;
  if (stream) {
    length = stream->length;
    if (const auto* format = reinterpret_cast<const WAVEFORMATEX*>(stream->format)) rec->sampleRate = format->nSamplesPerSec;
    if (!stream->audio.peaks) MediaStream_BuildPeaks(stream);
  }
  // A positive length already in the record is kept, so loading another media does not replace it.
  // The view's project length does follow the new stream, with a floor of 1 for an empty one.
  if (rec->mediaLength <= 0) rec->mediaLength = length;
  TrackView_SetProjectLength(view, std::max<LONGLONG>(length, 1));
  view->cursor = 0;
  view->selection = 0;
  TrackView_Invalidate(view, KVTVI_ALL);
}

void BeatView_MinZoom(tKVTRACKVIEW* view, LONGLONG*, LONGLONG* length) {
  const tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->sampleRate == 0 || !length) return;
  // Zooming in stops when a pixel covers about one sample. At 48000 Hz a sample rounds to 208
  // units, so a map 800 pixels wide shows at least 166400 units.
  const LONGLONG sample = std::llround(static_cast<double>(kBsUnitsPerSecond) / rec->sampleRate);
  const LONGLONG least = static_cast<LONGLONG>(view->mapWidth) * sample;
  if (*length < least) *length = least;
}

void BeatView_SetPreviewClick(tKVTRACKVIEW* view) {
  const tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!view || !rec) return;
  // The downbeat's view never clicks; the others click while the wizard's
  // Metronome box is on, from the loop's start (-1 without loop playback).
  int type = KVBEATVIEW_MEASURES;
  // The kind is found by looking for the view among the record's three. A view that is not there
  // counts as the kind with all measures and may therefore click.
  for (int i = 0; i < 3; ++i)
    if (rec->views[i] == view) type = i;
  const BOOL click = type != KVBEATVIEW_DOWNBEAT && rec->metronome;
  // The loop a preview plays: the selection, to the media's end when empty.
  LONGLONG origin = -1;
  if (view->state & KVTVS_LOOP) {
    const LONGLONG start = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG length = view->selection != 0 ? std::llabs(view->selection) : rec->mediaLength - start;
    // A loop with no length left starts its clicks at 0, which matches BeatView_StartPreview,
    // where such a loop becomes the whole media.
    origin = length > 0 ? start : 0;
  }
  Engine_SetClickParams(view->meterTempo > 0 ? view->meterTempo : kBsDefaultTempo, kBsBeatsPerMeasure, origin, click);
}

void BeatView_ApplyMetronome(tKVTRACKVIEW* view) {
  if (!view) return;
  // The result tells whether a preview was playing, so a silent view stays silent. Passing 0
  // leaves the downbeat alone.
  const BOOL following = BeatView_StopPreview(view, 0);
  BeatView_SetPreviewClick(view);
  if (following) BeatView_StartPreview(view, 0);
}

void BeatView_StartPreview(tKVTRACKVIEW* view, int fromStart) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  tKVMEDIASTREAM* stream = BsStream(rec);
  const LONGLONG s = fromStart ? 0 : view->cursor;
  if (PlayCtl_StopAll(0) < 0) return;
  BeatView_SetPreviewClick(view);
  if (!stream || !view->mediaLoaded) return;
  // The selection may run backward: cursor 50 with selection -20 gives start 30 and length 20. An
  // empty one reaches from the cursor to the media's end.
  LONGLONG start = std::min(view->cursor, view->cursor + view->selection);
  LONGLONG length = view->selection < 0 ? -view->selection : view->selection;
  if (length == 0) length = rec->mediaLength - start;
  LONGLONG loopStart = 0, loopLength = 0;
  const BOOL looping = (view->state & KVTVS_LOOP) != 0;
  if (looping) {
    loopStart = start;
    loopLength = length;
    if (loopLength <= 0) loopStart = 0, loopLength = rec->mediaLength;
  }
  // Play starts at s when s lies inside the range, its end excluded; for cursor 50 and selection
  // -20, s = 50 is the end, so play starts at 30. With the cursor at the end of a media of length
  // 100 and nothing selected, the loop becomes 0 to 100 and play starts again at 0.
  LONGLONG from = start;
  if (start + length > s && s >= start) from = s;
  else if (s >= rec->mediaLength) from = looping && loopStart + loopLength >= rec->mediaLength ? loopStart : 0;
  PlayCtl_StopPreview(1);
  PlayCtl_StartPreview(stream, view, from, start + length - from, looping ? loopStart : -1, loopLength, looping, 1.0,
                       0, 0);
  if (rec->step != KVMETERLOOM_STEP_DOWNBEAT) TrackView_EnterScrollMode(view);
}

int BeatView_StopPreview(tKVTRACKVIEW* view, int takePosition) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!view || !PlayCtl_IsAudioPreviewing()) return 0;
  if (rec && rec->step == KVMETERLOOM_STEP_DOWNBEAT && takePosition) {
    // The position has to be read before the preview is stopped below.
    rec->downbeat = std::clamp<LONGLONG>(PlayCtl_GetPreviewPosAndTempo(nullptr), 0, rec->mediaLength);
    TrackView_SetCursorAndSelection(view, rec->downbeat, 0, KVTVSEL_NOHISTORY);
  }
  PlayCtl_StopPreviewFor(view);
  return 1;
}

BOOL BeatView_OnCommand(tKVTRACKVIEW* view, UINT command, int) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->step != KVMETERLOOM_STEP_MEASURE) return FALSE;
  if (command != KVCMD_EDIT_SELECTION_DOUBLE && command != KVCMD_EDIT_SELECTION_HALVE) return FALSE;
  // The sign gives the direction: 2 doubles the measure and -2 halves it. If the scaling is
  // refused, tempo and selection stay as they were.
  if (!Meterloom_ScaleMeasure(rec, command == KVCMD_EDIT_SELECTION_DOUBLE ? 2 : -2)) return FALSE;
  view->meterTempo = Meterloom_TempoOf(rec->measureLength);
  const LONGLONG m = rec->measureLength;
  // The selection keeps its direction. With the downbeat at 100 and a new length of 40, a backward
  // one puts the cursor at 140 and selects -40.
  if (view->selection < 0) TrackView_SetCursorAndSelection(view, rec->downbeat + m, -m, KVTVSEL_LOOPFOLLOWS);
  else TrackView_SetCursorAndSelection(view, rec->downbeat, m, KVTVSEL_LOOPFOLLOWS);
  TrackView_EnsureCursorVisible(view, FALSE);
  Meterloom_ShowTempo(view, FALSE);
  TrackView_Invalidate(view, KVTVI_ALL);
  return TRUE;
}
