// The surround panner's window: the docked window with its header and
// toolbar, the pan field and the centre and smoothness rows, their layout
// and painting, and the input that edits the target.
#include <algorithm>

#include "host/services.h"
#include "mixer/busmenus.h"
#include "mixer/mixerhelp.h"
#include "mixer/surroundpanner_internal.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/menu.h"
#include "platform/window/metrics.h"
#include "playback/surroundpath.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/frame.h"
#include "shell/toolbar.h"
#include "tarnk/controls/pan.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/track.h"

namespace {

constexpr LPCWSTR kSpwTitle = u"Surround Panner";
constexpr LPCWSTR kSpwNoTarget = u"No Panner Selected";
constexpr LPCWSTR kSpwNoSurround = u"No Surround Project";
constexpr LPCWSTR kSpwLfe = u"LFE";
constexpr int kSpwFont = 100;
constexpr DWORD kSpwHeaderStyle = KVDOCK_HEADER_SMALL;
constexpr DWORD kSpwCreateFlags = 0x10001;
constexpr UINT kSpwMsgDefaultSize = 1565;
// The state messages carry a tKVPANPOSITION pointer in lParam, filled by the control for the first
// and read from the caller for the second. The speakers and lock messages pass plain values
// instead.
constexpr UINT kSpwPanState = 0x60A, kSpwPanSetState = 0x60B, kSpwPanSpeakers = 0x606;
constexpr UINT kSpwPanGetLock = 0x60D, kSpwPanSetLock = 0x60E;
// These styles include WS_VISIBLE, which Spw_MakeChildren masks off so that nothing shows until
// SurroundPanner_Relayout has placed the children.
constexpr DWORD kSpwPanStyle = 0x50010059, kSpwCenterStyle = 0x54010680, kSpwSmoothStyle = 0x54010600;
// Used both for the centre bar's range and for turning the stored gain into tenths of a dB. The
// two must agree, or the bar's position would not match its text.
constexpr LONG kSpwCenterFloor = KVLEVEL_HEADERFLOOR;
constexpr int kSpwTextChars = 32;

// The window's help topic, and those of the toolbar's buttons and the rows.
constexpr DWORD kSpwHelpTopic = 47005;
constexpr tKVHELPMAP kSpwHelp[] = {
    {KVSURROUNDPAN_CMD_FREE, 47010},   {KVSURROUNDPAN_CMD_X_ONLY, 47010},  {KVSURROUNDPAN_CMD_Y_ONLY, 47010},
    {KVSURROUNDPAN_CMD_LFE_ON, 47015}, {KVSURROUNDPAN_CMD_LFE_OFF, 47015}, {KVSPW_CENTER_LABEL, 47020},
    {KVSPW_CENTER_BAR, 47020},         {KVSPW_CENTER_TEXT, 47020},         {KVSPW_SMOOTH_LABEL, 47025},
    {KVSPW_SMOOTH_BAR, 47025},         {KVSPW_SMOOTH_TEXT, 47025},         {0, 0},
};

tKVDOCKWND* Spw_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVSURROUNDPANNER_DOCKSLOT] : nullptr;
}

// Null before the window exists and again after WM_DESTROY clears the handle, so callers test the
// result before sending to it.
HWND Spw_Item(const SurroundPannerRecord* p, int id) {
  return p && p->hooks.window ? GetDlgItem(p->hooks.window, id) : nullptr;
}

// The source holds an untyped pointer, and its kind is what makes the cast valid. Here and in
// Spw_Bus a null answer means the target is of another kind, or there is none.
tKVTRACK* Spw_Track(const SurroundPannerRecord* p) {
  return p->hooks.source.kind == KVSURROUNDPAN_TRACK ? static_cast<tKVTRACK*>(p->hooks.source.object) : nullptr;
}
IKVMixerIn* Spw_Bus(const SurroundPannerRecord* p) {
  return p->hooks.source.kind == KVSURROUNDPAN_BUS ? static_cast<IKVMixerIn*>(p->hooks.source.object) : nullptr;
}
// Tests only that a target is recorded, not that it still exists. Code that reads the track or bus
// must also ask SurroundPanner_TargetLive.
bool Spw_HasTarget(const SurroundPannerRecord* p) {
  return p->hooks.source.kind != KVSURROUNDPAN_NONE && p->hooks.source.object;
}
bool Spw_FieldShown(const SurroundPannerRecord* p) { return Spw_HasTarget(p) && !p->hooks.source.lfeOnly; }

