// The effect chain window's windows: the dock window, the inner parent
// ("Brenvik.FxViewParent") that holds the header toolbar, the chain strip,
// the page site and the page tabs, their layout and the painting of the
// header, the etched box and the no-target message.
#include <algorithm>

#include "host/services.h"
#include "mixer/fxview_internal.h"
#include "mixer/mixerhelp.h"
#include "platform/gdi.h"
#include "platform/window/commctrl.h"
#include "platform/window/input.h"
#include "platform/window/listview.h"
#include "prefs/prefids.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/ui/desktoprect.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"

namespace {

constexpr LPCWSTR kFxwParentClass = u"Brenvik.FxViewParent";
constexpr UINT kFxwCaption = 1495;       // "Audio Plug-In"
constexpr UINT kFxwTrackTitle = 1477;    // "Audio Track FX"
constexpr UINT kFxwFxBusTitle = 1479;    // "Assignable FX"
constexpr UINT kFxwBusTitle = 1480;      // "Bus FX"
constexpr UINT kFxwNoFx = 1481;          // "No FX Selected"
constexpr UINT kFxwMuted = 1499;         // "FX Muted"
constexpr UINT kFxwMasterTitle = 1512;   // "Master FX..."
// Handled in the default branch of FxView_WndProc, where it asks FxView_FitPages for an exact fit.
constexpr UINT kFxwFitMessage = 1565;    // the floating frame double-clicked
constexpr int kFxwUiFont = 100;
constexpr int kFxwBoldFont = 104;

// Help topics of the controls and toolbar buttons (414 to 417: the VST
// preset buttons).
constexpr tKVHELPMAP kFxwHelp[] = {
    {KVFXVIEW_ID_STRIP, 36450},
    {KVFXVIEW_PRESETCOMBO, 36500},
    {KVFXVIEW_CMD_EDITCHAIN, 36650},
    {KVFXVIEW_CMD_SAVEPRESET, 36750},
    {KVFXVIEW_CMD_DELETEPRESET, 36970},
    {KVFXVIEW_CMD_PLUGINHELP, 36850},
    {KVFXVIEW_CMD_BYPASSAUTOMATION, 36985},
    {KVFXVIEW_CMD_REMOVESELECTED, 9900},
    {KVFXVIEW_CMD_CONFIGUREAUTOMATION, 36980},
    {414, 36990},
    {415, 36991},
    {416, 36992},
    {417, 36993},
    {0, 0},
};

// Font sizes in pixels, measured afresh for each layout so that margins and rows follow the
// current UI font.
struct FxwMetrics {
  LONG w;   // average character width
  LONG h;   // line height
  LONG hb;  // bold line height
};

FxwMetrics Fxw_Measure(HWND window) {
  // These values stand when no device context can be had or a font can't be measured, so callers
  // never divide or scale by zero.
  FxwMetrics m{7, 13, 13};
  HDC dc = GetDC(window);
  if (!dc) return m;
  TEXTMETRICW tm{};
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kFxwUiFont));
  if (GetTextMetricsW(dc, &tm)) {
    m.w = std::max<LONG>(tm.tmAveCharWidth, 1);
    m.h = std::max<LONG>(tm.tmHeight, 1);
  }
  SelectObject(dc, KvGetUIFont(kFxwBoldFont));
  if (GetTextMetricsW(dc, &tm)) m.hb = std::max<LONG>(tm.tmHeight, 1);
  // The original font goes back before the release, as a device context must not be released with
  // a foreign object selected.
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return m;
}

// Only the two bus kinds get the header's icon; a track, and a view without a target, get the
// small header without it.
DWORD Fxw_HeaderStyle(const tKVFXVIEW* v) {
  return v->target.kind == KVFXVIEW_KIND_FXBUS || v->target.kind == KVFXVIEW_KIND_BUS
             ? KVDOCK_HEADER_SMALL
             : KVDOCK_HEADER_SMALL | KVDOCK_HEADER_NOICON;
}

LPCWSTR Fxw_Title(const tKVFXVIEW* v) {
  switch (v->target.kind) {
    case KVFXVIEW_KIND_TRACK: return App_String(kFxwTrackTitle);
    case KVFXVIEW_KIND_FXBUS: return App_String(kFxwFxBusTitle);
    case KVFXVIEW_KIND_BUS:
      // A bus target whose pointer is missing still needs a title for the header, so a fixed text
      // is shown.
      if (!v->target.bus) return u"ERROR";
      return App_String(v->target.busType == KVBUS_MAIN ? kFxwMasterTitle : kFxwBusTitle);
    default: return App_String(kFxwCaption);
  }
}

