// The colour picker's window: creation with its layout, edit fields and
// images, the colour messages, enable, and the edit fields' subclass.
#include <cstring>

#include "platform/win32.h"
#include "platform/window/input.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Implements the picker's window class and ties its edit fields to the colour held in a
// tKVCOLORPICK. CpCreate allocates that record and stores it in the window's extra bytes, where
// CpOf finds it for later messages until CpDestroy clears the slot and frees it. CpWndProc relays
// each message to the tooltip, handles its own, then offers the rest to Cp_Input. The subclassed
// edit fields report focus and Tab through WM_NOTIFY and text changes through WM_COMMAND, and both
// can end in CpEditChanged, which updates the colour. KvColorPickInitialize must register the
// class before a picker can be created.
constexpr LPCWSTR kCpOrigProc = u"OrigWndProc";
constexpr UINT kCpEnKillFocus = 0x0200;
constexpr UINT kCpNmSetFocus = static_cast<UINT>(-7);
constexpr UINT kCpNmKeyDown = static_cast<UINT>(-15);
// Three digits are enough for the 0..255 the fields work with.
constexpr int kCpEditLimit = 3;

// NMHDR has to be the first member: the receiver gets a pointer to it and casts back to this type,
// which CpNotify does only for kCpNmKeyDown.
struct CpKeyNotify {
  NMHDR hdr;
  UINT key;
  UINT flags;
};

tKVCOLORPICK* CpOf(HWND hwnd) { return reinterpret_cast<tKVCOLORPICK*>(GetWindowLongPtrW(hwnd, 0)); }

void CpEditNotify(HWND edit, UINT code, UINT key = 0) {
  HWND picker = GetParent(edit);
  CpKeyNotify n{};
  n.hdr = NMHDR{edit, static_cast<UINT_PTR>(GetDlgCtrlID(edit)), code};
  n.key = key;
  SendMessageW(picker, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Adds delta and holds the result within 0..255, so 255 plus 1 stays 255 and 0 minus 1 stays 0.
// Setting the text raises EN_CHANGE, and through it CpEditChanged applies the new value to the
// colour.
void CpEditStep(HWND edit, int delta) {
  WCHAR text[16];
  GetWindowTextW(edit, text, 16);
  LONG v = KvTextToLongTokenEx(text, 0, 0, 255, nullptr) + delta;
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  KvPrintF(text, 16, u"%u", static_cast<unsigned>(v));
  SetWindowTextW(edit, text);
  SendMessageW(edit, EM_SETSEL, 32767, 32767);
}

LRESULT CALLBACK CpEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Fetched before the switch because WM_DESTROY removes the property, yet the call at the end
  // still needs the original procedure.
  auto orig = reinterpret_cast<WNDPROC>(GetPropW(edit, kCpOrigProc));
  tKVCOLORPICK* cp = CpOf(GetParent(edit));
  switch (msg) {
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        CpEditNotify(edit, kCpNmKeyDown, VK_TAB);
        return 0;
      }
      if (wParam == VK_ADD || wParam == VK_SUBTRACT) {
        CpEditStep(edit, wParam == VK_ADD ? 1 : -1);
        return 0;
      }
      break;
    case WM_CHAR:
      // Swallowing the key press does not stop TranslateMessage from posting its character, so the
      // Tab is dropped here as well.
      if (wParam == u'\t') return 0;
      if (wParam == u'+' || wParam == u'-') return 0;  // the keypad's, already applied
      break;
    case WM_SETFOCUS:
      CpEditNotify(edit, kCpNmSetFocus);
      SendMessageW(edit, EM_SETSEL, 0, -1);
      break;
    case WM_KILLFOCUS: {
      const HWND to = reinterpret_cast<HWND>(wParam);
      // Focus moving to the picker itself or to another of its children stays inside the control;
      // a notification goes out only when it leaves altogether.
      if (!to || (to != GetParent(edit) && GetParent(to) != GetParent(edit))) CpEditNotify(edit, NM_KILLFOCUS);
      break;
    }
    case WM_GETDLGCODE: {
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      if (cp && m && m->message == WM_KEYDOWN && m->wParam == VK_TAB) {
        // Claims Tab while there is another part to go to in that direction, so that the key
        // reaches WM_KEYDOWN above. At the last part the focus mark is cleared and the dialog
        // manager moves on to the next control.
        if (Cp_NextPart(cp, cp->focusPart, (GetKeyState(VK_SHIFT) & 0x8000) != 0))
          return DLGC_WANTTAB | DLGC_WANTALLKEYS;
        cp->focusPart = KVCP_NONE;
      }
      break;
    }
    case WM_DESTROY: {
      RemovePropW(edit, kCpOrigProc);
      // Later messages such as WM_NCDESTROY then go straight to the original procedure; CpEditProc
      // could no longer find it without the property.
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(orig));
      break;
    }
    default: break;
  }
  return orig ? CallWindowProcW(orig, edit, msg, wParam, lParam) : DefWindowProcW(edit, msg, wParam, lParam);
}

