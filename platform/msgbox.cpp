#include "platform/msgbox.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/unicode.h"

namespace {
std::atomic<PLAT_MSGBOX_HOOK> g_hook{nullptr};
}

int Plat_DefaultMessageBoxAnswer(UINT type) {
  static const int kButtons[7][3] = {
      {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},     {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},            {IDRETRY, IDCANCEL, IDCANCEL},
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
  UINT kind = type & MB_TYPEMASK;
  UINT def = (type & MB_DEFMASK) >> 8;
  if (kind > 6) kind = 0;
  if (def > 2) def = 0;
  return kButtons[kind][def];
}

PLAT_MSGBOX_HOOK Plat_SetMessageBoxHook(PLAT_MSGBOX_HOOK hook) { return g_hook.exchange(hook); }

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (PLAT_MSGBOX_HOOK hook = g_hook.load()) return hook(owner, text, caption, type);
  std::string t = Plat_ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
  std::string c = Plat_ToUtf8(caption ? std::u16string_view(caption) : std::u16string_view(u"Error"));
  std::fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
  std::fflush(stderr);
  return Plat_DefaultMessageBoxAnswer(type);
}
