// The open and save dialogs (GetOpenFileNameW, GetSaveFileNameW): our own
// dialog with a places bar (home, desktop, documents, music), the folder's
// list (a list view: folders first, then the files the chosen filter
// matches), the name field and the type list. A hook (OFN_ENABLEHOOK) runs
// as the dialog procedure of a child dialog made from the caller's template
// (OFN_ENABLETEMPLATE, OFN_ENABLETEMPLATEHANDLE) or an empty one, placed
// below the dialog's own controls; it hears CDN_INITDONE, CDN_FOLDERCHANGE,
// CDN_SELCHANGE, CDN_TYPECHANGE, CDN_HELP and CDN_FILEOK (a nonzero
// DWLP_MSGRESULT keeps the dialog open) and may ask with the CDM_ messages.
// Records are native (64-bit pointers); paths are in Windows form.
#pragma once

#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "platform/window/winuser.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;  // with OFN_ENABLETEMPLATEHANDLE: the template itself
  LPCWSTR lpstrFilter;  // pairs of display text and patterns ("*.wav;*.aif"), ended by an empty text
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based
  LPWSTR lpstrFile;    // in: the initial name; out: the chosen path (or folder and names for several)
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
typedef OPENFILENAMEW* LPOPENFILENAMEW;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000

#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0)
#define CDN_SELCHANGE (CDN_FIRST - 1)
#define CDN_FOLDERCHANGE (CDN_FIRST - 2)
#define CDN_SHAREVIOLATION (CDN_FIRST - 3)
#define CDN_HELP (CDN_FIRST - 4)
#define CDN_FILEOK (CDN_FIRST - 5)
#define CDN_TYPECHANGE (CDN_FIRST - 6)

#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0x0000)
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)
#define CDM_GETFOLDERPATH (CDM_FIRST + 0x0002)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)
#define CDM_HIDECONTROL (CDM_FIRST + 0x0005)
#define CDM_SETDEFEXT (CDM_FIRST + 0x0006)

// The dialog's own controls.
#define chx1 0x0410  // read only
#define pshHelp 0x040e
#define stc1 0x0440  // the current folder
#define stc2 0x0441  // "Files of type:"
#define stc3 0x0442  // "File name:"
#define stc4 0x0443  // "Look in:"
#define lst1 0x0460  // the folder's list
#define lst2 0x0461  // the places bar
#define cmb1 0x0470  // the type list
#define edt1 0x0480  // the name field
#define ctlUp 0xA001

struct OFNOTIFYW {
  NMHDR hdr;
  LPOPENFILENAMEW lpOFN;
  LPWSTR pszFile;
};
typedef OFNOTIFYW* LPOFNOTIFYW;

// CommDlgExtendedError codes.
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_DIALOGFAILURE 0xFFFF
#define FNERR_BUFFERTOOSMALL 0x3003

extern "C" {
// TRUE with the chosen path in lpstrFile; FALSE when cancelled or failed
// (CommDlgExtendedError tells which: 0 for a cancel).
PLATAPI BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
PLATAPI BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
PLATAPI DWORD CommDlgExtendedError();
}
