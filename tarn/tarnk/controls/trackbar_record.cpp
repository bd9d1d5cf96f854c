// The trackbar's record, taper, value protocol, window class and windowless
// entry points.
#include <cstdlib>
#include <cstring>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tarnk/controls/trackbar_internal.h"
#include "tarnk/core/language/langimages.h"

namespace {

// A breakpoint of a piecewise linear curve. Both columns must rise strictly down a table, because
// TaperLookup divides by the difference of neighbouring entries in whichever column is the input.
struct TaperPoint {
  int value, position;
};
// Steep at the low end: value 60 out of 1000 already lies at position 400 out of 1000.
constexpr TaperPoint kAudioTaper[] = {{0, 0},     {30, 250},  {60, 400},  {120, 500},
                                      {250, 600}, {400, 800}, {700, 950}, {1000, 1000}};
// From 20 upwards a doubling of the value adds 1000 positions; between two breakpoints the curve
// is a straight line, not a logarithm.
constexpr TaperPoint kOctaveTaper[] = {{0, 0},          {20, 1000},     {40, 2000},     {80, 3000},
                                       {160, 4000},     {320, 5000},    {640, 6000},    {1280, 7000},
                                       {2560, 8000},    {5120, 9000},   {10240, 10000}, {20480, 11000},
                                       {40960, 12000},  {81920, 13000}, {163840, 14000}};


// Table lookup on |v| with v's sign; `inverse` exchanges the columns.
int TaperLookup(const TaperPoint* t, size_t n, int v, bool inverse) {
  // Widened before the sign is dropped, since the magnitude of the lowest int does not fit an int.
  const long long a = std::llabs(static_cast<long long>(v));
  auto in = [&](size_t i) -> long long { return inverse ? t[i].position : t[i].value; };
  auto out = [&](size_t i) -> long long { return inverse ? t[i].value : t[i].position; };
  // Beyond the last breakpoint the input comes back unchanged instead of being held at the table's
  // end: 1500 through the audio table stays 1500.
  if (a > in(n - 1)) return v;
  // Starting at 1 guarantees a left neighbour, so 0 falls into the first segment.
  size_t i = 1;
  while (i < n - 1 && in(i) < a) ++i;
  // Linear interpolation with truncating division. Audio value 90 lies between 60 and 120: 400 +
  // 30 * 100 / 60 = 450. The inverse of 450 is 60 + 50 * 60 / 100 = 90.
  const long long r = out(i - 1) + (a - in(i - 1)) * (out(i) - out(i - 1)) / (in(i) - in(i - 1));
  return static_cast<int>(v < 0 ? -r : r);
}

// KVTBS_OCTAVE picks the octave table and its absence the audio table; whether the control is
// tapered at all is for the caller to test.
int TaperT(const tKVTRACKBAR* tb, int v, bool inverse) {
  if (tb->style & KVTBS_OCTAVE) return TaperLookup(kOctaveTaper, std::size(kOctaveTaper), v, inverse);
  return TaperLookup(kAudioTaper, std::size(kAudioTaper), v, inverse);
}

// Both ends of a range change: the default value, the taper and the
// position again.
void RangeChanged(tKVTRACKBAR* tb, bool redraw) {
  // A range change overwrites the default value, so a KVVM_SETDEFAULT has to follow the range
  // messages, not precede them.
  tb->defaultValue = KvValue_DefaultOf(tb->minimum, tb->maximum);
  if (tb->style & KVTBS_TAPER) Tb_ComputeTaper(tb);
  // Setting the position to itself clamps it into the new range; the taper constants depend on
  // both ends and are therefore refreshed first.
  Tb_SetPosition(tb, tb->position, redraw, KVTB_SAT_NORMAL);
}

// Looks at bit 0 of `on` alone, so 1 and -1 switch the flag on and 2 switches it off. The answer
// is the resulting state as -1 or 0.
LRESULT SetFlag(tKVTRACKBAR* tb, DWORD flag, WPARAM redraw, LPARAM on) {
  if (on & 1)
    tb->flags |= flag;
  else
    tb->flags &= ~flag;
  // A windowless record's hwnd is the host window, and a null rectangle would repaint the whole
  // host, so that case is left out.
  if (redraw && !(tb->flags & KVTBF_WINDOWLESS)) InvalidateRect(tb->hwnd, nullptr, TRUE);
  return (tb->flags & flag) ? -1 : 0;
}

// Shared by the window procedure and TrackbarInst_Message, so windowed and windowless trackbars
// answer the same value messages.
LRESULT ControlMessage(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case KVVM_GETPOS: return tb->position;
    case KVVM_GETMIN: return tb->minimum;
    case KVVM_GETMAX: return tb->maximum;
    case KVVM_SETRANGE:
      // The SHORT cast restores the sign of each half: a low word of 0xFF9C becomes -100. Ends
      // outside -32768 to 32767 need KVVM_SETMIN and KVVM_SETMAX, which take the whole lParam.
      tb->minimum = static_cast<SHORT>(LOWORD(lParam));
      tb->maximum = static_cast<SHORT>(HIWORD(lParam));
      RangeChanged(tb, wParam != 0);
      return 0;
    case KVVM_SETMIN:
      tb->minimum = static_cast<int>(lParam);
      RangeChanged(tb, wParam != 0);
      return 0;
    case KVVM_SETMAX:
      tb->maximum = static_cast<int>(lParam);
      RangeChanged(tb, wParam != 0);
      return 0;
    case KVVM_SETPOS:
      Tb_SetPosition(tb, static_cast<int>(lParam), wParam != 0, KVTB_SAT_NORMAL);
      // Answers the position after clamping, which can differ from the one asked for.
      return tb->position;
    case KVVM_SETDEFAULT:
      tb->defaultValue = KvValue_Clamp(static_cast<int>(lParam), tb->minimum, tb->maximum);
      return tb->defaultValue;
    case KVTBM_GETCHANNEL:
      // Travel in the low word, the channel's left edge in the high word, both cut to 16 bits.
      return MAKELONG(tb->travel, tb->rcChannel.left);
    case KVTBM_BARATDEFAULT: return SetFlag(tb, KVTBF_BARATDEFAULT, wParam, lParam);
    case KVTBM_SHOWVALUEBAR: return SetFlag(tb, KVTBF_VALUEBAR, wParam, lParam);
    case KVTBM_SETCOLOR:
      tb->colour = static_cast<COLORREF>(lParam);
      return 0;
    case KVTBM_GETCOLOR: return tb->colour;
    case KVTBM_SETCONTEXT:
      tb->context = lParam;
      return 0;
    case KVTBM_GETCONTEXT: return tb->context;
    case KVTBM_SETTHUMBIMAGES:
      return TrackbarInst_SetThumbImageList(tb, reinterpret_cast<const HIMAGELIST*>(wParam),
                                            reinterpret_cast<const INT*>(lParam));
    default:
      if (msg >= 0x7F0A && msg <= 0x7F0E) return Tb_Controller(tb, msg, wParam, lParam);
      return 0;
  }
}

