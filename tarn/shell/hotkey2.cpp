// The key-capture control: its record, key capture, focus, painting and
// messages.
#include "shell/hotkey2.h"

#include "mixer/keycapture.h"

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/listview.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "shell/keys.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Record flags.
constexpr DWORD kHkDisabled = 0x01, kHkFocus = 0x02, kHkWindowless = 0x04, kHkChords = 0x10;
constexpr DWORD kHkReportKeys = 0x20, kHkFocusCommands = 0x40, kHkNoInvalidate = 0x80;
// These two bits are running state and not taken from the style; HkFocusGained clears both.
constexpr DWORD kHkKeyHeld = 0x100, kHkChordHeld = 0x200;
// Tab, Enter and Esc are not covered by this base code, so the dialog keeps them until
// HkDialogCode adds DLGC_WANTALLKEYS.
constexpr UINT kHkDialogCode = DLGC_WANTARROWS | DLGC_WANTCHARS;
constexpr int kHkIBeam = 32513;
constexpr int kHkUiFont = 100;
constexpr int kHkTextRoom = 128;

// Null before HkCreate has stored the record and again once WM_DESTROY has cleared it.
tKVHOTKEY2INST* HkOf(HWND hwnd) { return reinterpret_cast<tKVHOTKEY2INST*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

HWND HkNotifyWindow(const tKVHOTKEY2INST* hk) { return hk->notify ? hk->notify : GetParent(hk->window); }

// Bits are only added here, never cleared, so the record must come in zeroed, as both callers
// provide. The whole style is kept too, because HkDialogCode tests its key bits later.
void HkInitFromStyle(tKVHOTKEY2INST* hk, DWORD style) {
  hk->style = style;
  hk->dialogCode = kHkDialogCode;
  if (style & WS_DISABLED) hk->flags |= kHkDisabled;
  if (style & KVHKS_CHORDS) hk->flags |= kHkChords;
  if (style & KVHKS_REPORTKEYS) hk->flags |= kHkReportKeys;
  if (style & KVHKS_FOCUSCOMMANDS) hk->flags |= kHkFocusCommands;
  if (style & KVHKS_NOINVALIDATE) hk->flags |= kHkNoInvalidate;
}

// Focus gain is reported here; its loss and the keys are the capture
// input's (mixer/keycapture.h).
void HkFocusGained(tKVHOTKEY2INST* hk) {
  // Held marks from an earlier focus are dropped, since the release of those keys may have gone to
  // another window.
  hk->flags = (hk->flags | kHkFocus) & ~(kHkKeyHeld | kHkChordHeld);
  HWND notify = HkNotifyWindow(hk);
  if (hk->flags & kHkWindowless) {
    // A windowless control reports only if its style asked for it, with 1 in the high word: id 5
    // arrives as 0x00010005. A control with its own window sends NM_SETFOCUS in any case.
    if (hk->flags & kHkFocusCommands)
      SendMessageW(notify, WM_COMMAND, MAKEWPARAM(hk->id & 0xFFFF, 1), reinterpret_cast<LPARAM>(hk->window));
  } else {
    NMHDR n{hk->window, hk->id & 0xFFFF, static_cast<UINT>(NM_SETFOCUS)};
    SendMessageW(notify, WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
  }
  // The caret is shared by all windows of the thread, so it is made on focus and not at creation.
  // It leaves two pixels above and below: a rectangle 20 high gets a caret of 16.
  CreateCaret(hk->window, nullptr, 1, hk->rect.bottom - hk->rect.top - 4);
  // The text width is the one the last HkPaint measured, or zero before the first paint.
  SetCaretPos(hk->rect.left + 2 + hk->textWidth, hk->rect.top + 2);
  ShowCaret(hk->window);
}

void HkPaint(tKVHOTKEY2INST* hk, HDC dc) {
  WCHAR text[kHkTextRoom] = {};
  Hotkey2_GetKeyName(text, kHkTextRoom, hk->key, hk->chord, hk->modifiers);
  HBRUSH brush = reinterpret_cast<HBRUSH>(
      SendMessageW(HkNotifyWindow(hk), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hk->window)));
  FillRect(dc, &hk->rect, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
  // The font must be selected before the text is measured, or the caret would stand off the drawn
  // text. The old one goes back at the end because the device context is the caller's.
  HGDIOBJ old = SelectObject(dc, hk->font ? hk->font : KvGetUIFont(kHkUiFont));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
  // The extra pixel puts the caret just past the text: with the left edge at 0 and a text 30 wide
  // it stands at 2 + 31 = 33.
  hk->textWidth = extent.cx + 1;
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  ExtTextOutW(dc, hk->rect.left + 2, hk->rect.top + 2, ETO_OPAQUE | ETO_CLIPPED, &hk->rect, text,
              static_cast<UINT>(lstrlenW(text)), nullptr);
  SelectObject(dc, old);
  // A changed key changes the width, and this is where the caret catches up. Without the focus the
  // caret may belong to another window.
  if (hk->flags & kHkFocus) SetCaretPos(hk->rect.left + 2 + hk->textWidth, hk->rect.top + 2);
}

UINT HkDialogCode(const tKVHOTKEY2INST* hk, const MSG* pending) {
  UINT code = hk->dialogCode;
  // A dialog may ask without a message in hand; it then gets the base code alone.
  if (!pending) return code;
  const WORD vk = static_cast<WORD>(pending->wParam);
  if (pending->message == WM_KEYDOWN || pending->message == WM_KEYUP) {
    // With Ctrl or Alt shown and no key yet, the next key is wanted whatever it is, so Ctrl+Enter
    // can be captured even without KVHKS_ENTER.
    const bool modifierShown = (hk->modifiers & (KVKEY_CTRL | KVKEY_ALT)) != 0 && !hk->key;
    const bool claimed = (vk == VK_TAB && (hk->style & KVHKS_TAB)) || (vk == VK_ESCAPE && (hk->style & KVHKS_ESC)) ||
                         (vk == VK_RETURN && (hk->style & KVHKS_ENTER));
    if (modifierShown || claimed) code |= DLGC_WANTALLKEYS;
  } else if ((pending->message == WM_SYSKEYDOWN || pending->message == WM_SYSKEYUP) && (hk->style & KVHKS_SYSKEYS)) {
    code |= DLGC_WANTALLKEYS;
  }
  return code;
}

LRESULT HkCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  // The zeroed memory is what HkInitFromStyle relies on. On failure -1 makes the window's creation
  // fail.
  auto* hk = static_cast<tKVHOTKEY2INST*>(calloc(1, sizeof(tKVHOTKEY2INST)));
  if (!hk) return -1;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hk));
  hk->window = hwnd;
  // For a child window the menu handle carries the control's id.
  hk->id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu));
  hk->userData = cs->lpCreateParams;
  HkInitFromStyle(hk, static_cast<DWORD>(cs->style));
  // Kept only where GetParent would not find the window given at creation; HkNotifyWindow then
  // prefers it.
  if (cs->hwndParent && cs->hwndParent != GetParent(hwnd)) hk->notify = cs->hwndParent;
  // These are creation coordinates, relative to the parent; WM_SIZE replaces them with the client
  // rectangle, which starts at 0,0.
  hk->rect = RECT{cs->x, cs->y, cs->x + cs->cx, cs->y + cs->cy};
  return 0;
}

