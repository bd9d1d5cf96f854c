// The docked mixer window: the view's life in dock slot 3, its strips
// rebuilt from the project's bus list, the frame's update words, the meters
// fed from the engine, and the entry points other windows call.
#include "mixer/mixerwnd.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <new>

#include "mixer/fxview.h"
#include "mixer/mixerhelp.h"
#include "mixer/mixerwnd_internal.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/input.h"
#include "playback/busmodel.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/controls/meter.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr UINT kMwCaption = 1202;       // "Mixer"
constexpr UINT kMwFormatLong = 1203;    // "$d Hz$, $d Bit"
constexpr UINT kMwFormatShort = 1204;   // "$d / $d"
constexpr DWORD kMwScrollOptions = 0x1A0;  // no zoom, no grips, hidden while all fits
constexpr int kMwUiFont = 100, kMwLabelFont = 110;
constexpr int kMwWaitCursor = 32514;
// Update bits (second posted word).
constexpr DWORD kMwConfigBits = 0x1000u, kMwBusBits = 0x4000u, kMwNameBits = 0x8A000u, kMwPanBits = 0x100000u;
// The fader thumb bitmap's width when the skin brings none.
constexpr LONG kMwDefaultFaderWidth = 23;
constexpr LONG kMwFitRows = 20;
// The mixer's help topic, for any part of it without a topic of its own.
constexpr DWORD kMwHelpTopic = 40000;

// The one view, null while no mixer exists. The callbacks below reach it through this pointer
// rather than through their arguments, so they test it first.
MwView* g_mwView;

tKVDOCKWND* Mw_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVMIXER_DOCKSLOT] : nullptr;
}

bool Mw_Shown(const tKVMIXERSTRIP* strip, BOOL showPreview) {
  return strip->busType != KVBUS_PREVIEW || showPreview;
}

LONG Mw_TextWidth(int font, LPCWSTR text) {
  SIZE size{};
  HDC dc = GetDC(nullptr);
  // The screen DC is borrowed, so the old font has to go back in before the release.
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(font));
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

void Mw_FormatTexts(MwView* v) {
  // Zeroed so that the texts show 0 for rate and bits when there is no project.
  WAVEFORMATEX format{};
  if (v->project) Project_GetWaveFormat(v->project, &format);
  const int rate = static_cast<int>(format.nSamplesPerSec), bits = format.wBitsPerSample;
  KvPrintF(v->formatLong, 48, App_String(kMwFormatLong), rate, bits);
  // Whole kHz only: 44100 shows as 44.
  KvPrintF(v->formatShort, 24, App_String(kMwFormatShort), rate / 1000, bits);
}

// One strip per bus of the project, in bus-list order.
void Mw_Rebuild(MwView* v) {
  // Null until the element window exists; the strips are then listed without controls, and a later
  // rebuild makes them.
  HWND window = v->ew.window;
  Mw_FreeStrips(v);
  v->project = Project_GetCurrent();
  Mw_FormatTexts(v);
  if (!v->project) return;
  const DWORD mixerType = Project_GetMixerType(v->project);
  const DWORD channels = Project_GetChannelCount(v->project);
  for (LONG i = 0; i < Project_GetBusListCount(v->project); ++i) {
    // TRUE attaches a new node to a bus that has none, so a bus added since the last rebuild gets
    // its strip here.
    tKVMIXERSTRIP* strip = MixerStrip_Get(Project_GetBus(v->project, i), TRUE);
    // A strip that cannot be made stops the rebuild; the others keep theirs.
    if (!strip) break;
    // A hidden preview strip gets no row, so an index into v->strips can differ from the index in
    // the bus list.
    if (!Mw_Shown(strip, v->showPreview)) continue;
    MixerStrip_SetupGroups(strip, mixerType, channels);
    strip->width = Mw_StripWidth(strip, TRUE);
    v->strips.emplace_back();
    v->strips.back().bus = strip->node.bus;
    // The row keeps its own pointer to the bus and takes a reference for it.
    strip->node.bus->AddRef();
    // The controls are numbered by row, so the index is taken after the row has been added.
    if (window) Mw_MakeControls(window, v->strips.back(), strip, static_cast<UINT>(v->strips.size() - 1));
  }
  // Keeps the focus on a row that exists: with focus 4 and three strips left it becomes 2, and
  // with no strips -1.
  if (v->focus >= static_cast<LONG>(v->strips.size())) v->focus = static_cast<LONG>(v->strips.size()) - 1;
  ElementWnd_SetHExtent(&v->ew, Mw_TotalWidth(v));
}

