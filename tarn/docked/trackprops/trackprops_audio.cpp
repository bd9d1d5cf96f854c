// The audio mode of the Track Properties window: its page record, the
// "General" and "Stretch" tabs, the page dialog for the selected tab and the
// waveform view beside it, set up as a track-view variant for the track.
#include <algorithm>
#include <cmath>
#include <new>

#include "docked/trackprops/trackprops.h"
#include "host/services.h"
#include "media/peakjob.h"
#include "platform/window/commctrl.h"
#include "platform/window/deferpos.h"
#include "playback/enginehost.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/timetext.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/paintlist.h"
#include "trackview/timebars.h"

namespace {

// Keeps the audio pages alive as one tKVTRACKPROPSAUDIO record, stored in the tab control's
// GWLP_USERDATA and holding the page dialog, the view data and a note of what was last built.
// TrackProps_ShowTrack runs the usual path: tabs are matched to the track type,
// TrackProps_BuildPage makes view and dialog, TrackProps_ConfigureView sets length, cursor and
// selection, and TrackProps_RefreshPages fills the controls. TrackProps_CreateAudioPages has to
// run first, because the later steps return early when the tab control carries no record. The
// first zoom waits in zoomPending until a layout has given the view a width.
constexpr int kTpaGeneral = 0, kTpaStretch = 1;
// Numbering starts at 1 because TrackProps_BuildView takes variant 0 as "tear the view down and
// make no new one".
constexpr int kTpaVariantGeneral = 1, kTpaVariantLoopStretch = 2, kTpaVariantMeterloomStretch = 3;
// The measure marker bar shows the "Downbeat" box and its lines over the waveform.
constexpr DWORD kTpaMeasureBarFlags = 0x8000100u;
constexpr int kTpaTimeSelectionTool = 5;
// Guards page building against re-entry (a dialog's creation can lay out).
bool g_tpaBuilding = false;

// Answers only for the container of the current record's dock. Another window gets null, which
// callers treat as having no pages.
HWND TpaTabs(HWND window) {
  tKVTRACKPROPS* self = TrackProps_Record();
  return self && self->dock && self->dock->container == window ? self->tabs : nullptr;
}

// Null before TrackProps_CreateAudioPages and again after TrackProps_DestroyAudioPages, which
// clears the slot before it frees the record.
tKVTRACKPROPSAUDIO* TpaPages(HWND window) {
  HWND tabs = TpaTabs(window);
  return tabs ? reinterpret_cast<tKVTRACKPROPSAUDIO*>(GetWindowLongPtrW(tabs, GWLP_USERDATA)) : nullptr;
}

void TpaInsertTab(HWND tabs, int index, LPCWSTR text) {
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = const_cast<LPWSTR>(text);
  item.iImage = -1;
  SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The control reports -1 when no tab is selected; that counts as General, so callers can use the
// result as a page index.
int TpaSelectedTab(HWND tabs) {
  const int sel = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
  return sel < 0 ? kTpaGeneral : sel;
}

// The General tab has one variant whatever the type. On the Stretch tab a Meterloomed track gives
// 3 and other types give 2.
int TpaVariant(int pageIndex, DWORD type) {
  if (pageIndex != kTpaStretch) return kTpaVariantGeneral;
  return type == KVTRACKTYPE_METERLOOMED ? kTpaVariantMeterloomStretch : kTpaVariantLoopStretch;
}

void TpaStopPreview(tKVTRACKPROPSAUDIO* pages) {
  if (TrackProps_PreviewsTrack(nullptr)) TrackProps_StopPreview(&pages->view, 0);
}

// The owner's callbacks of the waveform view.
LRESULT TpaOwnerCommand(tKVTRACKVIEW* view, WPARAM id, LPARAM) {
  return TrackProps_OnViewCommand(view, static_cast<UINT>(id), 0);
}

void TpaOwnerSelectionChanged(tKVTRACKVIEW*, DWORD) {}

// A loop toggled while this view previews reshapes the running preview.
void TpaOwnerLoopChanged(tKVTRACKVIEW* view, int) {
  if (TrackProps_PreviewsTrack(TrackProps_GetTrack())) TrackProps_UpdatePreview(view, -1);
}

// The text buffer must hold 64 characters, the size handed to the formatter. Either pointer may be
// null, and the short text is left empty.
void TpaOwnerPositionText(tKVTRACKVIEW* view, LONGLONG time, LPWSTR text, LPWSTR shortText) {
  if (text) KvNanoTimeToText(text, 64, &view->posFormat, time, FALSE);
  if (shortText) shortText[0] = 0;
}

// A visible length that would make one pixel shorter than one sample is
// widened to a sample a pixel.
void TpaOwnerAdjustVisible(tKVTRACKVIEW* view, LONGLONG*, LONGLONG* length) {
  tKVTRACK* track = TrackProps_GetTrack();
  tKVMEDIASTREAM* stream = track && track->media ? Media_FindStream(track->media, KVMEDIASTREAM_AUDIO) : nullptr;
  const auto* format = stream ? reinterpret_cast<const WAVEFORMATEX*>(stream->format) : nullptr;
  if (!format || format->nSamplesPerSec == 0 || !length) return;
  // One sample in 100 ns units, rounded to the nearest: at 44,100 Hz, 226.76 becomes 227. A view
  // 1,000 pixels wide then shows at least 227,000 units, or 22.7 ms.
  const LONGLONG sample = std::llround(1.0 / format->nSamplesPerSec * 10000000.0);
  const LONGLONG least = static_cast<LONGLONG>(view->mapWidth) * sample;
  if (*length < least) *length = least;
}

// Entries are matched by position, so a callback has to stay in its slot when the table changes.
const tKVTVOWNEROPS kTpaOwner = {
    nullptr, TpaOwnerCommand,           nullptr,               nullptr, nullptr, nullptr, nullptr, nullptr,
    TpaOwnerSelectionChanged, TpaOwnerLoopChanged,  TpaOwnerPositionText,  TpaOwnerAdjustVisible, nullptr, nullptr,
    nullptr, nullptr,                   nullptr};

const tKVTVQUERYOPS kTpaQueries = {TrackProps_StartPreview, TrackProps_StopPreview, nullptr, nullptr,
                                   nullptr,                 nullptr,                nullptr, nullptr};

void TpaDestroyPage(tKVTRACKPROPSAUDIO* pages) {
  if (!pages->page) return;
  // The application must not keep a hook on a window that is about to go, so the hook is cleared
  // before the dialog is destroyed.
  if (App_ModalHookWindow() == pages->page) App_SetModalHookWindow(nullptr);
  DestroyWindow(pages->page);
  pages->page = nullptr;
}

// The preview is stopped first, while the view it was started from still has its window. Only the
// window goes here: the view data is part of the record, and callers tear down its panes
// separately.
void TpaDestroyView(tKVTRACKPROPSAUDIO* pages) {
  TpaStopPreview(pages);
  if (pages->view.window) DestroyWindow(pages->view.window);
  pages->view.window = nullptr;
  pages->viewWindow = nullptr;
}

// One-shots have nothing to stretch: their pages have no Stretch tab.
void TpaSyncTabs(HWND tabs, const tKVTRACK* track) {
  if (!tabs || !track) return;
  const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  if (track->type == KVTRACKTYPE_ONESHOT) {
    if (count > 1) {
      // Deleting the selected tab would leave the control with no selection, so General is
      // selected first. TCM_SETCURSEL sends no change notification, so the caller has to follow
      // with TrackProps_BuildPage to swap the dialog.
      if (TpaSelectedTab(tabs) == kTpaStretch) SendMessageW(tabs, TCM_SETCURSEL, kTpaGeneral, 0);
      SendMessageW(tabs, TCM_DELETEITEM, kTpaStretch, 0);
    }
  } else if (count < 2) {
    TpaInsertTab(tabs, kTpaStretch, u"Stretch");
  }
}

// The whole media, or the selection, once the view has its width.
void TpaApplyPendingZoom(tKVTRACKPROPSAUDIO* pages) {
  tKVTRACKVIEW* view = &pages->view;
  // Runs from both TrackProps_ConfigureView and TrackProps_LayoutPage, and does nothing until the
  // view has a window and a width above 1. Zero in zoomPending means nothing is waiting.
  if (!pages->zoomPending || !view->window || view->mapWidth <= 1) return;
  const LONGLONG length = pages->zoomPending;
  // Cleared before the range is set, so one request is carried out once even if the zoom causes
  // another layout.
  pages->zoomPending = 0;
  if (view->selection != 0) TrackView_ZoomToRange(view, FALSE);
  else TrackView_SetVisibleRange(view, 0, length, KVTVR_PROGRAMMATIC);
  TrackView_Invalidate(view, KVTVI_ALL);
}

}  // namespace

tKVTRACKPROPSAUDIO* TrackProps_Audio() {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self || self->mode != KVTRACKPROPS_MODE_AUDIO || !self->dock) return nullptr;
  return TpaPages(self->dock->container);
}

