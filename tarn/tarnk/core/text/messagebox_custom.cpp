// The kernel's own message box: a dialog built at run time around a small
// template, laid out for its text, buttons, check box and details pane.
#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/menu.h"
#include "tarnk/core/startup/monitor.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox_internal.h"

namespace {

// These two strings frame the details text when a box is flattened into one string for the hook or
// standard error.
constexpr UINT kDetailsStart = 48537, kDetailsEnd = 48538;
constexpr UINT kDetailsOpen = 48318, kCheckText = 48319, kDetailsClose = 48320;

// One shown box, handed to the dialog as its parameter.
struct CustomBox {
  // The pointers are borrowed. ShowCustom keeps the box and its text buffer on the stack, which
  // suffices because the dialog is modal and has ended before that function returns.
  UINT flags;
  LPCWSTR text;
  LPCWSTR details;
  BOOL expanded;
  // Pixels the window gains when the details pane opens; Layout sets it, ToggleDetails adds and
  // subtracts it.
  int growHeight;
  BOOL noCancel;
  LPCWSTR checkText;
  int* checkState;
};

bool HasDetails(UINT flags) { return (flags & KVMB_DETAILS) != 0; }
// The whole two-bit field is compared: 0x1000 asks for a check box, 0x3000 does not.
bool HasCheck(UINT flags) { return (flags & KVMB_CHECKMASK) == KVMB_CHECKBOX; }
// Counting buttons instead of testing for set 0 also covers the unassigned sets, which hold OK
// alone.
bool OkOnly(UINT flags) {
  int ids[5];
  return KvMsgBox_Buttons(flags, ids) == 1;
}
bool HasCancel(UINT flags) {
  int ids[5];
  int n = KvMsgBox_Buttons(flags, ids);
  return std::find(ids, ids + n, IDCANCEL) != ids + n;
}

UINT CaptionId(int id) {
  switch (id) {
    case IDOK: return 48308;
    case IDCANCEL: return 48309;
    case IDABORT: return 48310;
    case IDRETRY: return 48311;
    case IDIGNORE: return 48312;
    case IDYES: return 48313;
    case IDNO: return 48314;
    case KVID_YESTOALL: return 48315;
    case KVID_NOTOALL: return 48316;
    default: return 48317;  // Delete
  }
}

LPCWSTR KernelText(UINT id) { return KvGetString(KVLANG_KERNEL, id); }

// The built-in template, field by field.
class Template {
 public:
  // The order of these calls is the binary layout of a DLGTEMPLATE. The 3 is the item count and
  // must match the Item calls below; the 8 and the font name are there because DS_SETFONT is.
  // Positions and sizes are dialog units, which the platform scales by the font.
  Template() {
    Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    Dword(0);
    Word(3);
    Short(0), Short(0), Short(107), Short(55);
    Word(0), Word(0), Word(0);  // no menu, the dialog class, no title
    Word(8);
    Text(u"MS Sans Serif");
    // Never shown to the user: Layout only measures it, to learn the smallest button size in
    // pixels.
    Item(WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 39, 35, 30, 14, KVMB_IDC_PROTO, 0x80);
    Item(WS_CHILD | WS_VISIBLE | SS_ICON, 6, 6, 21, 20, KVMB_IDC_ICON, 0x82);
    Item(WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 31, 6, 70, 19, KVMB_IDC_TEXT, 0x82);
  }
  // Points into the vector, so it holds only while the Template lives and nothing more is
  // appended.
  LPCDLGTEMPLATEW get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words_.data()); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Short(short s) { words_.push_back(static_cast<WORD>(s)); }
  void Dword(DWORD d) { Word(static_cast<WORD>(d & 0xFFFF)), Word(static_cast<WORD>(d >> 16)); }
  // The loop tests after writing, so the terminating zero is stored too, even for an empty string.
  void Text(const char16_t* s) {
    do Word(static_cast<WORD>(*s));
    while (*s++);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom) {
    // The header fills 27 words, so the first item gets one word of padding and starts at word 28.
    // It takes 13 words, ends at 41, and the next one is padded to 42.
    if (words_.size() % 2) Word(0);  // items start on a DWORD
    Dword(style), Dword(0);
    Short(x), Short(y), Short(cx), Short(cy);
    Word(id);
    Word(0xFFFF), Word(atom);
    Word(0);  // no text
    Word(0);  // no creation data
  }
  std::vector<WORD> words_;
};

