/*
 * Draws and updates the frame's status bar from one record, which hangs on the window's user data.
 * The indicator panes are laid out from the right edge; the space to their left shows the help
 * text, or the Cancel button, progress bar and job text while a job is busy. The setters write to
 * the record and invalidate the area concerned, and the paint code reads it back. Engine and
 * memory readings are collected in one input struct and then turned into pane text, fill and
 * colour. StatusBar_Create allocates the record, and once attached it is freed by the window's
 * last message.
 */
#include "shell/statusbar.h"

#include <algorithm>
#include <cstdarg>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "host/job.h"
#include "shell/standins/neighbours.h"
#include "shell/strings.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/engine.h"
#include "tracks/media.h"
#include "platform/sysinfo.h"

namespace {

constexpr int kStatusUiFont = 100;
constexpr UINT kIdsCirc = 1050, kIdsOverload = 2031, kIdsMemory = 2024, kIdsCounter = 2022;
// A COLORREF holds red in its lowest byte, so 0xFF0000 is blue and 0x0000FF is red.
constexpr COLORREF kStatusBlue = 0xFF0000, kStatusRed = 0x0000FF, kStatusYellow = 0x00FFFF;

// A null frame stands for the application's main frame. The result is null while there is no frame
// or no bar, and callers must check it.
tKVSTATUSBAR* StatusOf(tKVFRAME* frame) {
  if (!frame) frame = App_State().frame;
  return frame && frame->statusBar ? StatusBar_Record(frame->statusBar) : nullptr;
}

// Measures on the screen's DC, so it works before the bar's window exists. Without a font the DC's
// default font is used.
SIZE StatusMeasure(HFONT font, LPCWSTR text) {
  SIZE s{};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &s);
  if (old) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return s;
}

// Pane 0 is the rightmost. In a client 800 wide, panes of 90 and 60 get 708 to 798 and 646 to 706,
// with a gap of 2 between them. The two job controls are moved even while hidden, so they are in
// place when a job starts.
void StatusLayout(tKVSTATUSBAR* bar) {
  RECT client;
  GetClientRect(bar->window, &client);
  int x = client.right - 2;
  for (int i = 0; i < bar->paneCount; ++i) {
    tKVSTATUSPANE& p = bar->panes[i];
    // The lower edge never goes above the upper one, however small the bar is made.
    p.rect = RECT{x - p.width, 2, x, std::max<LONG>(2, client.bottom - 2)};
    x = p.rect.left - 2;
  }
  int by = std::max(0, (static_cast<int>(client.bottom) - static_cast<int>(bar->button.cy)) / 2);
  MoveWindow(bar->cancel, 2, by, bar->button.cx, bar->button.cy, FALSE);
  MoveWindow(bar->progressBar, 4 + bar->button.cx, by, bar->jobTextWidth, bar->button.cy, FALSE);
}

RECT StatusTextArea(tKVSTATUSBAR* bar) {
  RECT client;
  GetClientRect(bar->window, &client);
  RECT r{4, 1, client.right - 2, client.bottom - 1};
  // The text starts 4 pixels after the progress bar: with a button of 50 and a bar of 200, the bar
  // ends at 254 and the text area begins at 258.
  if (bar->busy) r.left = 8 + bar->button.cx + bar->jobTextWidth;
  // The pane added last is the leftmost, so its left edge limits the text. This relies on
  // StatusLayout having run since the panes changed.
  if (bar->paneCount) r.right = bar->panes[bar->paneCount - 1].rect.left - 2;
  // In a bar too narrow for both, the area becomes empty instead of turned inside out.
  if (r.right < r.left) r.right = r.left;
  return r;
}

void StatusInvalidateText(tKVSTATUSBAR* bar) {
  RECT r = StatusTextArea(bar);
  InvalidateRect(bar->window, &r, FALSE);
}