// Creates three fields, or four with alpha, under consecutive ids from KVCP_EDITID, so that id
// minus KVCP_EDITID is the index into editWindows. Stops at the first failure, leaving the fields
// already made as children of the picker.
bool CpMakeEdits(tKVCOLORPICK* cp) {
  const int n = (cp->flags & KVCPF_ALPHA) ? 4 : 3;
  auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(cp->hwnd, GWLP_HINSTANCE));
  for (int i = 0; i < n; ++i) {
    const RECT& r = cp->edits[i];
    HWND e = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_AUTOHSCROLL | ES_RIGHT,
                             r.left, r.top, r.right - r.left, r.bottom - r.top, cp->hwnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(KVCP_EDITID + i)), module, nullptr);
    if (!e) return false;
    cp->editWindows[i] = e;
    SendMessageW(e, EM_LIMITTEXT, kCpEditLimit, 0);
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(static_cast<int>(cp->editFont))), 0);
    // Stored before the procedure is swapped, since CpEditProc looks it up for every message it
    // gets.
    SetPropW(e, kCpOrigProc, reinterpret_cast<HANDLE>(GetWindowLongPtrW(e, GWLP_WNDPROC)));
    SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CpEditProc));
  }
  return true;
}

LRESULT CpCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  auto* cp = static_cast<tKVCOLORPICK*>(LocalAlloc(LPTR, sizeof(tKVCOLORPICK)));
  if (!cp) return -1;
  // Stored before anything below can fail, so that WM_DESTROY finds the record when a return of -1
  // aborts the creation.
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(cp));
  cp->hwnd = hwnd;
  cp->style = static_cast<DWORD>(cs->style);
  cp->parent = GetParent(hwnd);
  GetClientRect(hwnd, &cp->client);
  cp->spaceAllowed = (cp->style & KVCPS_RGBONLY) ? 0 : 1;
  if (cp->style & KVCPS_ALPHA) cp->flags |= KVCPF_ALPHA;
  if (cp->style & KVCPS_NOTIFY) cp->flags |= KVCPF_NOTIFY;
  if (cp->style & KVCPS_EDITS) cp->flags |= KVCPF_EDITS;
  if (cp->style & KVCPS_GAMUT) cp->flags |= KVCPF_GAMUT;
  if (cp->style & KVCPS_KEEPALPHA) cp->flags |= KVCPF_KEEPALPHA;
  if (cp->style & WS_DISABLED) cp->flags |= KVCPF_DISABLED;
  // Runs once the flags are complete and before CpMakeEdits, which places the fields by cp->edits.
  Cp_Layout(cp);
  if (cp->flags & KVCPF_EDITS) {
    // Keeps the picker's own painting from running over the edit fields.
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);
    if (!CpMakeEdits(cp)) return -1;  // WM_DESTROY frees what was made
  }
  cp->colour = KVDIBPIXEL{0.1f, 0.8f, 1.0f, 1.0f};
  cp->beforeDrag = KVDIBPIXEL{0.5f, 0.5f, 0.5f, 1.0f};
  cp->id = static_cast<UINT>(GetDlgCtrlID(hwnd));
  Cp_MakeImages(cp);
  Cp_GamutCheck(cp);
  Cp_RefreshEdits(cp);
  Cp_TipCreate(cp);
  return 0;
}

