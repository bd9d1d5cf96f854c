// The property-page site: answers the hosted pages' few questions.
#include "shell/pagesite.h"

#include "platform/locale.h"

HRESULT CKvPropertyPageSite::OnStatusChange(DWORD) { return S_OK; }

HRESULT CKvPropertyPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = LOCALE_USER_DEFAULT;
  return S_OK;
}

// There is no container to hand out: the caller gets null and S_FALSE, and may itself pass null.
HRESULT CKvPropertyPageSite::GetPageContainer(IUnknown** container) {
  if (container) *container = nullptr;
  return S_FALSE;
}

// S_FALSE tells the page that the site did not use the key.
HRESULT CKvPropertyPageSite::TranslateAccelerator(MSG*) { return S_FALSE; }
