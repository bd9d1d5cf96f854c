// Help files of modules (the program, the kernel, plug-ins) in the user's
// language, opened by context id, and context popups of controls.
#pragma once

#include "platform/shell/help.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVHELP_WINHELP 0   // ".hlp", shown with WinHelpW
#define KVHELP_HTMLHELP 1  // ".chm", shown with HtmlHelpW

// A control's help context: pairs ending with a control id of 0.
struct tKVHELPMAP {
  DWORD controlId;
  DWORD contextId;
};

extern "C" {
KVAPI void KvHelp_SetHelpFilePath(int kind, LPCWSTR path);
KVAPI BOOL KvHelp_GetHelpFilePath(int kind, LPWSTR out, int size);
// The module's path with the help extension, or its localised name when
// that file exists ("Tarndeu.chm", else the first "Tarnde*.chm").
KVAPI BOOL KvHelp_CreateHelpFilePath(int kind, HMODULE module, LPWSTR out, int size);
// The same in the shared help folder; TRUE when that folder is set.
KVAPI BOOL KvHelp_CreateSharedHelpFilePath(int kind, HMODULE module, LPWSTR out, int size);
KVAPI BOOL KvHelp_CreateHelpFilePathEX(int kind, HMODULE module, LPWSTR out, int size);
KVAPI BOOL KvHelp_CreateUnsharedHelpFilePath(int kind, HMODULE module, LPWSTR out, int size);
KVAPI BOOL KvHelp_CreatePluginHelpFilePath(int kind, HMODULE module, LPWSTR out, int size, BOOL preferShared);
KVAPI BOOL KvHelp_ContextHelp(int kind, HWND window, DWORD contextId, UINT command, LPCWSTR file);
KVAPI BOOL KvHelp_ContextPopupHelp(int kind, HWND window, DWORD defaultContextId, int controlId,
                                     const tKVHELPMAP* map, LPCWSTR file);
KVAPI BOOL KvHelp_HitTestToolbar(HWND toolbar, LPHELPINFO info);
}
