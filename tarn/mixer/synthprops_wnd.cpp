// The soft-synth properties window's windows: the dock window with its
// header and toolbar, the scrolling host of the device's page, their layout
// and painting, and the toolbar's commands.
#include <algorithm>

#include "dialogs/prefs_program.h"
#include "dialogs/prefsheet.h"
#include "host/services.h"
#include "mixer/mixerhelp.h"
#include "mixer/synthprops_internal.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/listview.h"
#include "platform/window/commctrl.h"
#include "platform/window/menu.h"
#include "platform/window/metrics.h"
#include "platform/window/scrollbar.h"
#include "playback/previewctl.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projcurrent.h"
#include "media/enginecalls.h"
#include "project/softsynths.h"
#include "shell/appstate.h"
#include "shell/dock/dock_header.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/midiinport.h"

namespace {

// Shows a synth bus's device property page in a dock window: a painted header with a toolbar, and
// below it a child window that hosts and scrolls the page. Window messages enter at
// SynthProps_WndProc, which fetches the shared record from SynthProps_Record and hands it to the
// pieces here. When a container is created or changed, the children are made first, then the page
// is attached, then the toolbar state and layout follow, as each step uses what the one before
// left in the record. Toolbar clicks and port menu choices both end in SynthProps_OnCommand. The
// page is released before its host or its device is given up.
constexpr LPCWSTR kSwHostClass = u"KV.SynthPropPageSite";
constexpr UINT kSwCaption = 2294;     // "Soft Synth Properties"
constexpr UINT kSwMuted = 2809;       // "Soft Synth Muted"
constexpr UINT kSwNoSynth = 2295;     // "No Soft Synth Selected"
constexpr UINT kSwEditTip = 1549;     // "Edit Soft Synth..."
constexpr UINT kSwPortTip = 1550;     // "External MIDI Input Port"
constexpr UINT kSwSoloTip = 2337;     // "Solo Listen to MIDI Input"
constexpr UINT kSwNone = 1977;        // "None"
constexpr UINT kSwDevice = 2186;      // "Device &%d  (%s)"
constexpr UINT kSwMidiPrefs = 1832;   // "External MIDI Device &Preferences..."
constexpr int kSwUiFont = 100;
// The shared toolbar pictures of the port menu and solo-listen buttons.
constexpr int kSwPortImage = 167, kSwSoloImage = 168;
constexpr LONG kSwLine = 10;          // pixels per scroll line
constexpr LONG kSwPortNameChars = 260;
constexpr DWORD kSwHeaderStyle = KVDOCK_HEADER_SMALL;
constexpr DWORD kSwProjectChanged = 0x1000u;

// Falls back to 13 pixels when there is no device context or the font can't be measured. The
// result is at least 1, because SynthProps_Grow multiplies it into a window height.
LONG Sw_LineHeight(HWND window) {
  LONG h = 13;
  HDC dc = GetDC(window);
  if (!dc) return h;
  TEXTMETRICW tm{};
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kSwUiFont));
  if (GetTextMetricsW(dc, &tm)) h = std::max<LONG>(tm.tmHeight, 1);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return h;
}

// A record without a dock counts as docked, and so does a grouped window; SynthProps_AskToGrow
// then leaves the size alone.
bool Sw_Docked(const tKVSYNTHPROPSWND* w) {
  const DWORD state = w->dock ? (w->dock->state & KVDOCK_STATE_MASK) : KVDOCK_STATE_DOCKED;
  return state == KVDOCK_STATE_DOCKED || state == KVDOCK_STATE_GROUP;
}