// Tabs appear from two pages on: with a bold line of 13 the row is 18 high, and with one page or
// none it takes no room.
int Fxw_TabHeight(const tKVFXVIEW* v, const FxwMetrics& m) { return v->pages.count >= 2 ? m.hb + 5 : 0; }

void Fxw_MakeToolbar(tKVFXVIEW* v) {
  const TBBUTTON buttons[] = {
      {I_IMAGENONE, KVFXVIEW_CMD_EDITCHAIN, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
      {I_IMAGENONE, KVFXVIEW_CMD_REMOVESELECTED, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
      {I_IMAGENONE, KVFXVIEW_CMD_CONFIGUREAUTOMATION, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
  };
  // The wrapper and the toolbar inside it are kept separately: FxView_Layout moves and shows the
  // wrapper, while button texts and states go to the toolbar.
  v->toolbarWrapper = Toolbar_CreateWrapper(v->inner, KVFXVIEW_ID_HEADERBAR, buttons, 3, nullptr);
  v->toolbar = Toolbar_WrapperToolbar(v->toolbarWrapper);
  ViewCtl_SetButtonText(v->toolbar, KVFXVIEW_CMD_EDITCHAIN, u"Edit Chain...");
  ViewCtl_SetButtonText(v->toolbar, KVFXVIEW_CMD_REMOVESELECTED, u"Remove Selected Plug-In");
  ViewCtl_SetButtonText(v->toolbar, KVFXVIEW_CMD_CONFIGUREAUTOMATION, u"Configure FX Automation...");
}

void Fxw_MakeStrip(tKVFXVIEW* v) {
  tKVTABSETUP setup{};
  setup.cbSize = sizeof setup;
  setup.count = KVFXVIEW_STRIP_MAX;
  setup.flags = KVTCF_TOOLTIPS;
  // The 10 by 10 size is only a start; FxView_Layout gives the strip its real place.
  v->stripWnd = CreateWindowExW(0, KVTABCONTROL_CLASS, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | 0x180, 0, 0,
                                10, 10, v->inner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVFXVIEW_ID_STRIP)),
                                Host_Instance(), &setup);
  if (v->stripWnd) SendMessageW(v->stripWnd, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kFxwUiFont)), 0);
}