// The live test has to come first, since the envelope set is reached through the stored pointer
// and that object may have gone with its project.
bool Spw_HasKeys(const SurroundPannerRecord* p) {
  if (!SurroundPanner_TargetLive(p)) return false;
  if (tKVTRACK* track = Spw_Track(p)) return SurroundKeys_Exist(&track->envelopes) != FALSE;
  if (IKVMixerIn* bus = Spw_Bus(p)) return SurroundKeys_Exist(BusRow_GetEnvelopeSet(bus)) != FALSE;
  return false;
}

// A child's own visibility (a hidden frame hides every child it holds).
bool Spw_Visible(HWND w) { return w && (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE); }

bool Spw_Surround() {
  tKVPROJECT* project = Project_GetCurrent();
  return project && static_cast<DWORD>(Project_GetMixerType(project)) == KVMIXER_SURROUND;
}

// The initial values stand in when no device context can be had, so layout still gets usable
// sizes.
struct SpwFontMetrics {
  LONG height = 13, charWidth = 6, labelWidth = 60, valueWidth = 50;
};

// Measures with the same font the children are given. Heights and widths are held to at least 1,
// and the font is put back before the context is released.
SpwFontMetrics Spw_Metrics(HWND window) {
  SpwFontMetrics m;
  HDC dc = GetDC(window);
  if (!dc) return m;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kSpwFont));
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm)) {
    m.height = std::max<LONG>(tm.tmHeight, 1);
    m.charWidth = std::max<LONG>(tm.tmAveCharWidth, 1);
  }
  auto width = [&](LPCWSTR text) {
    SIZE s{};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &s);
    return s.cx;
  };
  // The ampersands of the real labels are left out because a static control draws them as an
  // underline, not as a character. One average character is added as a margin: a widest label of
  // 62 with a character width of 6 gives 68.
  m.labelWidth = std::max(width(u"Smoothness:"), width(u"Center:")) + m.charWidth;
  m.valueWidth = std::max(width(u"100 %"), width(u"-99.9 dB")) + m.charWidth;
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return m;
}

// The header's height can depend on the width and toolbar, so it is asked for again at each use.
// Without a dock window there is no header and the body starts at 0.
LONG Spw_HeaderBottom(const SurroundPannerRecord* p, LONG width) {
  if (!p->dock) return 0;
  return Dock_HeaderLayout(p->dock, kSpwHeaderStyle, width, p->hooks.toolbar).bar.bottom;
}

// The 10 by 10 size is only a placeholder until the first layout. For a child window the menu
// argument carries the control id, which is how GetDlgItem finds it later.
HWND Spw_Child(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, int id) {
  HWND w = CreateWindowExW(0, cls, text, style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Host_Instance(), nullptr);
  if (w) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kSpwFont)), 0);
  return w;
}

// Needs hooks.window set beforehand, as it is the parent. Spw_OnCreate calls this for a new
// window, and Spw_Reparent calls it when no pan control could be carried over.
void Spw_MakeChildren(SurroundPannerRecord* p) {
  HWND window = p->hooks.window;
  constexpr DWORD kChild = WS_CHILD;
  Spw_Child(window, KVPAN_CLASS, nullptr, kSpwPanStyle & ~WS_VISIBLE, KVSURROUNDPAN_PAN_ID);
  Spw_Child(window, u"Static", u"&Center:", kChild | SS_LEFT, KVSPW_CENTER_LABEL);
  // The range travels as two 16-bit halves, the floor in the low word and the ceiling in the high
  // one.
  if (HWND bar = Spw_Child(window, KVTRACKBAR_CLASS, nullptr, kSpwCenterStyle & ~WS_VISIBLE, KVSPW_CENTER_BAR))
    SendMessageW(bar, KVVM_SETRANGE, FALSE, MAKELONG(static_cast<WORD>(kSpwCenterFloor), KVLEVEL_CEILING));
  Spw_Child(window, u"Static", u"0", kChild | SS_RIGHT, KVSPW_CENTER_TEXT);
  Spw_Child(window, u"Static", u"&Smoothness:", kChild | SS_LEFT, KVSPW_SMOOTH_LABEL);
  if (HWND bar = Spw_Child(window, KVTRACKBAR_CLASS, nullptr, kSpwSmoothStyle & ~WS_VISIBLE, KVSPW_SMOOTH_BAR))
    SendMessageW(bar, KVVM_SETRANGE, FALSE, MAKELONG(0, 100));
  Spw_Child(window, u"Static", u"0", kChild | SS_RIGHT, KVSPW_SMOOTH_TEXT);
  HWND pan = SurroundPanner_PanControl(p);
  if (!pan) return;
  SendMessageW(pan, kSpwPanSpeakers, 0, static_cast<LPARAM>(SurroundPan_MapStyleBits(p->layoutMask)));
  // The list stays in the record, so children made a second time get the same pictures instead of
  // a new list.
  if (!p->images) p->images = SurroundPanner_MakeImages();
  SurroundPanner_GiveImages(pan, p->images);
}