LRESULT Mw_Key(tKVELEMENTWND*, UINT msg, WPARAM wParam, LPARAM lParam) {
  MwView* v = g_mwView;
  if (!v) return 0;
  if (msg == WM_KEYDOWN) return Mw_KeyDown(v, wParam, lParam);
  // Key releases are the track view's.
  if (tKVFRAME* frame = Frame_Context())
    if (msg == WM_KEYUP && frame->trackViewWindow) SendMessageW(frame->trackViewWindow, msg, wParam, lParam);
  return 0;
}

void Mw_FocusChanged(tKVELEMENTWND*, BOOL active) {
  MwView* v = g_mwView;
  if (!v) return;
  v->active = active;
  if (active && (v->focus < 0 || v->focus >= static_cast<LONG>(v->strips.size()))) {
    // The first selected strip, else the first shown one, takes the focus.
    LONG focus = v->strips.empty() ? -1 : 0;
    // Runs backwards so that the lowest selected index is the last one assigned: with strips 2 and
    // 4 selected, 2 wins.
    for (LONG i = static_cast<LONG>(v->strips.size()) - 1; i >= 0; --i)
      if (tKVMIXERSTRIP* strip = v->strips[i].Strip(); strip && (strip->saved[3] & KVSTRIPF_SELECTED)) focus = i;
    Mw_SetFocusStrip(v, focus);
  } else if (active) {
    // A focus that is still in range stays where it is and is only announced again.
    MixerWnd_NotifyFocusStrip();
  }
  MixerWnd_Invalidate();
}

void Mw_Fit(tKVELEMENTWND*) {
  MwView* v = g_mwView;
  tKVDOCKWND* dock = Mw_Dock();
  if (!v || !dock) return;
  // Wide enough for the whole row of strips, and 20 lines of the UI font high below the header.
  Dock_SetClientSize(dock, Mw_TotalWidth(v), kMwFitRows * Mw_FontHeight(kMwUiFont) + Mw_HeaderHeight());
}

// A control's own topic (the toolbar's button under the cursor), else the
// topic of the part of the mixer under the cursor.
void Mw_Help(tKVELEMENTWND* w, const HELPINFO* info) {
  MwView* v = g_mwView;
  if (!info || !w->window) return;
  // A handle other than the window itself means a child control, which looks up its own topic.
  if (info->hItemHandle && info->hItemHandle != w->window) {
    MixerHelp_ContextPopup(w->window, info, {v ? v->toolbar : nullptr}, nullptr);
    return;
  }
  POINT at = info->MousePos;
  ScreenToClient(w->window, &at);
  DWORD topic = ElementWnd_HelpAt(w, at.x, at.y);
  if (!topic) topic = kMwHelpTopic;
  // The map pairs the topic with itself and ends with a zero pair.
  const tKVHELPMAP map[] = {{topic, topic}, {0, 0}};
  KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, w->window, topic, static_cast<int>(topic), map, nullptr);
}

const tKVELEMENTWNDOPS kMwWindowOps = {
    nullptr,
    nullptr,
    Mw_Key,
    nullptr,
    [](tKVELEMENTWND* w) { Mw_FocusChanged(w, TRUE); },
    [](tKVELEMENTWND* w) { Mw_FocusChanged(w, FALSE); },
    Mw_Fit,
    Mw_Help,
};

