// The spinner's record, messages, buddy, window class and windowless entry
// points.
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "tarnk/controls/spinner_internal.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/skins/xptheme.h"

namespace {

// Kernel cursors: a split double arrow, up-down or left-right.
constexpr int kDragCursorVert = 12;
constexpr int kDragCursorHorz = 11;
constexpr int kSpinnerBuddyWidth = 13;

// Picks the default for a range: zero when the range spans it, the minimum when the range ends at
// zero, and otherwise the middle. So -10 to 20 gives 0, -10 to 0 gives -10, and 0 to 100 gives 50.
// The wider type keeps the subtraction from overflowing.
int SpinnerDefaultOf(int minimum, int maximum) {
  if (minimum < 0 && 0 <= maximum && maximum != 0) return 0;
  if (minimum < 0 && maximum == 0) return minimum;
  return static_cast<int>(minimum + (static_cast<long long>(maximum) - minimum) / 2);
}

// Restores what depends on the range. The default is computed again, so a value from
// KVVM_SETDEFAULT is lost and has to be set after the range.
void SpinnerRangeChanged(tKVSPINNER* sp) {
  sp->defaultValue = SpinnerDefaultOf(sp->minimum, sp->maximum);
  if (sp->style & KVSPS_TAPER) Sp_ComputeTaper(sp);
  sp->position = KvValue_Clamp(sp->position, sp->minimum, sp->maximum);
}

LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Undoes AttachBuddy by taking both properties off the buddy and giving it back its own window
// procedure. Without a buddy it does nothing.
void DetachBuddy(tKVSPINNER* sp) {
  HWND buddy = sp->buddy;
  sp->buddy = nullptr;
  if (!buddy) return;
  // A buddy already gone has nothing to give back.
  if (!IsWindow(buddy)) return;
  RemovePropW(buddy, KVSP_PROP_RECORD);
  RemovePropW(buddy, KVSP_PROP_PROC);
  if (sp->buddyProc) SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sp->buddyProc));
  sp->buddyProc = nullptr;
}

// Subclasses the buddy and records the spinner and the old procedure as window properties, where
// BuddyProc finds them. Any earlier buddy is let go first, so a null handle just detaches. Returns
// the buddy, or 0 when none was attached.
LRESULT AttachBuddy(tKVSPINNER* sp, HWND buddy, WORD limit) {
  DetachBuddy(sp);
  if (!buddy) return 0;
  const auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BuddyProc)));
  if (!old) return 0;
  sp->buddy = buddy;
  sp->buddyProc = old;
  SetPropW(buddy, KVSP_PROP_RECORD, sp);
  SetPropW(buddy, KVSP_PROP_PROC, reinterpret_cast<HANDLE>(old));
  SendMessageW(buddy, EM_LIMITTEXT, limit, 0);
  if (!sp->windowless) {
    // The buddy becomes the tab stop for the pair, so the spinner gives up its own.
    const LONG style = (GetWindowLongW(sp->hwnd, GWL_STYLE) & ~WS_TABSTOP) | KVSPS_BUDDYMODE;
    SetWindowLongW(sp->hwnd, GWL_STYLE, style);
    sp->style = static_cast<DWORD>(style);
    Sp_DecodeStyle(sp);
    RECT r;
    GetWindowRect(buddy, &r);
    POINT at{r.right, r.top};
    // GetWindowRect works in screen coordinates while SetWindowPos expects the parent's, hence the
    // conversion. The spinner docks at the buddy's right edge with the same height.
    ScreenToClient(GetParent(sp->hwnd), &at);
    SetWindowPos(sp->hwnd, nullptr, at.x, at.y, kSpinnerBuddyWidth, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return reinterpret_cast<LRESULT>(buddy);
}

tKVSPINNER* SpinnerOfBuddy(HWND buddy) { return static_cast<tKVSPINNER*>(GetPropW(buddy, KVSP_PROP_RECORD)); }

// Keys that the buddy hands to the spinner. Home and End need Ctrl, and Left and Right are left
// out, so the text field keeps them for moving its own caret.
bool BuddyKey(UINT vk) {
  switch (vk) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN: return true;
    case VK_END:
    case VK_HOME: return GetKeyState(VK_CONTROL) < 0;
    default: return false;
  }
}