// A row fits the taller of the text plus 2 and the trackbar: a font height of 13 gives 25, one of
// 30 gives 32. Room for both rows is counted even while they are hidden, and this must run before
// the first layout, which subtracts it.
void Spw_RowHeights(SurroundPannerRecord* p) {
  const SpwFontMetrics m = Spw_Metrics(p->hooks.window);
  p->trackbarHeight = 25;
  p->rowHeight = std::max<LONG>(m.height + 2, p->trackbarHeight);
  p->rowsHeight = 2 * p->rowHeight;
}

// Relies on a row's ids being consecutive: label, bar, value. Changing the order of those ids
// would move the wrong controls.
void Spw_PlaceRow(HWND window, int first, LONG top, LONG rowHeight, const SpwFontMetrics& m, LONG width, bool shown) {
  HWND label = GetDlgItem(window, first), bar = GetDlgItem(window, first + 1), value = GetDlgItem(window, first + 2);
  // With width 280, label 60 and value 50, the value starts at 230 and the bar fills 64 to 230. At
  // width 100 the value is stopped at 64, the bar shrinks to 0 and the value's end runs past the
  // edge, but nothing overlaps.
  const LONG valueLeft = std::max<LONG>(width - m.valueWidth, m.labelWidth + 4);
  if (label) MoveWindow(label, 2, top + (rowHeight - m.height) / 2, m.labelWidth, m.height, TRUE);
  if (bar) MoveWindow(bar, m.labelWidth + 4, top, std::max<LONG>(valueLeft - m.labelWidth - 4, 0), rowHeight, TRUE);
  if (value) MoveWindow(value, valueLeft, top + (rowHeight - m.height) / 2, m.valueWidth - 2, m.height, TRUE);
  // SW_SHOWNA shows a control without activating it, so a row appearing during an edit does not
  // take the focus.
  for (HWND w : {label, bar, value})
    if (w) ShowWindow(w, shown ? SW_SHOWNA : SW_HIDE);
}

