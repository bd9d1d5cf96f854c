// The knob's record: defaults, setters and getters, notifications and the
// window class over the shared handlers.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/win32.h"
#include "tarnk/controls/knob_internal.h"
#include "tarnk/core/text/format.h"

namespace {

// Returned for a wheel message whatever Kb_Input reports, so the message does not go on to
// DefWindowProcW, which would pass it up to the parent.
constexpr int kKnobWheelHandled = 105;

// Serves both forms of the knob. It leaves hwnd, id, param, rect and the notification owner to the
// caller, and it clears the callbacks, so a caller's own callback has to be stored after this
// call.
void KnobDefaults(tKVKNOB* k, DWORD style) {
  k->style = style;
  // Keeps the windowless bit alone, so focus or other leftover state is dropped and Knob_Init must
  // set that bit before calling.
  k->state &= KVKST_WINDOWLESS;
  if (style & WS_DISABLED) k->state |= KVKST_DISABLED;
  if (style & KVKS_TIP) k->state |= KVKST_TIP;
  if (style & KVKS_NOTIFY) k->state |= KVKST_NOTIFY;
  if (style & KVKS_OWNERREDRAW) k->state |= KVKST_OWNERREDRAW;
  k->startAngle = 0;
  k->neutral = 0;
  k->visibleRange = 360;
  k->minimum = 0;
  k->maximum = 1;
  k->value = 0;
  k->smallStep = 0.1f;
  k->bigStep = 0.5f;
  k->images = nullptr;
  k->tipText = nullptr;
  k->notify = nullptr;
  k->tracking = KVKNOB_IDLE;
}

// The extra window bytes start as zero, so this is null before WM_CREATE has stored the record and
// again once WM_DESTROY has cleared it.
tKVKNOB* KnobOf(HWND hwnd) { return reinterpret_cast<tKVKNOB*>(GetWindowLongPtrW(hwnd, 0)); }

// Allocates the record that WM_DESTROY deletes. Returning -1 from WM_CREATE makes the window
// creation fail, so no knob window lives on without a record.
LRESULT KnobCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  auto* k = new (std::nothrow) tKVKNOB();
  if (!k) return -1;
  KnobDefaults(k, static_cast<DWORD>(cs->style));
  k->hwnd = hwnd;
  k->id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu));
  k->param = static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->lpCreateParams));
  // For a child window the two handles agree and null is stored, so Kb_Owner asks GetParent afresh
  // and follows a later change of parent. Where they differ, the handle given at creation is kept.
  k->notifyOwner = cs->hwndParent != GetParent(hwnd) ? cs->hwndParent : nullptr;
  k->rect = RECT{0, 0, cs->cx, cs->cy};
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(k));
  return 0;
}

void KnobPaintWindow(tKVKNOB* k) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(k->hwnd, &ps);
  Knob_Paint(k, dc, TRUE);
  // The caret is shared by the thread's message queue, so it is moved only while this knob has the
  // focus state.
  if (k->state & KVKST_FOCUS) SetCaretPos(k->rect.left, k->rect.top);
  EndPaint(k->hwnd, &ps);
}

LRESULT KnobTipText(tKVKNOB* k, NMHDR* hdr) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
  // The text goes into the structure's own buffer, so no string of the knob has to outlive the
  // notification.
  Kb_ValueText(k, info->szText);
  info->lpszText = nullptr;
  info->hinst = nullptr;
  return 0;
}

