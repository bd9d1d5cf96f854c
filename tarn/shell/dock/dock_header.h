// The header bar a view may draw at the top of its window: icon, bold
// title, ": " and an ellipsised subtitle, the view's toolbar at the right.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "shell/dock/dock.h"

#define KVDOCK_HEADER_LARGE 0x1
#define KVDOCK_HEADER_SMALL 0x2
#define KVDOCK_HEADER_NOICON 0x4

struct tKVDOCKHEADER {
  RECT bar;
  RECT icon;
  RECT text;
  RECT toolbar;
};

// The arithmetic of the bar: `comboHeight` the height of a drop-down
// control, `flush` when the icon starts at the left edge (group members,
// windows being dragged), `halfChar` half a character of the title font.
tKVDOCKHEADER Dock_HeaderGeometry(DWORD style, int width, int comboHeight, BOOL flush, int halfChar,
                                  int toolbarWidth);
// The bar of `dock`'s view `width` pixels wide, its toolbar (or null).
tKVDOCKHEADER Dock_HeaderLayout(tKVDOCKWND* dock, DWORD style, int width, HWND toolbar);
int Dock_HeaderTextWidth(HDC dc, LPCWSTR title, LPCWSTR subtitle);
void Dock_PaintHeader(tKVDOCKWND* dock, HDC dc, DWORD style, int width, HWND toolbar, HICON icon, LPCWSTR title,
                      LPCWSTR subtitle);
// A centred grey message in an empty view below its header.
void Dock_PaintCenteredMessage(HDC dc, const RECT* area, LPCWSTR text);
