// Making dialogs from templates: the dialog window in dialog units of its
// font, its controls, WM_INITDIALOG and the first focus; the modal loop of
// DialogBox* with its scripted answers; dialog units.
#include <algorithm>
#include <cstdint>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/unicode.h"
#include "platform/lasterror.h"
#include "platform/modules/resource.h"
#include "platform/window/backend.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/modal.h"
#include "platform/window/wnd.h"

// Measures the pixel size that dialog units are scaled by; a null font means the system font. The
// width halves the extent per letter pair with rounding: 338 pixels for 52 letters gives 338 / 26
// = 13, then (13 + 1) / 2 = 7. Both values are at least 1, so a failed measurement cannot collapse
// a dialog to nothing.
SIZE PlatFontBaseUnits(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  static const WCHAR kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE s{0, 0};
  GetTextExtentPoint32W(dc, kAlphabet, 52, &s);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The font must be out of the DC before the DC goes; it still belongs to the caller.
  SelectObject(dc, old);
  DeleteDC(dc);
  // The average width of the alphabet, rounded.
  SIZE base{std::max<LONG>(1, (s.cx / 26 + 1) / 2), std::max<LONG>(1, tm.tmHeight)};
  return base;
}

// Makes a new font on each call, which the caller must delete. The negative height asks for
// 11-pixel characters rather than 11-pixel cells.
HFONT PlatMessageBoxFont() {
  return CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
}

extern "C" LONG GetDialogBaseUnits() {
  static const SIZE base = PlatFontBaseUnits(nullptr);
  return MAKELONG(base.cx, base.cy);
}

