// The property-page site the preferences dialog gives the plug-in and
// device pages it hosts. The site lives as long as its owner: Release never
// frees it and its count never goes below 0.
#pragma once

#include "platform/com/proppage.h"
#include "platform/com/unknown.h"

class CKvPropertyPageSite : public PlatHeldComObject<IPropertyPageSite> {
 public:
  explicit CKvPropertyPageSite(void* owner = nullptr) : m_owner(owner) {}
  ~CKvPropertyPageSite() override = default;

  // A missing out-pointer is a bad argument to the pages that ask.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return out ? PlatHeldComObject::QueryInterface(iid, out) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

  void* Owner() const { return m_owner; }
  LONG RefCount() const { return static_cast<LONG>(PlatHeldComObject::RefCount()); }

 private:
  void* m_owner;
};