void CpDestroy(HWND hwnd, tKVCOLORPICK* cp) {
  // Releasing sends WM_CAPTURECHANGED to this window at once, so it has to happen while cp is
  // still valid.
  if (GetCapture() == hwnd) ReleaseCapture();
  Cp_FreeImages(cp);
  if (cp->tooltip) DestroyWindow(cp->tooltip);
  // The edit fields are destroyed after their parent's WM_DESTROY and may still send to it; with
  // the slot empty, CpWndProc gives such messages the default handling instead of touching freed
  // memory.
  SetWindowLongPtrW(hwnd, 0, 0);
  LocalFree(cp);
}

// Brings fields, gamut state and picture in line with a colour set by message. Unlike
// CpEditChanged it does not call Cp_Changed.
void CpColourSet(tKVCOLORPICK* cp) {
  Cp_RefreshEdits(cp);
  Cp_GamutCheck(cp);
  InvalidateRect(cp->hwnd, &cp->client, FALSE);
}

// Serves the KVCPM messages and returns 0 for each of them, so results travel only through lParam.
// A null lParam skips the copy, though the two colour setters still refresh the picker.
LRESULT CpColourMessage(tKVCOLORPICK* cp, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case KVCPM_GETCOLOR:
      if (auto* out = reinterpret_cast<KVDIBPIXEL*>(lParam)) *out = cp->colour;
      return 0;
    case KVCPM_SETCOLOR:
      if (const auto* in = reinterpret_cast<const KVDIBPIXEL*>(lParam)) cp->colour = *in;
      CpColourSet(cp);
      return 0;
    case KVCPM_GETHSL:
      if (auto* out = reinterpret_cast<KVHSL*>(lParam)) *out = Cp_Hsl(cp);
      return 0;
    case KVCPM_SETHSL:
      if (const auto* in = reinterpret_cast<const KVHSL*>(lParam)) {
        // Kept beside the colour because RGB cannot hold them for greys: with saturation 0 the
        // three channels are equal and the hue could not be worked back.
        cp->rememberedHue = in->hue;
        cp->rememberedSaturation = in->saturation;
        KVHSL_To_KVDIBPIXEL(&cp->colour, in);
      }
      CpColourSet(cp);
      return 0;
    case KVCPM_GETSPACE:
      if (auto* out = reinterpret_cast<DWORD*>(lParam)) *out = cp->space;
      return 0;
    case KVCPM_SETSPACE:
      if (cp->spaceAllowed) {
        cp->space = lParam ? 1 : 0;
        Cp_RefreshEdits(cp);
        Cp_Repaint(cp);
      }
      return 0;
    case KVCPM_ALLOWSPACE:
      cp->spaceAllowed = wParam ? 1 : 0;
      if (!wParam) cp->space = 0;
      return 0;
    case KVCPM_SHOWALPHA:
      if (wParam & 1)
        cp->flags |= KVCPF_ALPHA;
      else
        cp->flags &= ~static_cast<DWORD>(KVCPF_ALPHA);
      // The fourth field exists only if the picker was created with both edits and alpha, so its
      // handle may be null.
      if (cp->editWindows[3]) EnableWindow(cp->editWindows[3], (wParam & 1) != 0);
      return 0;
    default: return 0;
  }
}

void CpEditChanged(tKVCOLORPICK* cp, int i, bool leaving) {
  HWND e = cp->editWindows[i];
  float d[4];
  Cp_Display(cp, d);
  const LONG current = static_cast<LONG>(Cp_EditValue(d[i]));
  WCHAR text[16];
  GetWindowTextW(e, text, 16);
  const LONG n = KvTextToLongTokenEx(text, current, 0, 255, nullptr);
  // Compares whole steps, so a channel lying between two of them is not rounded merely because its
  // field was visited. It also ends the round when EN_CHANGE reports a text that already matches
  // the colour.
  if (n != current) {
    constexpr float kCpEditScale = 0.003921569f;
    // Maps 0..255 back to 0..1: 51 becomes 0.2 and 255 becomes 1.0.
    d[i] = static_cast<float>(n) * kCpEditScale;
    Cp_SetFromDisplay(cp, d);
    Cp_Repaint(cp);
    Cp_GamutCheck(cp);
    Cp_Changed(cp);
  }
  // Rewriting the fields during typing would disturb the user's entry, so they are brought into
  // line only on leaving.
  if (leaving) Cp_RefreshEdits(cp);
}