LRESULT Mw_Proc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  MwView* v = g_mwView;
  // Messages can arrive while there is no view, before Mw_Create has set it or after Mw_Destroy
  // has cleared it.
  if (!v) return DefWindowProcW(window, msg, w, l);
  switch (msg) {
    case WM_CREATE: {
      // The element window gets the message before the toolbar and strips are made: Mw_Rebuild
      // makes controls only when v->ew.window is set.
      const LRESULT r = ElementWnd_Proc(&v->ew, window, msg, w, l);
      Mw_MakeToolbar(v, window);
      Mw_Rebuild(v);
      return r;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(l);
      // 80 is the length of szText in NMTTDISPINFOW. An id without a tip goes on to the element
      // window.
      if (hdr && hdr->code == TTN_GETDISPINFOW &&
          Mw_ToolbarTip(static_cast<UINT>(hdr->idFrom), reinterpret_cast<NMTTDISPINFOW*>(l)->szText, 80))
        return 0;
      return ElementWnd_Proc(&v->ew, window, msg, w, l);
    }
    // A click on a fader both activates the mixer and moves the fader.
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_CLEAR: MixerWnd_DeleteSelection(); return 0;
    case WM_COMMAND:
      // A result of 0 means the command was handled; others are passed on.
      if (MixerView_Command(v, LOWORD(w), -1) == 0) return 0;
      return ElementWnd_Proc(&v->ew, window, msg, w, l);
    default: return ElementWnd_Proc(&v->ew, window, msg, w, l);
  }
}

void Mw_Recreated(tKVDOCKWND*, HWND container) {
  if (!g_mwView) return;
  ElementWnd_Reparent(&g_mwView->ew, container);
  Mw_ReparentToolbar(g_mwView, container);
  // The controls have to be made again in the new container; without a container there is nothing
  // to put them in.
  if (container) Mw_Rebuild(g_mwView);
}

HRESULT Mw_Create(void*, tKVDOCKWND* dock, WINDOWPLACEMENT*, LPARAM) {
  dock->state |= KVDOCK_KEYS_OWN;
  MwView* v = new (std::nothrow) MwView();
  if (!v) return E_OUTOFMEMORY;
  // The view is built in steps that depend on each other: construct the element window, hang the
  // header into slot 3, then initialise the elements.
  ElementWnd_Construct(&v->ew, &g_kvMixerStripAreaOps, &kMwWindowOps, kMwScrollOptions);
  v->header = tKVVIEWELEMENT{&g_kvMixerHeaderOps, 0, {}, 0, 0, 0x30000, &v->ew};
  v->ew.elements[3] = &v->header;
  v->ew.directPaint = ProjPrefs_GetDword(kPrefPaintTrackviewDirect) != 0;
  v->project = Project_GetCurrent();
  v->showPreview = ProjPrefs_GetDword(kPrefMasterShowPreviewFader) != 0;
  if (!ElementWnd_InitElements(&v->ew, 0)) {
    // g_mwView has not been set yet, so a failed start leaves no pointer to the deleted view.
    delete v;
    return E_FAIL;
  }
  g_mwView = v;
  return S_OK;
}

void Mw_Destroy(tKVDOCKWND*) {
  MwView* v = g_mwView;
  if (!v) return;
  // Called with 1 for the teardown, where Mw_Create passes 0.
  ElementWnd_InitElements(&v->ew, 1);
  // The strips stay on their buses: they carry what the project saves of them.
  Mw_FreeStrips(v);
  // Mw_Create reads this preference back, so the preview fader stays shown or hidden when the
  // mixer is opened again.
  ProjPrefs_SetDword(kPrefMasterShowPreviewFader, v->showPreview ? 1 : 0);
  // Cleared before the delete, so that a call arriving from here on finds no view.
  g_mwView = nullptr;
  delete v;
  FxView_Refresh();
}