// Returns 1 once the record and both tabs exist, 0 without a tab control or memory. No dialog or
// view is made yet; that is left to TrackProps_BuildPage.
int TrackProps_CreateAudioPages(HWND window) {
  HWND tabs = TpaTabs(window);
  if (!tabs) return 0;
  // Storing a new record over an old one would lose the old one with its windows, so existing
  // pages are destroyed first.
  if (TpaPages(window)) TrackProps_DestroyAudioPages(window);
  auto* pages = new (std::nothrow) tKVTRACKPROPSAUDIO{};
  if (!pages) return 0;
  TrackView_InitData(&pages->view, Frame_Context());
  // No tab or track type equals -1, so the first TrackProps_BuildPage cannot mistake the page for
  // one already built.
  pages->pageIndex = -1;
  pages->builtType = -1;
  SetWindowLongPtrW(tabs, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pages));
  SendMessageW(tabs, TCM_DELETEALLITEMS, 0, 0);
  TpaInsertTab(tabs, kTpaGeneral, u"General");
  TpaInsertTab(tabs, kTpaStretch, u"Stretch");
  SendMessageW(tabs, TCM_SETCURSEL, kTpaGeneral, 0);
  return 1;
}

// The order matters: the view window works on data inside the record, so window, panes and page go
// before the record is deleted. The userdata slot is cleared just before the delete, so later
// lookups find null rather than freed memory.
void TrackProps_DestroyAudioPages(HWND window) {
  HWND tabs = TpaTabs(window);
  tKVTRACKPROPSAUDIO* pages = TpaPages(window);
  if (!pages) return;
  TpaDestroyView(pages);
  TrackView_TeardownPanes(&pages->view);
  TpaDestroyPage(pages);
  tKVTRACKPROPS* self = TrackProps_Record();
  if (self && self->tooltip) {
    DestroyWindow(self->tooltip);
    self->tooltip = nullptr;
  }
  SetWindowLongPtrW(tabs, GWLP_USERDATA, 0);
  delete pages;
}

