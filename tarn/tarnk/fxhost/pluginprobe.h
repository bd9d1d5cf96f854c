// The scanning progress window shown while plug-ins are enumerated and
// tested.
#pragma once

#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

#define KVPLUGIN_PROGRESS_TEXT 19999

extern "C" {
// Id -1 builds the window from a template in memory; another id names the
// dialog resource in the language handle (NULL: the kernel's own).
KVAPI HWND KvPlugIn_MiniProg_Create(HKVLANG lang, LONG dialogId);
KVAPI void KvPlugIn_MiniProg_UpdateMiniProgress(LPCWSTR text);
KVAPI void KvPlugIn_MiniProg_Destroy();
}
// The window, or NULL.
HWND KvPlugIn_MiniProg_Window();