// The platform reports window rectangles in screen coordinates; both corners are converted so that
// Layout can work in the dialog's client area.
RECT ChildRect(HWND dialog, int id) {
  RECT r{};
  HWND child = GetDlgItem(dialog, id);
  GetWindowRect(child, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// Measures with whatever font is selected into dc, which is why Layout selects the dialog's font
// before calling it.
int TextWidth(HDC dc, LPCWSTR text) {
  SIZE s{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &s);
  return s.cx;
}

HWND MakeChild(HWND dialog, LPCWSTR cls, LPCWSTR text, DWORD style, DWORD exStyle, RECT r, int id, HFONT font) {
  HWND child = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               nullptr, nullptr);
  // A control made with CreateWindowExW does not take over the dialog's font, and without this its
  // text would not match the measured widths.
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

// Runs once, from WM_INITDIALOG. It measures the template's three controls, works out every size
// in pixels, then moves those controls and creates the rest. The character cell w by h serves as
// the unit for gaps and line heights.
void Layout(HWND dialog, CustomBox* box) {
  const UINT flags = box->flags;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  HDC dc = GetDC(dialog);
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SIZE cell{};
  GetTextExtentPoint32W(dc, u"0", 1, &cell);
  const int w = std::max<int>(cell.cx, 1), h = std::max<int>(cell.cy, 1);
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);

  RECT client{};
  GetClientRect(dialog, &client);
  // Read before anything moves: the icon's corner becomes the margins, while the prototype button
  // and the text control supply minimum sizes.
  const RECT proto = ChildRect(dialog, KVMB_IDC_PROTO), iconRect = ChildRect(dialog, KVMB_IDC_ICON),
             textRect = ChildRect(dialog, KVMB_IDC_TEXT);
  const int marginX = iconRect.left, marginY = iconRect.top;
  const int buttonH = proto.bottom - proto.top, templateTextH = textRect.bottom - textRect.top;
  ShowWindow(GetDlgItem(dialog, KVMB_IDC_PROTO), SW_HIDE);

  // 1. Caption and icon.
  SetWindowTextW(dialog, KvMsgBox_App().caption);
  HICON icon = nullptr;
  // MB_ICONWARNING is 0x30, so kind is 3 and the resource is 32515, the platform's warning icon.
  // Values outside 1 to 4 leave the box without an icon.
  if (UINT kind = (flags & MB_ICONMASK) >> 4; kind >= 1 && kind <= 4)
    icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512 + kind));
  int iconW = 0;
  if (icon) {
    SendDlgItemMessageW(dialog, KVMB_IDC_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    iconW = iconRect.right - iconRect.left;
  } else {
    ShowWindow(GetDlgItem(dialog, KVMB_IDC_ICON), SW_HIDE);
  }

  // 2-4. Buttons with one shared width.
  int ids[6];
  int count = KvMsgBox_Buttons(flags, ids);
  // Details goes last, after the set's own buttons; the largest set has five, hence six slots in
  // ids.
  if (HasDetails(flags)) ids[count++] = KVMB_IDC_DETAILSBUTTON;
  box->noCancel = !HasCancel(flags) && !OkOnly(flags);
  // Greys the Close command when there are several choices and none is Cancel; CustomProc ignores
  // IDCANCEL under the same condition.
  if (box->noCancel) EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  int buttonW = proto.right - proto.left;
  for (int i = 0; i < count; ++i)
    buttonW = std::max(buttonW, TextWidth(dc, KernelText(ids[i] == KVMB_IDC_DETAILSBUTTON ? kDetailsOpen : CaptionId(ids[i]))) + w);
  // The same button later carries the closing caption, so it must be wide enough for both.
  if (HasDetails(flags)) buttonW = std::max(buttonW, TextWidth(dc, KernelText(kDetailsClose)) + w);
  const int buttonsW = count * buttonW + (count - 1) * w;
  // An index past the end falls back to the last button, which is Details when the box has one.
  const int defaultIndex = std::min(static_cast<int>((flags >> 8) & 15), count - 1);

  // 5-6. The text's size within its limits.
  const int maxW = screenW * 3 / 8 - (icon ? iconW + marginX : 0);
  const int maxH = HasDetails(flags) ? screenH * 3 / 8 : screenH * 3 / 4;
  std::u16string text = box->text ? box->text : u"";
  int lines = 0, widest = 0;
  // Estimates the wrapped line count, one '\n' section at a time. With maxW 400, a section 900
  // wide counts as (900 + 399) / 400 = 3 lines; an empty section still counts as one.
  for (size_t start = 0;;) {
    size_t end = text.find(u'\n', start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    int lw = TextWidth(dc, line.c_str()) + w;
    lines += line.empty() ? 1 : std::max(1, (lw + maxW - 1) / std::max(maxW, 1));
    widest = std::max(widest, lw);
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  int textW = std::min(widest, maxW);
  // One spare line allows for word wrap needing more than the estimate: three lines of height 13
  // give 52 pixels. The upper bound is raised to templateTextH because std::clamp requires its
  // bounds in order.
  const int textH = std::clamp(h * (lines + 1), templateTextH, std::max(templateTextH, maxH));
  std::u16string check;
  int checkW = 0, checkH = buttonH;
  if (HasCheck(flags)) {
    check = box->checkText ? box->checkText : KernelText(kCheckText);
    // Three extra cells leave room for the check mark's square beside the label.
    checkW = TextWidth(dc, check.c_str()) + 3 * w;
    textW = std::min(std::max(textW, checkW), maxW);
  }

  // 7. The content's size.
  int contentW = std::max<int>(textW + 2 * marginX, client.right);
  if (icon) contentW += iconW + marginX;
  contentW = std::max(contentW, buttonsW + 2 * marginX);
  contentW = std::min(contentW, screenW * 3 / 8 + 2 * marginX);
  // The template's height already includes the button row and margins, so only the text's growth
  // is added.
  int contentH = client.bottom + (textH - templateTextH);
  if (HasCheck(flags)) contentH += checkH + marginY;

  // 8. The details pane, below the content.
  if (HasDetails(flags)) {
    contentW = std::max(contentW, screenW * 3 / 8);
    // The pane is as tall as the content, held between a quarter and three eighths of the screen.
    // On a screen 1080 high, content of 200 gives 270, 300 gives 300, and 500 gives 405.
    int pane = contentH < screenH / 4 ? screenH / 4 : contentH < screenH * 3 / 8 ? contentH : screenH * 3 / 8;
    // Placed below contentH, the height the window is given further down, so the pane exists from
    // the start but stays out of view until ToggleDetails enlarges the window.
    RECT r{marginX, contentH + marginY, contentW - marginX, contentH + marginY + pane};
    HWND edit = MakeChild(dialog, u"Edit", box->details, WS_VSCROLL | ES_READONLY | ES_MULTILINE,
                          WS_EX_CLIENTEDGE, r, KVMB_IDC_DETAILS, font);
    (void)edit;
    box->growHeight = pane + 2 * marginY;
  }

  // 9. Sizes and places.
  const int frameW = 2 * GetSystemMetrics(SM_CXDLGFRAME), frameH = 2 * GetSystemMetrics(SM_CYDLGFRAME);
  // SetWindowPos takes the outer size, so frame and title bar are added to the content's size.
  SetWindowPos(dialog, nullptr, 0, 0, contentW + frameW, contentH + frameH + GetSystemMetrics(SM_CYCAPTION),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int roomLeft = icon ? iconRect.left + iconW + marginX : marginX;
  // Centres the text in the room right of the icon; the max keeps it from sliding over the icon
  // when that room is too narrow.
  const int textX = std::max(roomLeft, roomLeft + (contentW - marginX - roomLeft - textW) / 2);
  HWND textCtl = GetDlgItem(dialog, KVMB_IDC_TEXT);
  SetWindowPos(textCtl, nullptr, textX, marginY, textW, textH, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowTextW(textCtl, text.c_str());
  if (HasCheck(flags)) {
    RECT r{textX, contentH - buttonH - 2 * marginY - checkH, textX + checkW, contentH - buttonH - 2 * marginY};
    HWND c = MakeChild(dialog, u"Button", check.c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, 0, r, KVMB_IDC_CHECK, font);
    SendMessageW(c, BM_SETCHECK, box->checkState && *box->checkState ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // With a check box the buttons move to the right edge; otherwise the row is centred.
  int x = HasCheck(flags) ? contentW - marginX - buttonsW : (contentW - buttonsW) / 2;
  const int y = contentH - buttonH - marginY;
  HWND defaultButton = nullptr;
  for (int i = 0; i < count; ++i) {
    LPCWSTR caption = KernelText(ids[i] == KVMB_IDC_DETAILSBUTTON ? kDetailsOpen : CaptionId(ids[i]));
    // WS_GROUP on the first button starts the group within which the arrow keys move.
    DWORD style = WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = MakeChild(dialog, u"Button", caption, style, 0, RECT{x, y, x + buttonW, y + buttonH}, ids[i], font);
    if (i == defaultIndex) defaultButton = b;
    x += buttonW + w;
  }
  // The font must be out of the device context again before the context is released.
  if (oldFont) SelectObject(dc, oldFont);
  ReleaseDC(dialog, dc);

  // Over the owner when there is one, else on its monitor.
  HWND owner = GetParent(dialog);
  // For a popup window GetParent returns the owner. An owner spanning 100 to 900 and a dialog 400
  // wide give a left edge of 100 + (800 - 400) / 2 = 300.
  if (owner) {
    RECT o{}, d{};
    GetWindowRect(owner, &o);
    GetWindowRect(dialog, &d);
    RECT placed{o.left + ((o.right - o.left) - (d.right - d.left)) / 2, o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2, 0, 0};
    placed.right = placed.left + (d.right - d.left);
    placed.bottom = placed.top + (d.bottom - d.top);
    KvMonitor_ClipRectToMonitor(owner, &placed, TRUE);
    SetWindowPos(dialog, nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    KvMonitor_CenterWindow(dialog);
  }
  // Layout sets the focus itself, so CustomProc has to return FALSE from WM_INITDIALOG; with TRUE
  // the dialog manager would choose a control instead.
  if (defaultButton) SetFocus(defaultButton);
}

// Changes only the window's height, by the fixed growHeight, so opening and closing returns to the
// same size. The top edge stays put and the window grows downward.
void ToggleDetails(HWND dialog, CustomBox* box) {
  RECT r{};
  GetWindowRect(dialog, &r);
  box->expanded = !box->expanded;
  int height = r.bottom - r.top + (box->expanded ? box->growHeight : -box->growHeight);
  SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetDlgItemTextW(dialog, KVMB_IDC_DETAILSBUTTON, KernelText(box->expanded ? kDetailsClose : kDetailsOpen));
}

INT_PTR CALLBACK CustomProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer; messages can arrive earlier, hence the test of
  // box below.
  auto* box = reinterpret_cast<CustomBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    box = reinterpret_cast<CustomBox*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    Layout(dialog, box);
    return FALSE;  // the focus is set
  }
  if (message != WM_COMMAND || !box) return FALSE;
  int id = LOWORD(wParam);
  switch (id) {
    case IDOK: case IDABORT: case IDRETRY: case IDIGNORE: case IDYES: case IDNO:
    case KVID_YESTOALL: case KVID_DELETE: case KVID_NOTOALL:
      // The check box is read before the dialog ends, whichever button was pressed, so the caller
      // gets its state with any answer.
      if (HasCheck(box->flags) && box->checkState)
        *box->checkState = IsDlgButtonChecked(dialog, KVMB_IDC_CHECK) == BST_CHECKED;
      EndDialog(dialog, id);
      return TRUE;
    case IDCANCEL:
      if (!HasCancel(box->flags) && !OkOnly(box->flags)) return TRUE;  // no way out but the buttons
      if (HasCheck(box->flags) && box->checkState)
        *box->checkState = IsDlgButtonChecked(dialog, KVMB_IDC_CHECK) == BST_CHECKED;
      // Esc and the Close command arrive as IDCANCEL even without such a button; a box with OK
      // alone reports them as IDOK.
      EndDialog(dialog, OkOnly(box->flags) ? IDOK : IDCANCEL);
      return TRUE;
    case KVMB_IDC_DETAILSBUTTON:
      ToggleDetails(dialog, box);
      return TRUE;
    default:
      return FALSE;
  }
}

// Refuses incomplete requests, formats the text, then tries the hook, standard error and the
// dialog in that order. Only the dialog updates checkState; the other two routes leave it as the
// caller set it.
int ShowCustom(HWND owner, UINT flags, LPCWSTR details, LPCWSTR checkText, int* checkState, LPCWSTR format,
               va_list args) {
  // Returns 0, which is no button's id. Checking here lets the code below append details without
  // testing for null.
  if ((HasDetails(flags) && !details) || (HasCheck(flags) && !checkState)) return 0;
  owner = KvMsgBox_ResolveOwner(owner);
  WCHAR buffer[2048];
  LPCWSTR text = format ? format : u"";
  if (KvHasFormatChars(text)) {
    KvVPrintF(buffer, 2048, text, args);
    text = buffer;
  }
  KvMsgBoxApp& app = KvMsgBox_App();
  if (app.hook) {
    std::u16string whole = text;
    // The hook has no separate parameter for details, so they are appended to the text.
    if (HasDetails(flags)) whole = whole + KernelText(kDetailsStart) + details + KernelText(kDetailsEnd);
    int answer = app.hook(app.hookContext, owner, whole.c_str(), app.caption, flags);
    if (answer != -1) return answer;
  }
  if (!Plat_MessageBoxWindowsShown()) {
    // No windows yet (or a run without any): tell standard error and take
    // the default button, as the platform's box does.
    std::u16string whole = text;
    if (HasDetails(flags)) whole = whole + KernelText(kDetailsStart) + details + KernelText(kDetailsEnd);
    Plat_WriteMessageBoxToStandardError(whole.c_str(), app.caption);
    int ids[5];
    int count = KvMsgBox_Buttons(flags, ids);
    // Details is not among these ids, so it can't be the answer. A default index of 2 with Yes and
    // No is lowered to 1 and gives IDNO.
    return ids[std::min(static_cast<int>((flags >> 8) & 15), count - 1)];
  }
  CustomBox box{flags, text, details, FALSE, 0, FALSE, checkText, checkState};
  Template tmpl;
  return static_cast<int>(
      DialogBoxIndirectParamW(app.instance, tmpl.get(), owner, CustomProc, reinterpret_cast<LPARAM>(&box)));
}

}  // namespace

extern "C" int KvMsgBox_Custom(HWND owner, UINT flags, LPCWSTR details, LPCWSTR format, ...) {
  // This form has no check box; the caller must not ask for one.
  if (flags & KVMB_CHECKMASK) return 0;
  va_list args;
  va_start(args, format);
  int result = ShowCustom(owner, flags, details, nullptr, nullptr, format, args);
  va_end(args);
  return result;
}

// checkState may be null only when flags ask for no check box; a null checkText selects the
// kernel's own label.
extern "C" int KvMsgBox_CustomEx(HWND owner, UINT flags, LPCWSTR details, LPCWSTR checkText, int* checkState,
                                 LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int result = ShowCustom(owner, flags, details, checkText, checkState, format, args);
  va_end(args);
  return result;
}