// Returns 1 only when the tab really changed. The page is rebuilt by hand because setting the
// selection in code raises no notification.
int TrackProps_SelectGeneralTab(HWND window) {
  HWND tabs = TpaTabs(window);
  if (!tabs || TpaSelectedTab(tabs) == kTpaGeneral) return 0;
  SendMessageW(tabs, TCM_SETCURSEL, kTpaGeneral, 0);
  TrackProps_BuildPage(window);
  return 1;
}

void TrackProps_ShowTrack(tKVTRACK* track) {
  // Remembered before anything is built, since TrackProps_BuildPage and TrackProps_RefreshPages
  // take their track from TrackProps_GetTrack.
  TrackProps_RememberTrack(track);
  HWND window = TrackProps_Window();
  tKVTRACKPROPSAUDIO* pages = window ? TpaPages(window) : nullptr;
  if (!pages) return;
  if (!track) {
    TpaDestroyView(pages);
    return;
  }
  TpaSyncTabs(TpaTabs(window), track);
  TrackProps_BuildPage(window);
  TrackProps_ConfigureView(window, track);
  TrackProps_RefreshPages(window);
}

// Rebuilds view and dialog only when the tab or the track type differs from what was last built.
// Changing a Loop to Meterloomed while on General therefore rebuilds too, although the tab is the
// same.
void TrackProps_BuildPage(HWND window) {
  tKVTRACKPROPSAUDIO* pages = TpaPages(window);
  tKVTRACK* track = TrackProps_GetTrack();
  if (!pages || !track || g_tpaBuilding) return;
  HWND tabs = TpaTabs(window);
  const int index = TpaSelectedTab(tabs);
  const int type = static_cast<int>(track->type);
  // The test of the page handle lets a dialog that could not be created be tried again on the next
  // call.
  if (index == pages->pageIndex && type == pages->builtType && pages->page) return;
  g_tpaBuilding = true;
  TpaDestroyPage(pages);
  // Recorded before the dialog exists, because code that runs during its creation may ask
  // TrackProps_IsStretchPage, which reads pageIndex.
  pages->pageIndex = index;
  pages->builtType = type;
  // The view comes first: the Meterloomed page's fill hands its values to it.
  TrackProps_BuildView(window, TpaVariant(index, track->type));
  // The General page's WM_INITDIALOG handler stores its own handle in the record, so pages->page
  // is already set before this call returns.
  if (index == kTpaGeneral)
    pages->page = KvCreateDialogParam(Host_Language(), MAKEINTRESOURCEW(KVTRACKPROPS_GENERAL_DLG), tabs,
                                      TrackProps_GeneralPageProc, 0);
  else if (track->type == KVTRACKTYPE_LOOP || track->type == KVTRACKTYPE_METERLOOMED)
    pages->page = KvCreateDialogParam(Host_Language(),
                                      MAKEINTRESOURCEW(track->type == KVTRACKTYPE_LOOP ? KVTRACKPROPS_LOOPSTRETCH_DLG
                                                                                       : KVTRACKPROPS_MLSTRETCH_DLG),
                                      tabs, TrackProps_StretchPageProc, 0);
  TrackProps_ConfigureView(window, track);
  // Nothing else lowers the guard: a return added between raising it and this line would stop
  // pages from ever being rebuilt.
  g_tpaBuilding = false;
  TrackProps_LayoutPage(window);
}

