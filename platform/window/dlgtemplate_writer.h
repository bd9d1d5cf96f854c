// Writes a DLGTEMPLATE in memory, for the dialogs the layer builds in code
// (property sheets, file dialogs).
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/window/winuser.h"

class PlatDlgTemplateWriter {
 public:
  void Word(WORD w) {
    bytes_.push_back(static_cast<BYTE>(w & 0xFF));
    bytes_.push_back(static_cast<BYTE>(w >> 8));
  }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(LPCWSTR s) {
    for (; s && *s; ++s) Word(*s);
    Word(0);
  }
  void Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  // The header; `count` controls follow.
  void Dialog(DWORD style, DWORD exStyle, int count, int cx, int cy, LPCWSTR caption) {
    Dword(style | DS_SETFONT);
    Dword(exStyle);
    Word(static_cast<WORD>(count));
    for (int v : {0, 0, cx, cy}) Word(static_cast<WORD>(v));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(caption);
    Word(8);
    Text(u"MS Shell Dlg");
  }
  // A control of a system class given by its template atom (0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x85 combo box).
  void Control(WORD atom, DWORD style, int x, int y, int cx, int cy, WORD id, LPCWSTR text) {
    Head(style, x, y, cx, cy, id);
    Word(0xFFFF);
    Word(atom);
    Tail(text);
  }
  // A control of a class given by name.
  void Control(LPCWSTR className, DWORD style, int x, int y, int cx, int cy, WORD id, LPCWSTR text) {
    Head(style, x, y, cx, cy, id);
    Text(className);
    Tail(text);
  }
  void Button(DWORD style, int x, int y, int cx, int cy, WORD id, LPCWSTR text) {
    Control(0x0080, style | WS_TABSTOP, x, y, cx, cy, id, text);
  }
  std::vector<BYTE> take() { return std::move(bytes_); }

 private:
  void Head(DWORD style, int x, int y, int cx, int cy, WORD id) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (int v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
    Word(id);
  }
  void Tail(LPCWSTR text) {
    Text(text);
    Word(0);  // no creation data
  }
  std::vector<BYTE> bytes_;
};