LRESULT Mw_DragDropOp(tKVDOCKWND*, void* list, int x, int y, int mode) {
  // The frame hands every view an open list; plug-ins and packages travel in
  // its entries.
  auto* files = static_cast<tKVLIST*>(list);
  // A package is looked for first; a list without one is treated as plug-ins.
  if (const tKVGRAPHUSERRECORD* package = OpenList_CarriedPackage(files))
    return MixerWnd_DropPackage(package, POINT{x, y}, mode);
  return MixerWnd_DragDrop(OpenList_CarriedPlugIns(files), POINT{x, y}, mode);
}

const tKVDOCKOPS kMwOps = {Mw_Proc, Mw_Recreated, Mw_Create, Mw_Destroy, nullptr, Mw_DragDropOp, nullptr, nullptr, nullptr};

}  // namespace

MwView* Mw_View() { return g_mwView; }

void Mw_AdoptView(MwView* v) { g_mwView = v; }

LONG Mw_FontHeight(int font) {
  TEXTMETRICW tm{};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(font));
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
}

void Mw_FeedMeters(MwView* v, HDC dc, int64_t position, LONG mode, int64_t previewPosition) {
  // The meters take levels as floats (1.0 full scale), passed as their bits.
  auto scaled = [](float peak) { return std::bit_cast<INT>(peak); };
  auto show = [&](tKVMETER* meter, const RECT& rect, WPARAM count, const INT* levels) {
    MeterInst_Message(meter, KVMM_SETLEVELS, count, reinterpret_cast<LPARAM>(levels));
    // Without a DC the meter still takes its new levels but is not drawn.
    if (dc && !IsRectEmpty(&rect)) MeterInst_Draw(meter, dc, nullptr, nullptr);
  };
  for (MwStrip& s : v->strips) {
    IKVMixerIn* bus = s.bus;
    tKVMIXERSTRIP* strip = s.Strip();
    // Strips out of sight have no meter rectangle and are skipped.
    if (!bus || !strip || !s.meter || IsRectEmpty(&s.meterRect)) continue;
    // The preview bus runs on its own clock.
    const int64_t at = strip->busType == KVBUS_PREVIEW ? previewPosition : position;
    // One query for the output pair and at most one per channel group, so the array cannot run
    // short.
    tKVMETERQUERY queries[1 + KVMIXSTRIP_MAXGROUPS];
    const LONG count = MixerStrip_MeterQueries(strip, queries, static_cast<LONG>(std::size(queries)));
    for (LONG i = 0; i < count; ++i) {
      const tKVMETERQUERY& q = queries[i];
      // The query's index comes from the strip's groups, while the controls are in the row's own
      // list, so it is checked against that count too. A null group with q.meter at -1 means the
      // output meter.
      MwGroup* group = q.meter >= 0 && q.meter < s.groupCount ? &s.groups[q.meter] : nullptr;
      // A group without a meter is passed over before the engine is asked.
      if (q.meter >= 0 && (!group || !group->meter)) continue;
      // The engine clears a level for every channel of the bus, not only
      // the pair asked: room for the most channels a bus has.
      float peaks[KVMW_MAXPEAKS] = {};
      LONG clips[KVMW_MAXPEAKS] = {};
      HRESULT hr;
      // The mode applies to the song position only, so the preview strip does not look at it.
      if (strip->busType == KVBUS_PREVIEW)
        hr = bus->GetPeaksAt(at, peaks, clips, q.selector);
      else if (mode == 2)
        hr = bus->GetPeaks(at, peaks, clips, q.selector);  // the position is in ticks
      else
        hr = bus->GetPeaksAt(at, peaks, clips, q.selector);
      // The meter keeps its last levels and the remaining queries still run.
      if (FAILED(hr)) continue;
      // Levels are taken from the front of the array whatever the selector: for 0xC the first goes
      // to the group asked and the second to its partner.
      const INT levels[2] = {scaled(peaks[0]), scaled(peaks[1])};
      if (!group) {
        // The count word goes with the number of levels passed: 0x20000 for two and 0x10000 for
        // one.
        show(s.Meter(), s.meterRect, 0x20000, levels);
      } else if (q.levels == 2) {
        show(group->Meter(), group->meterRect, 0x20000, levels);
      } else {
        show(group->Meter(), group->meterRect, 0x10000, &levels[0]);
        if (q.partner >= 0 && q.partner < s.groupCount && s.groups[q.partner].meter)
          show(s.groups[q.partner].Meter(), s.groups[q.partner].meterRect, 0x10000, &levels[1]);
      }
    }
  }
}

