// The property-page site: answers the hosted pages' few questions.
#include "shell/pagesite.h"

#include "platform/locale.h"
#include "platform/threads/interlocked.h"

HRESULT CKvPropertyPageSite::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPropertyPageSite) return E_NOINTERFACE;
  *out = static_cast<IPropertyPageSite*>(this);
  AddRef();
  return S_OK;
}

ULONG CKvPropertyPageSite::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

ULONG CKvPropertyPageSite::Release() {
  // The owner frees the site; a page that releases once too often is no
  // reason to go below 0.
  if (m_refs <= 0) return 0;
  return static_cast<ULONG>(InterlockedDecrement(&m_refs));
}

HRESULT CKvPropertyPageSite::OnStatusChange(DWORD) { return S_OK; }

HRESULT CKvPropertyPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = LOCALE_USER_DEFAULT;
  return S_OK;
}

HRESULT CKvPropertyPageSite::GetPageContainer(IUnknown** container) {
  if (container) *container = nullptr;
  return S_FALSE;
}

HRESULT CKvPropertyPageSite::TranslateAccelerator(MSG*) { return S_FALSE; }