// Runs in front of the buddy's own procedure. Gaining and losing the focus are reported as the
// begin and end of a scroll, and the spinner's keys go to it instead of the text field.
LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVSPINNER* sp = SpinnerOfBuddy(hwnd);
  auto old = reinterpret_cast<WNDPROC>(GetPropW(hwnd, KVSP_PROP_PROC));
  if (!old) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_SETFOCUS:
      if (sp) Sp_Report(sp, KVSB_BEGIN, 0);
      break;
    case WM_KILLFOCUS:
      if (sp) Sp_Report(sp, SB_ENDSCROLL, 0);
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (sp && BuddyKey(static_cast<UINT>(wParam))) {
        if (msg == WM_KEYDOWN)
          Sp_KeyDown(sp, static_cast<UINT>(wParam), lParam);
        else
          Sp_KeyUp(sp, static_cast<UINT>(wParam));
        // Returning here keeps the text field from acting on the same key.
        return 0;
      }
      break;
    case WM_CHAR:
      if (sp && BuddyKey(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_SETTEXT: {
      const LRESULT r = CallWindowProcW(old, hwnd, msg, wParam, lParam);
      // New text is selected as a whole, so typing replaces it.
      SendMessageW(hwnd, EM_SETSEL, 0, -1);
      return r;
    }
    // The last message a window receives: the old procedure runs first, and then the properties
    // have to go before the window does.
    case WM_NCDESTROY: {
      const LRESULT r = CallWindowProcW(old, hwnd, msg, wParam, lParam);
      RemovePropW(hwnd, KVSP_PROP_RECORD);
      RemovePropW(hwnd, KVSP_PROP_PROC);
      // The spinner outlives its buddy: it must not reach for it again.
      if (sp && sp->buddy == hwnd) {
        sp->buddy = nullptr;
        sp->buddyProc = nullptr;
      }
      return r;
    }
    default:
      break;
  }
  return CallWindowProcW(old, hwnd, msg, wParam, lParam);
}

// Replaces just the low 16 bits, where the control's own styles are; the high word keeps the
// general window styles. A style of 0x50010002 given 5 becomes 0x50010005.
LRESULT SetStyle(tKVSPINNER* sp, WPARAM low, LPARAM repaint) {
  DWORD style = (sp->style & 0xFFFF0000u) | LOWORD(low);
  if (!sp->windowless) {
    style = (static_cast<DWORD>(GetWindowLongW(sp->hwnd, GWL_STYLE)) & 0xFFFF0000u) | LOWORD(low);
    SetWindowLongW(sp->hwnd, GWL_STYLE, static_cast<LONG>(style));
  }
  sp->style = style;
  Sp_DecodeStyle(sp);
  if (LOWORD(repaint) && !sp->windowless) InvalidateRect(sp->hwnd, nullptr, TRUE);
  return 0;
}

// Private messages, shared by the window and the windowless form. The setters send no report to
// the owner, and the values are limited to the range. Setting the position needs no repaint,
// because the painting does not show it.
LRESULT SpinnerControlMessage(tKVSPINNER* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case KVVM_GETPOS: return sp->position;
    case KVVM_GETMIN: return sp->minimum;
    case KVVM_GETMAX: return sp->maximum;
    case KVVM_SETRANGE:
      // Both limits are packed as signed 16-bit halves, so negative ones survive. KVVM_SETMIN and
      // KVVM_SETMAX take limits outside that size.
      sp->minimum = static_cast<SHORT>(LOWORD(lParam));
      sp->maximum = static_cast<SHORT>(HIWORD(lParam));
      SpinnerRangeChanged(sp);
      return 0;
    case KVVM_SETMIN:
      sp->minimum = static_cast<int>(lParam);
      SpinnerRangeChanged(sp);
      return 0;
    case KVVM_SETMAX:
      sp->maximum = static_cast<int>(lParam);
      SpinnerRangeChanged(sp);
      return 0;
    case KVVM_SETPOS:
      sp->position = KvValue_Clamp(static_cast<int>(lParam), sp->minimum, sp->maximum);
      return sp->position;
    case KVVM_SETDEFAULT:
      sp->defaultValue = KvValue_Clamp(static_cast<int>(lParam), sp->minimum, sp->maximum);
      return sp->defaultValue;
    case KVSPM_GETTRAVEL: return sp->travel;
    case KVSPM_SETTRAVEL:
      sp->travel = static_cast<int>(lParam);
      // The scale length does not affect the range, yet this path resets the default value as
      // well.
      SpinnerRangeChanged(sp);
      return 0;
    case KVSPM_GETNOTIFY: return reinterpret_cast<LRESULT>(sp->notify);
    case KVSPM_SETNOTIFY:
      // A null window returns the notifications to the parent, as Sp_NotifyWindow falls back to
      // it.
      sp->notify = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(sp->notify);
    case KVSPM_SETSTYLE: return SetStyle(sp, wParam, lParam);
    case KVSPM_GETBUDDY: return reinterpret_cast<LRESULT>(sp->buddy);
    case KVSPM_SETBUDDY: return AttachBuddy(sp, reinterpret_cast<HWND>(wParam), LOWORD(lParam));
    default: return 0;
  }
}