LRESULT CALLBACK KnobWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return KnobCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
  tKVKNOB* k = KnobOf(hwnd);
  // Messages such as WM_NCCREATE come before the record exists and WM_NCDESTROY comes after it is
  // gone; both get the default handling.
  if (!k) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      // Releasing the capture sends WM_CAPTURECHANGED back into this procedure at once, so the
      // record must still be in place. The slot is cleared before the delete so that later
      // messages cannot reach freed memory.
      if (GetCapture() == hwnd) ReleaseCapture();
      SetWindowLongPtrW(hwnd, 0, 0);
      delete k;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SIZE: GetClientRect(hwnd, &k->rect); break;
    case WM_PAINT: KnobPaintWindow(k); return 0;
    case WM_ERASEBKGND: return 0;
    // During a capture the knob claims all keys, so a dialog does not take Escape or Enter for
    // itself; otherwise arrows and characters are enough and Tab still moves the focus.
    case WM_GETDLGCODE: return GetCapture() == hwnd ? DLGC_WANTALLKEYS : (DLGC_WANTARROWS | DLGC_WANTCHARS);
    case WM_CONTEXTMENU:
      if (k->tracking == KVKNOB_DRAGGING) return 0;
      break;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr && hdr->code == static_cast<UINT>(TTN_GETDISPINFOW)) KnobTipText(k, hdr);
      break;
    }
    case WM_MOUSEWHEEL: {
      bool handled = false;
      Kb_Input(k, msg, wParam, lParam, &handled);
      return kKnobWheelHandled;
    }
    default: {
      bool handled = false;
      // The flag is not read here: input that Kb_Input handled still goes on to DefWindowProcW.
      Kb_Input(k, msg, wParam, lParam, &handled);
      break;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

HWND Kb_Owner(const tKVKNOB* k) {
  if (k->notifyOwner) return k->notifyOwner;
  return k->hwnd ? GetParent(k->hwnd) : nullptr;
}

void Kb_Redraw(tKVKNOB* k) {
  // An owner that redraws the knob itself gets the rectangle invalidated in its own window,
  // without an immediate repaint.
  if ((k->state & KVKST_OWNERREDRAW) && k->notifyOwner) {
    InvalidateRect(k->notifyOwner, &k->rect, FALSE);
    return;
  }
  if (!k->hwnd) return;
  InvalidateRect(k->hwnd, &k->rect, FALSE);
  // A knob window is repainted at once so it keeps up with the input. For the windowless form hwnd
  // is the host's window, which is left to paint in its own time.
  if (!(k->state & KVKST_WINDOWLESS)) UpdateWindow(k->hwnd);
}

// The windowless form calls its callback whether or not the notify bit is set; a knob window needs
// the bit and sends WM_NOTIFY, which returns after the owner has dealt with it.
void Kb_Notify(tKVKNOB* k, int reason) {
  if (k->state & KVKST_WINDOWLESS) {
    if (k->notify) k->notify(k, k->id, k->param, reason, k->value);
    return;
  }
  if (!(k->state & KVKST_NOTIFY)) return;
  tKVKNOBNOTIFY n{};
  n.hdr = NMHDR{k->hwnd, k->id, static_cast<UINT>(KVKN_VALUE)};
  n.param = k->param;
  n.reason = static_cast<UINT>(reason);
  n.value = k->value;
  if (HWND to = Kb_Owner(k)) SendMessageW(to, WM_NOTIFY, k->id, reinterpret_cast<LPARAM>(&n));
}

// Needs the notify bit in both forms. WM_COMMAND has room for 16 bits of id, so an id of 0x12345
// arrives as 0x2345.
void Kb_Command(tKVKNOB* k, int code) {
  if (!(k->state & KVKST_NOTIFY)) return;
  if (HWND to = Kb_Owner(k))
    SendMessageW(to, WM_COMMAND, MAKEWPARAM(LOWORD(k->id), code), reinterpret_cast<LPARAM>(k->hwnd));
}

// A NaN fails both comparisons and comes back unchanged.
float Kb_Clamp(const tKVKNOB* k, float v) {
  if (v < k->minimum) return k->minimum;
  if (v > k->maximum) return k->maximum;
  return v;
}

// A positive count lowers the value. With the default steps and range, 0.6 and a count of 1 give
// 0.5 in fine mode and 0.1 otherwise; a count of 2 in coarse mode gives -0.4, clamped to 0.
float Kb_Stepped(const tKVKNOB* k, float count, bool fine) {
  return Kb_Clamp(k, k->value - count * (fine ? k->smallStep : k->bigStep));
}

void Kb_SetFromInput(tKVKNOB* k, float v) {
  k->value = Kb_Clamp(k, v);
  Kb_Redraw(k);
}

double Kb_Fraction(const tKVKNOB* k, float v) {
  // An empty range has nothing to sweep: the knob rests at its start.
  const double range = static_cast<double>(k->maximum) - k->minimum;
  // The subtraction is done in double so that two large float limits do not overflow; infinite or
  // NaN limits count as an empty range.
  if (range == 0 || !std::isfinite(range)) return 0;
  // Not clamped: on a range of -10 to 10 a value of 5 gives 15 / 20 = 0.75, and 20 gives 1.5.
  return (static_cast<double>(v) - k->minimum) / range;
}

// The buffer must hold KVKNOB_TIPCHARS characters. A tip callback replaces the number, and a null
// string from it gives an empty text.
void Kb_ValueText(tKVKNOB* k, LPWSTR out) {
  out[0] = 0;
  if (k->tipText) {
    LPCWSTR text = k->tipText(k->id, k->value);
    int n = 0;
    while (text && text[n] && n < KVKNOB_TIPCHARS - 1) {
      out[n] = text[n];
      ++n;
    }
    out[n] = 0;
    return;
  }
  KvPrintF(out, KVKNOB_TIPCHARS, u"$.2f", static_cast<double>(k->value));
}

extern "C" BOOL KnobInitialize(HINSTANCE instance, LPCWSTR className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = KnobWndProc;
  // Room for the record pointer that KnobOf reads at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
  wc.lpszClassName = className ? className : KVKNOB_CLASS;
  return RegisterClassExW(&wc) != 0;
}

extern "C" BOOL KnobTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVKNOB_CLASS, instance);
}

