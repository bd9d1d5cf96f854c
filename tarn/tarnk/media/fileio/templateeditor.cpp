// Opening and running the render-template editor, and its page site.
#include "tarnk/media/fileio/templateeditor.h"

#include <new>

#include "platform/com/unknown.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/media/fileio/fiomanager.h"

// Editing a renderer's template starts here, by position, and goes one of two ways: a renderer
// without property pages shows its own settings dialog, any other gets the modal editor through
// KvTempEdit_Run. That function gathers the renderer, the optional provider and the page site in
// one tKVTEMPEDIT block, which the dialog procedure receives as its parameter and FreeEditor takes
// apart afterwards. Both ways report the chosen template through templateIndex, which must hold a
// valid starting index on entry. The renderer stays referenced by a local pointer here until the
// editor has closed.
HRESULT CKvFileIOManager::EditTemplate(LONG renderer, HWND window, DWORD* templateIndex, DWORD w1, DWORD w2,
                                       DWORD w3, DWORD w4, DWORD w5, DWORD ignored1, DWORD ignored2,
                                       IKvTemplatePageProvider* provider) {
  // The index is read and written back; without it there is nothing to
  // start from.
  if (!templateIndex) return E_POINTER;
  PlatComPtr<IKvRenderFileClass> found;
  HRESULT hr = GetRendererClass(found.put(), renderer);
  // Only a plain S_OK goes on to the editor.
  if (hr != S_OK) return hr;
  PlatComPtr<IUnknown> object;
  hr = found->QueryInterface(IID_IUnknown, object.putVoid());
  found = nullptr;
  KV_RETURN_IF_FAILED(hr);

  PlatComPtr<IKvRenderFileClass> renderClass;
  hr = object->QueryInterface(IID_IKvRenderFileClass, renderClass.putVoid());
  if (SUCCEEDED(hr)) {
    // A renderer without pages is edited in its own settings dialog.
    if (renderClass->GetPropertyPageCount() <= 0) {
      hr = renderClass->ShowSettingsDialog(window, reinterpret_cast<LPARAM>(templateIndex));
    } else {
      const DWORD context[5] = {w1, w2, w3, w4, w5};
      const DWORD ignored[2] = {ignored1, ignored2};
      hr = KvTempEdit_Run(this, object.get(), renderer, window, templateIndex, context, ignored, provider);
    }
  }
  return hr;
}

namespace {

// Cleanup also runs on early failures, when most fields are still unassigned, so the block must
// start out zero-filled. The editor block goes last because the other calls read it.
void FreeEditor(tKVTEMPEDIT* e) {
  KvTempEdit_FreePages(e);  // normally gone with the dialog
  PlatComClear(e->rendererClass);
  PlatComClear(e->providerObject);
  CKvTempEditPageSite::Destroy(e->site);
  KvGlobalFreePtr(e->providerData);
  KvGlobalFreePtr(e);
}

// The provider keeps data per template name; a built-in template never has
// any.
void DropBuiltInData(tKVTEMPEDIT* e) {
  // Runs before the dialog opens, so leftovers under a built-in name cannot be loaded. It needs
  // both the provider and rendererClass to be set.
  DWORD count = 0;
  if (FAILED(e->rendererClass->GetBuiltInCount(&count))) return;
  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[260] = {};
    if (SUCCEEDED(e->rendererClass->GetBuiltInName(i, name, 260))) e->provider->DropTemplateData(e->rendererClass, name);
  }
}

}  // namespace

HRESULT KvTempEdit_Run(CKvFileIOManager* manager, IUnknown* renderer, LONG position, HWND owner,
                       DWORD* templateIndex, const DWORD context[5], const DWORD ignored[2],
                       IKvTemplatePageProvider* provider) {
  auto* e = static_cast<tKVTEMPEDIT*>(KvGlobalAllocPtr(sizeof(tKVTEMPEDIT)));
  if (!e) return E_OUTOFMEMORY;
  e->renderer = renderer;
  e->manager = manager;
  if (FAILED(renderer->QueryInterface(IID_IKvRenderFileClass, reinterpret_cast<void**>(&e->rendererClass)))) {
    e->rendererClass = nullptr;
    FreeEditor(e);
    return E_NOINTERFACE;
  }
  if (provider) {
    e->provider = provider;
    if (FAILED(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&e->providerObject))))
      e->providerObject = nullptr;
    // The first call passes no buffer and only asks for the size; a size of zero takes the same
    // exit as a failed allocation.
    DWORD size = 0;
    provider->GetData(nullptr, &size);
    e->providerData = size ? static_cast<BYTE*>(KvGlobalAllocPtr(size)) : nullptr;
    if (!e->providerData) {
      FreeEditor(e);
      return E_OUTOFMEMORY;
    }
    e->providerDataSize = size;
    DropBuiltInData(e);
  }
  e->rendererPosition = position;
  e->owner = owner;
  // Five words arrive: the first four are kept for the pages, the fifth separately because it
  // filters the template list.
  for (int i = 0; i < 4; ++i) e->context[i] = context[i];
  e->context5 = context[4];
  e->ignored[0] = ignored[0];
  e->ignored[1] = ignored[1];
  e->currentTemplate = e->startingTemplate = *templateIndex;
  e->site = CKvTempEditPageSite::Create(e);
  if (!e->site) {
    FreeEditor(e);
    return E_OUTOFMEMORY;
  }

  // The dialog ends with 1 for OK and 0 for Cancel; a negative result means it could not be
  // opened.
  INT_PTR result = KvDialogBoxParam(KVLANG_KERNEL, MAKEINTRESOURCEW(KVTEMPEDIT_IDD), owner, KvTempEdit_DialogProc,
                                    reinterpret_cast<LPARAM>(e));
  *templateIndex = result ? e->currentTemplate : e->startingTemplate;
  // Cancel puts the renderer back on the template it was opened with.
  manager->SelectTemplateByIndex(position, *templateIndex);
  FreeEditor(e);
  if (result < 0) return KVERR_WINDOWCREATE;
  return result == 1 ? S_OK : S_FALSE;
}

// ---- Page site --------------------------------------------------------------

CKvTempEditPageSite* CKvTempEditPageSite::Create(tKVTEMPEDIT* editor) {
  // The site is built in place in a global block, so Destroy must run the destructor by hand and
  // free the block itself; delete would not match this allocation.
  void* block = KvGlobalAllocPtr(sizeof(CKvTempEditPageSite));
  return block ? new (block) CKvTempEditPageSite(editor) : nullptr;
}

void CKvTempEditPageSite::Destroy(CKvTempEditPageSite* site) {
  if (!site) return;
  site->~CKvTempEditPageSite();
  KvGlobalFreePtr(site);
}

HRESULT CKvTempEditPageSite::OnStatusChange(DWORD) { return S_OK; }

HRESULT CKvTempEditPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = 0x400;
  return S_OK;
}

// S_FALSE still passes SUCCEEDED, so a page has to check the pointer, which is null.
HRESULT CKvTempEditPageSite::GetPageContainer(IUnknown** container) {
  if (container) *container = nullptr;
  return S_FALSE;
}

// S_FALSE tells the page that the site did not handle the key.
HRESULT CKvTempEditPageSite::TranslateAccelerator(MSG*) { return S_FALSE; }
