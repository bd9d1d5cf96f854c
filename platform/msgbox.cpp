/*
 * Each box takes the first route that applies. An installed hook takes it whole; failing that, the
 * registered dialog does if windows are enabled; otherwise the text goes to standard error and the
 * type's default button is returned. The three settings are separate atomics, so each can be
 * changed while another thread is handling a box.
 */
#include "platform/msgbox.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/msgbox_internal.h"
#include "platform/stderr.h"
#include "platform/unicode.h"

namespace {
std::atomic<PLAT_MSGBOX_HOOK> g_hook{nullptr};
std::atomic<bool> g_windows{false};
std::atomic<PLAT_MSGBOX_DIALOG> g_dialog{nullptr};
}  // namespace

// `ids` needs room for three entries; only the returned number of them is written.
int Plat_MessageBoxButtons(UINT type, int* ids) {
  static const int kButtons[7][4] = {{1, IDOK},
                                     {2, IDOK, IDCANCEL},
                                     {3, IDABORT, IDRETRY, IDIGNORE},
                                     {3, IDYES, IDNO, IDCANCEL},
                                     {2, IDYES, IDNO},
                                     {2, IDRETRY, IDCANCEL},
                                     {3, IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
  UINT kind = type & MB_TYPEMASK;
  // Kinds 7 to 15 have no row in the table and are treated as a plain OK box.
  if (kind > 6) kind = 0;
  for (int i = 0; i < kButtons[kind][0]; ++i) ids[i] = kButtons[kind][i + 1];
  return kButtons[kind][0];
}

// A default beyond the last button falls on the last; an unknown one on
// the first.
int Plat_MessageBoxDefaultIndex(UINT type) {
  int ids[3];
  int n = Plat_MessageBoxButtons(type, ids);
  int def = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (def > 2) return 0;
  // MB_YESNO with MB_DEFBUTTON3 gives def 2 and n 2, so index 1 is used and the answer is IDNO.
  return def < n ? def : n - 1;
}

int Plat_DefaultMessageBoxAnswer(UINT type) {
  int ids[3];
  Plat_MessageBoxButtons(type, ids);
  return ids[Plat_MessageBoxDefaultIndex(type)];
}

PLAT_MSGBOX_HOOK Plat_SetMessageBoxHook(PLAT_MSGBOX_HOOK hook) { return g_hook.exchange(hook); }

void Plat_ShowMessageBoxWindows(BOOL show) { g_windows = show != FALSE; }

BOOL Plat_MessageBoxWindowsShown() { return g_windows.load() ? TRUE : FALSE; }

void Plat_WriteMessageBoxToStandardError(LPCWSTR text, LPCWSTR caption) {
  std::string t = Plat_ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
  std::string c = Plat_ToUtf8(caption ? std::u16string_view(caption) : std::u16string_view(u"Error"));
  std::string line = "[" + c + "] " + t + "\n";
  Plat_WriteStandardError(line.data(), line.size());
}
void Plat_SetMessageBoxDialog(PLAT_MSGBOX_DIALOG dialog) { g_dialog = dialog; }

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
  // hook.
  if (PLAT_MSGBOX_HOOK hook = g_hook.load()) return hook(owner, text, caption, type);
  PLAT_MSGBOX_DIALOG dialog = g_dialog.load();
  if (g_windows && dialog) {
    int answer = dialog(owner, text, caption, type);
    // Zero or less means no dialog was answered, so the box falls through to standard error.
    if (answer > 0) return answer;
  }
  Plat_WriteMessageBoxToStandardError(text, caption);
  return Plat_DefaultMessageBoxAnswer(type);
}