// A window's scroll procedure: the action as a scroll message to the owner.
int CALLBACK WindowScrollProc(void* instance, UINT, LPARAM, int code, int value) {
  auto* tb = static_cast<tKVTRACKBAR*>(instance);
  const UINT msg = Tb_Vertical(tb) ? WM_VSCROLL : WM_HSCROLL;
  // Just 16 bits of the value fit the message: 70000 arrives as 4464. KVVM_GETPOS answers the
  // stored position in full.
  return static_cast<int>(SendMessageW(Tb_NotifyWindow(tb), msg, MAKEWPARAM(code, LOWORD(value)),
                                       reinterpret_cast<LPARAM>(tb->hwnd)));
}

// Sets up a record for both kinds of trackbar. Fields and flag bits not assigned here keep what
// the memory held, so the record must come in zeroed, as LPTR delivers it in the window procedure.
void Init(tKVTRACKBAR* tb, DWORD style, const RECT& rect, HWND hwnd, HWND parent, UINT id, KVSCROLLPROC proc,
          LPARAM context) {
  tb->hwnd = hwnd;
  tb->style = style;
  tb->id = id;
  tb->context = context;
  // A control that is its own parent cannot exist as a window, so equal handles mark a record that
  // lives inside its host.
  const bool windowless = hwnd == parent;
  if (windowless) tb->flags |= KVTBF_WINDOWLESS;
  tb->scrollProc = proc;
  // A separate notify window is stored just when the given parent is not the one GetParent
  // reports. Null makes Tb_NotifyWindow ask GetParent at the time of sending, so it follows a
  // later change of parent.
  tb->notify = GetParent(hwnd) != parent ? parent : nullptr;
  tb->defaultValue = 50;
  tb->position = 50;
  tb->captured = KVTBP_NONE;
  tb->minimum = 0;
  tb->maximum = 100;
  // Needs the style, minimum and maximum set above. It runs for untapered controls too, which
  // leaves the divisor taperSpan at 1 or more.
  Tb_ComputeTaper(tb);
  tb->flags &= ~(KVTBF_DISABLED | KVTBF_VERT | KVTBF_FINE | KVTBF_NOTIFY | KVTBF_NOREDRAW);
  if (style & WS_DISABLED) tb->flags |= KVTBF_DISABLED;
  if (style & KVTBS_VERT) tb->flags |= KVTBF_VERT;
  if (style & KVTBS_NOTIFY) tb->flags |= KVTBF_NOTIFY;
  if (style & KVTBS_NOREDRAW) tb->flags |= KVTBF_NOREDRAW;
  tb->rcControl = rect;
  HDC screen = GetDC(nullptr);
  // NUMCOLORS is -1 on devices with more than 8 bits per pixel, that is, without a small fixed
  // colour table.
  if (GetDeviceCaps(screen, NUMCOLORS) == -1)
    tb->flags |= KVTBF_MANYCOLOURS;
  else
    tb->flags &= ~KVTBF_MANYCOLOURS;
  ReleaseDC(nullptr, screen);
  tb->colour = GetSysColor(COLOR_3DFACE);
  tb->flags |= KVTBF_FLAT | KVTBF_VALUEBAR;
  // Remembers whether the flag was set on entry; this must happen before the flag is forced on
  // below. TrackbarInst_SetThumbBitmap restores the flag from here, and the style from
  // initialStyle.
  tb->savedButtons = (tb->flags & KVTBF_NOARROWS) ? -1 : 0;
  tb->initialStyle = style;
  tb->style |= KVTBS_NOARROWS;
  tb->flags |= KVTBF_NOARROWS;
  // Comes last, once the rectangle, range, style and flags are in place.
  Tb_Layout(tb);
}

