// The message box as a dialog: a template made in memory for the text, the
// icon and the buttons of the box's type, laid out around the text's
// measured size, and run modally.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/msgbox.h"
#include "platform/msgbox_internal.h"
#include "platform/window/backend.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/message.h"
#include "platform/window/sysicons.h"
#include "platform/window/wnd.h"

namespace {

// Builds a message box as an in-memory dialog template and runs it modally. The text is measured
// first, since its size together with the icon and button row sets the client area; pixel
// positions are then turned into dialog units and written item by item. A Box on the caller's
// stack carries the button set, icon and default to the dialog procedure. The procedure ends the
// dialog with a button id, which becomes the result. At static initialization the function is
// registered as the message box dialog.
constexpr int kMargin = 11;  // pixels around and between the parts
constexpr int kIconSize = PLAT_SYSTEM_ICON_SIZE;
constexpr int kButtonW = 75, kButtonH = 23, kButtonGap = 6;
// The icon needs an id of its own because BoxProc addresses it to set the image; the text is never
// addressed.
constexpr WORD kTextId = 0xFFFF, kIconId = 20;

// The ampersand marks the letter that works as the button's access key. An unknown id gets an
// empty label.
LPCWSTR ButtonLabel(int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    case IDTRYAGAIN: return u"&Try Again";
    case IDCONTINUE: return u"&Continue";
    default: return u"";
  }
}

// A DLGTEMPLATE written field by field.
class TemplateWriter {
 public:
  // The fields must follow the DLGTEMPLATE order exactly. The point size and face are part of the
  // template only when the style has DS_SETFONT, so the caller must include that flag. The two
  // zeros after the count are the position.
  void Header(DWORD style, DWORD exStyle, WORD count, SIZE dlu, const std::u16string& title, WORD points,
              const std::u16string& face) {
    Dword(style);
    Dword(exStyle);
    Word(count);
    Word(0);
    Word(0);
    Word(static_cast<WORD>(dlu.cx));
    Word(static_cast<WORD>(dlu.cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Str(title);
    Word(points);
    Str(face);
  }
  // Each item must start on a 4-byte boundary, so padding comes first: after 70 bytes, two zeros
  // bring it to 72. The rectangle's right and bottom become a width and height.
  void Item(DWORD style, RECT dlu, WORD id, WORD classAtom, const std::u16string& text) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    Dword(style);
    Dword(0);
    Word(static_cast<WORD>(dlu.left));
    Word(static_cast<WORD>(dlu.top));
    Word(static_cast<WORD>(dlu.right - dlu.left));
    Word(static_cast<WORD>(dlu.bottom - dlu.top));
    Word(id);
    // This marker says that the next word is a predefined class number, not the start of a class
    // name: 0x80 is a button and 0x82 a static control.
    Word(0xFFFF);
    Word(classAtom);
    Str(text);
    Word(0);  // no creation data
  }
  // DWORD-aligned storage for the template.
  std::vector<DWORD> Finish() const {
    // The size is rounded up to whole DWORDs, so 70 bytes need 18, and the unused tail stays zero.
    std::vector<DWORD> out((bytes_.size() + 3) / 4);
    std::memcpy(out.data(), bytes_.data(), bytes_.size());
    return out;
  }

 private:
  // The low byte goes first, as the template's little-endian layout requires; Dword relies on this
  // by writing its low word first.
  void Word(WORD v) {
    bytes_.push_back(static_cast<BYTE>(v));
    bytes_.push_back(static_cast<BYTE>(v >> 8));
  }
  void Dword(DWORD v) {
    Word(static_cast<WORD>(v));
    Word(static_cast<WORD>(v >> 16));
  }
  void Str(const std::u16string& s) {
    for (char16_t c : s) Word(static_cast<WORD>(c));
    Word(0);
  }
  std::vector<BYTE> bytes_;
};

// The system icon of the box's icon field (shared: never destroyed).
HICON MessageBoxIcon(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return LoadIconW(nullptr, IDI_HAND);
    case MB_ICONQUESTION: return LoadIconW(nullptr, IDI_QUESTION);
    case MB_ICONEXCLAMATION: return LoadIconW(nullptr, IDI_EXCLAMATION);
    case MB_ICONASTERISK: return LoadIconW(nullptr, IDI_ASTERISK);
    default: return nullptr;
  }
}

// Lives on the stack of PlatMessageBoxDialog, which doesn't return until the modal dialog has
// ended, so the pointer kept in DWLP_USER stays valid.
struct Box {
  UINT type = 0;
  HICON icon = nullptr;
  int buttons[3] = {};
  int count = 0;
  int defaultId = IDOK;
};