void Mw_ScrollIntoView(MwView* v, LONG index) {
  if (!v || index < 0 || index >= static_cast<LONG>(v->strips.size())) return;
  // The rectangles compared below have to be current, so the strips are laid out first.
  Mw_LayoutStrips(v);
  const RECT& r = v->strips[index].rect;
  tKVELEMENTWND* w = &v->ew;
  // Scrolls by just the part that is cut off: with content from 0 to 400, a strip from 380 to 460
  // scrolls by 60. The left edge is tested first, so a strip wider than the view shows its
  // beginning.
  if (r.left < w->content.left) ElementWnd_ScrollBy(w, r.left - w->content.left);
  else if (r.right > w->content.right) ElementWnd_ScrollBy(w, r.right - w->content.right);
  MixerWnd_Invalidate();
}

HWND Mw_Window() {
  tKVDOCKWND* dock = Mw_Dock();
  // Null unless both the dock slot and the view exist, so callers need one test for an open mixer.
  return dock && g_mwView ? g_mwView->ew.window : nullptr;
}

int MixerWnd_Show(HWND, BOOL close, BOOL toggle) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  if (tKVDOCKWND* dock = Mw_Dock()) {
    // In front means that the root window holding the mixer is the foreground window and that the
    // mixer is not docked in a group.
    const bool inFront = dock->container && GetForegroundWindow() == GetAncestor(dock->container, GA_ROOT) &&
                         (dock->state & KVDOCK_STATE_MASK) != KVDOCK_STATE_GROUP;
    // A toggle closes the mixer only when it is in front; otherwise it brings it forward, as a
    // plain show does.
    if (close || (toggle && inFront))
      Dock_DestroyWindow(dock);
    else
      Dock_Activate(dock);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{40, 20, 440, 320};
  tKVDOCKWND* dock = Dock_CreateWindow(0x301, frame, &kMwOps, App_String(kMwCaption), &placement, KVMIXER_DOCKSLOT, 0, 8, 0);
  if (!dock) return 0;
  // Covers a view that Mw_Create has made but that has no window yet although the dock has its
  // container.
  if (g_mwView && !g_mwView->ew.window && dock->container) ElementWnd_Reparent(&g_mwView->ew, dock->container);
  // Fills the strips if creating the window did not; a mixer that already has them is not rebuilt.
  if (g_mwView && g_mwView->strips.empty()) Mw_Rebuild(g_mwView);
  if (dock->container) SetFocus(dock->container);
  FxView_Refresh();
  return 1;
}

void MixerWnd_CallStrip(LONG positionLow, LONG positionHigh, LONG mode, LONG previewLow, LONG previewHigh) {
  MwView* v = g_mwView;
  HWND window = Mw_Window();
  // Meters nobody can see are not fed, which also saves the engine queries.
  if (!v || !window || !IsWindowVisible(window)) return;
  // The low half goes through DWORD so that its top bit is not sign-extended: low -1 with high 0
  // gives 0xFFFFFFFF, where a plain widening would set the upper 32 bits as well.
  const int64_t position = (static_cast<int64_t>(positionHigh) << 32) | static_cast<DWORD>(positionLow);
  const int64_t preview = (static_cast<int64_t>(previewHigh) << 32) | static_cast<DWORD>(previewLow);
  HDC dc = GetDC(window);
  Mw_FeedMeters(v, dc, position, mode, preview);
  ReleaseDC(window, dc);
}