// Reuses the view data inside the record: the old window and panes go, TrackProps_SetupView
// prepares the data again, and the new window receives its address as creation parameter. The
// record must therefore outlive the window.
void TrackProps_BuildView(HWND window, int variant) {
  tKVTRACKPROPSAUDIO* pages = TpaPages(window);
  if (!pages) return;
  TpaDestroyView(pages);
  TrackView_TeardownPanes(&pages->view);
  pages->variant = variant;
  if (variant == 0) return;
  tKVTRACK* track = TrackProps_GetTrack();
  if (TrackProps_SetupView(&pages->view, variant, track ? track->type : KVTRACKTYPE_LOOP) < 0) return;
  if (variant == kTpaVariantMeterloomStretch) {
    // Every measure of the song, with the measure marker bar over it.
    tKVTVPANE* bar = pages->view.panes[KVTV_PANE_MARKERS];
    // Swapped in after TrackProps_SetupView, which gives the events pane the waveform operations
    // and would undo the change below if it ran later.
    bar->ops = &g_kvMeasureBarPane;
    bar->flags |= kTpaMeasureBarFlags;
    pages->view.showMarkers = 1;
    // Points into the record itself, so TrackProps_FillMeterloom can refresh the values in place
    // without setting the pointer again.
    pages->view.meterloom = &pages->meterloom;
    pages->view.panes[KVTV_PANE_EVENTS]->ops = &g_kvTrackPropsBeatPane;
    TrackProps_FillMeterloom(pages, track);
  }
  // Created with no size; TrackProps_LayoutPage places it once the page's width is known.
  HWND view = CreateWindowExW(WS_EX_CLIENTEDGE, u"Corvane_TrackView", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                              0, 0, TpaTabs(window), reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVTRACKPROPS_ID_VIEW)),
                              Host_Instance(), &pages->view);
  pages->viewWindow = view;
  if (!view) return;
  TrackView_Invalidate(&pages->view, KVTVI_ALL);
  TrackView_Relayout(&pages->view);
}

