// The property-page site the preferences dialog gives the plug-in and
// device pages it hosts. The site lives as long as its owner: Release never
// frees it and its count never goes below 0.
#pragma once

#include "platform/com/proppage.h"

class CKvPropertyPageSite : public IPropertyPageSite {
 public:
  explicit CKvPropertyPageSite(void* owner = nullptr) : m_owner(owner) {}
  virtual ~CKvPropertyPageSite() = default;
  CKvPropertyPageSite(const CKvPropertyPageSite&) = delete;
  CKvPropertyPageSite& operator=(const CKvPropertyPageSite&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

  void* Owner() const { return m_owner; }
  LONG RefCount() const { return m_refs; }

 private:
  LONG m_refs = 0;
  void* m_owner;
};