void Sw_MakeToolbar(tKVSYNTHPROPSWND* w) {
  const TBBUTTON buttons[] = {
      {I_IMAGENONE, KVSYNTHPROPS_CMD_EDIT, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
      {kSwPortImage, KVSYNTHPROPS_CMD_INPUTPORT, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
      {kSwSoloImage, KVSYNTHPROPS_CMD_SOLO, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_CHECK, {}, 0, 0},
  };
  // The wrapper is the window that gets moved, shown and destroyed, while button texts, states and
  // rectangles go through the toolbar inside it. The record therefore keeps both handles, and they
  // are set and cleared together.
  w->toolbarWrapper = Toolbar_CreateWrapper(w->window, KVSYNTHPROPS_ID_TOOLBAR, buttons, 3, nullptr);
  w->toolbar = Toolbar_WrapperToolbar(w->toolbarWrapper);
  ViewCtl_SetButtonTextId(w->toolbar, KVSYNTHPROPS_CMD_EDIT, kSwEditTip);
}

LRESULT CALLBACK Sw_HostProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);

void Sw_RegisterHost() {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(Host_Instance(), kSwHostClass, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Sw_HostProc;
  wc.hInstance = Host_Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class brush given as a system colour must be the colour's index plus one; without the one
  // the host would be filled with a neighbouring colour.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kSwHostClass;
  RegisterClassExW(&wc);
}

// The page moved to the host's scroll positions.
void Sw_MovePage(tKVSYNTHPROPSWND* w) {
  if (!w->page || !w->host) return;
  const LONG x = GetScrollPos(w->host, SB_HORZ);
  const LONG y = GetScrollPos(w->host, SB_VERT);
  // The page keeps its full size and is shifted up and left under the host's client area. With
  // scroll positions 30 and 50, a 400 x 300 page goes to (-30, -50, 370, 250).
  const RECT at{-x, -y, -x + w->pageWidth, -y + w->pageHeight};
  w->page->Move(&at);
}

// The old position is read first and passed through SynthProps_ScrollFor, so a resize keeps the
// place in the page as far as the new range allows.
void Sw_SetBar(HWND host, int bar, LONG pageExtent, LONG visible) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  GetScrollInfo(host, bar, &si);
  const tKVSYNTHSCROLL s = SynthProps_ScrollFor(pageExtent, visible, si.nPos);
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = s.max;
  si.nPage = s.page;
  si.nPos = s.pos;
  SetScrollInfo(host, bar, &si, TRUE);
}

// The bars are set before the page moves, because Sw_MovePage takes its offsets from the bars'
// positions and not from the record.
void Sw_OnHostSize(tKVSYNTHPROPSWND* w, HWND host) {
  RECT client{};
  GetClientRect(host, &client);
  Sw_SetBar(host, SB_HORZ, w->pageWidth, client.right - client.left);
  Sw_SetBar(host, SB_VERT, w->pageHeight, client.bottom - client.top);
  Sw_MovePage(w);
}

void Sw_OnHostScroll(tKVSYNTHPROPSWND* w, HWND host, int bar, int code) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  if (!GetScrollInfo(host, bar, &si)) return;
  // The thumb position comes from SCROLLINFO because the scroll message itself carries only 16
  // bits of it.
  const LONG target = SynthProps_ScrollTarget(code, si.nPos, si.nTrackPos, static_cast<LONG>(si.nPage), si.nMax);
  si.fMask = SIF_POS;
  si.nPos = target;
  // The target may lie outside the range: a line up from 5 gives -5. SetScrollInfo pulls it back
  // to the nearest valid position, and Sw_MovePage then reads that corrected value from the bar,
  // so page and thumb agree.
  SetScrollInfo(host, bar, &si, TRUE);
  Sw_MovePage(w);
}

LRESULT CALLBACK Sw_HostProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  tKVSYNTHPROPSWND* w = SynthProps_Record();
  // While CreateWindowExW is still running the record does not hold the new handle yet, so the
  // creation messages take the default path. The same goes for a host the record has already let
  // go of.
  if (!w || w->host != window) return DefWindowProcW(window, msg, wp, lp);
  switch (msg) {
    case WM_SIZE: Sw_OnHostSize(w, window); return 0;
    case WM_HSCROLL: Sw_OnHostScroll(w, window, SB_HORZ, LOWORD(wp)); return 0;
    case WM_VSCROLL: Sw_OnHostScroll(w, window, SB_VERT, LOWORD(wp)); return 0;
    case WM_SETFOCUS:
      if (w->bus) SoftSynth_SetMidiThruTarget(w->bus, TRUE);
      return 0;
    default: return DefWindowProcW(window, msg, wp, lp);
  }
}

