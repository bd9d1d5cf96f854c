// Helpers of the dialog tests: templates written byte by byte, a dialog
// procedure that records what it sees, and pumping through the dialog
// manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace dlg_test {

// A DLGTEMPLATE or DLGTEMPLATEEX, written field by field (little-endian).
class Template {
 public:
  Template(bool ex, DWORD style, short x, short y, short cx, short cy, const std::u16string& title,
           WORD points = 8, const std::u16string& face = u"MS Shell Dlg");
  // A control of a predefined class (0x80 button, 0x81 edit, 0x82 static).
  Template& Item(WORD classAtom, const std::u16string& text, DWORD id, DWORD style, short x, short y, short cx,
                 short cy);
  // A control of a named class.
  Template& Item(const std::u16string& cls, const std::u16string& text, DWORD id, DWORD style, short x, short y,
                 short cx, short cy);
  // The bytes, DWORD-aligned in memory.
  const std::vector<BYTE>& bytes();
  LPCDLGTEMPLATEW get() { return reinterpret_cast<LPCDLGTEMPLATEW>(Aligned()); }
  size_t countOffset() const { return ex_ ? 16 : 8; }

 private:
  const BYTE* Aligned();
  void Word(WORD v);
  void Dword(DWORD v);
  void Str(const std::u16string& s);
  void ItemHead(DWORD style, DWORD id, short x, short y, short cx, short cy);
  bool ex_;
  WORD count_ = 0;
  std::vector<BYTE> b_;
  std::vector<DWORD> aligned_;
};

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
// Messages the recording procedure saw (WM_INITDIALOG, WM_SETFONT,
// WM_COMMAND), in order.
std::vector<Seen>& Recorded();
// Commands (LOWORD of WM_COMMAND) it saw: clicks, Enter and Escape, not the
// fields' notices.
std::vector<int> Commands();
// Records, and ends the dialog with the command's id when `endOnCommand`
// is set (a button of id 1..99 ends it).
INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
void SetEndOnCommand(bool on);

// Dispatches waiting messages through IsDialogMessageW.
void Pump(HWND dlg);
// A control's centre in screen coordinates.
POINT CentreOf(HWND ctl);
std::u16string TextOf(HWND h);

HMODULE LoadDialogModule();

}  // namespace dlg_test
