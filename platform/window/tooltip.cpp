// The tool-tip control ("tooltips_class32"): a list of tools (rectangles of
// windows, or whole windows) and a small popup that shows a tool's text once
// the pointer has rested over it. The owner relays its mouse messages
// (TTM_RELAYEVENT); delays run on timers of the platform clock.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr UINT_PTR kShowTimer = 1;   // the initial (or reshow) delay ran out
constexpr UINT_PTR kPopTimer = 2;    // the autopop delay ran out
constexpr UINT_PTR kLeaveTimer = 3;  // looks whether the pointer left the tool
constexpr UINT kLeavePollMs = 100;
constexpr int kPadX = 4, kPadY = 2;  // text to border, border included
// Longest text taken from a caller's pointer: a tip is one short line.
constexpr size_t kMaxText = 1024;

struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  bool callback = false;
  UINT resId = 0;  // a string of hinst, when not 0
  std::u16string text;
  LPARAM lParam = 0;
  bool Is(HWND h, UINT_PTR i) const { return hwnd == h && id == i; }
};

struct ToolKey {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  bool set = false;
  bool operator==(const ToolKey& o) const { return set == o.set && (!set || (hwnd == o.hwnd && id == o.id)); }
};

struct TipState {
  std::vector<Tool> tools;
  bool active = true;
  int delays[4] = {-1, -1, -1, -1};  // by TTDT_*; -1: derived from the automatic one
  HFONT font = nullptr;
  ToolKey pending;     // waits for its delay
  ToolKey shown;       // whose text the popup shows
  ToolKey suppressed;  // popped while the pointer stays on it: not again until it leaves
  std::u16string text;
  ToolKey tracked;  // a TTF_TRACK tool the owner shows and places itself
  POINT trackPos{};
};

TipState* TipStateOf(HWND h) { return reinterpret_cast<TipState*>(GetWindowLongPtrW(h, 0)); }

ToolKey KeyOf(const Tool& t) { return ToolKey{t.hwnd, t.id, true}; }

Tool* Find(TipState* st, const ToolKey& k) {
  if (!k.set) return nullptr;
  for (Tool& t : st->tools)
    if (t.Is(k.hwnd, k.id)) return &t;
  return nullptr;
}

UINT Delay(TipState* st, int which) {
  int automatic = st->delays[TTDT_AUTOMATIC] >= 0 ? st->delays[TTDT_AUTOMATIC] : static_cast<int>(GetDoubleClickTime());
  if (st->delays[which] >= 0) return static_cast<UINT>(st->delays[which]);
  switch (which) {
    case TTDT_AUTOPOP: return static_cast<UINT>(automatic * 10);
    case TTDT_RESHOW: return static_cast<UINT>(automatic / 5);
    default: return static_cast<UINT>(automatic);
  }
}

// The tool's area in screen coordinates; false when its window is gone.
bool ToolScreenRect(const Tool& t, RECT* r) {
  HWND w = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
  if (!IsWindow(w)) return false;
  if (t.flags & TTF_IDISHWND) GetClientRect(w, r);
  else *r = t.rect;
  POINT pts[2] = {{r->left, r->top}, {r->right, r->bottom}};
  MapWindowPoints(w, nullptr, pts, 2);
  *r = RECT{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
  return true;
}

bool PointerOn(const Tool& t) {
  RECT r;
  POINT p;
  return ToolScreenRect(t, &r) && GetCursorPos(&p) && PtInRect(&r, p);
}

// The tool a relayed mouse message points at.
Tool* ToolAt(TipState* st, const MSG& m) {
  POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
  for (Tool& t : st->tools) {
    if (t.flags & TTF_TRACK) continue;  // shown only by its owner
    if (t.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(t.id) == m.hwnd) return &t;
    } else if (t.hwnd == m.hwnd && PtInRect(&t.rect, p)) {
      return &t;
    }
  }
  return nullptr;
}

void Pop(HWND h, TipState* st) {
  if (st->tracked.set) return;  // a tracking tip stays until its owner ends it
  KillTimer(h, kShowTimer);
  KillTimer(h, kPopTimer);
  KillTimer(h, kLeaveTimer);
  st->pending = ToolKey{};
  st->shown = ToolKey{};
  if (IsWindowVisible(h)) ShowWindow(h, SW_HIDE);
}

std::u16string Bounded(LPCWSTR s, size_t max) {
  std::u16string out;
  if (!s) return out;
  for (size_t i = 0; i < max && s[i]; ++i) out.push_back(s[i]);
  return out;
}

