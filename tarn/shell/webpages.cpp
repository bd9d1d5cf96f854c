/*
 * Maps a menu command to a page kind, and turns a kind into a web address opened in the user's
 * browser. One table serves both steps: a command finds its kind there, and an address is built
 * only for a kind listed there. The browse call adds the current language and locale itself, and
 * fails before opening anything when the address comes back empty.
 */
#include "shell/webpages.h"

#include "platform/unicode.h"

#include "res/commandids.h"
#include "shell/appstate.h"
#include "tarnk/core/help/mail.h"
#include "tarnk/core/text/format.h"

namespace {

// The maker's pages live under one address; each kind is a place there.
constexpr WCHAR kWebTemplate[] =
    u"https://www.halvern.example/redirect/%s?Product=TARN%%20Pro&Place=%s&Version=5.0&Build=265&Lang=%s&Locale=%u";

struct WebCommand {
  UINT command;
  LPCWSTR kind;
};
constexpr WebCommand kWebCommands[] = {
    {KVCMD_MENU_CHECK_FOR_UPDATE, u"update"}, {KVCMD_MENU_PRODUCT_SUPPORT, u"support"}, {KVCMD_MENU_SEND_FEEDBACK, u"feedback"}, {KVCMD_MENU_TARN_HOME_PAGE, u"home"},
    {KVCMD_MENU_HALVERN_SITE, u"sitehome"}, {KVCMD_MENU_TARN_NEWS, u"news"}, {KVCMD_HELP_COMMUNITY_SITE, u"community"},
};

bool KnownKind(LPCWSTR kind) {
  for (const WebCommand& c : kWebCommands)
    if (lstrcmpW(c.kind, kind) == 0) return true;
  return false;
}

}  // namespace

LPCWSTR App_WebPageOfCommand(UINT command) {
  for (const WebCommand& c : kWebCommands)
    if (c.command == command) return c.kind;
  return nullptr;
}

std::u16string App_WebPageAddress(LPCWSTR kind, LPCWSTR lang, DWORD locale) {
  if (!kind || !KnownKind(kind)) return {};
  WCHAR buffer[512];
  // The language abbreviation comes from the language module: only letters
  // and '-' go into the address.
  WCHAR safeLang[16] = {};
  // Other characters are dropped, so "en_US" becomes "enUS"; at most 15 are kept, which leaves the
  // last zeroed element as terminator.
  int n = 0;
  for (LPCWSTR p = lang ? lang : u""; *p && n < 15; ++p)
    if ((*p >= u'A' && *p <= u'Z') || (*p >= u'a' && *p <= u'z') || *p == u'-') safeLang[n++] = *p;
  // The kind fills both the path and the Place parameter.
  if (KvPrintF(buffer, 512, kWebTemplate, kind, kind, safeLang, locale) < 0) return {};
  return buffer;
}

HRESULT App_BrowseWebPage(HWND owner, LPCWSTR kind) {
  WCHAR lang[16] = {};
  if (App_State().lang) KvLang_GetLangAbbrev(App_State().lang, lang, 16);
  std::u16string address = App_WebPageAddress(kind, lang, KvLang_GetLCID(App_State().lang));
  if (address.empty()) return E_INVALIDARG;
  HINSTANCE shown = Internet_BrowseWebPage(owner, address.c_str());
  // The handle is a status number, as with ShellExecute: above 32 means success.
  return reinterpret_cast<INT_PTR>(shown) > 32 ? S_OK : E_FAIL;
}