// A window's scroll procedure: the action as a scroll message to the owner;
// after a begin, the buddy takes the focus.
int CALLBACK SpinnerWindowScrollProc(void* instance, UINT, LPARAM, int code, int value) {
  auto* sp = static_cast<tKVSPINNER*>(instance);
  const UINT msg = sp->vertical ? WM_VSCROLL : WM_HSCROLL;
  // A scroll message has room for 16 bits of position, so 70000 goes out as 4464; KVVM_GETPOS
  // returns the full number.
  const WORD high = (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) ? LOWORD(value) : 0;
  const LRESULT r =
      SendMessageW(Sp_NotifyWindow(sp), msg, MAKEWPARAM(code, high), reinterpret_cast<LPARAM>(sp->hwnd));
  // Focusing the buddy makes BuddyProc report another begin, which comes back here; the GetFocus
  // test stops it from going round again.
  if (code == KVSB_BEGIN && sp->buddy && (sp->style & KVSPS_BUDDYMODE) && GetFocus() != sp->buddy)
    SendMessageW(GetParent(sp->buddy), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(sp->buddy), TRUE);
  return static_cast<int>(r);
}

// Sets up a record for either form; passing the same window as hwnd and parent marks it as
// windowless. The style is decoded early because the dialog fit depends on the orientation, and
// the control's rectangle is read after the fit so that the layout sees the final size.
void SpinnerInit(tKVSPINNER* sp, DWORD style, const RECT& rect, HWND hwnd, HWND parent, UINT id, KVSCROLLPROC proc,
                 LPARAM context) {
  sp->hwnd = hwnd;
  sp->notify = nullptr;
  sp->minimum = 0;
  sp->captured = KVSPP_NONE;
  sp->maximum = 100;
  sp->position = sp->defaultValue = 50;
  // A full sweep of the range takes a quarter of the screen height: 270 pixels on a screen 1080
  // high.
  sp->travel = GetSystemMetrics(SM_CYSCREEN) / 4;
  sp->style = style;
  sp->windowless = hwnd == parent;
  Sp_DecodeStyle(sp);
  Sp_ComputeTaper(sp);
  sp->id = id;
  if ((style & KVSPS_DIALOGFIT) && !sp->windowless) {
    KvDlgDeltaControlMove(parent, static_cast<int>(id), 0, -1);
    const int extra = (sp->vertical && (rect.bottom - rect.top) % 2 == 0) ? 1 : 0;
    KvDlgDeltaControlSize(parent, static_cast<int>(id), extra, 2);
  }
  sp->context = context;
  sp->scrollProc = proc;
  if (sp->windowless) {
    sp->rcControl = rect;
  } else {
    GetClientRect(hwnd, &sp->rcControl);
  }
  Sp_Layout(sp);
}

// The pointer is in the window's extra bytes and is null before WM_CREATE and again after
// WM_DESTROY.
tKVSPINNER* SpinnerRecordOf(HWND hwnd) { return reinterpret_cast<tKVSPINNER*>(GetWindowLongPtrW(hwnd, 0)); }

// WM_SETCURSOR brings no coordinates, so the pointer is looked up. False lets the caller carry on
// with the normal cursor.
bool SetDragCursor(tKVSPINNER* sp) {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(sp->hwnd, &pt);
  if (Sp_HitTest(sp, pt.x, pt.y) != KVSPP_DRAG) return false;
  SetCursor(sp->dragCursor);
  return true;
}