std::u16string ResourceString(HINSTANCE inst, UINT id) {
  WCHAR buf[kMaxText];
  int n = LoadStringW(inst, id, buf, static_cast<int>(kMaxText));
  return std::u16string(buf, static_cast<size_t>(std::max(0, n)));
}

// The text to show: kept, a resource string, or asked of the tool's window.
std::u16string TextOf(HWND h, const Tool& t) {
  if (t.resId) return ResourceString(t.hinst, t.resId);
  if (!t.callback) return t.text;
  NMTTDISPINFOW di{};
  di.hdr.hwndFrom = h;
  di.hdr.idFrom = t.id;
  di.hdr.code = TTN_GETDISPINFOW;
  di.uFlags = t.flags;
  di.lParam = t.lParam;
  SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
  if (di.hinst && di.lpszText && IS_INTRESOURCE(di.lpszText))
    return ResourceString(di.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(di.lpszText)));
  if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(di.lpszText))
    return Bounded(di.lpszText, kMaxText);
  return Bounded(di.szText, sizeof di.szText / sizeof di.szText[0]);
}

HFONT FontOf(TipState* st) {
  return st->font ? st->font : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

UINT TextFormat(HWND h) { return DT_SINGLELINE | DT_VCENTER | DT_LEFT | ((PlatStyleOf(h) & TTS_NOPREFIX) ? DT_NOPREFIX : 0); }

SIZE MeasureTip(HWND h, TipState* st, const std::u16string& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(st));
  RECT tr{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, TextFormat(h) | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return SIZE{(tr.right - tr.left) + 2 * kPadX, (tr.bottom - tr.top) + 2 * kPadY};
}

// A tracking tip sits where its owner put it, sized to its current text.
void ShowTracked(HWND h, TipState* st) {
  const Tool* t = Find(st, st->tracked);
  std::u16string text = t ? TextOf(h, *t) : std::u16string();
  if (text.empty()) {
    ShowWindow(h, SW_HIDE);
    return;
  }
  st->text = text;
  const SIZE s = MeasureTip(h, st, text);
  SetWindowPos(h, HWND_TOPMOST, st->trackPos.x, st->trackPos.y, s.cx, s.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(h, nullptr, TRUE);
}

// Shows the popup near the pointer, sized to its text and kept on the screen.
// `t` is a copy: the text callback may add or remove tools.
void Show(HWND h, TipState* st, const Tool t) {
  std::u16string text = TextOf(h, t);
  if (text.empty()) {
    st->pending = ToolKey{};
    return;
  }
  st->text = text;
  const SIZE s = MeasureTip(h, st, text);
  int w = s.cx, ht = s.cy;
  POINT p{0, 0};
  GetCursorPos(&p);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int x = p.x, y = p.y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4;
  if (y + ht > sh) y = p.y - ht - 2;  // no room below the pointer: above it
  x = std::max(0, std::min(x, sw - w));
  y = std::max(0, y);
  st->pending = ToolKey{};
  st->shown = KeyOf(t);
  SetWindowPos(h, HWND_TOPMOST, x, y, w, ht, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(h, nullptr, TRUE);
  SetTimer(h, kPopTimer, Delay(st, TTDT_AUTOPOP), nullptr);
  SetTimer(h, kLeaveTimer, kLeavePollMs, nullptr);
}

// Without TTS_ALWAYSTIP a tip shows only over windows of the active window.
bool MayShow(HWND h, const Tool& t) {
  if (PlatStyleOf(h) & TTS_ALWAYSTIP) return true;
  HWND active = GetActiveWindow();
  return active && GetAncestor(t.hwnd, GA_ROOT) == active;
}

void OnTimer(HWND h, TipState* st, UINT_PTR id) {
  if (id == kShowTimer) {
    KillTimer(h, kShowTimer);
    Tool* t = Find(st, st->pending);
    if (!t || !st->active || !PointerOn(*t) || !MayShow(h, *t)) {
      st->pending = ToolKey{};
      KillTimer(h, kLeaveTimer);
      return;
    }
    Show(h, st, *t);
  } else if (id == kPopTimer) {
    ToolKey was = st->shown;
    Pop(h, st);
    st->suppressed = was;
  } else if (id == kLeaveTimer) {
    Tool* t = Find(st, st->shown.set ? st->shown : st->pending);
    if (!t || !PointerOn(*t)) {
      Pop(h, st);
      st->suppressed = ToolKey{};
    }
  }
}

bool IsButtonMessage(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: return true;
    default: return false;
  }
}

void Relay(HWND h, TipState* st, const MSG& m) {
  if (!st->active) return;
  if (IsButtonMessage(m.message)) {
    Tool* t = ToolAt(st, m);
    Pop(h, st);
    st->suppressed = t ? KeyOf(*t) : ToolKey{};
    return;
  }
  if (m.message == WM_MOUSELEAVE || m.message == WM_NCMOUSEMOVE) {
    Pop(h, st);
    st->suppressed = ToolKey{};
    return;
  }
  if (m.message != WM_MOUSEMOVE) return;
  Tool* t = ToolAt(st, m);
  if (!t) {
    Pop(h, st);
    st->suppressed = ToolKey{};
    return;
  }
  ToolKey k = KeyOf(*t);
  if (k == st->suppressed || k == st->shown || k == st->pending) return;
  st->suppressed = ToolKey{};
  // From one tip straight to the next tool: the shorter reshow delay.
  UINT delay = Delay(st, st->shown.set ? TTDT_RESHOW : TTDT_INITIAL);
  Pop(h, st);
  st->pending = k;
  SetTimer(h, kShowTimer, delay, nullptr);
  SetTimer(h, kLeaveTimer, kLeavePollMs, nullptr);
}

// Reads a caller's TOOLINFOW: the 32-bit sizes and the native ones, each
// telling which of the last fields are there. Null when the size is unknown.
const TOOLINFOW* ValidInfo(LPARAM l, bool* hasParam) {
  auto* ti = reinterpret_cast<const TOOLINFOW*>(l);
  if (!ti) return nullptr;
  switch (ti->cbSize) {
    case TTTOOLINFOW_V1_SIZE32:
    case offsetof(TOOLINFOW, lParam): *hasParam = false; return ti;
    case TTTOOLINFOW_V2_SIZE32:
    case TTTOOLINFOW_V3_SIZE32:
    case offsetof(TOOLINFOW, lpReserved):
    case sizeof(TOOLINFOW): *hasParam = true; return ti;
    default: return nullptr;
  }
}

LRESULT AddTool(TipState* st, LPARAM l) {
  bool hasParam = false;
  const TOOLINFOW* ti = ValidInfo(l, &hasParam);
  if (!ti) return FALSE;
  Tool t;
  t.flags = ti->uFlags;
  t.hwnd = ti->hwnd;
  t.id = ti->uId;
  t.rect = ti->rect;
  t.hinst = ti->hinst;
  t.lParam = hasParam ? ti->lParam : 0;
  if (ti->lpszText == LPSTR_TEXTCALLBACKW) t.callback = true;
  else if (ti->lpszText && IS_INTRESOURCE(ti->lpszText) && ti->hinst)
    t.resId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti->lpszText));
  else if (ti->lpszText && !IS_INTRESOURCE(ti->lpszText)) t.text = Bounded(ti->lpszText, kMaxText);
  st->tools.push_back(std::move(t));
  return TRUE;
}

