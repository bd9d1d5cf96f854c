// A filter's property page inside the caller's window: the page comes from
// the plug-in's own list of pages and talks back through the host's site.
#include <new>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/persist.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/window/winuser.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"
#include "tarnk/imageproc/vfx/vfxobjectmap.h"

namespace {

// Brings a plug-in's first property page up in a parent window and keeps it in the filter record's
// view. KvVideoFilterCache_InitView asks the transform for its page class ids, creates the first,
// connects it to a site and the transform, then activates it. KvVideoFilterCache_UnInitView runs
// before each such start and again on failure, so the view ends up with a complete page or none,
// and the show and hide calls do nothing without one.
constexpr LCID kNeutralLocale = 0x400;

class CKvVideoPropPageSite final : public PlatComObject<IPropertyPageSite> {
 public:
  CKvVideoPropPageSite() = default;
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = kNeutralLocale;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
};

// Passes hr through, so an early exit can clear the half-filled view and return in one statement.
HRESULT Fail(tKVVIDEOFILTERCACHE* record, HRESULT hr) {
  KvVideoFilterCache_UnInitView(record);
  return hr;
}

}  // namespace

HRESULT KvVideoPlugin_GetPropPagesIDs(CAUUID* pages, IUnknown* object) {
  if (!object || !pages) return E_POINTER;
  // Emptied before the query, so the caller can store count and pointer even when the object has
  // no page list.
  pages->cElems = 0;
  pages->pElems = nullptr;
  PlatComPtr<ISpecifyPropertyPages> specify;
  const HRESULT hr = object->QueryInterface(IID_PPV_ARGS(specify.put()));
  if (FAILED(hr)) return hr;
  return specify->GetPages(pages);
}

HRESULT KvVideoFilterCache_InitView(tKVVIDEOFILTERCACHE* record, DWORD, HWND parent, DWORD) {
  if (!record) return E_POINTER;
  KvVideoFilterCache_UnInitView(record);
  tKVVIDEOFILTERVIEW& v = record->view;
  v.pageObject = record->transform;
  v.parent = parent;
  if (!record->transform) return Fail(record, E_POINTER);
  CAUUID pages{};
  HRESULT hr = KvVideoPlugin_GetPropPagesIDs(&pages, record->transform);
  // Stored before the result is checked, because Fail frees the id array through the view.
  v.pageCount = pages.cElems;
  v.pages = pages.pElems;
  if (FAILED(hr)) return Fail(record, hr);
  // No pages counts as success, so S_OK does not promise that v.page is set.
  if (pages.cElems == 0) return Fail(record, S_OK);
  auto* site = new (std::nothrow) CKvVideoPropPageSite();
  if (!site) return Fail(record, E_OUTOFMEMORY);
  v.site = site;
  PlatComPtr<IPropertyPage> page;
  // In non-shared mode the page may come from a DLL of the private folder.
  hr = KvCoCreateInstanceFromObjectMap(&pages.pElems[0], nullptr, 0, &IID_IPropertyPage, page.putVoid(), nullptr);
  // Another success code also leads to the fallback; only S_OK means the object map made the page.
  if (hr != S_OK) {
    page = nullptr;
    hr = CoCreateInstance(pages.pElems[0], nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                          IID_PPV_ARGS(page.put()));
  }
  if (FAILED(hr)) return Fail(record, hr);
  hr = page->SetPageSite(site);
  IUnknown* objects[1] = {record->transform};
  if (SUCCEEDED(hr)) hr = page->SetObjects(1, objects);
  v.info.cb = sizeof(PROPPAGEINFO);
  if (SUCCEEDED(hr)) hr = page->GetPageInfo(&v.info);
  const RECT area = {0, 0, v.info.size.cx, v.info.size.cy};
  if (SUCCEEDED(hr)) hr = page->Activate(parent, &area, FALSE);
  if (FAILED(hr)) return Fail(record, hr);
  // The view gets the page only once it is active. After an earlier failure v.page is still null,
  // so the cleanup does not deactivate it.
  v.page = page.Detach();
  return S_OK;
}

tKVVIDEOFILTERVIEW* KvVideoFilterCache_UnInitView(tKVVIDEOFILTERCACHE* record) {
  if (!record) return nullptr;
  tKVVIDEOFILTERVIEW& v = record->view;
  if (v.pages) CoTaskMemFree(v.pages);
  if (v.info.pszTitle) CoTaskMemFree(v.info.pszTitle);
  if (v.info.pszDocString) CoTaskMemFree(v.info.pszDocString);
  if (v.info.pszHelpFile) CoTaskMemFree(v.info.pszHelpFile);
  if (v.page) {
    v.page->Deactivate();
    // Makes the page drop the transform before the view gives up the page and its site.
    v.page->SetObjects(0, nullptr);
    v.shown = 0;
    PlatComClear(v.page);
  }
  PlatComClear(v.site);
  // Clears the freed pointers, so a second call finds nothing to release.
  v = tKVVIDEOFILTERVIEW{};
  return nullptr;
}

HRESULT KvVfxView_ShowPropPage(tKVVIDEOFILTERVIEW* view) {
  if (!view || !view->page) return S_OK;
  const RECT area = {0, 0, view->info.size.cx, view->info.size.cy};
  view->page->Move(&area);
  view->shown = 1;
  return view->page->Show(SW_SHOWNORMAL);
}

HRESULT KvVfxView_HidePropPage(tKVVIDEOFILTERVIEW* view) {
  if (!view || !view->page) return S_OK;
  // Hides by shrinking the page to nothing; the next KvVfxView_ShowPropPage moves it back to its
  // full size.
  const RECT empty = {0, 0, 0, 0};
  return view->page->Move(&empty);
}