void MixerWnd_ResetMeters() {
  MwView* v = g_mwView;
  if (!v) return;
  // Plain integers here, not the float bits Mw_FeedMeters sends. There are two entries because
  // one-channel groups are also reset with the two-level count.
  const INT empty[2] = {-1, -1};
  for (MwStrip& s : v->strips) {
    if (s.meter) MeterInst_Message(s.Meter(), KVMM_SETLEVELS, 0x20000, reinterpret_cast<LPARAM>(empty));
    for (LONG g = 0; g < s.groupCount; ++g)
      if (s.groups[g].meter)
        MeterInst_Message(s.groups[g].Meter(), KVMM_SETLEVELS, 0x20000, reinterpret_cast<LPARAM>(empty));
  }
  MixerWnd_Invalidate();
}

void MixerWnd_Invalidate() {
  if (HWND window = Mw_Window()) InvalidateRect(window, nullptr, TRUE);
}

void MixerWnd_RefreshSkin(LPARAM) {
  MwView* v = g_mwView;
  if (!v) return;
  for (MwStrip& s : v->strips)
    if (tKVMIXERSTRIP* strip = s.Strip()) strip->flags |= KVSTRIPS_RELAYOUT;
  if (v->ew.window) ElementWnd_Layout(&v->ew, v->ew.clientWidth, v->ew.clientHeight);
  MixerWnd_Invalidate();
}

void MixerWnd_InsertBus() {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kMwWaitCursor)));
  ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, TRUE);
  SetCursor(old);
}

void MixerWnd_SetProject(tKVPROJECT* project) {
  // Only the pointer changes; the strips still belong to the old project until Mw_Rebuild runs.
  if (g_mwView) g_mwView->project = project;
}

void MixerWnd_ProcessUpdates(DWORD, DWORD projectWord) {
  MwView* v = g_mwView;
  HWND window = Mw_Window();
  if (!v || !window) return;
  // Kept because the next call overwrites v->project, and the test below has to notice a change of
  // project that came without a bus bit.
  tKVPROJECT* before = v->project;
  MixerWnd_SetProject(Project_GetCurrent());
  // Buses added, removed or renamed, or another project made current.
  if ((projectWord & (kMwConfigBits | kMwBusBits | kMwNameBits)) || v->project != before || v->strips.empty()) {
    // Also reached with an empty strip list, so a mixer that found no strips tries again at each
    // update.
    Mw_Rebuild(v);
    InvalidateRect(window, nullptr, TRUE);
  }
  if (projectWord & kMwConfigBits) {
    // Comes after the rebuild, so the newly made meters are emptied as well.
    MixerWnd_ResetMeters();
    Mw_UpdateToolbar(v);
  }
  // Pan positions and speakers changed (an edit, an undo, the panner).
  if ((projectWord & kMwPanBits) && v->project && Project_GetMixerType(v->project) == KVMIXER_SURROUND)
    for (MwStrip& s : v->strips) Mw_ReadPan(s);
}

IKVMixerIn* MixerWnd_GetSelectedSoftSynth() {
  MwView* v = g_mwView;
  if (!v) return nullptr;
  for (MwStrip& s : v->strips) {
    tKVMIXERSTRIP* strip = s.Strip();
    // The first selected strip decides: if it is not a synth the result is null, even when a synth
    // is selected further on. The pointer is returned without a reference added for the caller.
    if (strip && (strip->saved[3] & KVSTRIPF_SELECTED)) return strip->busType == KVBUS_SYNTH ? s.bus : nullptr;
  }
  return nullptr;
}