// The text a record names: a callback, a resource string or a copy.
void TipSetToolText(Tool* t, const TOOLINFOW* ti) {
  t->callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
  t->resId = 0;
  t->text.clear();
  if (ti->lpszText && !t->callback && IS_INTRESOURCE(ti->lpszText) && ti->hinst)
    t->resId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti->lpszText));
  else if (ti->lpszText && !t->callback && !IS_INTRESOURCE(ti->lpszText))
    t->text = Bounded(ti->lpszText, kMaxText);
}

void SetToolInfo(TipState* st, LPARAM l) {
  bool hasParam = false;
  const TOOLINFOW* ti = ValidInfo(l, &hasParam);
  if (!ti) return;
  Tool* t = Find(st, ToolKey{ti->hwnd, ti->uId, true});
  if (!t) return;
  t->flags = ti->uFlags;
  t->rect = ti->rect;
  t->hinst = ti->hinst;
  if (hasParam) t->lParam = ti->lParam;
  TipSetToolText(t, ti);
}

// Only the text changes; a tip showing the tool shows the new text at once.
// A shown or tracking tool's tip takes its text again (asking the callback
// anew) where it stands, sized to it.
void TipRefresh(HWND h, TipState* st, const ToolKey& k) {
  Tool* t = Find(st, k);
  if (!t) return;
  if (k == st->tracked) {
    ShowTracked(h, st);
  } else if (k == st->shown) {
    st->text = TextOf(h, *t);
    const SIZE s = MeasureTip(h, st, st->text);
    SetWindowPos(h, nullptr, 0, 0, s.cx, s.cy, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(h, nullptr, TRUE);
  }
}

void TipUpdateText(HWND h, TipState* st, LPARAM l) {
  bool hasParam = false;
  const TOOLINFOW* ti = ValidInfo(l, &hasParam);
  if (!ti) return;
  const ToolKey k{ti->hwnd, ti->uId, true};
  Tool* t = Find(st, k);
  if (!t) return;
  t->hinst = ti->hinst;
  TipSetToolText(t, ti);
  TipRefresh(h, st, k);
}

void DelTool(HWND h, TipState* st, LPARAM l) {
  bool hasParam = false;
  const TOOLINFOW* ti = ValidInfo(l, &hasParam);
  if (!ti) return;
  ToolKey k{ti->hwnd, ti->uId, true};
  if (k == st->tracked) {
    st->tracked = ToolKey{};
    ShowWindow(h, SW_HIDE);
  }
  if (k == st->shown || k == st->pending) Pop(h, st);
  auto& v = st->tools;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Tool& t) { return t.Is(ti->hwnd, ti->uId); }), v.end());
}