// The record pointer sits in the window's extra bytes, which are zero until WM_CREATE and again
// after WM_DESTROY.
tKVTRACKBAR* RecordOf(HWND hwnd) { return reinterpret_cast<tKVTRACKBAR*>(GetWindowLongPtrW(hwnd, 0)); }

LRESULT CALLBACK TrackbarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTRACKBAR* tb = RecordOf(hwnd);
  // Messages before WM_CREATE, such as WM_NCCREATE, and after WM_DESTROY find no record and get
  // default handling.
  if (!tb) {
    if (msg != WM_CREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
    tb = static_cast<tKVTRACKBAR*>(LocalAlloc(LPTR, sizeof(tKVTRACKBAR)));
    // -1 from WM_CREATE makes the window's creation fail.
    if (!tb) return -1;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(tb));
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    const RECT rect{0, 0, cs->cx, cs->cy};
    // For a child window hMenu carries the control id; the creation parameter becomes the record's
    // context.
    Init(tb, static_cast<DWORD>(cs->style), rect, hwnd, cs->hwndParent,
         static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu)), WindowScrollProc,
         reinterpret_cast<LPARAM>(cs->lpCreateParams));
    return 0;
  }
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      // Unbinding needs the live record, so it precedes the free. Clearing the slot sends
      // WM_NCDESTROY down the path without a record.
      Trackbar_Unbind(tb);
      LocalFree(tb);
      SetWindowLongPtrW(hwnd, 0, 0);
      break;
    case WM_SIZE:
      GetClientRect(hwnd, &tb->rcControl);
      Tb_Layout(tb);
      break;
    case WM_SETFOCUS:
      Tb_SetFocus(tb);
      break;
    case WM_KILLFOCUS:
      Tb_KillFocus(tb);
      break;
    case WM_ENABLE:
      if (wParam)
        tb->flags &= ~KVTBF_DISABLED;
      else
        tb->flags |= KVTBF_DISABLED;
      Tb_Layout(tb);
      if (!(tb->flags & KVTBF_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT client;
        GetClientRect(hwnd, &client);
        Tb_FullPaint(tb, dc, client, true);
        // The caret is placed relative to the thumb, so it is set again after painting while the
        // control has the focus.
        if (tb->flags & KVTBF_FOCUS) SetCaretPos(tb->rcThumb.left + tb->focusX, tb->rcThumb.top + tb->focusY);
      }
      EndPaint(hwnd, &ps);
      break;
    }
    case WM_ERASEBKGND:
      // Nothing is erased here; WM_PAINT draws the control through Tb_FullPaint, which avoids a
      // flash of background in between.
      return 0;
    case WM_CANCELMODE:
      Tb_Release(tb);
      return 0;
    case WM_CONTEXTMENU:
      // No context menu while a part of the control is captured.
      if (tb->captured != KVTBP_NONE) return 0;
      break;
    case WM_GETDLGCODE:
      // During a mouse capture the control claims all keys, so a dialog does not act on Enter or
      // Escape; otherwise it takes arrows and characters and leaves Tab to the dialog.
      return GetCapture() == hwnd ? DLGC_WANTALLKEYS : DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
    case WM_KEYUP:
      Tb_Key(tb, msg == WM_KEYDOWN, static_cast<UINT>(wParam), lParam);
      break;
    case WM_TIMER:
      Tb_Timer(tb);
      return 0;
    case WM_MOUSEMOVE:
      if (!(tb->flags & KVTBF_IGNOREMOVE)) Tb_MouseMove(tb, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      Tb_ButtonDown(tb, msg, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      break;
    case WM_LBUTTONUP:
      // The action is ended before the owner hears of it, so the owner's handler runs after
      // Tb_Release.
      Tb_Release(tb);
      Tb_Command(tb, KVVN_BUTTONUP);
      break;
    case WM_MOUSEWHEEL:
      Tb_Wheel(tb, wParam);
      // Returning here keeps the message from DefWindowProcW, which would pass the wheel on to the
      // parent.
      return KVVM_WHEELHANDLED;
    default:
      if (msg >= 0x0400 && msg <= 0x7FFF) return ControlMessage(tb, msg, wParam, lParam);
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Maps a value to its place on the curve, scaled back into the units of the range. With 0 to 1000
// and the audio table, the span is 1000 and the offset 0, so 60 becomes 400.
int Tb_Tapered(const tKVTRACKBAR* tb, int v) {
  if (!(tb->style & KVTBS_TAPER)) return v;
  const long long range = static_cast<long long>(tb->maximum) - tb->minimum;
  return static_cast<int>(tb->taperOffset + TaperT(tb, v, false) * range / tb->taperSpan);
}

// The reverse of Tb_Tapered, up to truncation: for 0 to 100 on the audio table (span 466), 30
// becomes 53, and 53 comes back as 29. An empty range returns the minimum, as its width is the
// divisor.
int Tb_Untapered(const tKVTRACKBAR* tb, int w) {
  if (!(tb->style & KVTBS_TAPER)) return w;
  const long long range = static_cast<long long>(tb->maximum) - tb->minimum;
  if (range == 0) return tb->minimum;
  return TaperT(tb, static_cast<int>((static_cast<long long>(w) - tb->taperOffset) * tb->taperSpan / range), true);
}

// Derives scale and offset so that both ends of the range map to themselves. Octave range 20 to
// 20480: the curve gives 1000 and 11000, span 10000, offset 20480 - 11000 * 20460 / 10000 = -2026;
// then 20 maps to -2026 + 2046 = 20.
void Tb_ComputeTaper(tKVTRACKBAR* tb) {
  const long long tMax = TaperT(tb, tb->maximum, false), tMin = TaperT(tb, tb->minimum, false);
  long long span = tMax - tMin;
  // The span divides here and in Tb_Tapered, so an empty or reversed range must not leave it at 0
  // or below.
  if (span < 1) span = 1;
  tb->taperSpan = static_cast<int>(span);
  const long long range = static_cast<long long>(tb->maximum) - tb->minimum;
  tb->taperOffset = static_cast<int>(tb->maximum - tMax * range / span);
}

void Tb_SetPosition(tKVTRACKBAR* tb, int v, bool redraw, int saturation) {
  v = KvValue_Clamp(v, tb->minimum, tb->maximum);
  // Without redraw the thumb's rectangle still follows the value, so later painting and caret
  // placement use the new place.
  if (!redraw) {
    tb->position = v;
    Tb_PlaceThumb(tb);
  } else if (Tb_Pixel(tb, v) == Tb_Pixel(tb, tb->position)) {
    // The old and new values share a pixel, so the value is stored without moving or repainting
    // the thumb.
    tb->position = v;
  } else {
    tb->position = v;
    Tb_PlaceThumb(tb);
    Tb_Invalidate(tb);
  }
  Tb_UpdateForce(tb, saturation);
}

// A record without a scroll procedure is allowed and reports nothing.
void Tb_Report(tKVTRACKBAR* tb, int code, int value) {
  if (tb->scrollProc) tb->scrollProc(tb, tb->id, tb->context, code, value);
}

void Tb_Invalidate(tKVTRACKBAR* tb) {
  if (tb->flags & KVTBF_NOREDRAW) return;
  // Restricted to the control's own rectangle, because a windowless control shares its window with
  // the rest of the host.
  InvalidateRect(tb->hwnd, &tb->rcControl, FALSE);
  // A real window is painted at once so the thumb keeps up with the mouse; a windowless one waits
  // for the host's next paint.
  if (!(tb->flags & KVTBF_WINDOWLESS)) UpdateWindow(tb->hwnd);
}

HWND Tb_NotifyWindow(const tKVTRACKBAR* tb) { return tb->notify ? tb->notify : GetParent(tb->hwnd); }

void Tb_Command(tKVTRACKBAR* tb, int code) {
  if (!(tb->flags & KVTBF_NOTIFY)) return;
  SendMessageW(Tb_NotifyWindow(tb), WM_COMMAND, MAKEWPARAM(tb->id, code), reinterpret_cast<LPARAM>(tb->hwnd));
}

extern "C" {

BOOL TrackbarInitialize(HINSTANCE module, LPCWSTR className) {
  WNDCLASSW wc{};
  // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive; the window procedure treats it as another
  // press, so fast clicking loses none.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = TrackbarWndProc;
  // Room for the record pointer that RecordOf reads.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = module;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) != 0;
}

BOOL TrackbarTerminate(HINSTANCE module, LPCWSTR className) { return UnregisterClassW(className, module); }

// For an owner's WM_HSCROLL or WM_VSCROLL handler: asks the control for its state by message,
// computes the step and stores it with redraw. A code that KvValue_Scroll does not handle leaves
// the position as it was.
int Trackbar_DefScrollProc(UINT, WPARAM wParam, HWND trackbar, int line, int page) {
  const int minimum = static_cast<int>(SendMessageW(trackbar, KVVM_GETMIN, 0, 0));
  const int maximum = static_cast<int>(SendMessageW(trackbar, KVVM_GETMAX, 0, 0));
  const int position = static_cast<int>(SendMessageW(trackbar, KVVM_GETPOS, 0, 0));
  const bool vertical = (GetWindowLongW(trackbar, GWL_STYLE) & KVTBS_VERT) != 0;
  const int v = KvValue_Scroll(LOWORD(wParam), position, minimum, maximum, line, page, vertical);
  return static_cast<int>(SendMessageW(trackbar, KVVM_SETPOS, 1, v));
}

UINT TrackbarInst_GetSize() { return sizeof(tKVTRACKBAR); }

// Passing the host as both window and parent is what makes Init mark the record windowless.
BOOL TrackbarInst_Init(tKVTRACKBAR* tb, DWORD style, const RECT* rect, HWND host, UINT id, KVSCROLLPROC proc,
                       LPARAM context) {
  if (!tb) return FALSE;
  const RECT r = rect ? *rect : RECT{};
  Init(tb, style, r, host, host, id, proc, context);
  return TRUE;
}

// The host forwards its messages here. Nothing reaches DefWindowProcW, and mouse coordinates must
// be in the host's client area, as rcControl is.
LRESULT TrackbarInst_Message(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!tb) return 0;
  switch (msg) {
    case WM_SETFOCUS: Tb_SetFocus(tb); return 0;
    case WM_KILLFOCUS: Tb_KillFocus(tb); return 0;
    case WM_ENABLE:
      if (wParam)
        tb->flags &= ~KVTBF_DISABLED;
      else
        tb->flags |= KVTBF_DISABLED;
      Tb_Layout(tb);
      Tb_Invalidate(tb);
      return 0;
    // The windowless control paints on this message, into the host's DC from wParam; WM_PAINT is
    // not handled here.
    case WM_ERASEBKGND: {
      RECT host;
      GetClientRect(tb->hwnd, &host);
      Tb_FullPaint(tb, reinterpret_cast<HDC>(wParam), host, false);
      return 0;
    }
    case WM_CANCELMODE: Tb_Release(tb); return 0;
    case WM_KEYDOWN:
    case WM_KEYUP: Tb_Key(tb, msg == WM_KEYDOWN, static_cast<UINT>(wParam), lParam); return 0;
    case WM_TIMER:
      // Timer ticks count only while the host window holds the mouse capture.
      if (GetCapture() == tb->hwnd) Tb_Timer(tb);
      return 0;
    case WM_MOUSEMOVE:
      if (!(tb->flags & KVTBF_IGNOREMOVE)) Tb_MouseMove(tb, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Tb_ButtonDown(tb, msg, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_LBUTTONUP:
      Tb_Release(tb);
      Tb_Command(tb, KVVN_BUTTONUP);
      return 0;
    case WM_MOUSEWHEEL: Tb_Wheel(tb, wParam); return KVVM_WHEELHANDLED;
    default:
      if (msg >= 0x0400 && msg <= 0x7FFF) return ControlMessage(tb, msg, wParam, lParam);
      return 0;
  }
}

// The windowless counterpart of Trackbar_DefScrollProc: works on the record directly and ignores
// the reported value.
int TrackbarInst_DefScrollProc(tKVTRACKBAR* tb, int code, int, int line, int page) {
  const int v = KvValue_Scroll(code, tb->position, tb->minimum, tb->maximum, line, page, Tb_Vertical(tb));
  Tb_SetPosition(tb, v, true, KVTB_SAT_NORMAL);
  return tb->position;
}

void TrackbarInst_Move(tKVTRACKBAR* tb, const RECT* rect) {
  if (!tb || !rect) return;
  tb->rcControl = *rect;
  Tb_Layout(tb);
}

UINT TrackbarInst_SetId(tKVTRACKBAR* tb, UINT id) { return tb->id = id; }

tKVTRACKBAR* TrackbarInst_SetOwnerHwnd(tKVTRACKBAR* tb, HWND host) {
  // A windowed trackbar is returned untouched, since its hwnd is its own window and not a host.
  if (!tb || !(tb->flags & KVTBF_WINDOWLESS)) return tb;
  tb->hwnd = host;
  tb->notify = host;
  return tb;
}

void TrackbarInst_GetMinSize(tKVTRACKBAR*, SIZE* size) {
  if (size) *size = SIZE{50, 19};
}

RECT TrackbarInst_GetThumbRect(tKVTRACKBAR* tb) { return tb->rcThumb; }

BOOL TrackbarInst_SetThumbImageList(tKVTRACKBAR* tb, const HIMAGELIST* lists, const INT* metrics) {
  if (!lists || !metrics) return TRUE;
  // The lists are compared by handle; with the same handles the call ends here and the metrics
  // passed along are not taken over.
  if (std::memcmp(tb->thumbLists, lists, sizeof tb->thumbLists) == 0) return TRUE;
  std::memcpy(tb->thumbLists, lists, sizeof tb->thumbLists);
  std::memcpy(tb->imageMetrics, metrics, sizeof tb->imageMetrics);
  // The thumb's extent along the travel: metrics[1] for a vertical control, metrics[2] for a
  // horizontal one.
  tb->thumbLength = Tb_Vertical(tb) ? metrics[1] : metrics[2];
  tb->flags |= KVTBF_FLAT;
  Tb_Invalidate(tb);
  return TRUE;
}

// Deletes neither bitmap nor mask. The previous bitmap goes back to the caller; the previous mask
// handle is dropped without being returned.
HBITMAP TrackbarInst_SetThumbBitmap(tKVTRACKBAR* tb, HBITMAP bitmap, HBITMAP mask) {
  HBITMAP previous = tb->thumbBitmap;
  tb->thumbBitmap = bitmap;
  tb->thumbMask = mask;
  if (!bitmap) {
    // Without a bitmap the length falls back to 12 for a flat thumb, else 8 for the small style
    // and 10 for the others.
    tb->thumbLength = Tb_Flat(tb) ? 12 : (tb->style & KVTBS_THUMBMASK) == KVTBS_THUMBSMALL ? 8 : 10;
    return previous;
  }
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  tb->thumbLength = Tb_Vertical(tb) ? bm.bmHeight : bm.bmWidth;
  // A bitmap thumb undoes what Init forced: the creation style returns, the arrow flag goes back
  // to its saved state, and the flat look is switched off.
  tb->style = tb->initialStyle;
  if (tb->savedButtons)
    tb->flags |= KVTBF_NOARROWS;
  else
    tb->flags &= ~KVTBF_NOARROWS;
  tb->flags &= ~KVTBF_FLAT;
  return previous;
}

}  // extern "C"