void Fxw_Paint(tKVFXVIEW* v, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  tKVDOCKWND* dock = FxView_Dock();
  RECT client;
  GetClientRect(window, &client);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kFxwUiFont));
  // The whole client area is filled here because the window answers WM_ERASEBKGND without
  // painting.
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const int width = client.right - client.left;
  SetBkMode(dc, TRANSPARENT);
  if (dock && FxView_HasTarget(v)) {
    RECT box = v->box;
    // The separator is inset by 7 on both sides, so a box of 14 or less has no room for it. A
    // muted target shows no pages and gets no line.
    if (!FxView_IsTargetMuted(v) && box.right - box.left > 14) {
      // With a box from 2 to 302 the line runs from 9 to 295, in the two pixels just above the
      // page area.
      RECT line{box.left + 7, v->pageArea.top - 2, box.right - 7, v->pageArea.top};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    }
    DrawEdge(dc, &box, EDGE_ETCHED, BF_RECT);
    Dock_PaintHeader(dock, dc, Fxw_HeaderStyle(v), width, v->toolbar, nullptr, Fxw_Title(v), v->name);
  } else if (dock) {
    // The header is laid out first only to learn where its bar ends, so the message is centred in
    // the space below it.
    const tKVDOCKHEADER header = Dock_HeaderLayout(dock, Fxw_HeaderStyle(v), width, nullptr);
    RECT below{client.left, header.bar.bottom, client.right, client.bottom};
    Dock_PaintCenteredMessage(dc, &below, App_String(kFxwNoFx));
    Dock_PaintHeader(dock, dc, Fxw_HeaderStyle(v), width, nullptr, nullptr, App_String(kFxwCaption), nullptr);
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

// Teardown of the inner parent: the pending edit committed, then every
// child and the pages let go.
void Fxw_OnParentDestroy(tKVFXVIEW* v) {
  // The commit must come before closing is set, because FxView_CommitChainEdit returns at once on
  // a closing view and the pending step would be lost.
  FxView_CommitChainEdit();
  v->closing = TRUE;
  FxView_DestroyPages(v);
  // WM_DESTROY reaches a parent before its children are destroyed, so the label normally still
  // exists here; IsWindow covers one that has already gone.
  if (v->mutedLabel && IsWindow(v->mutedLabel)) DestroyWindow(v->mutedLabel);
  v->mutedLabel = nullptr;
  v->stripWnd = nullptr;
  v->toolbarWrapper = v->toolbar = nullptr;
  v->presets = tKVFXVIEWPRESETROW{};  // its windows were the inner parent's children
  // With inner cleared, the window procedure accepts the next window created for this record.
  v->inner = nullptr;
}

LRESULT CALLBACK FxViewParent_WndProcImpl(HWND window, UINT msg, WPARAM w, LPARAM l);

void Fxw_Register() {
  WNDCLASSEXW wc{};
  // Registers once: when the class is already known for this instance, later calls return here.
  if (GetClassInfoExW(Host_Instance(), kFxwParentClass, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FxViewParent_WndProcImpl;
  wc.hInstance = Host_Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kFxwParentClass;
  RegisterClassExW(&wc);
}

// Gives the window class a CALLBACK function to point at; the handling itself is in
// FxViewParent_WndProc.
LRESULT CALLBACK FxViewParent_WndProcImpl(HWND window, UINT msg, WPARAM w, LPARAM l) {
  return FxViewParent_WndProc(window, msg, w, l);
}

}  // namespace

// The window's children, built when its dock window is made.
void FxView_OnCreate(tKVFXVIEW* v, tKVDOCKWND* dock) {
  // The class has to exist before the inner window is created, and the inner window before its
  // children, which take it as their parent. The states and the preset row are filled last, once
  // their controls exist.
  Fxw_Register();
  RECT client{};
  GetClientRect(dock->container, &client);
  // WM_CREATE stores the handle in v->inner during this call, so messages sent while the window is
  // being made already find the record. WS_CLIPCHILDREN keeps the full background fill off the
  // child controls.
  v->inner = CreateWindowExW(WS_EX_CONTROLPARENT, kFxwParentClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                             0, client.right, client.bottom, dock->container, nullptr, Host_Instance(), nullptr);
  if (!v->inner) return;
  Fxw_MakeStrip(v);
  FxView_CreatePageWindows(v);
  Fxw_MakeToolbar(v);
  FxView_CreatePresetRow(&v->presets, v->inner);
  FxView_UpdateToolbars(v);
  FxView_FillPresetRow(v);
}

LRESULT FxViewParent_WndProc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  tKVFXVIEW* v = FxView_Record();
  // While inner is null, a new window's first messages are let through; once it is set, other
  // windows of this class get default handling.
  if (!v || (v->inner && v->inner != window)) return DefWindowProcW(window, msg, w, l);
  switch (msg) {
    case WM_CREATE: v->inner = window; return 0;
    case WM_SIZE:
      FxView_Layout(v);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: Fxw_Paint(v, window); return 0;
    // Claims the erase as done, since Fxw_Paint covers the whole area itself; a separate erase
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE:
      // Runs before the click is delivered, also for clicks in child windows that pass this
      // message up, so the snapshot holds the state from before the click changes a value.
      FxView_EnsureChainEdit();
      return MA_ACTIVATE;
    case WM_COMMAND: return FxView_OnCommand(v, static_cast<UINT>(w), reinterpret_cast<HWND>(l));
    case WM_NOTIFY: return FxView_OnNotify(v, static_cast<int>(w), reinterpret_cast<NMHDR*>(l));
    case WM_DESTROY: Fxw_OnParentDestroy(v); return 0;
    default: return DefWindowProcW(window, msg, w, l);
  }
}

LRESULT FxView_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  tKVFXVIEW* v = FxView_Record();
  if (!v) return DefWindowProcW(window, msg, w, l);
  switch (msg) {
    case WM_CREATE: FxView_OnCreate(v, dock); return 0;
    case WM_SIZE:
      // The inner window fills the container, and its own WM_SIZE then runs the layout.
      if (v->inner) MoveWindow(v->inner, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_SETFOCUS:
      // The dock window has nothing to type into, so focus passes to the chain strip.
      if (v->stripWnd) SetFocus(v->stripWnd);
      return 0;
    case WM_SYSCOLORCHANGE:
    // The UI font may have changed with the settings, so everything is measured and placed again.
    case WM_SETTINGCHANGE: FxView_Layout(v); return 0;
    case WM_COMMAND:
      // Tests and key bindings may address the dock window: its commands
      // are the inner parent's.
      return FxView_OnCommand(v, static_cast<UINT>(w), reinterpret_cast<HWND>(l));
    case WM_HELP:
      MixerHelp_ContextPopup(window, reinterpret_cast<const HELPINFO*>(l),
                             {v->toolbar, v->presets.toolbar, v->presets.chainToolbar}, kFxwHelp);
      return 1;
    case WM_ERASEBKGND:
    case WM_DESTROY:
    case WM_GETMINMAXINFO:
    case WM_NOTIFY: return 0;
    default:
      if (msg == kFxwFitMessage) {
        // An exact fit may also shrink the window, which the ordinary fit avoids.
        FxView_FitPages(v, TRUE);
        return 0;
      }
      return DefWindowProcW(window, msg, w, l);
  }
}

// Moves the existing inner window into another container instead of rebuilding it, so the loaded
// pages and the selection survive docking and floating.
void FxView_OnContainerChanged(tKVDOCKWND* dock, HWND container) {
  tKVFXVIEW* v = FxView_Record();
  if (!v || !v->inner || !container) return;
  SetParent(v->inner, container);
  // The caption is set only when a dock window is given.
  if (dock) SetWindowTextW(container, App_String(kFxwCaption));
  RECT client{};
  GetClientRect(container, &client);
  MoveWindow(v->inner, 0, 0, client.right, client.bottom, TRUE);
}

void FxView_Invalidate(tKVFXVIEW* v) {
  if (v && v->inner) InvalidateRect(v->inner, nullptr, TRUE);
}

// Places everything from top to bottom: header, strip, preset rows, then the box with the pages
// and tabs. It leaves box and pageArea behind for Fxw_Paint and FxView_FitPages, so it must run
// before either relies on them.
void FxView_Layout(tKVFXVIEW* v) {
  tKVDOCKWND* dock = FxView_Dock();
  if (!v || !v->inner || !dock || v->closing) return;
  const FxwMetrics m = Fxw_Measure(v->inner);
  RECT client{};
  GetClientRect(v->inner, &client);
  // The layout never gets narrower than 30 average characters or lower than 5 lines, 210 by 65
  // with the fallback metrics; in a smaller window the rest is cut off.
  client.right = std::max<LONG>(client.right, client.left + 30 * m.w);
  client.bottom = std::max<LONG>(client.bottom, client.top + 5 * m.h);
  client.left += 2;
  client.right -= 2;
  v->client = client;
  const bool target = FxView_HasTarget(v);
  // The 4 gives back the two margins of 2 taken off above, so the header spans the window's full
  // width.
  const tKVDOCKHEADER header =
      Dock_HeaderLayout(dock, Fxw_HeaderStyle(v), client.right - client.left + 4, target ? v->toolbar : nullptr);
  if (v->toolbarWrapper) {
    const RECT& r = header.toolbar;
    MoveWindow(v->toolbarWrapper, r.left, r.top, std::max<LONG>(r.right - r.left, 0),
               std::max<LONG>(r.bottom - r.top, 0), TRUE);
    ShowWindow(v->toolbarWrapper, target ? SW_SHOWNA : SW_HIDE);
  }
  // The chain strip under the header.
  RECT strip{client.left, header.bar.bottom + 4, client.right - 4, header.bar.bottom + 4 + m.h + 8};
  // Without a target the strip shrinks to nothing at its top left corner, and what follows is
  // measured from there.
  if (!target) strip.right = strip.left, strip.bottom = strip.top;
  if (v->stripWnd) {
    MoveWindow(v->stripWnd, strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top, TRUE);
    ShowWindow(v->stripWnd, target ? SW_SHOWNA : SW_HIDE);
  }
  // The preset rows between the strip and the pages.
  const LONG stripEnd = v->stripWnd ? strip.bottom : strip.top;
  // Zero rows also drop the gap above them when the box is placed below.
  const LONG rows = target ? FxView_PresetRowHeight(&v->presets) : 0;
  if (v->presets.combo) {
    FxView_LayoutPresetRow(&v->presets, RECT{client.left, stripEnd + 4, client.right, stripEnd + 4 + rows});
    for (HWND w : {v->presets.combo, v->presets.toolbarWrapper, v->presets.chainCombo, v->presets.chainWrapper})
      if (w) ShowWindow(w, target ? SW_SHOW : SW_HIDE);
  }
  // The etched box with the pages.
  const RECT oldBox = v->box;
  // Without preset rows the box starts 6 below the strip; rows of 24 put it 24 + 4 + 6 = 34 below.
  RECT box{client.left, stripEnd + (rows > 0 ? rows + 4 : 0) + 6, client.right, client.bottom - 2};
  RECT area{box.left + 7, box.top + 9, box.right - 7, box.bottom - 2};
  // This is the full space on offer; the page rectangle below may be smaller, since pages are not
  // stretched.
  v->pageArea = area;
  const int tabs = Fxw_TabHeight(v, m);
  RECT page = area;
  if (v->pages.count > 0) {
    // A page is never wider than the largest one needs: with 400 available and a largest width of
    // 300, it gets 300 and the box closes 7 further right.
    page.right = page.left + std::min<LONG>(area.right - area.left, v->pages.largest.cx);
    const LONG height = std::max<LONG>(area.bottom - area.top - tabs, 2);
    // With 200 available and a tab row of 18, 182 remain; a largest height of 150 then gives a
    // page of 150.
    page.bottom = page.top + std::clamp<LONG>(height, 0, v->pages.largest.cy);
    box.right = page.right + 7;
    box.bottom = page.bottom + 2;
  }
  // An empty box without a target keeps a stale frame from being painted or invalidated later.
  v->box = target ? box : RECT{};
  // The tabs hang directly below the page; with fewer than two pages this rectangle has no height.
  RECT tabRect{box.left, page.bottom, page.right + 5, page.bottom + tabs};
  FxViewPages_Layout(&v->pages, page, tabRect);
  // The muted label in the box, a third of the way down.
  if (v->mutedLabel) {
    // With a box from 60 to 300 and a line height of 13, the label goes to (60 + 300 - 13) / 3 =
    // 115, and it is kept at least 2 below the box's top.
    const LONG top = std::max<LONG>((box.top + box.bottom - m.h) / 3, box.top + 2);
    MoveWindow(v->mutedLabel, box.left + 2, top, std::max<LONG>(box.right - box.left - 4, 0), m.h, TRUE);
  }
  RECT both{};
  // Both the old and the new box are repainted, otherwise the old frame would remain visible after
  // the box shrinks.
  UnionRect(&both, &oldBox, &v->box);
  InvalidateRect(v->inner, &both, FALSE);
}

void FxView_FitPages(tKVFXVIEW* v, BOOL exact) {
  tKVDOCKWND* dock = FxView_Dock();
  if (!v || !v->inner || !dock) return;
  // The layout runs for a docked window too, and it supplies the pageArea the sizes below are
  // built from. Only a floating window is then resized.
  FxView_Layout(v);
  if ((dock->state & KVDOCK_STATE_MASK) != KVDOCK_STATE_FLOATING) return;
  const FxwMetrics m = Fxw_Measure(v->inner);
  RECT client{};
  GetClientRect(v->inner, &client);
  LONG width = 0, height = 0;
  if (v->pages.count > 0) {
    // The 9 is the box's inset of 7 plus the margin of 2. With pageArea.left at 9, a page 300 wide
    // asks for a client width of 318.
    width = std::max<LONG>(v->pages.largest.cx + v->pageArea.left + 9, 10 * m.w);
    height = std::max<LONG>(v->pages.largest.cy + std::max(Fxw_TabHeight(v, m), 2) + v->pageArea.top, 5 * m.h);
  } else if (exact) {
    // With no pages, an exact fit asks for ten text lines below the strip. The 15 takes off the
    // gaps of 6 and 9 that the layout puts above the page area.
    height = 10 * m.h + (v->pageArea.top - 15);
    width = 2 * height;
  } else {
    // An ordinary fit without pages has nothing to size by and leaves the window alone.
    return;
  }
  // Only grows, unless Shift is held or the frame was double-clicked.
  if (!exact && !(GetKeyState(VK_SHIFT) & 0x8000)) {
    // A page that needs 318 leaves a client width of 500 at 500, so switching plug-ins does not
    // make the window jump smaller.
    width = std::max<LONG>(width, client.right);
    height = std::max<LONG>(height, client.bottom);
  }
  if (width == client.right && height == client.bottom) return;
  Dock_SetClientSize(dock, width, height);
  RECT r{};
  GetWindowRect(dock->container, &r);
  RECT moved = r;
  // Growing may have pushed the window off the desktop. Only the corrected position is used below;
  // the size stays as just set.
  KvForceRectOntoDesktop(&moved, 10, 10);
  if (!EqualRect(&moved, &r)) MoveWindow(dock->container, moved.left, moved.top, r.right - r.left, r.bottom - r.top, TRUE);
}

HWND FxView_MakeMutedLabel(tKVFXVIEW* v) {
  // Created on first use and kept for reuse; without an inner window the result is null.
  // FxView_Layout gives it its real place.
  if (!v->mutedLabel && v->inner)
    v->mutedLabel = CreateWindowExW(0, u"STATIC", App_String(kFxwMuted), WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 10,
                                    10, v->inner, nullptr, Host_Instance(), nullptr);
  return v->mutedLabel;
}
