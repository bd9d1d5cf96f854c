// Dialogs: templates in memory or in a module's resources, the dialog
// manager (the dialog class, its default procedure, item helpers and
// keyboard navigation), the modal dialog loop, and the standard BUTTON and
// STATIC controls dialogs are built from.
#pragma once

#include "platform/msgbox.h"  // IDOK, IDCANCEL and the other command ids
#include "platform/types.h"
#include "platform/window/winuser.h"

// Create stores this procedure once the window exists, so it sees WM_SETFONT and WM_INITDIALOG but
// not the messages sent during window creation.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Templates. In memory they are packed, WORD-aligned records followed by
// variable-length fields; the parser reads them field by field.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  // The style also decides how the template is used: DS_SETFONT, for example, makes Create build
  // the dialog's font from it.
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  // Position and size are in dialog units: x and cx count quarters of the font's base width, y and
  // cy eighths of its height.
  short x;
  short y;
  short cx;
  short cy;
};
// 18 bytes under the 2-byte packing. Natural alignment would pad it to 20, and sizeof would then
// overshoot the fields that follow the record.
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
};
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef DLGTEMPLATE* LPDLGTEMPLATEW;

#define WC_DIALOG u"#32770"
// Must cover the DWLP_ slots: with 8-byte results and pointers they lie at 0, 8 and 16 and end at
// byte 24.
#define DLGWINDOWEXTRA 30
// DWLP_MSGRESULT (0) is in winuser.h.
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))

// Dialog styles
#define DS_ABSALIGN 0x0001L
// Create turns this into WS_EX_TOPMOST; it disables no other windows there.
#define DS_SYSMODAL 0x0002L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
// A control that cannot be created is skipped instead of failing the whole dialog.
#define DS_NOFAILCREATE 0x0010L
#define DS_LOCALEDIT 0x0020L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_NOIDLEMSG 0x0100L
#define DS_SETFOREGROUND 0x0200L
// Create drops the caption and system menu for this style and adds WS_EX_CONTROLPARENT, so that
// tabbing reaches the controls inside.
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
// Takes precedence over DS_CENTER, and either one over the template's own position.
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
// Contains the DS_SETFONT bit, so a test for DS_SETFONT also accepts this style.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Dialog messages
#define DM_GETDEFID (WM_USER + 0)
// WM_USER messages have meaning per window class only; send these to dialogs and nothing else.
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
// With lParam TRUE, wParam is the control to focus; with FALSE it is a direction, nonzero for the
// previous control.
#define WM_NEXTDLGCTL 0x0028
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define MSGF_DIALOGBOX 0

// WM_GETDLGCODE answers
#ifndef DLGC_WANTARROWS
#define DLGC_WANTARROWS 0x0001
#endif
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#ifndef DLGC_HASSETSEL
#define DLGC_HASSETSEL 0x0008
#endif
// MakeControls takes the first control answering with this bit as the dialog's default button.
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#ifndef DLGC_WANTCHARS
#define DLGC_WANTCHARS 0x0080
#endif
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Buttons
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
// Button types are numbers, not flags: BS_AUTORADIOBUTTON (9) contains the bit of BS_DEFPUSHBUTTON
// (1). Mask the style and compare for equality.
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_TEXT 0x00000000L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Both horizontal bits together (0x100 | 0x200), so test the pair before BS_LEFT or BS_RIGHT
// alone; BS_VCENTER is built the same way.
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// Pushed and focus are flags added to the check value in the low two bits: a checked button held
// down reads 0x0005.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// Statics
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_USERITEM 0x0000000AL
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ENHMETAFILE 0x0000000FL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// Five bits, as the types run up to 0x12. Compare the masked value: SS_SIMPLE (0xB) contains the
// bits of SS_ICON (3).
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_RIGHTJUST 0x00000400L
#define SS_REALSIZECONTROL 0x00000040L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_SUNKEN 0x00001000L
#define SS_ENDELLIPSIS 0x00004000L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define STN_ENABLE 2
#define STN_DISABLE 3
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1

extern "C" {
// Creation. Templates are DLGTEMPLATE or DLGTEMPLATEEX; a damaged one
// (a length that runs past the end, a bad class) fails with
// ERROR_INVALID_DATA. Resource templates are read with their size known.
PLATAPI HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                        LPARAM param);
PLATAPI HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
// Returns the value given to EndDialog, or -1 when the dialog cannot be created. No size is passed
// for a template in memory, so the caller must supply a complete one.
PLATAPI INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc,
                                        LPARAM param);
PLATAPI INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
// Hides the dialog and records the result; the modal runner destroys it afterwards. A modeless
// dialog stays alive until its owner calls DestroyWindow.
PLATAPI BOOL EndDialog(HWND dlg, INT_PTR result);

// Units
PLATAPI BOOL MapDialogRect(HWND dlg, LPRECT rect);
// Width in the low word and height in the high word, for the system font only. A dialog with its
// own font needs MapDialogRect.
PLATAPI LONG GetDialogBaseUnits();

// The dialog manager
PLATAPI LRESULT DefDlgProcW(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text);
PLATAPI UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int max);
PLATAPI BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
PLATAPI UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned);
PLATAPI LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI BOOL CheckDlgButton(HWND dlg, int id, UINT check);
PLATAPI UINT IsDlgButtonChecked(HWND dlg, int id);
PLATAPI BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
// A null ctl asks for the first tab stop, which is how Create finds the initial focus.
PLATAPI HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
PLATAPI HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
// For the message loop of a modeless dialog: a message it returns TRUE for is already handled and
// must not be dispatched again.
PLATAPI BOOL IsDialogMessageW(HWND dlg, LPMSG msg);
}
