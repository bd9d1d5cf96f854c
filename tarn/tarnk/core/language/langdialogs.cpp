/*
 * Creates modeless and modal dialogs for a language handle, trying a translated template before
 * the owner module's where a dialog is named by id. Handles are resolved first, and one that
 * cannot be resolved ends the call with NULL or -1. KvGetDialogSize builds on KvCreateDialogParam
 * and so measures the dialog the user would see.
 */
#include "tarnk/core/language/langdialogs.h"

#include "platform/modules/resource.h"
#include "platform/window.h"
#include "tarnk/core/language/langres.h"

namespace {

// The translation's template of the dialog, or NULL.
LPCDLGTEMPLATEW TranslatedTemplate(HKVLANG lang, LPCWSTR id) {
  return static_cast<LPCDLGTEMPLATEW>(KvLang_TranslatedResource(lang, id, RT_DIALOG));
}

}  // namespace

extern "C" HWND KvCreateDialogParam(HKVLANG lang, LPCWSTR id, HWND parent, DLGPROC proc, LPARAM param) {
  lang = KvLang_Resolve(lang);
  if (!lang) return nullptr;
  if (LPCDLGTEMPLATEW tmpl = TranslatedTemplate(lang, id))
    if (HWND dialog = CreateDialogIndirectParamW(lang->lng, tmpl, parent, proc, param)) return dialog;
  return CreateDialogParamW(lang->owner, id, parent, proc, param);
}

extern "C" HWND KvCreateDialogIndirectParam(HKVLANG lang, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                            LPARAM param) {
  lang = KvLang_Resolve(lang);
  if (!lang) return nullptr;
  // The caller's template is used as it is in both attempts; only the module instance given to the
  // system differs.
  if (KvLang_TranslationActive(lang))
    if (HWND dialog = CreateDialogIndirectParamW(lang->lng, tmpl, parent, proc, param)) return dialog;
  return CreateDialogIndirectParamW(lang->owner, tmpl, parent, proc, param);
}

extern "C" INT_PTR KvDialogBoxParam(HKVLANG lang, LPCWSTR id, HWND parent, DLGPROC proc, LPARAM param) {
  lang = KvLang_Resolve(lang);
  if (!lang) return -1;
  if (LPCDLGTEMPLATEW tmpl = TranslatedTemplate(lang, id)) {
    INT_PTR result = DialogBoxIndirectParamW(lang->lng, tmpl, parent, proc, param);
    // A negative result is taken as a failure to open, and the owner's dialog is tried next.
    if (result >= 0) return result;
  }
  return DialogBoxParamW(lang->owner, id, parent, proc, param);
}

extern "C" INT_PTR KvDialogBoxIndirectParam(HKVLANG lang, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                            LPARAM param) {
  lang = KvLang_Resolve(lang);
  if (!lang) return -1;
  return DialogBoxIndirectParamW(lang->owner, tmpl, parent, proc, param);
}

extern "C" BOOL KvGetDialogSize(HKVLANG lang, LPCWSTR id, DLGPROC proc, LPARAM param, SIZE* size) {
  // The caller's procedure really runs, including its initialisation with param, so its side
  // effects happen during measuring too.
  HWND dialog = KvCreateDialogParam(lang, id, GetDesktopWindow(), proc, param);
  if (!dialog) return FALSE;
  RECT r{};
  GetWindowRect(dialog, &r);
  DestroyWindow(dialog);
  if (size) *size = SIZE{r.right - r.left, r.bottom - r.top};
  return TRUE;
}