// Sets up what the variants share; TrackProps_BuildView adds the Meterloomed parts afterwards. The
// result is always 0, while the caller treats a negative value as failure.
int TrackProps_SetupView(tKVTRACKVIEW* view, int variant, DWORD) {
  TrackView_InitData(view, Frame_Context());
  view->project = Host_CurrentProject();
  view->panes[KVTV_PANE_RULER2]->ops = &g_kvTimeRulerPane;
  view->panes[KVTV_PANE_RULER2]->flags |= 0xF8000000u;
  view->panes[KVTV_PANE_EVENTS]->ops = &g_kvTrackPropsWavePane;
  view->widthReserve = 0;
  view->zoomLevel = 1;
  // The view keeps a time selection of its own (what a preview plays),
  // apart from the loop region.
  view->tool = kTpaTimeSelectionTool;
  (void)variant;
  TrackView_SetTables(view, &kTpaOwner, &kTpaQueries);
  view->cursor = 0;
  view->selection = 0;
  return 0;
}

void TrackProps_ConfigureView(HWND window, tKVTRACK* track) {
  tKVTRACKPROPSAUDIO* pages = TpaPages(window);
  if (!pages || !track || track->streamKind != KVSTREAM_AUDIO) return;
  tKVTRACKVIEW* view = &pages->view;
  // The cursor and selection are about to be replaced, so a running preview is ended first.
  TpaStopPreview(pages);
  tKVMEDIA* media = track->media;
  tKVMEDIASTREAM* stream = media ? Media_FindStream(media, KVMEDIASTREAM_AUDIO) : nullptr;
  // The longer of the two lengths is used. Without a stream the track's own length stands alone,
  // and later uses raise a zero to 1.
  const LONGLONG length = std::max<LONGLONG>(track->mediaLength, stream ? stream->length : 0);
  // Peaks are built only when the stream has none and its media is online, so showing the same
  // track again does not repeat the work.
  if (stream && !(media->flags & KVMEDIA_OFFLINE) && !stream->audio.peaks) MediaStream_BuildPeaks(stream);
  TrackView_SetProjectLength(view, std::max<LONGLONG>(length, 1));
  if (pages->variant == kTpaVariantMeterloomStretch) {
    // The measure that starts at the downbeat.
    TrackProps_FillMeterloom(pages, track);
    TrackView_SetCursorAndSelection(view, pages->meterloom.downbeat, pages->meterloom.measureLength, 1);
  } else {
    TrackView_SetCursorAndSelection(view, 0, 0, 0);
  }
  TrackView_SetVisibleRange(view, 0, std::max<LONGLONG>(length, 1), KVTVR_PROGRAMMATIC);
  // The view's width is known only after the layout: the zoom waits for it.
  pages->zoomPending = std::max<LONGLONG>(length, 1);
  TpaApplyPendingZoom(pages);
}

void TrackProps_RefreshPages(HWND window) {
  tKVTRACKPROPSAUDIO* pages = TpaPages(window);
  tKVTRACK* track = TrackProps_GetTrack();
  if (!pages || !track) return;
  // A type change may bring the Stretch tab back or take it away.
  TpaSyncTabs(TpaTabs(window), track);
  TrackProps_BuildPage(window);
  // The remainder keeps the index within 0 to 7, so colour 10 takes entry 2. The mask keeps the
  // three colour bytes and drops the top one.
  pages->waveColour = g_kvPrefs.trackColours[track->colour % 8u] & 0xFFFFFFu;
  if (pages->page && pages->pageIndex == kTpaGeneral) TrackProps_FillGeneralPage(pages->page);
  if (pages->page && pages->pageIndex == kTpaStretch) TrackProps_FillStretchPage(pages->page);
  TrackView_Invalidate(&pages->view, KVTVI_ALL);
}