LRESULT CALLBACK Hotkey2_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return HkCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
  tKVHOTKEY2INST* hk = HkOf(hwnd);
  if (!hk) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_SIZE: GetClientRect(hwnd, &hk->rect); return 0;
    case WM_DESTROY:
      // Cleared before the record is freed: WM_NCDESTROY still follows and must find no record.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      free(hk);
      return 0;
    // The font is borrowed and not deleted with the record, so its sender must keep it alive.
    case WM_SETFONT: hk->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(hk->font);
    case WM_ENABLE: Hotkey2_OnEnable(static_cast<BOOL>(wParam), hk); return 0;
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    case WM_CANCELMODE: return 0;
    case WM_GETDLGCODE: return HkDialogCode(hk, reinterpret_cast<const MSG*>(lParam));
    case WM_SETFOCUS: HkFocusGained(hk); return 0;
    case WM_KILLFOCUS: Hotkey2_OnKillFocus(hk); return 0;
    case WM_KEYDOWN:
    // System keys are handled as plain ones and kept from DefWindowProcW, so Alt+F4 typed here
    // does not close the window.
    case WM_SYSKEYDOWN: Hotkey2_OnKey(WM_KEYDOWN, static_cast<WORD>(wParam), hk); return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP: Hotkey2_OnKey(WM_KEYUP, static_cast<WORD>(wParam), hk); return 0;
    case WM_CHAR:
    // The key was already taken at its key-down; the default handling of WM_SYSCHAR would search
    // the menus for it.
    case WM_SYSCHAR: return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HkPaint(hk, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      // wParam is not passed on: a value message carries its data through lParam.
      if (msg >= WM_USER && msg <= 0x7FFF) return Hotkey2_OnValueMessage(msg, reinterpret_cast<void*>(lParam), hk);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

BOOL Hotkey2Class_Initialize(HINSTANCE module, LPCWSTR className) {
  if (!className) className = KVHOTKEY2_CLASS;
  WNDCLASSW existing{};
  // A name already registered counts as success, so repeated calls are allowed; RegisterClassW
  // would fail on the duplicate.
  if (GetClassInfoW(module, className, &existing)) return TRUE;
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Hotkey2_WndProc;
  wc.hInstance = module;
  wc.hCursor = KvGetUICursor(kHkIBeam);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) ? TRUE : FALSE;
}

BOOL Hotkey2Class_Terminate(HINSTANCE module, LPCWSTR className) {
  // This fails while a window of the class still exists.
  return UnregisterClassW(className ? className : KVHOTKEY2_CLASS, module);
}

BOOL Hotkey2Inst_Init(tKVHOTKEY2INST* hk, DWORD style, const RECT* rect, HWND owner, UINT id, void* userData) {
  if (!hk || !rect) return FALSE;
  *hk = tKVHOTKEY2INST{};
  // The control has no window of its own, so the owner's stands in for the caret and as the sender
  // in notices.
  hk->window = owner;
  hk->id = id;
  hk->userData = userData;
  HkInitFromStyle(hk, style);
  hk->flags |= kHkWindowless;
  // Only the size is kept: 10,20,110,40 becomes 0,0,100,20.
  hk->rect = RECT{0, 0, rect->right - rect->left, rect->bottom - rect->top};
  return TRUE;
}