BOOL MixerWnd_CanDeleteSelection() {
  MwView* v = g_mwView;
  if (!v || v->strips.empty()) return FALSE;
  if (v->focus >= 0 && v->focus < static_cast<LONG>(v->strips.size())) {
    MwStrip& focus = v->strips[v->focus];
    tKVMIXERSTRIP* strip = focus.Strip();
    // A focused strip outside the selection is judged alone, and the selected strips are not
    // looked at.
    if (strip && !(strip->saved[3] & KVSTRIPF_SELECTED)) return Bus_IsUserBus(focus.bus);
  }
  bool any = false;
  for (MwStrip& s : v->strips) {
    tKVMIXERSTRIP* strip = s.Strip();
    if (!strip || !(strip->saved[3] & KVSTRIPF_SELECTED)) continue;
    // One selected bus that is not a user bus rules out the whole selection.
    if (!Bus_IsUserBus(s.bus)) return FALSE;
    any = true;
  }
  // With nothing selected there is nothing to delete.
  return any ? TRUE : FALSE;
}

BOOL MixerWnd_IsActive() { return g_mwView ? g_mwView->active : FALSE; }

LONG MixerWnd_GetMinWidth() {
  // The default thumb width stands in for the skin's, unless the label is wider.
  const LONG b = std::max<LONG>(kMwDefaultFaderWidth, Mw_TextWidth(kMwLabelFont, u"OUT"));
  const tKVSTRIPMETRICS& m = Mw_StripMetrics();
  // With glyph 7, margin 2, meter 10 and a label narrower than 23, w is 23 + 2 + 10 + 10 = 45. The
  // floor of 4 * 7 + 22 = 50 is larger, so the result is 50, or 95 with the preview strip, which
  // is added without the floor.
  const LONG w = std::max<LONG>(m.glyphWidth + 4, b) + m.meterMargin + m.meterWidth + 10;
  const LONG width = std::max<LONG>(w, 4 * m.glyphWidth + 22);
  return width + (ProjPrefs_GetDword(kPrefMasterShowPreviewFader) ? w : 0);
}

LONG MixerWnd_StripCount() { return g_mwView ? static_cast<LONG>(g_mwView->strips.size()) : 0; }

RECT MixerWnd_FaderRect(LONG strip) {
  // An index out of range gives an empty rectangle, which callers can tell from a real fader.
  if (!g_mwView || strip < 0 || strip >= MixerWnd_StripCount()) return RECT{};
  Mw_LayoutStrips(g_mwView);
  return g_mwView->strips[strip].faderRect;
}

namespace {

// Every output and channel-group meter of the view.
template <class Each>
void Mw_EachMeter(MwView* v, Each each) {
  for (MwStrip& s : v->strips) {
    if (s.meter) each(s.Meter());
    for (LONG g = 0; g < s.groupCount; ++g)
      if (s.groups[g].meter) each(s.groups[g].Meter());
  }
}

}  // namespace

void MixerWnd_SetMeterFloor(LONG floor) {
  // Stored even when no mixer is open; open meters are told at once.
  ProjPrefs_SetDword(kPrefMixerMeterFloor, static_cast<DWORD>(floor));
  if (MwView* v = g_mwView)
    Mw_EachMeter(v, [&](tKVMETER* m) { MeterInst_Message(m, KVMM_SETDISPLAYRANGE, 0, floor); });
  MixerWnd_Invalidate();
}

void MixerWnd_SetMeterStyle(DWORD style, DWORD before) {
  constexpr DWORD kKept = 0x700;  // holds and scale: what the menu changes
  // Only these bits are stored, while the meters below receive every bit that differs.
  ProjPrefs_SetDword(kPrefMixerMeterStyle, style & kKept);
  // Only the difference is sent, so style bits outside the change keep their state in each meter:
  // going from 0x100 to 0x300 sets 0x200 and clears nothing.
  const DWORD set = style & ~before, cleared = before & ~style;
  if (MwView* v = g_mwView)
    Mw_EachMeter(v, [&](tKVMETER* m) {
      if (set) MeterInst_Message(m, KVMM_SETSTYLEBITS, set, 1);
      if (cleared) MeterInst_Message(m, KVMM_SETSTYLEBITS, cleared, 0);
    });
  MixerWnd_Invalidate();
}