// Splits the tab's display area at the left edge of the page's placeholder control: the dialog
// takes the part before it, the view the rest. With the area starting at 4 and the placeholder at
// 300, the dialog is 300 wide and the view begins at 304 plus the edge width. A page without a
// placeholder gives offset 0, which hides the view.
void TrackProps_LayoutPage(HWND window) {
  tKVTRACKPROPSAUDIO* pages = TpaPages(window);
  tKVTRACKPROPS* self = TrackProps_Record();
  HWND tabs = TpaTabs(window);
  if (!pages || !self || !tabs) return;
  RECT display{};
  GetClientRect(tabs, &display);
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  int offset = 0;
  if (pages->page) {
    if (HWND placeholder = GetDlgItem(pages->page, KVTRACKPROPS_ID_PLACEHOLDER)) {
      RECT r{};
      GetWindowRect(placeholder, &r);
      POINT p{r.left, r.top};
      ScreenToClient(pages->page, &p);
      offset = p.x;
    }
  } else {
    // A page without its dialog leaves the whole area to the view.
    offset = 1;
  }
  self->pageOffset = offset;
  // A failed deferral yields null and discards the batch, so each later step, and the final call,
  // tests the handle first.
  HDWP defer = BeginDeferWindowPos(2);
  const int x0 = display.left + offset;
  if (pages->page && defer)
    defer = DeferWindowPos(defer, pages->page, nullptr, display.left, display.top, x0 - display.left,
                           display.bottom - display.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (pages->viewWindow && defer) {
    const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
    if (offset != 0)
      defer = DeferWindowPos(defer, pages->viewWindow, nullptr, x0 + edgeX, display.top + 3,
                             std::max(0, static_cast<int>(display.right) - x0 - edgeX - 5),
                             std::max(0, static_cast<int>(display.bottom) + edgeY - static_cast<int>(display.top) - 9),
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
      defer = DeferWindowPos(defer, pages->viewWindow, nullptr, 0, 0, 0, 0,
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
  }
  if (defer) EndDeferWindowPos(defer);
  // The view may just have received its width, so a zoom held back by TrackProps_ConfigureView can
  // now run.
  TpaApplyPendingZoom(pages);
}

// The tooltip window is owned by the window passed at its creation, so a new parent means making
// it again. Only the General page has fields with tooltips.
void TrackProps_ReparentPages(HWND window) {
  tKVTRACKPROPSAUDIO* pages = TpaPages(window);
  if (!pages) return;
  if (pages->page && pages->pageIndex == kTpaGeneral) {
    tKVTRACKPROPS* self = TrackProps_Record();
    if (self) TrackProps_AddInfoTooltips(window, pages->page);
  }
  TrackView_Relayout(&pages->view);
}

// Hands out the track's own list, not a copy. Null stands for no track, no media or offline media.
tKVLIST* TrackProps_StretchMarkerList() {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || !track->media || (track->media->flags & KVMEDIA_OFFLINE)) return nullptr;
  return track->loop.stretch2.markers;
}

// Goes by the page last built rather than the selected tab; the two differ between a tab change
// and the rebuild.
BOOL TrackProps_IsStretchPage() {
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  return pages && pages->pageIndex == kTpaStretch;
}

void TrackProps_FillMeterloom(tKVTRACKPROPSAUDIO* pages, tKVTRACK* track) {
  tKVMETERLOOM& rec = pages->meterloom;
  // Wiped first, so no value of an earlier track survives when the new one has no stream or is
  // offline. In that case length and rate stay 0 and mediaLoaded stays FALSE.
  rec = tKVMETERLOOM{};
  pages->view.mediaLoaded = FALSE;
  if (!track) return;
  rec.track = track;
  rec.media = track->media;
  rec.step = KVMETERLOOM_STEP_INSPECT;
  rec.downbeat = Track_GetDownbeatOffset(track);
  const double bpm = Track_GetDisplayTempo(track);
  // A faster tempo gives a shorter measure. A tempo of 0 or less gives length 0 instead of a
  // division by zero.
  rec.measureLength = bpm > 0 ? static_cast<LONGLONG>(KVMETERLOOM_TEMPO_UNITS / bpm) : 0;
  tKVMEDIA* media = track->media;
  tKVMEDIASTREAM* stream = media ? Media_FindStream(media, KVMEDIASTREAM_AUDIO) : nullptr;
  const auto* format = stream ? reinterpret_cast<const WAVEFORMATEX*>(stream->format) : nullptr;
  if (stream && !(media->flags & KVMEDIA_OFFLINE)) {
    rec.mediaLength = stream->length;
    rec.sampleRate = format ? format->nSamplesPerSec : 0;
    pages->view.mediaLoaded = TRUE;
  }
  // Worked out last, as it reads the fields filled above.
  rec.lastMeasure = Meterloom_LastMeasureOf(&rec);
  pages->view.meterTempo = Meterloom_TempoOf(rec.measureLength);
  pages->view.drawnDownbeat = rec.downbeat;
}