// Only the first count entries are searched; the remaining ones are unused zeros.
bool HasButton(const Box& b, int id) { return std::find(b.buttons, b.buttons + b.count, id) != b.buttons + b.count; }

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // This is null for messages that arrive before WM_INITDIALOG, hence the check in WM_COMMAND.
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      box = reinterpret_cast<Box*>(lParam);
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      if (box->icon) SendDlgItemMessageW(dlg, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(box->icon), 0);
      SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(box->defaultId), 0);
      SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, box->defaultId)), TRUE);
      // FALSE tells the dialog manager that the focus has already been placed, so it doesn't move
      // it to the first button.
      return FALSE;
    }
    case WM_COMMAND: {
      if (!box || HIWORD(wParam) != BN_CLICKED) return FALSE;
      int id = LOWORD(wParam);
      // Escape and closing answer Cancel; a box with only OK takes them as OK.
      if (id == IDCANCEL && !HasButton(*box, IDCANCEL)) {
        if (box->count == 1 && box->buttons[0] == IDOK) id = IDOK;
        else return TRUE;
      }
      if (HasButton(*box, id)) EndDialog(dlg, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

// Pixels to dialog units, rounded up so nothing shrinks.
LONG ToDluX(int px, SIZE base) { return (px * 4 + base.cx - 1) / base.cx; }
// With a base height of 13, 23 pixels become (23 * 8 + 12) / 13 = 15 units.
LONG ToDluY(int px, SIZE base) { return (px * 8 + base.cy - 1) / base.cy; }
// Position and size are rounded up separately and then added, so the width that Item recovers by
// subtraction is the rounded-up width itself.
RECT ToDlu(int x, int y, int w, int h, SIZE base) {
  return RECT{ToDluX(x, base), ToDluY(y, base), ToDluX(x, base) + ToDluX(w, base), ToDluY(y, base) + ToDluY(h, base)};
}

}  // namespace

int PlatMessageBoxDialog(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  static const WCHAR kFace[] = u"MS Shell Dlg";
  constexpr WORD kPoints = 8;
  Box box;
  box.type = type;
  box.count = Plat_MessageBoxButtons(type, box.buttons);
  // The default is given as an index into the button list and is turned into the button's id here.
  box.defaultId = box.buttons[Plat_MessageBoxDefaultIndex(type)];
  std::u16string body = text ? text : u"";
  std::u16string title = caption ? caption : u"Error";

  // Measure the text in the box's font.
  HFONT font = PlatMessageBoxFont();
  // The conversion must use the base units of the same font the template names, or the controls
  // won't match the measured text.
  SIZE base = PlatFontBaseUnits(font);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, font);
  // Text wraps at three fifths of the screen width but never below 200 pixels: 480 on an 800-pixel
  // screen, 200 on a 300-pixel one.
  RECT measured{0, 0, std::max<LONG>(200, Plat_ScreenSize().cx * 3 / 5), 0};
  DrawTextW(dc, body.c_str(), static_cast<int>(body.size()), &measured,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  DeleteObject(font);

  box.icon = MessageBoxIcon(type);
  // Empty text still gets one line's height.
  const int textW = measured.right - measured.left, textH = std::max<int>(measured.bottom - measured.top, base.cy);
  const int iconW = box.icon ? kIconSize + kMargin : 0;
  const int contentH = std::max(textH, box.icon ? kIconSize : 0);
  // Gaps lie only between buttons: three buttons take 3 * 75 + 2 * 6 = 237 pixels.
  const int rowW = box.count * kButtonW + (box.count - 1) * kButtonGap;
  const int clientW = std::max(kMargin + iconW + textW + kMargin, kMargin + rowW + kMargin);
  const int buttonsY = kMargin + contentH + kMargin;
  const int clientH = buttonsY + kButtonH + kMargin;

  TemplateWriter w;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  // The item count must equal the number of Item calls below: one per button, one for the text and
  // one more if there is an icon.
  w.Header(style, (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0, static_cast<WORD>(box.count + 1 + (box.icon ? 1 : 0)),
           SIZE{ToDluX(clientW, base), ToDluY(clientH, base)}, title, kPoints, kFace);
  if (box.icon)
    w.Item(WS_CHILD | WS_VISIBLE | SS_ICON, ToDlu(kMargin, kMargin, kIconSize, kIconSize, base), kIconId, 0x82, u"");
  // Text shorter than the icon is centred beside it: 13 pixels in a content height of 32 start (32
  // - 13) / 2 = 9 pixels below the margin.
  const int textY = kMargin + (contentH - textH) / 2;
  w.Item(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX,
         ToDlu(kMargin + iconW, textY, textW, textH, base), kTextId, 0x82, body);
  const int firstX = (clientW - rowW) / 2;
  for (int i = 0; i < box.count; ++i) {
    // Only the first button starts a group, which ends the text's group and lets the arrow keys
    // move among the buttons.
    DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
               (box.buttons[i] == box.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    w.Item(bs, ToDlu(firstX + i * (kButtonW + kButtonGap), buttonsY, kButtonW, kButtonH, base),
           static_cast<WORD>(box.buttons[i]), 0x80, ButtonLabel(box.buttons[i]));
  }
  std::vector<DWORD> tmpl = w.Finish();
  INT_PTR r = PlatRunModalDialog(nullptr, tmpl.data(), tmpl.size() * sizeof(DWORD), owner, BoxProc,
                                 reinterpret_cast<LPARAM>(&box), false);
  // Button ids are positive, so a zero or negative result from the dialog is reported as 0,
  // meaning no answer.
  return r > 0 ? static_cast<int>(r) : 0;
}

namespace {
// Boxes are shown with this dialog once windows are shown.
[[maybe_unused]] const bool g_dialogHandedOver = (Plat_SetMessageBoxDialog(PlatMessageBoxDialog), true);
}  // namespace
