// The dialog manager's own records: a template as read, and the state each
// dialog keeps. Not for callers outside platform/window.
#pragma once

#include <string>
#include <vector>

#include "platform/window/dialog.h"

// A class, menu or text field of a template: nothing, an ordinal or a name.
struct PlatDlgName {
  bool isOrd = false;
  WORD ord = 0;
  std::u16string str;
  bool empty() const { return !isOrd && str.empty(); }
};

struct PlatDlgItem {
  DWORD helpId = 0, exStyle = 0, style = 0, id = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  PlatDlgName cls, text;
  std::vector<BYTE> data;  // creation data, given to WM_CREATE
};

struct PlatDlgTemplate {
  bool ex = false;
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  PlatDlgName menu, cls;
  std::u16string title;
  // The font, when DS_SETFONT asks for one.
  WORD points = 0, weight = 0;
  BYTE italic = 0, charset = 0;
  std::u16string face;
  std::vector<PlatDlgItem> items;
};

// Reads a template of `size` bytes (SIZE_MAX: the caller vouches for the
// memory, as for in-memory templates). False when a field runs past the
// end or a count is impossible.
bool PlatParseDialogTemplate(const void* data, size_t size, PlatDlgTemplate* out);

// The state of a dialog window, kept in a property.
struct PlatDlgState {
  HFONT font = nullptr;
  HFONT ownedFont = nullptr;  // made from the template; freed with the dialog
  int baseX = 0, baseY = 0;  // dialog base units of the font
  UINT defId = 0;
  bool hasDefId = false;
  HWND savedFocus = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  // The modal loop's end flag while DialogBox* runs the dialog.
  volatile bool* modalDone = nullptr;
};

PlatDlgState* PlatDialogState(HWND dlg);
// The base units of a font as the dialog manager measures them.
SIZE PlatFontBaseUnits(HFONT font);

// a * b / c rounded half away from zero (dialog units to pixels).
inline int PlatMulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  long long half = (c < 0 ? -c : c) / 2;
  return static_cast<int>(((p < 0) != (c < 0) ? p - ((p < 0) ? half : -half) : p + ((p < 0) ? -half : half)) / c);
}

// A new font of message boxes: "MS Shell Dlg" 8 points.
HFONT PlatMessageBoxFont();

// Registers the dialog class and the standard controls.
void PlatRegisterDialogClasses();
void PlatRegisterButtonClass();
void PlatRegisterStaticClass();
// Runs a dialog modally; `scripted`: a scripted dialog answer ends it.
INT_PTR PlatRunModalDialog(HINSTANCE instance, const void* tmpl, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                           bool scripted);
// A property page: the template made a hidden child of the sheet at its
// origin, without caption or frame.
HWND PlatCreatePageDialog(HINSTANCE instance, const void* tmpl, HWND sheet, DLGPROC proc, LPARAM param);
// Shows a message box as a modal dialog; 0 when it cannot be made.
int PlatMessageBoxDialog(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// What the dialog controls do alike: repaint on new text, font or enabled
// state, paint all of themselves with `paint` (no separate erase), and
// leave the rest to DefWindowProcW.
LRESULT PlatControlDefault(HWND h, UINT m, WPARAM w, LPARAM l, void (*paint)(HWND, HDC));
// An icon's or bitmap's size; false when there is none.
bool PlatImageSize(HANDLE image, bool icon, SIZE* size);
void PlatDrawImage(HDC dc, int x, int y, HANDLE image, bool icon, SIZE size);
// A control's text with its '&' mnemonic, lower-cased; 0 when none.
WCHAR PlatMnemonicOf(HWND ctl);
