// Help files, shown without a help viewer. A help file (".chm" or ".hlp")
// is a UTF-8 index in profile format:
//   [Map]     id=page      a page in the index's folder, or an https address
//             default=page shown for an id the map lacks, and for contents
//   [Popups]  id=text      texts of context popups
// A topic opens its page in the user's browser (ShellExecuteW "open"); a
// popup shows its text in a small window at the cursor until the next
// click or key. Pages outside the index's folder and addresses other than
// https are refused.
#pragma once

#include "platform/types.h"

// HtmlHelpW commands.
#define HH_DISPLAY_TOPIC 0x0000
#define HH_HELP_FINDER 0x0000
#define HH_DISPLAY_TEXT_POPUP 0x000E
#define HH_HELP_CONTEXT 0x000F
#define HH_CLOSE_ALL 0x0012

// WinHelpW commands.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FINDER 0x000B

// What WM_HELP carries.
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;  // screen
};
typedef HELPINFO* LPHELPINFO;

struct HH_POPUP {
  int cbStruct;
  HINSTANCE hinst;
  UINT idString;     // the id in [Popups] (with a NULL pszText)
  LPCWSTR pszText;   // the text itself, when not NULL
  POINT pt;          // where the popup's top left goes (screen)
  COLORREF clrForeground;
  COLORREF clrBackground;
  RECT rcMargins;
  LPCWSTR pszFont;
};

extern "C" {
// A file name may end in "::/name" (a part of a compiled help file): it
// names the index before it. HH_DISPLAY_TOPIC takes a page (or NULL: the
// part the file name names, else the default page), HH_HELP_CONTEXT an id, HH_DISPLAY_TEXT_POPUP an HH_POPUP;
// HH_CLOSE_ALL does nothing. Returns a window (the popup, or the desktop
// for a page handed to the browser) or NULL on failure.
PLATAPI HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
// HELP_CONTEXT (id), HELP_CONTENTS and HELP_FINDER (the default page),
// HELP_CONTEXTPOPUP (id in [Popups]); HELP_QUIT does nothing.
PLATAPI BOOL WinHelpW(HWND window, LPCWSTR file, UINT command, ULONG_PTR data);
}