void Sw_Paint(tKVSYNTHPROPSWND* w, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kSwUiFont));
  // The whole client area is filled here since WM_ERASEBKGND is answered without erasing anything.
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  const int width = client.right - client.left;
  WCHAR subtitle[260] = {};
  SynthProps_Subtitle(w, subtitle, 260);
  const LONG headerBottom = SynthProps_HeaderBottom(w);
  RECT body{client.left, headerBottom, client.right, client.bottom};
  if (w->bus && SynthProps_IsActive(w)) {
    if (w->host && IsWindowVisible(w->host)) {
      RECT host{};
      GetWindowRect(w->host, &host);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&host), 2);
      // The etched frame sits two pixels outside the host. SynthProps_HostRect starts the host 4
      // pixels from the left and 2 below the header, so the frame begins at 2 and touches the
      // header's bottom edge.
      InflateRect(&host, 2, 2);
      DrawEdge(dc, &host, EDGE_ETCHED, BF_RECT);
    }
  } else {
    // Without a bus the message says that no synth is selected; with a bus whose synth is not
    // active it says muted. SynthProps_Layout hides the host in both cases, so the text has the
    // body to itself.
    Dock_PaintCenteredMessage(dc, &body, App_String(w->bus ? kSwMuted : kSwNoSynth));
  }
  if (w->dock)
    Dock_PaintHeader(w->dock, dc, kSwHeaderStyle, width, w->toolbar, nullptr, App_String(kSwCaption),
                     w->bus ? subtitle : nullptr);
  SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

void Sw_MakeHost(tKVSYNTHPROPSWND* w) {
  Sw_RegisterHost();
  // The 10 x 10 size is only a start; SynthProps_Layout gives the host its real rectangle and
  // decides whether it shows.
  w->host = CreateWindowExW(0x10100, kSwHostClass, nullptr, 0x46000000, 0, 0, 10, 10, w->window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVSYNTHPROPS_ID_HOST)),
                            Host_Instance(), nullptr);
}

// The toolbar and the host in the window; those an earlier container took
// down with it are made again, the page given up with its host.
void Sw_EnsureChildren(tKVSYNTHPROPSWND* w) {
  // A toolbar left under another parent is destroyed and built again, whereas a living host is
  // only moved to the new parent below, so that the page inside it survives a change of container.
  if (w->toolbarWrapper && (!IsWindow(w->toolbarWrapper) || GetParent(w->toolbarWrapper) != w->window)) {
    if (IsWindow(w->toolbarWrapper)) DestroyWindow(w->toolbarWrapper);
    w->toolbarWrapper = w->toolbar = nullptr;
  }
  if (!w->toolbarWrapper) Sw_MakeToolbar(w);
  if (w->host && !IsWindow(w->host)) {
    // The page goes first, while the record still names the host it was shown in; a later attach
    // can then start from a clean record.
    SynthProps_ReleasePage(w);
    w->host = nullptr;
  }
  if (w->host && GetParent(w->host) != w->window) SetParent(w->host, w->window);
  if (!w->host) Sw_MakeHost(w);
}

void Sw_OnCreate(tKVSYNTHPROPSWND* w, tKVDOCKWND* dock) {
  // The children are created with this window as their parent, so it must be in the record before
  // Sw_EnsureChildren runs.
  w->window = dock->container;
  Sw_EnsureChildren(w);
  if (!w->site) w->site = new (std::nothrow) KvSynthPageSite(w->window);
  SynthProps_Attach(FALSE, FALSE);
  if (w->bus) SoftSynth_SetMidiThruTarget(w->bus, TRUE);
  SynthProps_UpdateToolbar(w);
  // The page's size is known only after the attach, hence the question comes last. When growth was
  // requested the layout is left out, because SynthProps_Grow ends with one.
  if (!SynthProps_AskToGrow(w)) SynthProps_Layout(w);
}

// The container goes (its children with it): the page lets go of its window.
void Sw_OnDestroy(tKVSYNTHPROPSWND* w) {
  // WM_DESTROY reaches a parent before its children are destroyed, so the host still exists while
  // the page is torn down. The bus and the site stay in the record, and Sw_OnCreate uses them
  // again for the next container.
  SynthProps_ReleasePage(w);
  w->host = nullptr;
  w->toolbar = w->toolbarWrapper = nullptr;
  w->window = nullptr;
}

// "External MIDI Input Port": the menu of the engine's MIDI input ports.
void Sw_PortMenu(tKVSYNTHPROPSWND* w) {
  HMENU menu = SynthProps_BuildPortMenu(Project_GetCurrent(), w->bus);
  if (!menu) return;
  RECT button{};
  // TB_GETITEMRECT wants a button index, not a command id, so the id is translated first. The
  // rectangle is in toolbar coordinates and is converted to the screen for the menu.
  const LRESULT index = SendMessageW(w->toolbar, TB_COMMANDTOINDEX, KVSYNTHPROPS_CMD_INPUTPORT, 0);
  SendMessageW(w->toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  POINT at{button.left, button.bottom};
  ClientToScreen(w->toolbar, &at);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, w->window, nullptr));
  DestroyMenu(menu);
  // TPM_RETURNCMD makes the menu return the chosen id instead of sending WM_COMMAND, so the choice
  // is passed on by hand. Zero means the menu was dismissed.
  if (chosen) SynthProps_OnCommand(w, chosen);
}