LRESULT CpNotify(tKVCOLORPICK* cp, const NMHDR* n) {
  const UINT_PTR id = n->idFrom;
  if (id < KVCP_EDITID || id > KVCP_EDITID + 3) return 0;
  if (n->code == kCpNmSetFocus) {
    cp->focusPart = static_cast<DWORD>(KVCP_EDIT1 + (id - KVCP_EDITID));
    Cp_Repaint(cp);
  } else if (n->code == static_cast<UINT>(NM_KILLFOCUS)) {
    cp->focusPart = KVCP_NONE;
    if (cp->flags & KVCPF_NOTIFY) Cp_Notify(cp, KVCPN_KILLFOCUS);
    CpEditChanged(cp, static_cast<int>(id - KVCP_EDITID), true);
  } else if (n->code == kCpNmKeyDown && reinterpret_cast<const CpKeyNotify*>(n)->key == VK_TAB) {
    Cp_MoveToPart(cp, Cp_NextPart(cp, cp->focusPart, (GetKeyState(VK_SHIFT) & 0x8000) != 0));
  }
  return 0;
}

LRESULT CALLBACK CpWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return CpCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
  tKVCOLORPICK* cp = CpOf(hwnd);
  if (!cp) return DefWindowProcW(hwnd, msg, wParam, lParam);
  Cp_TipRelay(cp, msg, wParam, lParam);
  switch (msg) {
    // Returns at once because cp has been freed.
    case WM_DESTROY: CpDestroy(hwnd, cp); return 0;
    case WM_NCHITTEST:
      // Hit testing carries signed screen coordinates, as Cp_TipHover expects. The message then
      // continues to the handling below, which still has to supply the hit code.
      Cp_TipHover(cp, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Cp_Paint(cp, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Nothing clears the background, so Cp_Paint has to cover the whole client area.
    case WM_ERASEBKGND: return 0;
    case WM_ENABLE:
      if (wParam)
        cp->flags &= ~static_cast<DWORD>(KVCPF_DISABLED);
      else
        cp->flags |= KVCPF_DISABLED;
      // Windows does not pass a parent's enabled state on to its children, so each field is
      // switched here.
      for (HWND e : cp->editWindows)
        if (e) EnableWindow(e, wParam != 0);
      Cp_Repaint(cp);
      return 0;
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam), code = HIWORD(wParam);
      if (id >= KVCP_EDITID && id <= KVCP_EDITID + 3 && (code == EN_CHANGE || code == kCpEnKillFocus))
        CpEditChanged(cp, static_cast<int>(id - KVCP_EDITID), code == kCpEnKillFocus);
      return 0;
    }
    case WM_NOTIFY: return CpNotify(cp, reinterpret_cast<const NMHDR*>(lParam));
    default: break;
  }
  if (msg >= KVCPM_GETCOLOR && msg <= KVCPM_SHOWALPHA) return CpColourMessage(cp, msg, wParam, lParam);
  bool handled = false;
  const LRESULT r = Cp_Input(cp, msg, wParam, lParam, &handled);
  if (handled) return r;
  // Private messages nobody handled end here with 0 and do not reach DefWindowProcW.
  if (msg >= 0x400 && msg <= 0x7FFF) return 0;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL KvColorPickInitialize(HINSTANCE instance, LPCWSTR className) {
  const LPCWSTR name = className ? className : KVCOLORPICK_CLASS;
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A repeated call succeeds without registering again. Calls are not counted, so a single
  // KvColorPickTerminate removes the class.
  if (GetClassInfoExW(instance, name, &existing)) return TRUE;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // CS_GLOBALCLASS lets other modules in the process create pickers by the class name.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = CpWndProc;
  // Room for the record pointer that CpOf reads at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

// Fails and returns FALSE while a window of the class still exists. The name must be the one given
// to KvColorPickInitialize, null again meaning the default.
extern "C" BOOL KvColorPickTerminate(HINSTANCE instance, LPCWSTR className) {
  return UnregisterClassW(className ? className : KVCOLORPICK_CLASS, instance);
}
