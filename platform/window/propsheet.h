// Property sheets: a dialog holding pages (dialogs made from templates in
// memory or resources) behind a tab strip of its own, with OK, Cancel and
// (unless PSH_NOAPPLYNOW) Apply. Pages hear of PSN_SETACTIVE and
// PSN_KILLACTIVE when shown and left, of PSN_APPLY when OK or Apply is
// pressed, of PSN_QUERYCANCEL (TRUE keeps the sheet open) and PSN_RESET on
// Cancel; PSM_CHANGED from a page enables Apply. The caption has the
// context-help button unless PSH_NOCONTEXTHELP.
//
// PSH_WIZARD shows one page at a time without tabs, with Back, Next (or
// Finish) and Cancel: the page hears PSN_WIZBACK, PSN_WIZNEXT and
// PSN_WIZFINISH and answers 0 (go on), -1 (stay) or, for Back and Next,
// the resource id of the page to go to; PSM_SETWIZBUTTONS sets which
// buttons are enabled. PSH_MODELESS returns the sheet's window at once; it
// stays after OK, Finish or Cancel, when PSM_GETCURRENTPAGEHWND answers
// NULL and the owner destroys it. Records are native (64-bit pointers).
#pragma once

#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"

#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USETITLE 0x00000008

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_MODELESS 0x00000400
#define PSH_WIZARD 0x00002000
// The sheet's own strings follow the first page's language; ours exist in one language only.
#define PSH_USEPAGELANG 0x00200000
#define PSH_NOCONTEXTHELP 0x02000000

#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
// lParam: a MSG the sheet's keyboard navigation may take (TRUE when it did).
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)

#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

#define ID_APPLY_NOW 0x3021
#define ID_PSTABS 0x3020  // the tab strip's control id
#define ID_PSBACK 0x3023
#define ID_PSNEXT 0x3024
#define ID_PSFINISH 0x3025

struct PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND window, UINT message, PROPSHEETPAGEW* page);

struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATEW pResource;  // with PSP_DLGINDIRECT
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;  // with PSP_USETITLE, else the template's caption
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
};
typedef PROPSHEETPAGEW* LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;

struct PlatPropPage;
typedef PlatPropPage* HPROPSHEETPAGE;

typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND sheet, UINT message, LPARAM param);

struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;  // with PSH_USEPSTARTPAGE: a page's title
  };
  union {
    LPCPROPSHEETPAGEW ppsp;  // with PSH_PROPSHEETPAGE
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
};
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

// The notification a page receives: WM_NOTIFY with this record; a page
// answers through DWLP_MSGRESULT.
struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};

extern "C" {
// A page made from the record (copied, with the bytes that follow a record
// larger than PROPSHEETPAGEW); NULL without a template or dialog procedure.
// Its WM_INITDIALOG receives the copy's address as lParam.
PLATAPI HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
PLATAPI BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Shows the sheet modally: 1 when closed with OK (or a wizard's Finish), 0
// with Cancel (or the caption's close button), -1 when it cannot be shown
// (no page could be made). With PSH_MODELESS: the sheet's window, or 0.
// The pages of phpage are destroyed with the sheet. PSH_PROPTITLE makes
// the caption "Properties for " and the given caption.
PLATAPI INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header);
}
