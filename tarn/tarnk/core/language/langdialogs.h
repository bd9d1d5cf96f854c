// Dialogs of a language handle's module: the translation's template first
// (in the handle's language) once the interface language is switched, the
// owner module's otherwise or when the translation has none.
#pragma once

#include "platform/types.h"
#include "platform/window/dialog.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI HWND KvCreateDialogParam(HKVLANG lang, LPCWSTR id, HWND parent, DLGPROC proc, LPARAM param);
KVAPI HWND KvCreateDialogIndirectParam(HKVLANG lang, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param);
KVAPI INT_PTR KvDialogBoxParam(HKVLANG lang, LPCWSTR id, HWND parent, DLGPROC proc, LPARAM param);
KVAPI INT_PTR KvDialogBoxIndirectParam(HKVLANG lang, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param);
// Window size of the dialog, measured on a throw-away instance.
KVAPI BOOL KvGetDialogSize(HKVLANG lang, LPCWSTR id, DLGPROC proc, LPARAM param, SIZE* size);
}