void Sw_EditSynth(tKVSYNTHPROPSWND* w) {
  HWND focus = GetFocus();
  tKVSYNTHINFO choice{};
  choice.size = sizeof choice;
  const LONG cancelled = SoftSynthChooser_Choose(w->window, &choice);
  // The window that had the focus may have gone while the chooser was open, hence the check before
  // giving it back.
  if (focus && IsWindow(focus)) SetFocus(focus);
  if (cancelled) return;
  tKVPROJECT* project = Project_GetCurrent();
  PlayCtl_StopPreview(0);
  // The page belongs to the device about to be replaced, so it must be gone before the
  // replacement.
  SynthProps_ReleasePage(w);
  // A reference held here keeps the bus alive through the replacement and a possible
  // SynthProps_Detach, even if the record drops its own.
  PlatComPtr<IKVMixerIn> bus(w->bus);
  const HRESULT hr = bus ? SoftSynth_ReplaceDevice(project, bus.get(), &choice, FALSE, TRUE) : E_FAIL;
  for (LPWSTR& text : choice.strings) {
    CoTaskMemFree(text);
    text = nullptr;
  }
  if (SUCCEEDED(hr)) {
    tKVSYNTHDEVICEINFO info{};
    PlatComPtr<IUnknown> unknown;
    PlatComPtr<IKvSoftSynthDevice> device;
    if (SUCCEEDED(bus->GetSoftSynthDevice(unknown.put())) && unknown)
      unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid());
    info.mask = KVSYNTH_STR_ALL;
    // A replacement that yields no device, gives no information or reports itself inactive has no
    // page to show, so the window lets go of the bus.
    if (!device || FAILED(device->GetDeviceInfo(&info)) || info.inactive) SynthProps_Detach();
    KvDeviceInfo_FreeStrings(&info);
  }
  bus = nullptr;
  // The calls above can end with the record gone or replaced; from here on `w` may be used only if
  // it is still the current one.
  if (SynthProps_Record() != w) return;
  SynthProps_Update(TRUE, nullptr);
  if (project) Project_SetDirty(project, kSwProjectChanged);
}

}  // namespace

