// Dropped modules that register themselves. The classification found the
// entry point in the module's bytes; the module itself is loaded only once
// the user chose to register or unregister it.
#include "platform/unicode.h"
#include "platform/msgbox.h"
#include "shell/openlist.h"
#include "shell/standins/neighbours.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tarnk/core/text/format.h"

namespace {

// Takes the self-registering modules out of the open list and offers to register or unregister
// them one at a time. OpenList_RegisterPlugins removes an entry before Plugins_Ask puts the
// question, so a cancelled or failed module does not stay in the list. Failures are shown to the
// user and not returned: the call answers S_OK even then.
constexpr WCHAR kPluginAsk[] =
    u"The file %s is a DirectX Plug-In that supports self registration. %s can automatically register this "
    u"plug-in for use in all DirectX compatible applications.\n\nWould you like to register it now (click No to "
    u"un-register)?";
constexpr WCHAR kPluginNotSelfReg[] =
    u"The file %s is a binary file that does not support self registration and is most likely not a DirectX "
    u"Plug-In.";
constexpr WCHAR kPluginRegFailed[] = u"The DirectX Plug-In %s failed to register properly. ($.08lXh)";
constexpr WCHAR kPluginUnregFailed[] = u"The DirectX Plug-In %s failed to unregister properly. ($.08lXh)";
constexpr WCHAR kPluginProduct[] = u"Halvern TARN Pro";

void Plugins_Ask(HWND owner, LPCWSTR path) {
  WCHAR text[1400];
  KvPrintF(text, 1400, kPluginAsk, path, kPluginProduct);
  const int answer = MessageBoxW(owner, text, kPluginProduct, MB_YESNOCANCEL | MB_ICONQUESTION);
  // Cancel, or a box that could not be shown, leaves here before the module is loaded.
  if (answer != IDYES && answer != IDNO) return;
  const BOOL unregister = answer == IDNO;
  const HRESULT hr = KvSelfRegister_Register(path, unregister);
  if (hr == E_NOTIMPL) {
    KvPrintF(text, 1400, kPluginNotSelfReg, path);
    MessageBoxW(owner, text, kPluginProduct, MB_OK | MB_ICONINFORMATION);
  } else if (FAILED(hr)) {
    KvPrintF(text, 1400, unregister ? kPluginUnregFailed : kPluginRegFailed, path, static_cast<unsigned long>(hr));
    MessageBoxW(owner, text, kPluginProduct, MB_OK | MB_ICONEXCLAMATION);
  }
}

}  // namespace

HRESULT OpenList_RegisterPlugins(tKVLIST* list, HWND owner) {
  bool stopped = false;
  for (LONG i = 0; list && i < list->count;) {
    tKVOPENENTRY* e = OpenList_At(list, i);
    if (e->kind != KVOPEN_KIND_PLUGIN) {
      ++i;
      continue;
    }
    // Playback is stopped once, before the first question, and not at all when the list holds no
    // such module.
    if (!stopped) {
      PlayCtl_StopAll(0);
      stopped = true;
    }
    WCHAR path[520];
    // Copied because the entry is deleted before its path is used. `i` stays put, as the next
    // entry moves into its place.
    lstrcpynW(path, e->path, 520);
    KvList_DeleteList(list, i, 1, FALSE);
    Plugins_Ask(owner, path);
  }
  return S_OK;
}