void StatusPaint(tKVSTATUSBAR* bar, HDC dc) {
  RECT client;
  GetClientRect(bar->window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HFONT font = KvGetUIFont(kStatusUiFont);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  RECT area = StatusTextArea(bar);
  WCHAR text[KVSTATUSBAR_HELP_MAX + 64];
  int len = StatusBar_AreaText(bar, dc, area.right - area.left - 4, text, KVSTATUSBAR_HELP_MAX + 64);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  int y = (client.bottom - bar->fontSize.cy) / 2;
  // The whole area is filled in the button colour and the text is clipped to it, so a long help
  // text cannot run into the panes.
  ExtTextOutW(dc, area.left + 2, y, ETO_OPAQUE | ETO_CLIPPED, &area, text, static_cast<UINT>(len), nullptr);
  // The pane text is drawn over the coloured fill, so its own background must not cover that.
  SetBkMode(dc, TRANSPARENT);
  for (int i = bar->paneCount - 1; i >= 0; --i) {
    tKVSTATUSPANE& p = bar->panes[i];
    RECT r = p.rect;
    // BF_ADJUST shrinks `r` to the inside of the edge, which keeps the fill and the text off the
    // border.
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    if (p.bar != CLR_NONE && p.fill > 0) {
      RECT fill = r;
      // The product is taken in 64 bits and divided last: a fill of 50 in a pane 81 wide gives
      // 4050 / 100 = 40 pixels.
      fill.right = fill.left + static_cast<LONG>(static_cast<LONGLONG>(p.fill) * (r.right - r.left) / 100);
      HBRUSH brush = CreateSolidBrush(p.bar);
      FillRect(dc, &fill, brush);
      DeleteObject(brush);
    }
    DrawTextW(dc, p.text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetBkMode(dc, OPAQUE);
  if (old) SelectObject(dc, old);
}

LRESULT CALLBACK StatusWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The record is null for messages sent during creation, before StatusBar_Create attaches it, and
  // again after WM_NCDESTROY.
  tKVSTATUSBAR* bar = StatusBar_Record(hwnd);
  switch (msg) {
    case WM_SIZE:
      if (bar) StatusLayout(bar);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc && bar) StatusPaint(bar, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // StatusPaint fills the whole client area itself, so erasing first would only add flicker.
      return 1;
    case WM_COMMAND:
      // A click counts only during a job that has no cancel request yet, so repeated clicks do not
      // ask again.
      if (bar && LOWORD(wParam) == KVSTATUSBAR_CANCEL_ID && bar->busy && !Job_Manager()->cancelRequest)
        Job_RequestCancel();
      return 0;
    case WM_STATUSBAR_PROGRESS:
      if (bar) SendMessageW(bar->progressBar, KVDBM_SETPOS, TRUE, lParam);
      return 0;
    case WM_NCDESTROY:
      if (bar) {
        // The pointer is cleared before the record is freed, so a later lookup on this window
        // gives null.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete bar;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void StatusAddPane(tKVSTATUSBAR* bar, DWORD kind, LPCWSTR widest) {
  // A pane beyond the array's capacity is dropped without notice.
  if (bar->paneCount >= KVSTATUSBAR_PANES_MAX) return;
  tKVSTATUSPANE& p = bar->panes[bar->paneCount++];
  // The slot may hold a pane from an earlier layout, so its old text and fill are wiped.
  p = {};
  p.kind = kind;
  p.bar = CLR_NONE;
  // The width is fixed by the widest text expected, with 12 pixels of room, so the panes do not
  // move as their values change.
  p.width = StatusMeasure(KvGetUIFont(kStatusUiFont), widest).cx + 12;
  p.text[0] = u' ', p.text[1] = u' ';
  // The count has already grown here, so tip ids start at 1 for pane 0.
  p.tipId = static_cast<UINT>(bar->paneCount);
}

// Gives -1 for a pane that is not shown. StatusBar_SetPaneText ignores that index, so callers pass
// the result on unchecked.
int StatusPaneIndex(tKVSTATUSBAR* bar, DWORD kind) {
  for (int i = 0; i < bar->paneCount; ++i)
    if (bar->panes[i].kind == kind) return i;
  return -1;
}

// The emptiest of the engine's ring buffers (0..1); full when none reports.
double StatusBar_LowestFillRatio() {
  constexpr DWORD kStatusMaxRatios = 26;
  double ratios[kStatusMaxRatios] = {};
  DWORD count = kStatusMaxRatios;
  if (FAILED(Mixer_GetCirbufFillRatios(ratios, &count))) return 1.0;
  double lowest = 1.0;
  // The count comes back from the engine, so the loop is also held to the array's size.
  for (DWORD i = 0; i < count && i < kStatusMaxRatios; ++i) lowest = std::min(lowest, ratios[i]);
  return lowest;
}

}  // namespace

tKVSTATUSBAR* StatusBar_Record(HWND window) {
  return window ? reinterpret_cast<tKVSTATUSBAR*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

HWND StatusBar_Create(tKVFRAME* frame, int id) {
  HINSTANCE instance = App_State().instance;
  WNDCLASSW wc{};
  // The class is registered once and reused while it exists.
  if (!GetClassInfoW(instance, KVSTATUSBAR_CLASS, &wc)) {
    wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = StatusWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = KVSTATUSBAR_CLASS;
    if (!RegisterClassW(&wc)) return nullptr;
  }
  auto* bar = new (std::nothrow) tKVSTATUSBAR{};
  if (!bar) return nullptr;
  HFONT font = KvGetUIFont(kStatusUiFont);
  SIZE cancel = StatusMeasure(font, u"Cancel");
  // The height leaves 7 pixels beyond the text and the button takes 4 of them, so the button fits
  // inside the bar.
  bar->height = cancel.cy + 7;
  if (const SIZE* fs = KvGetUIFontSize(kStatusUiFont)) bar->fontSize = *fs;
  if (!bar->fontSize.cy) bar->fontSize.cy = cancel.cy;
  bar->textWidth = StatusMeasure(font, u"...").cx;
  bar->jobTextWidth = StatusMeasure(font, u"100 % (MMMMMMMMMMMMMMMMMMMMMMMMMM)").cx + 4;
  bar->button = SIZE{cancel.cx + 12, std::min(cancel.cy + 4, static_cast<LONG>(bar->height))};
  bar->overloadLatched = FALSE;
  MEMORYSTATUS ms{};
  ms.dwLength = sizeof ms;
  GlobalMemoryStatus(&ms);
  // Adding half a megabyte before the shift rounds to the nearest one: 300 KB short of 512 MB
  // still gives 512.
  bar->totalMegabytes = static_cast<DWORD>((ms.dwTotalPhys + (1u << 19)) >> 20);
  // WS_CLIPCHILDREN keeps the bar's own painting off the button and the progress bar.
  HWND hwnd = CreateWindowExW(0, KVSTATUSBAR_CLASS, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100,
                              bar->height, frame->frameWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              instance, nullptr);
  if (!hwnd) {
    // The window never got the record, so it has to be freed here.
    delete bar;
    return nullptr;
  }
  bar->window = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar));
  frame->statusBar = hwnd;
  bar->cancel = CreateWindowExW(0, u"BUTTON", u"Cancel", WS_CHILD | BS_PUSHBUTTON, 0, 0, bar->button.cx,
                                bar->button.cy, hwnd, reinterpret_cast<HMENU>(KVSTATUSBAR_CANCEL_ID), instance, nullptr);
  bar->progressBar = CreateWindowExW(0, KVDONEBAR_CLASS, nullptr, WS_CHILD, 0, 0, bar->jobTextWidth, bar->button.cy,
                                     hwnd, nullptr, instance, nullptr);
  if (!bar->cancel || !bar->progressBar) {
    // The frame's handle is cleared before the window goes. The record is not deleted here,
    // because DestroyWindow brings WM_NCDESTROY, which does that.
    frame->statusBar = nullptr;
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (font) {
    SendMessageW(bar->cancel, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SendMessageW(bar->progressBar, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  SendMessageW(bar->progressBar, KVDBM_SETMAX, FALSE, 100);
  // Builds the first panes and the layout, so it needs the record attached, frame->statusBar set
  // and both child windows made.
  StatusBar_ShowBufferPanes(frame, g_kvPrefs.showStatusBarCircbuf);
  return hwnd;
}

void StatusBar_ShowBufferPanes(tKVFRAME* frame, BOOL on) {
  tKVSTATUSBAR* bar = frame ? StatusBar_Record(frame->statusBar) : nullptr;
  if (!bar) return;
  // Panes right to left: the buffer fill and overload only with the
  // engine's buffer display, then the memory in use.
  bar->bufferDisplay = on;
  // The panes are rebuilt from none, so they stay blank until the indicators are next updated.
  bar->paneCount = 0;
  if (on) {
    StatusAddPane(bar, KVPANE_BUFFER, u"Circ: 100 %");
    StatusAddPane(bar, KVPANE_OVERLOAD, App_String(kIdsOverload));
  }
  StatusAddPane(bar, KVPANE_MEMORY, u"  9999/99999 MB");
  StatusLayout(bar);
  InvalidateRect(bar->window, nullptr, FALSE);
}

void StatusBar_Destroy(HWND window) {
  if (!window) return;
  // The instance must be read while the window exists, and the class can be unregistered only once
  // no window of it is left.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  DestroyWindow(window);
  UnregisterClassW(KVSTATUSBAR_CLASS, instance);
}

void StatusBar_SetHelpText(tKVFRAME* frame, LPCWSTR text) {
  tKVSTATUSBAR* bar = StatusOf(frame);
  // Help text arriving during a job is dropped, not kept for later; the call that ends the job
  // supplies the next one.
  if (!bar || bar->busy) return;
  lstrcpynW(bar->help, text ? text : u"", KVSTATUSBAR_HELP_MAX);
  StatusInvalidateText(bar);
}

void StatusBar_SetBusy(tKVFRAME* frame, BOOL busy, LPCWSTR text) {
  tKVSTATUSBAR* bar = StatusOf(frame);
  if (!bar) return;
  // The controls are switched only when the state really changes; a repeated busy call just
  // replaces the job text.
  if ((bar->busy != 0) != (busy != 0)) {
    bar->busy = busy ? 1 : 0;
    UINT show = SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | (busy ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    SetWindowPos(bar->cancel, HWND_TOP, 0, 0, 0, 0, show);
    SetWindowPos(bar->progressBar, HWND_TOP, 0, 0, 0, 0, show);
    if (!busy) {
      // Progress and counter are reset in the record and in the progress bar, so the next job does
      // not start with old values.
      bar->progress = 0;
      bar->counter[0] = 0;
      SendMessageW(bar->window, WM_STATUSBAR_PROGRESS, 0, 0);
    }
    InvalidateRect(bar->window, nullptr, FALSE);
  }
  if (busy)
    lstrcpynW(bar->job, text ? text : u"", KVSTATUSBAR_JOB_MAX);
  else
    lstrcpynW(bar->help, text ? text : u"", KVSTATUSBAR_HELP_MAX);
  StatusInvalidateText(bar);
}

void StatusBar_SetProgress(tKVFRAME* frame, LONG progress, DWORD done, DWORD queued) {
  tKVSTATUSBAR* bar = StatusOf(frame);
  if (!bar) return;
  progress = std::clamp<LONG>(progress, 0, 100);
  if (progress != bar->progress) {
    bar->progress = progress;
    // Goes through the window's message, so a call from another thread reaches the progress bar on
    // the window's own thread.
    SendMessageW(bar->window, WM_STATUSBAR_PROGRESS, 0, progress);
  }
  WCHAR counter[32] = u"";
  // `done` counts finished jobs, so the running one is done + 1: with 0 done and 3 queued, the
  // text is made from 1 and 3. A single job has no counter.
  if (queued >= 2) KvPrintF(counter, 32, App_String(kIdsCounter), static_cast<int>(done + 1), static_cast<int>(queued));
  if (lstrcmpW(counter, bar->counter) != 0) {
    lstrcpynW(bar->counter, counter, 32);
    StatusInvalidateText(bar);
  }
}

// Writes the text for the left part into `out` and returns its length. Help text is returned at
// full length, since the painting clips it; only job text is shortened to `width`.
int StatusBar_AreaText(tKVSTATUSBAR* bar, HDC dc, int width, LPWSTR out, int capacity) {
  if (capacity <= 0) return 0;
  if (!bar->busy) {
    lstrcpynW(out, bar->help, capacity);
    return lstrlenW(out);
  }
  int len = KvPrintF(out, capacity, u"$d %%  %s ", static_cast<int>(bar->progress), bar->job);
  // The counter is added only when the buffer has room for more than its brackets.
  if (bar->counter[0] && len + 3 < capacity) len += KvPrintF(out + len, capacity - len, u"(%s)", bar->counter);
  SIZE s{};
  GetTextExtentPoint32W(dc, out, len, &s);
  if (s.cx <= width) return len;
  // Shortened from the end until the text and "..." fit.
  SIZE dots{};
  GetTextExtentPoint32W(dc, u"...", 3, &dots);
  while (len > 0) {
    --len;
    GetTextExtentPoint32W(dc, out, len, &s);
    if (s.cx + dots.cx <= width) break;
  }
  // Keeps room for the three dots and the closing zero.
  if (len + 4 > capacity) len = capacity - 4;
  for (int i = 0; i < 3; ++i) out[len++] = u'.';
  out[len] = 0;
  return len;
}

int StatusBar_SetPaneText(tKVSTATUSBAR* bar, int index, int fill, COLORREF colour, LPCWSTR text) {
  if (!bar || index < 0 || index >= bar->paneCount) return 0;
  tKVSTATUSPANE& p = bar->panes[index];
  fill = std::clamp(fill, 0, 100);
  WCHAR next[48];
  // The new text is cut to the pane's size before the comparison. Comparing the uncut text would
  // make a long one differ, and repaint, on every call.
  lstrcpynW(next, text ? text : u"", 48);
  if (p.fill != fill || p.bar != colour || lstrcmpW(next, p.text) != 0) {
    p.fill = fill;
    p.bar = colour;
    lstrcpynW(p.text, next, 48);
    InvalidateRect(bar->window, &p.rect, FALSE);
  }
  return lstrlenW(p.text);
}

int StatusBar_SetPane(tKVSTATUSBAR* bar, int index, int fill, COLORREF colour, LPCWSTR format, ...) {
  WCHAR text[48];
  va_list args;
  va_start(args, format);
  KvVPrintF(text, 48, format, args);
  va_end(args);
  return StatusBar_SetPaneText(bar, index, fill, colour, text);
}

void StatusBar_ApplyIndicators(tKVSTATUSBAR* bar, const tKVSTATUSINPUT& in) {
  // Without a project the panes keep what they last showed.
  if (!bar || !in.projectExists) return;
  if (in.bufferDisplay) {
    // A ratio of 0.42 gives a fill of 42; when nothing plays the pane shows 0 whatever the engine
    // reports.
    int fill = in.playing ? static_cast<int>(std::clamp(in.fillRatio * 100.0, 0.0, 100.0)) : 0;
    StatusBar_SetPane(bar, StatusPaneIndex(bar, KVPANE_BUFFER), fill, kStatusBlue, App_String(kIdsCirc), fill);
    // The warning stays once an underrun was seen, until reset.
    if (!bar->overloadLatched && in.playing && in.fillRatio < 1.0) bar->overloadLatched = TRUE;
    int overload = StatusPaneIndex(bar, KVPANE_OVERLOAD);
    if (bar->overloadLatched)
      StatusBar_SetPaneText(bar, overload, 100, kStatusRed, App_String(kIdsOverload));
    else
      StatusBar_SetPaneText(bar, overload, 0, CLR_NONE, u"  ");
  }
  DWORD used = in.usedMegabytes, total = bar->totalMegabytes;
  int fill = 0;
  COLORREF colour = CLR_NONE;
  // Red is tested first because its range also meets the yellow condition. With 512 MB in total,
  // red starts at 502 in use and yellow covers 497 to 501.
  if (used + 10 >= total) {
    fill = 100;
    colour = kStatusRed;
  } else if (total < used + 16) {
    fill = 100;
    colour = kStatusYellow;
  }
  StatusBar_SetPane(bar, StatusPaneIndex(bar, KVPANE_MEMORY), fill, colour, App_String(kIdsMemory), static_cast<int>(used),
                    static_cast<int>(total));
}

void StatusBar_UpdateIndicators(tKVFRAME* frame) {
  tKVSTATUSBAR* bar = StatusOf(frame);
  if (!bar) return;
  tKVSTATUSINPUT in{};
  in.projectExists = App_State().project != nullptr;
  // The record's own setting is passed on, so the buffer and overload panes are updated only while
  // they are shown.
  in.bufferDisplay = bar->bufferDisplay;
  in.playing = PlayCtl_IsPlayingOrRecording();
  // A failed query gives 1.0, so it cannot set off the overload warning.
  in.fillRatio = StatusBar_LowestFillRatio();
  in.usedMegabytes = static_cast<DWORD>(MediaPool_GetMemoryUse(MediaPool_Get())) + 3;
  StatusBar_ApplyIndicators(bar, in);
}

void StatusBar_ResetOverload(tKVFRAME* frame) {
  tKVSTATUSBAR* bar = StatusOf(frame);
  if (!bar) return;
  // The latch must be cleared along with the text, or the next indicator update would bring the
  // warning back.
  bar->overloadLatched = FALSE;
  StatusBar_SetPaneText(bar, StatusPaneIndex(bar, KVPANE_OVERLOAD), 0, CLR_NONE, u"  ");
}
