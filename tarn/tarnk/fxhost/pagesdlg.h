// The plug-in pages window: a tab per plug-in of a chain with the plug-in's
// own property pages inside (a second tab row for several pages), the
// chain's named states and bypass all, and the plug-in's presets and
// bypass; and the pages panel other windows embed.
#pragma once

#include "platform/types.h"
#include "platform/window/dialog.h"

enum : WORD {
  KVPAGESDLG_WINDOW = 167,
  KVPAGESDLG_PANEL = 168,
};

enum : WORD {
  KVPAGESDLG_PRESETS = 60,
  KVPAGESDLG_PRESETS_LABEL = 61,
  KVPAGESDLG_BYPASSALL = 71,
  KVPAGESDLG_PLUGINS = 1072,
  KVPAGESDLG_BYPASS = 1074,
  KVPAGESDLG_PLUGIN_ROLE = 1076,
  KVPAGESDLG_STATELIST = 1077,
  KVPAGESDLG_PAGES = 1078,
  KVPAGESDLG_FRAME = 1080,
  KVPAGESDLG_PLUGIN_LABEL = 1081,
  KVPAGESDLG_STATES = 1082,
};

// Sent by the graph to its open pages window before a plug-in's node goes
// (lParam the tKVCHAINNODE).
#define KVPAGESDLG_NODEGONE (WM_USER + 0x167)

class CKvGraph;

// The context of a window (WM_INITDIALOG's parameter); a modeless window
// frees it when destroyed, the opener of a modal one afterwards.
struct tKVPAGESCTX {
  BOOL modeless;
  CKvGraph* graph;
};

// The template of 167 or 168: the language module's, else our own layout
// (freed by the caller with GlobalFree when *owned is set).
LPCDLGTEMPLATEW KvFx_PagesDialogTemplate(WORD id, bool* owned);
INT_PTR CALLBACK KvFx_PagesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The embedded panel (template 168); WM_INITDIALOG's parameter is its
// owner, a CKvFilterWrapper, and each page tab's data one of its records.
INT_PTR CALLBACK KvFx_PagesPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