void Paint(HWND h, HDC dc) {
  TipState* st = TipStateOf(h);
  RECT r;
  GetClientRect(h, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  if (!st) return;
  HGDIOBJ old = SelectObject(dc, FontOf(st));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  RECT tr{r.left + kPadX, r.top + kPadY, r.right - kPadX, r.bottom - kPadY};
  DrawTextW(dc, st->text.c_str(), static_cast<int>(st->text.size()), &tr, TextFormat(h));
  SelectObject(dc, old);
}

LRESULT CALLBACK TooltipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  TipState* st = TipStateOf(h);
  switch (m) {
    case WM_NCCREATE: {
      // Always a borderless popup that starts hidden; it paints its own frame.
      DWORD style = PlatStyleOf(h);
      style &= ~static_cast<DWORD>(WS_CHILD | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE);
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style | WS_POPUP));
      SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new TipState));
      return DefWindowProcW(h, m, w, l);
    }
    case WM_NCDESTROY:
      delete st;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, m, w, l);
    default: break;
  }
  if (!st) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case TTM_ADDTOOLW: return AddTool(st, l);
    case TTM_DELTOOLW: DelTool(h, st, l); return 0;
    case TTM_NEWTOOLRECTW: {
      bool hasParam = false;
      if (const TOOLINFOW* ti = ValidInfo(l, &hasParam))
        if (Tool* t = Find(st, ToolKey{ti->hwnd, ti->uId, true})) t->rect = ti->rect;
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(st->tools.size());
    case TTM_SETTOOLINFOW:
      SetToolInfo(st, l);
      if (st->tracked.set) ShowTracked(h, st);
      return 0;
    case TTM_UPDATETIPTEXTW: TipUpdateText(h, st, l); return 0;
    case TTM_UPDATE:
      if (st->tracked.set) TipRefresh(h, st, st->tracked);
      else if (st->shown.set) TipRefresh(h, st, st->shown);
      return 0;
    case TTM_TRACKACTIVATE: {
      bool hasParam = false;
      const TOOLINFOW* ti = ValidInfo(l, &hasParam);
      if (w && ti && Find(st, ToolKey{ti->hwnd, ti->uId, true})) {
        st->tracked = ToolKey{};
        Pop(h, st);
        st->tracked = ToolKey{ti->hwnd, ti->uId, true};
        ShowTracked(h, st);
      } else if (!w) {
        st->tracked = ToolKey{};
        ShowWindow(h, SW_HIDE);
      }
      return 0;
    }
    case TTM_TRACKPOSITION:
      st->trackPos = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (st->tracked.set) ShowTracked(h, st);
      return 0;
    case TTM_ACTIVATE:
      st->active = w != 0;
      if (!st->active) Pop(h, st);
      return 0;
    case TTM_SETDELAYTIME: {
      int v = static_cast<short>(LOWORD(l));
      if (v < 0) v = -1;
      if (w == TTDT_AUTOMATIC) {
        for (int& d : st->delays) d = -1;
        st->delays[TTDT_AUTOMATIC] = v;
      } else if (w <= TTDT_INITIAL) {
        st->delays[w] = v;
      }
      return 0;
    }
    case TTM_RELAYEVENT:
      if (l) Relay(h, st, *reinterpret_cast<const MSG*>(l));
      return 0;
    case TTM_POP: Pop(h, st); return 0;
    case WM_TIMER: OnTimer(h, st, w); return 0;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      if (st->tracked.set && IsWindowVisible(h)) ShowTracked(h, st);
      else if (LOWORD(l)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: Pop(h, st); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PlatCommonControlPaint(h, w, Paint);
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

void PlatRegisterTooltipClass() {
  PlatRegisterSystemClass(TOOLTIPS_CLASSW, TooltipProc, CS_DBLCLKS | CS_SAVEBITS, sizeof(LONG_PTR),
                          LoadCursorW(nullptr, IDC_ARROW), nullptr);
}