HMENU SynthProps_BuildPortMenu(tKVPROJECT* project, IKVMixerIn* bus) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  if (!g_kvPrefs.routeMIDIInputAutomatically) {
    // SoftSynth_GetMidiInput hands over a reference, which Adopt takes without adding another. A
    // null result, also the outcome for a null bus, puts the check mark on "None".
    PlatComPtr<IUnknown> present = PlatComPtr<IUnknown>::Adopt(bus ? SoftSynth_GetMidiInput(bus) : nullptr);
    AppendMenuW(menu, MF_STRING | (present ? 0 : MF_CHECKED), KVSYNTHPROPS_CMD_PORTNONE, App_String(kSwNone));
    // The port commands end where "None" begins: later ports are not listed.
    const LONG count = std::min<LONG>(Project_GetPortCount(project), KVSYNTHPROPS_PORTMAX);
    // A port that can't be fetched is still listed, with an empty name, so that numbers and
    // commands stay in step with the port index. Index 2 reads as device 3 and sends
    // KVSYNTHPROPS_CMD_PORTFIRST + 2, which SynthProps_OnCommand turns back into 2.
    for (LONG i = 0; i < count; ++i) {
      IKVMixerMIDIOut* input = Project_GetPort(project, i);
      WCHAR name[kSwPortNameChars] = {};
      PlatComPtr<IKvMIDIInput> device;
      if (input) {
        input->GetName(name, kSwPortNameChars);
        input->QueryDeviceInterface(IID_IKvMIDIInput, device.putVoid());
      }
      name[kSwPortNameChars - 1] = 0;
      WCHAR text[kSwPortNameChars + 32] = {};
      KvPrintF(text, kSwPortNameChars + 32, App_String(kSwDevice), static_cast<int>(i + 1), name);
      const bool current = present && device && static_cast<IUnknown*>(device.get()) == present.get();
      AppendMenuW(menu, MF_STRING | (current ? MF_CHECKED : 0), KVSYNTHPROPS_CMD_PORTFIRST + static_cast<UINT>(i),
                  text);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenuW(menu, MF_STRING, KVCMD_MIDI_PORT_PREFERENCES, App_String(kSwMidiPrefs));
  return menu;
}

// --- geometry ------------------------------------------------------------------

tKVSYNTHSCROLL SynthProps_ScrollFor(LONG pageExtent, LONG visible, LONG pos) {
  tKVSYNTHSCROLL s{};
  s.max = std::max<LONG>(pageExtent, 0);
  visible = std::max<LONG>(visible, 0);
  // The range 0..max holds max + 1 positions, so a page of max + 1 leaves nothing to scroll. For
  // an extent of 500 and 200 visible, the page is 200 and the last position 301, so a position of
  // 400 becomes 301; with 600 visible the page is 501 and the position 0.
  s.page = visible >= s.max ? static_cast<UINT>(s.max + 1) : static_cast<UINT>(visible);
  const LONG last = std::max<LONG>(s.max - static_cast<LONG>(s.page) + 1, 0);
  s.pos = std::clamp<LONG>(pos, 0, last);
  return s;
}

// The margins are 4 pixels left, right and below, and 2 under the header. SynthProps_AskToGrow and
// SynthProps_Grow add the same sums, 8 across and 6 down, so they must change together. A client
// shorter than its header gives a height of 0, not a negative one.
RECT SynthProps_HostRect(const RECT& client, LONG headerBottom, LONG pageW, LONG pageH, LONG sbW, LONG sbH) {
  const LONG x = client.left + 4;
  const LONG y = headerBottom + 2;
  const LONG availW = std::max<LONG>(client.right - client.left - 8, 0);
  const LONG bottom = std::max<LONG>(client.bottom, headerBottom);
  const LONG availH = std::max<LONG>(bottom - y - 4, 0);
  // A page too tall needs a vertical bar, which takes width, and one too wide needs height for the
  // other bar. In a 300 x 200 client with the header ending at 30, a 250 x 180 page and bars of 17
  // have 292 x 164 available: the width becomes 267, the height is cut to 164, and the result is
  // (4, 32, 271, 196).
  LONG width = pageW + (availH < pageH ? sbW : 0);
  LONG height = pageH + (availW < pageW ? sbH : 0);
  width = std::min(width, availW);
  height = std::min(height, availH);
  return RECT{x, y, x + width, y + height};
}

// Serves both bars, since the left and right codes have the same values as up and down. Results
// are not limited here; the caller relies on SetScrollInfo for that. Codes not listed, such as the
// end of a scroll, keep the position.
LONG SynthProps_ScrollTarget(int code, LONG pos, LONG track, LONG visible, LONG max) {
  switch (code) {
    case SB_LINEUP: return pos - kSwLine;
    case SB_LINEDOWN: return pos + kSwLine;
    case SB_PAGEUP: return pos - visible / 2;
    case SB_PAGEDOWN: return pos + visible / 2;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return track;
    case SB_TOP: return 0;
    case SB_BOTTOM: return max;
    default: return pos;
  }
}

LONG SynthProps_HeaderBottom(tKVSYNTHPROPSWND* w) {
  if (!w->dock || !w->window) return 0;
  RECT client{};
  GetClientRect(w->window, &client);
  return Dock_HeaderLayout(w->dock, kSwHeaderStyle, client.right - client.left, w->toolbar).bar.bottom;
}

void SynthProps_Layout(tKVSYNTHPROPSWND* w) {
  if (!w || !w->window || !w->dock) return;
  RECT client{};
  GetClientRect(w->window, &client);
  const int width = client.right - client.left;
  // The edit button keeps its text while the header's text still fits.
  if (w->toolbar) {
    WCHAR subtitle[260] = {};
    SynthProps_Subtitle(w, subtitle, 260);
    // The text is put back before measuring, so a window that has become wider regains its label.
    // If the caption then lacks room, the text is emptied and the header is laid out once more
    // below with the narrower toolbar.
    ViewCtl_SetButtonTextId(w->toolbar, KVSYNTHPROPS_CMD_EDIT, kSwEditTip);
    tKVDOCKHEADER header = Dock_HeaderLayout(w->dock, kSwHeaderStyle, width, w->toolbar);
    HDC dc = GetDC(w->window);
    const int needs = dc ? Dock_HeaderTextWidth(dc, App_String(kSwCaption), nullptr) : 0;
    if (dc) ReleaseDC(w->window, dc);
    if (header.text.right - header.text.left < needs) ViewCtl_SetButtonText(w->toolbar, KVSYNTHPROPS_CMD_EDIT, u"");
  }
  const tKVDOCKHEADER header = Dock_HeaderLayout(w->dock, kSwHeaderStyle, width, w->toolbar);
  if (w->toolbarWrapper) {
    const RECT& r = header.toolbar;
    MoveWindow(w->toolbarWrapper, r.left, r.top, std::max<LONG>(r.right - r.left, 0),
               std::max<LONG>(r.bottom - r.top, 0), TRUE);
    ShowWindow(w->toolbarWrapper, SW_SHOWNA);
  }
  if (w->host) {
    const bool shown = w->bus && w->page && SynthProps_IsActive(w);
    const RECT r = SynthProps_HostRect(client, header.bar.bottom, w->pageWidth, w->pageHeight,
                                       GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));
    MoveWindow(w->host, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    ShowWindow(w->host, shown ? SW_SHOWNA : SW_HIDE);
    // Called directly because MoveWindow brings a WM_SIZE only when the host's size changes, while
    // the page's own size may have changed inside an unchanged host.
    Sw_OnHostSize(w, w->host);
  }
  InvalidateRect(w->window, nullptr, TRUE);
}

BOOL SynthProps_AskToGrow(tKVSYNTHPROPSWND* w) {
  if (!w || !w->window || Sw_Docked(w) || !w->bus) return FALSE;
  RECT client{};
  GetClientRect(w->window, &client);
  const LONG header = SynthProps_HeaderBottom(w);
  // With a 400 x 300 page and a header ending at 30, a client of 408 x 336 is large enough and
  // nothing is posted.
  if (client.right - client.left >= w->pageWidth + 8 && client.bottom - client.top >= header + w->pageHeight + 6)
    return FALSE;
  // Posted rather than done at once, so that the message being handled, such as the window's
  // creation, finishes before the size changes.
  PostMessageW(w->window, KVSYNTHPROPS_MSG_GROW, 0, 0);
  return TRUE;
}

void SynthProps_Grow(tKVSYNTHPROPSWND* w) {
  if (!w || !w->window || !w->dock) return;
  const LONG header = SynthProps_HeaderBottom(w);
  if (w->bus) {
    Dock_SetClientSize(w->dock, w->pageWidth + 8, header + w->pageHeight + 6);
  } else {
    // Without a page to measure, the window gets ten text lines plus the header, and twice that as
    // its width: lines of 13 and a header of 30 give 320 x 160.
    const LONG height = 10 * Sw_LineHeight(w->window) + header;
    Dock_SetClientSize(w->dock, 2 * height, height);
  }
  SynthProps_Layout(w);
}

void SynthProps_UpdateToolbar(tKVSYNTHPROPSWND* w) {
  if (!w || !w->toolbar) return;
  tKVPROJECT* project = Project_GetCurrent();
  const bool bus = w->bus != nullptr;
  PlatComPtr<IUnknown> input = PlatComPtr<IUnknown>::Adopt(bus ? SoftSynth_GetMidiInput(w->bus) : nullptr);
  // Solo listening is offered only for a bus with an input of its own while routing is manual. The
  // check mark is worked out separately, so the button can be checked and disabled at once.
  const bool solo = bus && input && !g_kvPrefs.routeMIDIInputAutomatically;
  const bool checked = bus && SoftSynth_GetInputState(project, w->bus) == S_OK;
  ViewCtl_SetButtonState(w->toolbar, KVSYNTHPROPS_CMD_EDIT, bus ? TBSTATE_ENABLED : 0);
  // Stays enabled without a bus, because the port menu still leads to the MIDI device preferences.
  ViewCtl_SetButtonState(w->toolbar, KVSYNTHPROPS_CMD_INPUTPORT, TBSTATE_ENABLED);
  ViewCtl_SetButtonState(w->toolbar, KVSYNTHPROPS_CMD_SOLO,
                         static_cast<BYTE>((solo ? TBSTATE_ENABLED : 0) | (checked ? TBSTATE_CHECKED : 0)));
}

// Returns 0 for a handled command and 1 for an unknown id. Commands that act on a bus do nothing
// when there is none.
LRESULT SynthProps_OnCommand(tKVSYNTHPROPSWND* w, UINT id) {
  tKVPROJECT* project = Project_GetCurrent();
  if (id == KVSYNTHPROPS_CMD_EDIT) {
    if (w->bus) Sw_EditSynth(w);
  } else if (id == KVSYNTHPROPS_CMD_INPUTPORT) {
    Sw_PortMenu(w);
    // The chosen entry has already come through this function in a nested call, which refreshed
    // the toolbar and may have ended the record, so nothing more is done with `w`.
    return 0;
  } else if (id == KVSYNTHPROPS_CMD_SOLO) {
    if (w->bus) SoftSynth_ToggleInputState(project, w->bus);
  } else if (id == KVCMD_MIDI_PORT_PREFERENCES) {
    Prefs_ShowProgram(w->window, KVPREFPAGE_MIDI);
  } else if (id == KVSYNTHPROPS_CMD_PORTNONE) {
    if (w->bus) SoftSynth_SetMidiInput(project, w->bus, nullptr);
  } else if (id >= KVSYNTHPROPS_CMD_PORTFIRST && id < KVSYNTHPROPS_CMD_PORTFIRST + KVSYNTHPROPS_PORTMAX) {
    IKVMixerMIDIOut* input = Project_GetPort(project, static_cast<LONG>(id - KVSYNTHPROPS_CMD_PORTFIRST));
    PlatComPtr<IKvMIDIInput> device;
    if (input) input->QueryDeviceInterface(IID_IKvMIDIInput, device.putVoid());
    // A port that no longer exists or offers no MIDI input device leaves the bus's present input
    // as it was.
    if (w->bus && device) SoftSynth_SetMidiInput(project, w->bus, device.get());
  } else {
    return 1;
  }
  // Commands can open dialogs that run their own message loop, during which the record may go
  // away.
  if (SynthProps_Record() == w) SynthProps_UpdateToolbar(w);
  return 0;
}

LRESULT SynthProps_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM wp, LPARAM lp) {
  HWND window = dock->container;
  tKVSYNTHPROPSWND* w = SynthProps_Record();
  if (!w) return DefWindowProcW(window, msg, wp, lp);
  switch (msg) {
    case WM_CREATE: Sw_OnCreate(w, dock); return 0;
    case WM_DESTROY: Sw_OnDestroy(w); return 0;
    case WM_SIZE: SynthProps_Layout(w); return 0;
    case WM_PAINT: Sw_Paint(w, window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_LBUTTONDOWN: SetFocus(window); return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) w->savedFocus = GetFocus();
      return 0;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_HELP:
      MixerHelp_ContextPopup(window, reinterpret_cast<const HELPINFO*>(lp), {w->toolbar}, nullptr);
      return 1;
    case WM_COMMAND: return SynthProps_OnCommand(w, LOWORD(wp));
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr && hdr->code == TTN_GETDISPINFOW) {
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lp);
        const UINT text = hdr->idFrom == KVSYNTHPROPS_CMD_EDIT        ? kSwEditTip
                          : hdr->idFrom == KVSYNTHPROPS_CMD_INPUTPORT ? kSwPortTip
                          : hdr->idFrom == KVSYNTHPROPS_CMD_SOLO      ? kSwSoloTip
                                                                      : 0;
        // The tip structure's own buffer holds 80 characters; a longer text is cut and still
        // terminated.
        if (text) lstrcpynW(tip->szText, App_String(text), 80);
      }
      return 0;
    }
    default:
      if (msg == KVSYNTHPROPS_MSG_GROW) {
        SynthProps_Grow(w);
        return 0;
      }
      return DefWindowProcW(window, msg, wp, lp);
  }
}

// Moves the record to a new container. Window, dock and site owner are updated first, because
// Sw_EnsureChildren compares parents with the record's window and the attach after it works on the
// new one. A null container changes nothing.
void SynthProps_OnContainerChanged(tKVDOCKWND* dock, HWND container) {
  tKVSYNTHPROPSWND* w = SynthProps_Record();
  if (!w || !container) return;
  w->window = container;
  w->dock = dock;
  if (w->site) w->site->SetOwner(container);
  SetWindowTextW(container, App_String(kSwCaption));
  Sw_EnsureChildren(w);
  SynthProps_Attach(FALSE, TRUE);
  SynthProps_UpdateToolbar(w);
  SynthProps_Layout(w);
}