extern "C" BOOL MapDialogRect(HWND dlg, LPRECT rect) {
  PlatDlgState* st = PlatDialogState(dlg);
  if (!st || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Horizontal units are quarters of the base width, vertical ones eighths of the height: with a 6
  // by 16 base, x = 8 becomes 12 and y = 10 becomes 20.
  rect->left = PlatMulDiv(rect->left, st->baseX, 4);
  rect->right = PlatMulDiv(rect->right, st->baseX, 4);
  rect->top = PlatMulDiv(rect->top, st->baseY, 8);
  rect->bottom = PlatMulDiv(rect->bottom, st->baseY, 8);
  return TRUE;
}

namespace {

// The predefined class numbers a template may hold instead of a name. Null for any other number
// makes MakeControls treat the control as failed.
LPCWSTR ClassOfOrdinal(WORD ord) {
  switch (ord) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
  }
}

// The template's font; 0x7FFF points asks for the message-box font.
HFONT MakeFont(const PlatDlgTemplate& t) {
  LOGFONTW lf{};
  if (t.points == 0x7FFF) return PlatMessageBoxFont();
  HDC screen = CreateCompatibleDC(nullptr);
  // Points to pixels at the screen's resolution: 9 points at 96 dpi is 9 * 96 / 72 = 12, negated
  // to mean character height.
  lf.lfHeight = -PlatMulDiv(t.points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  DeleteDC(screen);
  // Only extended templates carry weight, italic and charset; a weight of 0 there also means
  // normal.
  lf.lfWeight = t.ex && t.weight ? t.weight : FW_NORMAL;
  lf.lfItalic = t.ex ? t.italic : 0;
  lf.lfCharSet = t.ex ? t.charset : DEFAULT_CHARSET;
  // A longer face name is cut so that the zero already in the last element still ends it.
  size_t n = std::min<size_t>(t.face.size(), LF_FACESIZE - 1);
  std::copy(t.face.begin(), t.face.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Converts the edges, not the width and height. A control ending at unit 50 and one starting there
// get the same pixel edge, with no gap or overlap from rounding.
RECT Pixels(const PlatDlgState& st, int x, int y, int cx, int cy) {
  return RECT{PlatMulDiv(x, st.baseX, 4), PlatMulDiv(y, st.baseY, 8), PlatMulDiv(x + cx, st.baseX, 4),
              PlatMulDiv(y + cy, st.baseY, 8)};
}

// Where a top-level dialog goes (`window`: its rectangle from the template,
// frame included): template coordinates count from the owner's client area
// (the screen with DS_ABSALIGN or without an owner); DS_CENTER centres it on
// the screen; it is kept on the screen.
POINT Place(const PlatDlgTemplate& t, HWND parent, const RECT& window) {
  SIZE screen = Plat_ScreenSize();
  int w = window.right - window.left, h = window.bottom - window.top;
  // The outer corner, already moved out by the frame, so it is the client area that lands on the
  // template's point.
  POINT p{window.left, window.top};
  if (t.style & DS_CENTERMOUSE) {
    GetCursorPos(&p);
    p = POINT{p.x - w / 2, p.y - h / 2};
  } else if (t.style & DS_CENTER) {
    p = POINT{(screen.cx - w) / 2, (screen.cy - h) / 2};
  } else if (parent && !(t.style & DS_ABSALIGN)) {
    ClientToScreen(parent, &p);
  }
  // The outer max wins for a dialog larger than the screen: 1000 wide on 800 gives min(x, -200),
  // then 0, which keeps its left edge in view.
  p.x = std::max<LONG>(0, std::min<LONG>(p.x, screen.cx - w));
  p.y = std::max<LONG>(0, std::min<LONG>(p.y, screen.cy - h));
  return p;
}

// An icon or bitmap static names its image in the template's text; the
// image is the module's (shared, so nothing to free).
void SetImageFromTemplate(HWND c, HINSTANCE instance, const PlatDlgItem& it) {
  // The class may come as a number or as a name in any letter case; both must be recognised.
  const bool isStatic = it.cls.isOrd ? it.cls.ord == 0x82 : lstrcmpiW(it.cls.str.c_str(), u"Static") == 0;
  const DWORD type = it.style & SS_TYPEMASK;
  if (!isStatic || (type != SS_ICON && type != SS_BITMAP) || it.text.empty()) return;
  LPCWSTR name = it.text.isOrd ? MAKEINTRESOURCEW(it.text.ord) : it.text.str.c_str();
  UINT kind = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
  // Icons get the system's icon size, bitmaps keep their own. If loading fails, the static stays
  // without an image and the dialog is still made.
  if (HANDLE image = LoadImageW(instance, name, kind, 0, 0, LR_SHARED | (kind == IMAGE_ICON ? LR_DEFAULTSIZE : 0)))
    SendMessageW(c, STM_SETIMAGE, kind, reinterpret_cast<LPARAM>(image));
}

// Creates the controls in template order and sets up each one before the next. On false, the
// controls made so far remain as children, and Create removes them by destroying the dialog.
bool MakeControls(HWND dlg, HINSTANCE instance, const PlatDlgTemplate& t, PlatDlgState& st) {
  for (const PlatDlgItem& it : t.items) {
    LPCWSTR cls = it.cls.isOrd ? ClassOfOrdinal(it.cls.ord) : it.cls.str.c_str();
    // Text given as a number names a resource, not a caption, so the window gets no title;
    // SetImageFromTemplate uses the number later.
    LPCWSTR text = it.text.isOrd ? nullptr : it.text.str.c_str();
    RECT r = Pixels(st, it.x, it.y, it.cx, it.cy);
    // For a child window the menu argument carries the control id, and the item's creation data
    // goes along as the create parameter, null when there is none.
    HWND c = cls ? CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, cls, text, it.style | WS_CHILD, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, dlg,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(it.id)), instance,
                                   it.data.empty() ? nullptr : const_cast<BYTE*>(it.data.data()))
                 : nullptr;
    if (!c) {
      if (t.style & DS_NOFAILCREATE) continue;
      return false;
    }
    // Without a template font the controls keep their own default.
    if (st.font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
    SetImageFromTemplate(c, instance, it);
    // The first default push button is the dialog's default.
    if (!st.hasDefId && (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
      st.defId = it.id;
      st.hasDefId = true;
    }
  }
  return true;
}

// Shared by the modeless, modal and page paths: parses the template, measures its font, creates a
// hidden window, fills it with controls, runs WM_INITDIALOG and only then shows it. Returns null
// on failure, and also when the dialog procedure destroys the window during initialisation.
HWND Create(HINSTANCE instance, const void* data, size_t size, HWND parent, DLGPROC proc, LPARAM param,
            bool asPage = false) {
  PlatDlgTemplate t;
  if (!PlatParseDialogTemplate(data, size, &t)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (asPage) {
    // A page lives inside its sheet at the origin, without a frame of its own.
    t.style = (t.style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME |
                                             WS_VISIBLE)) |
              WS_CHILD | DS_CONTROL;
    t.x = t.y = 0;
  }
  PlatRegisterDialogClasses();
  DWORD style = t.style, exStyle = t.exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_SYSMODAL) exStyle |= WS_EX_TOPMOST;
  if (style & DS_CONTROL) {
    // Changes the local copy only; t.style keeps the template's bits for Place and the WS_VISIBLE
    // test at the end.
    style &= ~static_cast<DWORD>(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // Units come from the font before the window exists: its size depends on
  // them.
  PlatDlgState measure;
  // No window owns the font yet, so each failure before the state takes it over has to delete it.
  HFONT font = (style & DS_SETFONT) ? MakeFont(t) : nullptr;
  SIZE base = PlatFontBaseUnits(font);
  measure.baseX = base.cx;
  measure.baseY = base.cy;
  // A top-level dialog's menu bar comes from the same module.
  HMENU menu = nullptr;
  // A child window has no menu bar; its menu argument would be read as a control id.
  if (!t.menu.empty() && !(style & WS_CHILD)) {
    menu = LoadMenuW(instance, t.menu.isOrd ? MAKEINTRESOURCEW(t.menu.ord) : t.menu.str.c_str());
    if (!menu) {
      if (font) DeleteObject(font);
      return nullptr;
    }
  }
  RECT window = Pixels(measure, t.x, t.y, t.cx, t.cy);
  // Grows the client rectangle from the template to the outer window, allowing for caption, frame
  // and menu bar.
  AdjustWindowRectEx(&window, style, menu != nullptr, exStyle);
  POINT at{window.left, window.top};
  if (!(style & WS_CHILD)) at = Place(t, parent, window);
  LPCWSTR cls = t.cls.empty() ? WC_DIALOG : t.cls.isOrd ? MAKEINTRESOURCEW(t.cls.ord) : t.cls.str.c_str();
  // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run.
  HWND dlg = CreateWindowExW(exStyle, cls, t.title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), at.x, at.y,
                             window.right - window.left, window.bottom - window.top, parent, menu, instance,
                             reinterpret_cast<LPVOID>(param));
  PlatDlgState* st = dlg ? PlatDialogState(dlg) : nullptr;
  if (!st) {
    if (dlg) DestroyWindow(dlg);
    if (font) DeleteObject(font);
    // A menu attached to a window is destroyed with it, so it is freed here only when no window
    // was made.
    if (menu && !dlg) DestroyMenu(menu);
    return nullptr;
  }
  st->font = font;
  // The dialog's state owns the font from here on, which is why the later failure path only
  // destroys the window.
  st->ownedFont = font;
  st->baseX = measure.baseX;
  st->baseY = measure.baseY;
  SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  if (!MakeControls(dlg, instance, t, *st)) {
    DestroyWindow(dlg);
    return nullptr;
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  // A FALSE answer means the procedure has set the focus itself. IsWindow comes after the send
  // because the procedure may have destroyed the dialog in it.
  if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg) && first) {
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
  }
  if (!IsWindow(dlg)) return nullptr;
  // Reads t.style, as the local style reached the window without this bit. A page had it cleared
  // at the top and so stays hidden for its sheet to show.
  if (t.style & WS_VISIBLE) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

// A dialog resource's bytes and size; false when there is none.
bool FindTemplate(HINSTANCE instance, LPCWSTR name, const void** data, DWORD* size) {
  HRSRC res = FindResourceW(instance, name, RT_DIALOG);
  HGLOBAL mem = res ? LoadResource(instance, res) : nullptr;
  *data = mem ? LockResource(mem) : nullptr;
  *size = res ? SizeofResource(instance, res) : 0;
  if (!*data) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

// SIZE_MAX stands for an unknown size: the template comes as a bare pointer, so it must be
// complete.
HWND PlatCreatePageDialog(HINSTANCE instance, const void* tmpl, HWND sheet, DLGPROC proc, LPARAM param) {
  return Create(instance, tmpl, SIZE_MAX, sheet, proc, param, true);
}

// Creates the dialog, waits until EndDialog is called, then destroys it and returns the result.
// With `scripted` set, a prepared answer can end the dialog in place of the loop.
INT_PTR PlatRunModalDialog(HINSTANCE instance, const void* data, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                           bool scripted) {
  // The desktop owns nothing that could be disabled.
  if (owner == GetDesktopWindow()) owner = nullptr;
  // A control passed as owner stands for its top-level window.
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  HWND dlg = Create(instance, data, size, owner, proc, param);
  if (!dlg) return -1;
  PlatDlgState* st = PlatDialogState(dlg);
  // EndDialog may already have been called from WM_INITDIALOG, before there was a flag to set. The
  // loop is then skipped, and no scripted answer is used up.
  volatile bool done = st->ended;
  INT_PTR answer = 0;
  if (!done && scripted && Plat_TakeModalAnswer(PlatModalKind::Dialog, &answer)) {
    EndDialog(dlg, answer);
  } else if (!done) {
    // EndDialog ends the loop through this pointer to a local variable, so it must be set before
    // the loop and cleared before this function returns.
    st->modalDone = &done;
    ShowWindow(dlg, SW_SHOW);
    Plat_RunModalLoop(owner, &done, dlg);
  }
  INT_PTR result = 0;
  // Looked up afresh, since the dialog may have been destroyed during the loop and `st` would
  // dangle; the result is then 0.
  if (PlatDlgState* s = PlatDialogState(dlg)) {
    result = s->result;
    // Cleared before DestroyWindow, so an EndDialog call made during destruction does not touch
    // the flag.
    s->modalDone = nullptr;
    DestroyWindow(dlg);
  }
  // Activation goes back to the owner once the dialog is gone, provided the owner survived the
  // loop.
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

extern "C" HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                           LPARAM param) {
  return Create(instance, tmpl, SIZE_MAX, parent, proc, param);
}

extern "C" HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  const void* data;
  DWORD size;
  if (!FindTemplate(instance, name, &data, &size)) return nullptr;
  return Create(instance, data, size, parent, proc, param);
}

extern "C" INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc,
                                           LPARAM param) {
  return PlatRunModalDialog(instance, tmpl, SIZE_MAX, owner, proc, param, true);
}

extern "C" INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const void* data;
  DWORD size;
  // A missing resource gives -1, the same answer as a failed creation; CreateDialogParamW returns
  // null for both.
  if (!FindTemplate(instance, name, &data, &size)) return -1;
  return PlatRunModalDialog(instance, data, size, owner, proc, param, true);
}

// Only marks the dialog as ended and hides it, so the procedure calling it can still finish its
// message with a live window.
extern "C" BOOL EndDialog(HWND dlg, INT_PTR result) {
  PlatDlgState* st = PlatDialogState(dlg);
  if (!st) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  st->ended = true;
  st->result = result;
  // Null for a modeless dialog and during WM_INITDIALOG; in the latter case the modal runner finds
  // `ended` set instead.
  if (st->modalDone) *st->modalDone = true;
  ShowWindow(dlg, SW_HIDE);
  return TRUE;
}
