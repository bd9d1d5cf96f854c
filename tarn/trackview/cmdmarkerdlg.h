// The Command Properties dialog: one command marker's type, parameter,
// comment and position, with the named templates of cmdtemplates.h
// (cmdmarkerdlg.cpp).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define KVCMDDLG_ID 414u
#define KVCMDDLG_TEMPLATE 2349u
#define KVCMDDLG_SAVE 2346u
#define KVCMDDLG_DELETE 2347u
#define KVCMDDLG_COMMAND 2040u
#define KVCMDDLG_PARAMETER 2043u
#define KVCMDDLG_POSITION 2044u
#define KVCMDDLG_COMMENT 2045u
#define KVCMDDLG_CHARS 1024

struct tKVCMDMARKERDLG {
  HWND window;
  LONGLONG position;  // ticks
  WCHAR comment[KVCMDDLG_CHARS];
  WCHAR parameter[KVCMDDLG_CHARS];
  WCHAR type[KVCMDDLG_CHARS];
};

// S_OK on OK; KVERR_CANCELLED on Cancel or when the call closed an open
// dialog; KVERR_WINDOWCREATE. The record is filled back either way.
HRESULT CmdMarker_InsertDlg(HWND parent, tKVCMDMARKERDLG* record);
// The templates file: in the user's settings folder, "tarn\cmdtemp.xml".
HRESULT CmdTemplates_FilePath(LPWSTR path, int capacity);
// At the frame's end: the templates written (when they were loaded) and freed.
void CmdTemplates_SaveAndFree();
