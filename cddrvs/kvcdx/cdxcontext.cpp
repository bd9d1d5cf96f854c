// The library's process-wide state: its module, the caption of its message
// boxes and its language context.
#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/cd/cdrecorder.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"

namespace {

HINSTANCE g_cdxInstance = nullptr;
WCHAR g_cdxCaption[KVCDX_CAPTION_CHARS];
HKVLANG g_cdxLang = nullptr;

void CdxClearGlobals() {
  g_cdxCaption[0] = 0;
  g_cdxLang = nullptr;
}

}  // namespace

PLAT_DLLMAIN DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // The kernel library starts its services in its own entry point, which
  // runs before this one since the library links it.
  if (reason == DLL_PROCESS_ATTACH) {
    CdxClearGlobals();
    g_cdxInstance = module;
  } else if (reason == DLL_PROCESS_DETACH) {
    if (g_cdxLang) KvLang_Close(g_cdxLang);
    CdxClearGlobals();
    g_cdxInstance = nullptr;
  }
  return TRUE;
}

extern "C" HRESULT KvCdx_Initialize(HINSTANCE, DWORD, LPCWSTR caption, DWORD lcid) {
  lstrcpynW(g_cdxCaption, caption ? caption : u"", KVCDX_CAPTION_CHARS);
  g_cdxCaption[KVCDX_CAPTION_CHARS - 1] = 0;
  if (g_cdxLang) {
    KvLang_Close(g_cdxLang);
    g_cdxLang = nullptr;
  }
  HKVLANG lang = nullptr;
  HRESULT hr = KvLang_Open(&lang, g_cdxInstance, lcid, 0);
  if (FAILED(hr)) return hr;
  g_cdxLang = lang;
  KvLang_UpdateKernelLCID(lang, lcid, 0);
  return hr;
}

extern "C" HRESULT KvCdx_Terminate(HINSTANCE) {
  if (g_cdxLang) KvLang_Close(g_cdxLang);
  g_cdxLang = nullptr;
  return S_OK;
}

extern "C" HKVLANG KvCdx_Lang() { return g_cdxLang; }
extern "C" LPCWSTR KvCdx_Caption() { return g_cdxCaption; }
extern "C" HINSTANCE KvCdx_Instance() { return g_cdxInstance; }

CdxDialogScope::CdxDialogScope() {
  AutoInsert_HotEnable(FALSE);
  agentWas_ = SystemAgent_HotEnable(FALSE);
}

CdxDialogScope::~CdxDialogScope() {
  SystemAgent_HotEnable(agentWas_);
  AutoInsert_HotEnable(TRUE);
}
