/*
 * Describes a plug-in's property pages once and later makes, shows, hides and frees them from
 * those records. KvFx_DescribePropertyPages creates each page just long enough to read its
 * information, then drops it and keeps the class id and plug-in pointer. KvFx_ShowPropertyPage and
 * KvFx_CreatePropertyPage make the page again from these when it is needed. MakePage and DropPage
 * are the matching pair for binding a page to its site and plug-in and for undoing that. The
 * plug-in must outlive the records, which hold no reference to it.
 */
#include "tarnk/fxhost/proppages.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/com/comclasses.h"
#include "platform/com/persist.h"
#include "platform/com/taskmem.h"
#include "tarnk/core/language/lang.h"

namespace {

constexpr DWORD kPageContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// Pages learn the interface language through IKvPlugInLanguage; the site
// answers the user's default locale.
constexpr LCID kUserDefaultLocale = 0x400;

// The site the pages of a plug-in talk to.
class CKvPageSite final : public PlatComObject<IPropertyPageSite> {
 public:
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = kUserDefaultLocale;
    return S_OK;
  }
  // There is no page frame object to hand out.
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return S_FALSE;
  }
  // S_FALSE tells the page that the site did not handle the key.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  // Private, so the object can end only through its reference count and not by a plain delete or
  // on the stack.
  ~CKvPageSite() override = default;
};

// A page made and bound to its site and the plug-in; null on failure.
IPropertyPage* MakePage(REFCLSID clsid, IBaseFilter* plugIn) {
  PlatComPtr<IPropertyPage> page;
  if (FAILED(CoCreateInstance(clsid, nullptr, kPageContext, IID_IPropertyPage, page.putVoid())) || !page)
    return nullptr;
  auto site = PlatComPtr<CKvPageSite>::Adopt(new (std::nothrow) CKvPageSite());
  IUnknown* object = plugIn;
  // On failure the smart pointers release both page and site; on success the page's own reference
  // keeps the site alive after this function ends.
  if (!site || FAILED(page->SetPageSite(site.get())) || FAILED(page->SetObjects(1, &object))) return nullptr;
  return page.Detach();
}

// Takes over the page's reference.
void DropPage(IPropertyPage* page) {
  auto held = PlatComPtr<IPropertyPage>::Adopt(page);
  // Unbinding first makes the page let go of the plug-in and the site, even if someone else still
  // holds the page.
  held->SetObjects(0, nullptr);
  held->SetPageSite(nullptr);
}

}  // namespace

HRESULT KvFx_DescribePropertyPages(IBaseFilter* plugIn, tKVPROPPAGE** pages, LONG* count, SIZE* largest) {
  if (!pages || !count) return E_POINTER;
  *pages = nullptr;
  *count = 0;
  if (largest) *largest = SIZE{};
  if (!plugIn) return E_UNEXPECTED;
  PlatComPtr<IKvPlugInLanguage> language;
  if (SUCCEEDED(plugIn->QueryInterface(IID_IKvPlugInLanguage, language.putVoid())) && language) {
    // Set before any page is created, so that pages can already pick up the language when they are
    // made.
    language->SetLanguage(KvLang_GetLCID(KVLANG_KERNEL));
    language = nullptr;
  }
  PlatComPtr<ISpecifyPropertyPages> specify;
  HRESULT hr = plugIn->QueryInterface(IID_ISpecifyPropertyPages, specify.putVoid());
  if (FAILED(hr) || !specify) return FAILED(hr) ? hr : E_NOINTERFACE;
  CAUUID ids{};
  hr = specify->GetPages(&ids);
  specify = nullptr;
  if (FAILED(hr)) return hr;
  // The empty parentheses zero the records. KvFx_FreePropertyPages relies on that for the strings
  // and page pointers of entries that were not filled. No pages at all gives null records, a count
  // of 0 and S_OK.
  tKVPROPPAGE* records = ids.cElems ? new (std::nothrow) tKVPROPPAGE[ids.cElems]() : nullptr;
  if (ids.cElems && !records) {
    CoTaskMemFree(ids.pElems);
    return E_OUTOFMEMORY;
  }
  LONG described = 0;
  for (ULONG i = 0; i < ids.cElems; ++i) {
    IPropertyPage* page = MakePage(ids.pElems[i], plugIn);
    // The first failure ends the loop but not the call: if the third of four pages fails, the
    // caller gets S_OK and a count of 2.
    if (!page) break;
    tKVPROPPAGE& r = records[described];
    r.info.cb = sizeof(PROPPAGEINFO);
    const HRESULT info = page->GetPageInfo(&r.info);
    DropPage(page);
    if (FAILED(info)) break;
    r.plugIn = plugIn;
    r.index = -1;
    r.clsid = ids.pElems[i];
    if (largest) {
      // Width and height are taken separately: pages of 300 x 200 and 250 x 400 give 300 x 400, so
      // each of them fits.
      largest->cx = std::max(largest->cx, r.info.size.cx);
      largest->cy = std::max(largest->cy, r.info.size.cy);
    }
    ++described;
  }
  CoTaskMemFree(ids.pElems);
  *pages = records;
  *count = described;
  return S_OK;
}

BOOL KvFx_ShowPropertyPage(tKVPROPPAGE* page, HWND parent, POINT origin) {
  if (!page) return FALSE;
  HRESULT hr = S_OK;
  // The caller sets page->show before the call; this function only acts on it.
  if (page->show) {
    if (!page->page && !(page->page = MakePage(page->clsid, page->plugIn))) return FALSE;
    // An origin of 10, 20 and a size of 300 x 200 give the rectangle 10, 20, 310, 220.
    const RECT rect{origin.x, origin.y, origin.x + page->info.size.cx, origin.y + page->info.size.cy};
    hr = page->page->Activate(parent, &rect, FALSE);
    if (SUCCEEDED(hr)) {
      // Set before Show, so that a page whose Show fails is still deactivated when it is released.
      page->active = TRUE;
      hr = page->page->Show(SW_SHOWNORMAL);
    }
  } else if (page->page) {
    // Hiding keeps the page object, and showing it again reuses the same one.
    hr = page->page->Deactivate();
    page->active = FALSE;
  }
  // Only S_OK counts, so a page that answers S_FALSE gives FALSE. Hiding a record that has no page
  // gives TRUE.
  return hr == S_OK;
}

BOOL KvFx_CreatePropertyPage(tKVPROPPAGE* page) {
  if (!page) return FALSE;
  if (!page->page) page->page = MakePage(page->clsid, page->plugIn);
  return page->page != nullptr;
}

void KvFx_ReleasePropertyPage(tKVPROPPAGE* page) {
  if (!page || !page->page) return;
  if (page->active) page->page->Deactivate();
  page->active = FALSE;
  DropPage(page->page);
  page->page = nullptr;
}

void KvFx_FreePropertyPages(tKVPROPPAGE* pages, LONG count) {
  if (!pages) return;
  for (LONG i = 0; i < count; ++i) {
    tKVPROPPAGE& r = pages[i];
    if (r.page) {
      // Pages still open are closed here too, so callers need not release each one first.
      if (r.active) r.page->Deactivate();
      DropPage(r.page);
    }
    // GetPageInfo hands these strings over as task memory; CoTaskMemFree accepts the null ones.
    CoTaskMemFree(r.info.pszTitle);
    CoTaskMemFree(r.info.pszDocString);
    CoTaskMemFree(r.info.pszHelpFile);
  }
  delete[] pages;
}