extern "C" UINT Knob_GetSizeInBytes() { return sizeof(tKVKNOB); }

extern "C" BOOL Knob_Init(tKVKNOB* k, DWORD style, const RECT* rect, HWND owner, UINT id, UINT param,
                          KVKNOBNOTIFYPROC notify) {
  if (!k) return FALSE;
  // Plain assignment, since the caller's memory may hold anything; it must come before
  // KnobDefaults, which reads this bit.
  k->state = KVKST_WINDOWLESS;
  KnobDefaults(k, style);
  k->hwnd = owner;
  k->notifyOwner = owner;
  k->id = id;
  k->param = param;
  k->notify = notify;
  k->rect = rect ? *rect : RECT{0, 0, 0, 0};
  return TRUE;
}

extern "C" void Knob_SetId(tKVKNOB* k, UINT id) {
  if (k) k->id = id;
}

extern "C" void Knob_Move(tKVKNOB* k, const RECT* rect) {
  if (k && rect) k->rect = *rect;
}

// A result of 0 can mean either that the message was not handled or that it was handled with 0.
extern "C" LRESULT Knob_HandleMessage(tKVKNOB* k, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!k) return 0;
  bool handled = false;
  const LRESULT r = Kb_Input(k, msg, wParam, lParam, &handled);
  return handled ? r : 0;
}

namespace {

// Stores without clamping or notifying, so a host can set the limits and the value in whatever
// order it likes. A value outside the range stays there until input clamps it.
void KnobStore(tKVKNOB* k, float* field, float v, BOOL redraw) {
  if (!k) return;
  *field = v;
  if (redraw) Kb_Redraw(k);
}

}  // namespace

extern "C" void Knob_SetStartAngle(tKVKNOB* k, float v, BOOL redraw) { KnobStore(k, k ? &k->startAngle : nullptr, v, redraw); }
extern "C" void Knob_SetVisRange(tKVKNOB* k, float v, BOOL redraw) { KnobStore(k, k ? &k->visibleRange : nullptr, v, redraw); }
extern "C" void Knob_SetLogMin(tKVKNOB* k, float v, BOOL redraw) { KnobStore(k, k ? &k->minimum : nullptr, v, redraw); }
extern "C" void Knob_SetLogMax(tKVKNOB* k, float v, BOOL redraw) { KnobStore(k, k ? &k->maximum : nullptr, v, redraw); }
extern "C" void Knob_SetLogPos(tKVKNOB* k, float v, BOOL redraw) { KnobStore(k, k ? &k->value : nullptr, v, redraw); }
// The painter compares this with the value for exact equality. The change shows at the next
// repaint, as none is requested here.
extern "C" void Knob_SetNeutralLogPos(tKVKNOB* k, float v) { KnobStore(k, k ? &k->neutral : nullptr, v, FALSE); }
extern "C" void Knob_SetSmallStepLog(tKVKNOB* k, float v) { KnobStore(k, k ? &k->smallStep : nullptr, v, FALSE); }
extern "C" void Knob_SetBigStepLog(tKVKNOB* k, float v) { KnobStore(k, k ? &k->bigStep : nullptr, v, FALSE); }

// Keeps the handle without taking ownership: deleting the knob does not destroy the list. Null
// returns to the drawn pointer.
extern "C" void Knob_SetImageList(tKVKNOB* k, HIMAGELIST images, BOOL redraw) {
  if (!k) return;
  k->images = images;
  if (redraw) Kb_Redraw(k);
}

extern "C" void Knob_SetTipCallback(tKVKNOB* k, KVKNOBTIPPROC proc) {
  if (k) k->tipText = proc;
}

extern "C" float Knob_GetStartAngle(const tKVKNOB* k) { return k ? k->startAngle : 0; }
extern "C" float Knob_GetNeutralLogPos(const tKVKNOB* k) { return k ? k->neutral : 0; }
extern "C" float Knob_GetVisRange(const tKVKNOB* k) { return k ? k->visibleRange : 0; }
extern "C" float Knob_GetLogMin(const tKVKNOB* k) { return k ? k->minimum : 0; }
extern "C" float Knob_GetLogMax(const tKVKNOB* k) { return k ? k->maximum : 0; }
extern "C" float Knob_GetLogPos(const tKVKNOB* k) { return k ? k->value : 0; }
extern "C" float Knob_GetSmallStepLog(const tKVKNOB* k) { return k ? k->smallStep : 0; }
extern "C" float Knob_GetBigStepLog(const tKVKNOB* k) { return k ? k->bigStep : 0; }
extern "C" void Knob_BigStep(tKVKNOB*, DWORD) {}
extern "C" void Knob_SmallStep(tKVKNOB*, DWORD) {}