// Fills the whole background itself, because WM_ERASEBKGND is answered without erasing. The
// message, header and bus icon are then drawn over it.
void Spw_Paint(SurroundPannerRecord* p, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kSpwFont));
  SetBkMode(dc, TRANSPARENT);
  const LONG width = client.right - client.left;
  const RECT body{client.left, Spw_HeaderBottom(p, width), client.right, client.bottom};
  if (LPCWSTR message = SurroundPanner_Message(p)) Dock_PaintCenteredMessage(dc, &body, message);
  WCHAR subtitle[KVBUS_NAMECHARS + 1] = {};
  // A paint can arrive after the target's project has closed, so names and icons are read only
  // from a live target. Otherwise the subtitle stays empty and is passed as null.
  const bool live = SurroundPanner_TargetLive(p) != FALSE;
  if (tKVTRACK* track = live ? Spw_Track(p) : nullptr) {
    if (LPCWSTR name = Track_GetName(track)) lstrcpynW(subtitle, name, KVBUS_NAMECHARS + 1);
  } else if (IKVMixerIn* bus = live ? Spw_Bus(p) : nullptr) {
    MixerBus_GetName(bus, subtitle, KVBUS_NAMECHARS + 1);
  }
  if (p->dock)
    Dock_PaintHeader(p->dock, dc, kSpwHeaderStyle, width, p->hooks.toolbar, nullptr, kSpwTitle,
                     subtitle[0] ? subtitle : nullptr);
  if (IKVMixerIn* bus = live ? Spw_Bus(p) : nullptr) {
    const tKVDOCKHEADER header = Dock_HeaderLayout(p->dock, kSpwHeaderStyle, width, p->hooks.toolbar);
    MixerBus_DrawIcon(dc, POINT{header.icon.left, header.icon.top}, bus, bus->GetBusType());
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

// Switches between two widths on repeated calls. With a font height of 13 they are 242 and 359: a
// client already 242 wide goes to 359, and any other width goes to 242.
void Spw_DefaultSize(SurroundPannerRecord* p) {
  if (!p->dock || !p->hooks.window) return;
  const SpwFontMetrics m = Spw_Metrics(p->hooks.window);
  RECT client{};
  GetClientRect(p->hooks.window, &client);
  const LONG first = 18 * m.height + 8;
  const LONG width = client.right - client.left == first ? 27 * m.height + 8 : first;
  const LONG header = Spw_HeaderBottom(p, width);
  // Gives the pan field a square of width minus 8 beneath the header, plus the two rows.
  // SurroundPanner_Relayout then picks that same side, as the height is the tighter limit.
  Dock_SetClientSize(p->dock, width, p->rowsHeight + header + (width - 8));
}

void Spw_PanModelMenu(SurroundPannerRecord* p, POINT screen) {
  if (!Spw_Surround() || !Spw_HasTarget(p) || !SurroundPanner_TargetLive(p)) return;
  HMENU menu = SurroundPanner_BuildPanModelMenu(&p->hooks.source);
  if (!menu) return;
  // WM_CONTEXTMENU gives -1, -1 when it comes from the keyboard. The menu then opens at the
  // window's top left corner.
  if (screen.x == -1 && screen.y == -1) {
    screen = POINT{0, 0};
    ClientToScreen(p->hooks.window, &screen);
  }
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when cancelled, and TPM_NONOTIFY keeps
  // the choice from also arriving as WM_COMMAND.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_NONOTIFY, screen.x,
                                                       screen.y, 0, p->hooks.window, nullptr));
  DestroyMenu(menu);
  // The five model ids are consecutive, so the offset from the first is the model number: the
  // third item gives 2. The field is redrawn only if the model was set.
  if (chosen >= KVSPW_MODEL_FIRST && chosen < KVSPW_MODEL_FIRST + 5 &&
      SurroundPanner_SetPanModel(&p->hooks.source, chosen - KVSPW_MODEL_FIRST))
    if (HWND pan = SurroundPanner_PanControl(p)) InvalidateRect(pan, nullptr, FALSE);
}

// Copies the control's state into the shown values, refreshes the rest of the window from them,
// then hands position and channels to the target through the optional callbacks.
void Spw_OnPanScroll(SurroundPannerRecord* p, HWND pan) {
  if (!SurroundPanner_TargetLive(p)) return;
  tKVPANPOSITION at{};
  SendMessageW(pan, kSpwPanState, 0, reinterpret_cast<LPARAM>(&at));
  p->shown.x = static_cast<float>(at.x);
  p->shown.y = static_cast<float>(at.y);
  // The LFE bit is carried over from the shown speakers and the others are replaced. Without this,
  // dragging the puck would drop LFE from the channels sent to the target.
  p->shown.speakers = (p->shown.speakers & KVSPEAKER_LFE) | SurroundPan_MapModeBits(at.sounding);
  p->shown.layoutWord = static_cast<DWORD>(at.mode);
  // Passing the pan control as the source keeps its own state from being written back while it is
  // being dragged.
  SurroundPanner_ShowState(p, pan);
  if (p->ops.setPosition) p->ops.setPosition(&p->hooks.source, p->shown.x, p->shown.y);
  if (p->ops.setChannels) p->ops.setChannels(&p->hooks.source, p->shown.speakers);
}

// The header must stay the first member, since the notification arrives as an NMHDR pointer and is
// cast to this.
struct SpwKeyNotify {
  NMHDR hdr;
  UINT key;
  INT repeat;
  UINT flags;
};

