// The chain dialogs: the chain editor, the single plug-in chooser and the
// named-state list, each opened from the language module's template of its
// id or, when no template of that id exists, from our own layout.
#pragma once

#include "platform/types.h"
#include "platform/window/dialog.h"
#include "tarnk/fxhost/fxapi.h"

enum : WORD {
  KVCHAINDLG_EDITOR = 165,
  KVCHAINDLG_CHOOSER = 166,
  KVCHAINDLG_STATES = 169,
};

// Control ids shared by the three dialogs.
enum : WORD {
  KVCHAINDLG_ROLE_CHAIN = 3,     // enabled with the chain-dependent controls
  KVCHAINDLG_ROLE_PLUGINS = 4,   // enabled with the plug-in-dependent controls
  KVCHAINDLG_NOACTION = 9,
  KVCHAINDLG_REMOVE = 1033,
  KVCHAINDLG_AVAILABLE = 1059,
  KVCHAINDLG_NAME = 1060,
  KVCHAINDLG_ADD = 1061,
  KVCHAINDLG_CHAIN = 1062,
  KVCHAINDLG_PRESETS = 1063,
  KVCHAINDLG_STATELIST = 1081,
  KVCHAINDLG_UP = 1083,
  KVCHAINDLG_DOWN = 1084,
};

// The template of a dialog id: the language module's, else our own layout
// (freed by the caller with GlobalFree when *owned is set).
LPCDLGTEMPLATEW KvFx_ChainDialogTemplate(WORD id, bool* owned);
INT_PTR CALLBACK KvFx_ChainEditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK KvFx_ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// lParam of WM_INITDIALOG: a tKVSTATELISTPARAM.
INT_PTR CALLBACK KvFx_StateListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct tKVSTATELISTPARAM {
  DWORD flags;  // 0 when opened from the pages window: the list is filled
  IKVGraphBuilder* graph;
};

// Runs a chain dialog modally with the graph as its parameter.
INT_PTR KvFx_RunChainDialog(WORD id, HWND parent, DLGPROC proc, LPARAM param);