// Creates the record on WM_CREATE and frees it on WM_DESTROY; messages outside that span get
// default handling. Cases that break go on to DefWindowProcW, while those that return end there.
LRESULT CALLBACK SpinnerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVSPINNER* sp = SpinnerRecordOf(hwnd);
  if (!sp) {
    if (msg != WM_CREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // The zero fill matters: SpinnerInit leaves fields such as timer, buddy and ignoreMove
    // untouched.
    sp = static_cast<tKVSPINNER*>(LocalAlloc(LPTR, sizeof(tKVSPINNER)));
    // Returning -1 makes the window's creation fail.
    if (!sp) return -1;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(sp));
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    const RECT rect{0, 0, cs->cx, cs->cy};
    SpinnerInit(sp, static_cast<DWORD>(cs->style), rect, hwnd, cs->hwndParent,
                static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu)), SpinnerWindowScrollProc,
                reinterpret_cast<LPARAM>(cs->lpCreateParams));
    return 0;
  }
  switch (msg) {
    case WM_DESTROY:
      // The buddy holds a pointer to the record, so it has to be released before the memory is
      // freed.
      DetachBuddy(sp);
      LocalFree(sp);
      SetWindowLongPtrW(hwnd, 0, 0);
      return 0;
    case WM_SIZE:
      GetClientRect(hwnd, &sp->rcControl);
      Sp_Layout(sp);
      break;
    case WM_SETFOCUS: Sp_SetFocus(sp); break;
    case WM_KILLFOCUS: Sp_KillFocus(sp); break;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      UpdateWindow(hwnd);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Sp_FullPaint(sp, dc);
      EndPaint(hwnd, &ps);
      break;
    }
    // Sp_FullPaint covers the control by itself, and erasing first would flicker.
    case WM_ERASEBKGND: return 0;
    case WM_CANCELMODE: Sp_Release(sp); return 0;
    case WM_SETCURSOR:
      if (SetDragCursor(sp)) return 1;
      break;
    case WM_CONTEXTMENU:
      if (sp->captured != KVSPP_NONE) return 0;
      break;
    case WM_GETDLGCODE:
      // During a capture a dialog would otherwise take Escape for itself, and Sp_KeyDown could not
      // cancel the drag.
      return (sp->focusOutside || GetCapture() == hwnd) ? DLGC_WANTALLKEYS : DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: Sp_KeyDown(sp, static_cast<UINT>(wParam), lParam); break;
    case WM_KEYUP: Sp_KeyUp(sp, static_cast<UINT>(wParam)); break;
    case WM_TIMER: Sp_Timer(sp); return 0;
    case WM_MOUSEMOVE:
      // Moves that arrive while SpinnerPointerStep is setting the cursor are dropped, so that its
      // own correction is not taken for dragging.
      if (!sp->ignoreMove) Sp_MouseMove(sp, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Sp_ButtonDown(sp, msg, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); break;
    case WM_LBUTTONUP:
      Sp_Release(sp);
      Sp_Command(sp, KVVN_BUTTONUP);
      break;
    // Returning here keeps the default handling from passing the wheel on to the parent, which
    // could scroll too.
    case WM_MOUSEWHEEL: Sp_Wheel(sp, wParam); return KVVM_WHEELHANDLED;
    case WM_THEMECHANGED:
      XPTheme_Handle_WM_THEMECHANGED(nullptr, hwnd);
      GetClientRect(hwnd, &sp->rcControl);
      // The minimum sizes and the drag area's thickness differ between the themed and classic
      // looks.
      Sp_Layout(sp);
      break;
    default:
      if (msg >= 0x0400 && msg <= 0x7FFF) return SpinnerControlMessage(sp, msg, wParam, lParam);
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Turns the style bits into the flags that layout, input and painting read. The sunken look
// applies when there is neither a magnifier nor a theme. A windowless record gets no posted
// message; SpinnerInit and SpinnerInst_Move lay it out.
void Sp_DecodeStyle(tKVSPINNER* sp) {
  const DWORD s = sp->style;
  sp->vertical = (s & KVSPS_VERT) != 0;
  sp->noDragArea = (s & KVSPS_DRAGAREA) == 0;
  sp->focusOutside = sp->noDragArea || (s & KVSPS_BUDDYMODE);
  sp->magnifier = (s & KVSPS_MAGNIFIER) != 0;
  sp->sendCommand = (s & KVSPS_NOTIFY) != 0;
  sp->sunken = !sp->magnifier && !Sp_Themed();
  sp->dragCursor = KvGetUICursor(sp->vertical ? kDragCursorVert : kDragCursorHorz);
  if (!sp->windowless && sp->hwnd)
    PostMessageW(sp->hwnd, WM_SIZE, 0,
                 MAKELPARAM(sp->rcControl.right - sp->rcControl.left, sp->rcControl.bottom - sp->rcControl.top));
}

// The stored offset and span belong to the present limits, so SpinnerRangeChanged runs this again
// for a tapered spinner.
void Sp_ComputeTaper(tKVSPINNER* sp) {
  KvValue_ComputeTaper(false, sp->minimum, sp->maximum, &sp->taperOffset, &sp->taperSpan);
}

// Maps a value onto the tapered scale that Sp_Pixel measures; Sp_Untapered leads back. Without
// KVSPS_TAPER both return their argument unchanged.
int Sp_Tapered(const tKVSPINNER* sp, int v) {
  if (!(sp->style & KVSPS_TAPER)) return v;
  return KvValue_Tapered(false, sp->taperOffset, sp->taperSpan, sp->minimum, sp->maximum, v);
}

int Sp_Untapered(const tKVSPINNER* sp, int w) {
  if (!(sp->style & KVSPS_TAPER)) return w;
  return KvValue_Untapered(false, sp->taperOffset, sp->taperSpan, sp->minimum, sp->maximum, w);
}

// For a windowless spinner sp->hwnd is the host, so the fallback is the host's parent.
HWND Sp_NotifyWindow(const tKVSPINNER* sp) { return sp->notify ? sp->notify : GetParent(sp->hwnd); }

// Passes an action to the scroll procedure. Line and page codes do not move the position here: the
// receiver works out the new one, for instance with Spinner_DefScrollProc, and stores it. Without
// a procedure nothing is reported.
void Sp_Report(tKVSPINNER* sp, int code, int value) {
  if (sp->scrollProc) sp->scrollProc(sp, sp->id, sp->context, code, value);
}

void Sp_Command(tKVSPINNER* sp, int code) {
  if (!sp->sendCommand) return;
  SendMessageW(Sp_NotifyWindow(sp), WM_COMMAND, MAKEWPARAM(sp->id, code), reinterpret_cast<LPARAM>(sp->hwnd));
}

extern "C" {

BOOL SpinnerInitialize(HINSTANCE module, LPCWSTR className) {
  Sp_Glyphs();
  WNDCLASSW wc{};
  // CS_DBLCLKS is what delivers the double click that resets the value, and the extra bytes below
  // hold the record pointer.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SpinnerWndProc;
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = module;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) != 0;
}

// The glyph picture is shared, so it is dropped together with the class.
BOOL SpinnerTerminate(HINSTANCE module, LPCWSTR className) {
  Sp_DropGlyphs();
  return UnregisterClassW(className, module);
}

// Helper for an owner handling the spinner's scroll message: it computes the new position, stores
// it and returns it as limited to the range. Begin and end codes store the caller's value instead,
// which brings the spinner into line with the number the owner holds.
int Spinner_DefScrollProc(UINT, WPARAM wParam, HWND spinner, int line, int page, int value) {
  const int minimum = static_cast<int>(SendMessageW(spinner, KVVM_GETMIN, 0, 0));
  const int maximum = static_cast<int>(SendMessageW(spinner, KVVM_GETMAX, 0, 0));
  const int position = static_cast<int>(SendMessageW(spinner, KVVM_GETPOS, 0, 0));
  const bool vertical = (GetWindowLongW(spinner, GWL_STYLE) & KVSPS_VERT) != 0;
  const int code = LOWORD(wParam);
  int v;
  if (code == SB_ENDSCROLL || code == KVSB_BEGIN)
    v = value;
  else if (vertical && code == SB_TOP && GetKeyState(VK_CONTROL) >= 0 && maximum >= 1 && minimum < 0)
    v = 0;
  else
    v = KvValue_Scroll(code, position, minimum, maximum, line, page, vertical);
  return static_cast<int>(SendMessageW(spinner, KVVM_SETPOS, 0, v));
}

// Lets a host reserve memory for a windowless record without knowing its layout.
UINT SpinnerInst_GetSize() { return sizeof(tKVSPINNER); }

// The host is passed as both window and parent, which makes the record windowless. The caller
// provides the memory, and fields that SpinnerInit does not set keep what was in it. A null
// rectangle counts as empty.
BOOL SpinnerInst_Init(tKVSPINNER* sp, DWORD style, const RECT* rect, HWND host, UINT id, KVSCROLLPROC proc,
                      LPARAM context) {
  if (!sp) return FALSE;
  SpinnerInit(sp, style, rect ? *rect : RECT{}, host, host, id, proc, context);
  return TRUE;
}

void SpinnerInst_Deinit(tKVSPINNER*) {}

// Entry point for messages that a host forwards, with mouse coordinates in the host's client area.
// Nothing goes on to default handling.
LRESULT SpinnerInst_Message(tKVSPINNER* sp, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!sp) return 0;
  switch (msg) {
    case WM_SETFOCUS: Sp_SetFocus(sp); return 0;
    case WM_KILLFOCUS: Sp_KillFocus(sp); return 0;
    case WM_ENABLE: return 0;
    // The message brings a DC, so the windowless form does its whole painting here.
    case WM_ERASEBKGND: Sp_FullPaint(sp, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_CANCELMODE: Sp_Release(sp); return 0;
    case WM_SETCURSOR: return SetDragCursor(sp) ? 1 : 0;
    case WM_KEYDOWN: Sp_KeyDown(sp, static_cast<UINT>(wParam), lParam); return 0;
    case WM_KEYUP: Sp_KeyUp(sp, static_cast<UINT>(wParam)); return 0;
    case WM_TIMER: Sp_Timer(sp); return 0;
    case WM_MOUSEMOVE:
      if (!sp->ignoreMove) Sp_MouseMove(sp, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Sp_ButtonDown(sp, msg, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_LBUTTONUP:
      Sp_Release(sp);
      Sp_Command(sp, KVVN_BUTTONUP);
      return 0;
    case WM_MOUSEWHEEL: Sp_Wheel(sp, wParam); return KVVM_WHEELHANDLED;
    default:
      if (msg >= 0x0400 && msg <= 0x7FFF) return SpinnerControlMessage(sp, msg, wParam, lParam);
      return 0;
  }
}

// Works on the record directly with the same rule for Home as Spinner_DefScrollProc, but gives
// begin and end codes no special treatment.
int SpinnerInst_DefScrollProc(tKVSPINNER* sp, int code, int, int line, int page) {
  int v;
  if (sp->vertical && code == SB_TOP && GetKeyState(VK_CONTROL) >= 0 && sp->maximum >= 1 && sp->minimum < 0)
    v = 0;
  else
    v = KvValue_Scroll(code, sp->position, sp->minimum, sp->maximum, line, page, sp->vertical);
  sp->position = KvValue_Clamp(v, sp->minimum, sp->maximum);
  return sp->position;
}

// Stores the rectangle and lays the parts out again; it requests no repaint, so that is left to
// the host.
void SpinnerInst_Move(tKVSPINNER* sp, const RECT* rect) {
  if (!sp || !rect) return;
  sp->rcControl = *rect;
  Sp_Layout(sp);
}

UINT SpinnerInst_SetId(tKVSPINNER* sp, UINT id) { return sp->id = id; }

tKVSPINNER* SpinnerInst_SetOwnerHwnd(tKVSPINNER* sp, HWND host) {
  // A spinner with its own window keeps it; just a windowless one can change host.
  if (sp && sp->windowless) sp->hwnd = host;
  return sp;
}

// A null procedure silences the reports, as Sp_Report checks for one.
void SpinnerInst_SetScrollProc(tKVSPINNER* sp, KVSCROLLPROC proc, LPARAM context) {
  sp->scrollProc = proc;
  sp->context = context;
}

}  // extern "C"