// The pan control has the focus while it is in use, so these keys would otherwise stop here.
// Ctrl+Z goes on as WM_UNDO with wParam 1 if Shift is held and 0 if not; keys not listed are
// dropped.
void Spw_ForwardKey(const SpwKeyNotify* n) {
  tKVFRAME* frame = Frame_Context();
  HWND view = frame ? frame->trackViewWindow : nullptr;
  if (!view) return;
  if (n->key == VK_RETURN || n->key == VK_ESCAPE || n->key == VK_SPACE)
    SendMessageW(view, WM_KEYDOWN, n->key, MAKELPARAM(n->repeat, n->flags));
  else if (n->key == 'Z' && (GetKeyState(VK_CONTROL) & 0x8000))
    SendMessageW(view, WM_UNDO, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
}

// Notifications from the pan control are told apart by id first; tooltip requests are then matched
// by code, with the button's command as their id. The custom draw result has to be returned,
// because the control acts on it.
LRESULT Spw_OnNotify(SurroundPannerRecord* p, NMHDR* hdr) {
  if (!hdr) return 0;
  if (hdr->idFrom == KVSURROUNDPAN_PAN_ID) {
    switch (static_cast<int>(hdr->code)) {
      case KVPN_SCROLL: Spw_OnPanScroll(p, hdr->hwndFrom); return 0;
      case KVPN_AXISLOCK: SurroundPan_UpdateToolbar(&p->hooks); return 0;
      case KVPN_CUSTOMDRAW: return SurroundPanner_PaintField(p, reinterpret_cast<tKVPANCUSTOMDRAW*>(hdr));
      case KVPN_KEYDOWN: Spw_ForwardKey(reinterpret_cast<SpwKeyNotify*>(hdr)); return 0;
      default: return 0;
    }
  }
  if (hdr->code == TTN_GETDISPINFOW) {
    auto* tip = reinterpret_cast<NMTTDISPINFOW*>(hdr);
    LPCWSTR text = hdr->idFrom == KVSURROUNDPAN_CMD_FREE     ? u"Move Freely (X or Y)"
                   : hdr->idFrom == KVSURROUNDPAN_CMD_X_ONLY ? u"Move left/right only (X)"
                   : hdr->idFrom == KVSURROUNDPAN_CMD_Y_ONLY ? u"Move front/back only (Y)"
                   : hdr->idFrom == KVSURROUNDPAN_CMD_LFE_ON || hdr->idFrom == KVSURROUNDPAN_CMD_LFE_OFF
                       ? u"LFE Only"
                       : nullptr;
    // The limit of 80 is the size of the structure's own text buffer, terminator included.
    if (text) lstrcpynW(tip->szText, text, 80);
  }
  return 0;
}

// The setters report whether the value really changed, and only then is the window refreshed. The
// bar is named as the source so that it is not repositioned under the user's hand.
void Spw_OnScroll(SurroundPannerRecord* p, UINT msg, WPARAM wp, HWND bar) {
  if (!SurroundPanner_TargetLive(p)) return;
  const int id = GetDlgCtrlID(bar);
  const LONG value = Trackbar_DefScrollProc(msg, wp, bar, 1, 10);
  bool changed = false;
  if (id == KVSPW_CENTER_BAR) changed = SurroundPanner_SetCenterTenths(p, value);
  else if (id == KVSPW_SMOOTH_BAR) changed = SurroundPanner_SetSmoothnessPercent(p, value);
  if (changed) SurroundPanner_ShowState(p, bar);
}

// The LFE pair is handled here because it also decides whether the field and rows show, hence the
// layout. The toolbar is updated even if the target is gone, so its button falls back to the
// recorded state.
void Spw_OnCommand(SurroundPannerRecord* p, UINT id) {
  if (id == KVSURROUNDPAN_CMD_LFE_ON || id == KVSURROUNDPAN_CMD_LFE_OFF) {
    if (SurroundPanner_TargetLive(p)) SurroundPanner_ToggleLfe(p);
    SurroundPan_UpdateToolbar(&p->hooks);
    SurroundPanner_Relayout(p);
    return;
  }
  SurroundPan_OnToolbarCommand(&p->hooks, id);
}

// Works out the next lock from the current one and the key, then updates the toolbar so its
// buttons agree with the control.
void Spw_SetMoveMode(SurroundPannerRecord* p, UINT key) {
  HWND pan = SurroundPanner_PanControl(p);
  if (!pan) return;
  const UINT mode = static_cast<UINT>(SendMessageW(pan, kSpwPanGetLock, 0, 0));
  SendMessageW(pan, kSpwPanSetLock, 0, static_cast<LPARAM>(SurroundPanner_KeyMoveMode(mode, key)));
  SurroundPan_UpdateToolbar(&p->hooks);
}

// The order matters: the window handle comes before the children, row heights before any layout,
// and the toolbar before the last layout, which places its wrapper in the header.
void Spw_OnCreate(SurroundPannerRecord* p, tKVDOCKWND* dock) {
  p->dock = dock;
  p->hooks.window = dock->container;
  Spw_MakeChildren(p);
  Spw_RowHeights(p);
  SurroundPanner_ShowState(p, nullptr);
  SurroundPan_CreateToolbar(&p->hooks, p->hooks.window);
  SurroundPan_RefreshImageLists(&p->hooks);
  SurroundPanner_Relayout(p);
  if ((dock->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_FLOATING) {
    RECT client{};
    GetClientRect(p->hooks.window, &client);
    // A floating window this small has no useful size yet. The message is posted, not sent, so the
    // resize happens after creation has finished.
    if (client.right - client.left < 20 || client.bottom - client.top < 20)
      PostMessageW(p->hooks.window, kSpwMsgDefaultSize, 0, 0);
  }
}

// Looks the record up for each message, since one may arrive before it is made or after it is
// freed. WM_CREATE depends on Spw_Create having made it already.
LRESULT Spw_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM wp, LPARAM lp) {
  HWND window = dock->container;
  SurroundPannerRecord* p = SurroundPanner_Record();
  if (!p) return DefWindowProcW(window, msg, wp, lp);
  switch (msg) {
    case WM_CREATE: Spw_OnCreate(p, dock); return 0;
    // Clears only the window handles. The record itself lives on until Spw_Destroy, and later
    // calls on it find no window and return early.
    case WM_DESTROY:
      p->hooks.window = p->hooks.toolbar = p->hooks.wrapper = nullptr;
      return 0;
    case WM_SIZE: SurroundPanner_Relayout(p); return 0;
    case WM_PAINT: Spw_Paint(p, window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CTLCOLORSTATIC:
      // The rows' labels and values sit on the window's face.
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
      // System colour brushes belong to Windows, so this one can be returned each time without
      // being deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_NOTIFY: return Spw_OnNotify(p, reinterpret_cast<NMHDR*>(lp));
    case WM_HSCROLL: Spw_OnScroll(p, msg, wp, reinterpret_cast<HWND>(lp)); return 0;
    case WM_COMMAND: Spw_OnCommand(p, LOWORD(wp)); return 0;
    case WM_CONTEXTMENU: Spw_PanModelMenu(p, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); return 0;
    case WM_HELP:
      MixerHelp_ContextPopup(window, reinterpret_cast<const HELPINFO*>(lp), {p->hooks.toolbar}, kSpwHelp,
                             kSpwHelpTopic);
      return 1;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // A key message carries the virtual key code, which equals the capital letter whether or not
      // Shift is held.
      if (wp == 'X' || wp == 'Y') Spw_SetMoveMode(p, static_cast<UINT>(wp));
      return 0;
    case WM_SETFOCUS:
      if (HWND pan = SurroundPanner_PanControl(p)) SetFocus(pan);
      return 0;
    case WM_ACTIVATE: App_SetModalHookWindow(LOWORD(wp) != WA_INACTIVE ? window : nullptr); return 0;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      // Windows sends these changes to top-level windows, so the child control learns of them only
      // if they are passed on.
      if (HWND pan = SurroundPanner_PanControl(p)) SendMessageW(pan, msg, wp, lp);
      return 0;
    default:
      if (msg == kSpwMsgDefaultSize) {
        Spw_DefaultSize(p);
        return 0;
      }
      return DefWindowProcW(window, msg, wp, lp);
  }
}

// The window moved between a dock and a floating host: its children follow.
void Spw_Reparent(tKVDOCKWND* dock, HWND container) {
  SurroundPannerRecord* p = SurroundPanner_Record();
  if (!p || !container) return;
  // The old handle is kept before the record is pointed at the new container, because the children
  // must be fetched from the one and attached to the other.
  HWND old = p->hooks.window;
  p->dock = dock;
  p->hooks.window = container;
  SetWindowTextW(container, kSpwTitle);
  // Walks the ids from the pan control to the smoothness text, so a new child with an id outside
  // that range would be left behind. The old container may already be destroyed, hence the
  // IsWindow test.
  for (int id = KVSURROUNDPAN_PAN_ID; id <= KVSPW_SMOOTH_TEXT; ++id)
    if (HWND child = old && IsWindow(old) ? GetDlgItem(old, id) : nullptr) SetParent(child, container);
  // Looks in the new container, so it is true only when no pan control was moved across.
  if (!SurroundPanner_PanControl(p)) Spw_MakeChildren(p);
  SurroundPan_CreateToolbar(&p->hooks, container);
  SurroundPan_RefreshImageLists(&p->hooks);
  SurroundPanner_ShowState(p, nullptr);
  SurroundPanner_Relayout(p);
}

// The X and Y keys reach the window whichever of its controls has the focus.
BOOL Spw_KeyFilter(tKVDOCKWND*, MSG* msg) {
  SurroundPannerRecord* p = SurroundPanner_Record();
  // With Alt held the release arrives as WM_SYSKEYUP, so both forms are accepted.
  if (!p || !msg || (msg->message != WM_KEYUP && msg->message != WM_SYSKEYUP)) return FALSE;
  if (msg->wParam != 'X' && msg->wParam != 'Y') return FALSE;
  Spw_SetMoveMode(p, static_cast<UINT>(msg->wParam));
  return TRUE;
}

// The last parameter is the opening pointer that SurroundPanner_Show gave to Dock_CreateWindow,
// and it may be null. The record is made here, ahead of the window messages that need it.
HRESULT Spw_Create(void*, tKVDOCKWND* dock, WINDOWPLACEMENT*, LPARAM param) {
  SurroundPannerRecord* p = SurroundPanner_NewRecord(reinterpret_cast<const SurroundPannerOpening*>(param));
  if (!p) return E_OUTOFMEMORY;
  p->dock = dock;
  return S_OK;
}

void Spw_Destroy(tKVDOCKWND*) { SurroundPanner_FreeRecord(SurroundPanner_Record()); }

// The entries are matched by position, so the empty slots must stay for the key filter to land in
// its own.
const tKVDOCKOPS kSpwOps = {Spw_WndProc, Spw_Reparent, Spw_Create, Spw_Destroy, nullptr,
                            nullptr,     nullptr,      nullptr,    Spw_KeyFilter};

}  // namespace

HWND SurroundPanner_PanControl(const SurroundPannerRecord* p) { return Spw_Item(p, KVSURROUNDPAN_PAN_ID); }

// Null means the field itself is on view. Otherwise a missing surround project outranks the rest;
// a target set to LFE only gives the LFE text, and no target gives the last one.
LPCWSTR SurroundPanner_Message(const SurroundPannerRecord* p) {
  if (!p || Spw_FieldShown(p)) return nullptr;
  return !Spw_Surround() ? kSpwNoSurround : Spw_HasTarget(p) ? kSpwLfe : kSpwNoTarget;
}

void SurroundPanner_ActivateWindow(SurroundPannerRecord* p) {
  if (!p || !p->dock) return;
  Dock_Activate(p->dock);
  if (HWND pan = SurroundPanner_PanControl(p)) SetFocus(pan);
}

// With a window open, this closes it, or attaches the new target if one is given and activates it.
// The close flag counts only in that case: with no window open, one is created whatever its value.
HRESULT SurroundPanner_Show(HWND, BOOL close, const SurroundPannerOpening* opening) {
  if (tKVDOCKWND* dock = Spw_Dock(); dock && SurroundPanner_Record()) {
    if (close) {
      Dock_DestroyWindow(dock);
      return S_OK;
    }
    if (opening) SurroundPanner_Attach(SurroundPanner_Record(), opening);
    SurroundPanner_ActivateWindow(SurroundPanner_Record());
    return S_OK;
  }
  tKVFRAME* frame = Frame_Context();
  if (!frame) return E_FAIL;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{160, 140, 440, 410};
  tKVDOCKWND* dock = Dock_CreateWindow(kSpwCreateFlags, frame, &kSpwOps, kSpwTitle, &placement,
                                       KVSURROUNDPANNER_DOCKSLOT, 0, 0, reinterpret_cast<LPARAM>(opening));
  // Both are checked because the window is of no use without the record that Spw_Create makes.
  if (!dock || !SurroundPanner_Record()) return E_FAIL;
  SurroundPanner_ActivateWindow(SurroundPanner_Record());
  return S_OK;
}

// Places everything from the recorded state: toolbar in the header, square pan field below it,
// then the two rows. It does not call SurroundPanner_ShowState, which may call it.
void SurroundPanner_Relayout(SurroundPannerRecord* p) {
  if (!p || !p->hooks.window) return;
  HWND window = p->hooks.window;
  RECT client{};
  GetClientRect(window, &client);
  const LONG width = client.right - client.left;
  const tKVDOCKHEADER header =
      p->dock ? Dock_HeaderLayout(p->dock, kSpwHeaderStyle, width, p->hooks.toolbar) : tKVDOCKHEADER{};
  if (p->hooks.wrapper) {
    const RECT& r = header.toolbar;
    MoveWindow(p->hooks.wrapper, r.left, r.top, std::max<LONG>(r.right - r.left, 0),
               std::max<LONG>(r.bottom - r.top, 0), TRUE);
    // Shown for any target, LFE-only ones included, so the LFE button stays within reach while the
    // field is hidden.
    ShowWindow(p->hooks.wrapper, Spw_HasTarget(p) ? SW_SHOWNA : SW_HIDE);
  }
  const SpwFontMetrics m = Spw_Metrics(window);
  const LONG top = header.bar.bottom;
  const LONG minSide = std::max(m.labelWidth + m.valueWidth + 7 * m.charWidth, 8 * m.charWidth);
  // The largest square that leaves room for the rows, but never below the minimum. With width 280,
  // bottom 300, top 20 and rows 50 the side is 230, starting at 25. With width 100 and a minimum
  // of 152 it starts at -26 and is cut equally on both sides.
  const LONG side = std::max(std::min(width, client.bottom - top - p->rowsHeight), minSide);
  const bool field = Spw_FieldShown(p);
  if (HWND pan = SurroundPanner_PanControl(p)) {
    MoveWindow(pan, (width - side) / 2, top, side, side, TRUE);
    ShowWindow(pan, field ? SW_SHOWNA : SW_HIDE);
  }
  const bool center = field && (p->shown.speakers & KVSPEAKER_CENTER);
  Spw_PlaceRow(window, KVSPW_CENTER_LABEL, top + side, p->rowHeight, m, width, center);
  // Keeps its place in the second row even while the centre row is hidden, so it does not jump
  // when that speaker is switched.
  Spw_PlaceRow(window, KVSPW_SMOOTH_LABEL, top + side + p->rowHeight, p->rowHeight, m, width,
               field && Spw_HasKeys(p));
  p->relayoutPending = FALSE;
  InvalidateRect(window, nullptr, TRUE);
}

// Writes the shown values to the controls, skipping the one named by from, as that is where the
// change began. Null refreshes them all.
void SurroundPanner_ShowState(SurroundPannerRecord* p, HWND from) {
  if (!p || !p->hooks.window) return;
  HWND pan = SurroundPanner_PanControl(p);
  if (pan && from != pan) {
    // A layout word outside the control's modes falls back to mode 0.
    const INT mode = p->shown.layoutWord < KVPAN_MODES ? static_cast<INT>(p->shown.layoutWord) : 0;
    tKVPANPOSITION at{p->shown.x, p->shown.y, mode, SurroundPan_MapStyleBits(p->shown.speakers)};
    SendMessageW(pan, kSpwPanSetState, 0, reinterpret_cast<LPARAM>(&at));
  }
  WCHAR text[kSpwTextChars] = {};
  const LONG tenths = Gain_ToDbTenths(p->shown.center, kSpwCenterFloor);
  if (HWND bar = Spw_Item(p, KVSPW_CENTER_BAR); bar && from != bar) SendMessageW(bar, KVVM_SETPOS, TRUE, tenths);
  SurroundPanner_CenterText(tenths, text, kSpwTextChars);
  if (HWND value = Spw_Item(p, KVSPW_CENTER_TEXT)) SetWindowTextW(value, text);
  if (Spw_HasKeys(p)) {
    // The cast cuts off the fraction: 0.5 gives 50 and 0.999 gives 99. Without keyframes this part
    // is skipped, as the row is hidden then.
    const LONG percent = static_cast<LONG>(p->shown.smoothness * 100.0f);
    if (HWND bar = Spw_Item(p, KVSPW_SMOOTH_BAR); bar && from != bar) SendMessageW(bar, KVVM_SETPOS, TRUE, percent);
    SurroundPanner_SmoothnessText(percent, text, kSpwTextChars);
    if (HWND value = Spw_Item(p, KVSPW_SMOOTH_TEXT)) SetWindowTextW(value, text);
  }
  // The rows come and go with the centre speaker and the keyframes.
  const bool field = Spw_FieldShown(p);
  HWND centerBar = Spw_Item(p, KVSPW_CENTER_BAR), smoothBar = Spw_Item(p, KVSPW_SMOOTH_BAR);
  // Lays out again only if what is visible differs from what should be, which avoids moving and
  // repainting everything at each step of a drag. These conditions must match those in
  // SurroundPanner_Relayout, or each refresh would trigger a new layout.
  if (Spw_Visible(centerBar) != (field && (p->shown.speakers & KVSPEAKER_CENTER)) ||
      Spw_Visible(smoothBar) != (field && Spw_HasKeys(p)) || Spw_Visible(pan) != field)
    SurroundPanner_Relayout(p);
}
