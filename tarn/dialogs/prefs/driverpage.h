// The "Advanced Audio Configuration" dialog: a driver model's own settings
// page hosted in a small property-page site, the dialog sized around it.
#pragma once

#include "platform/com/proppage.h"
#include "platform/types.h"
#include "platform/window.h"

struct IMixerDriverModel;
struct tKVPREFSHEET;

#define IDD_DRIVERPAGE 1676
#define IDC_DRIVERPAGE_PLACE 1683
#define IDC_DRIVERPAGE_LINE 1684

// 1 when the model's driver offers a settings page.
BOOL DriverPage_HasPage(void* reserved, const tKVPREFSHEET* sheet, IMixerDriverModel* model);
// Runs the dialog over `owner`; 1 when the driver's settings changed.
BOOL DriverPage_ShowDialog(HWND owner, const tKVPREFSHEET* sheet, IMixerDriverModel* model);

// The site a hosted page reports to: dirty once the page says so.
class DriverPageSite final : public PlatComObject<IPropertyPageSite> {
 public:
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    dirty_ = dirty_ || (flags & PROPPAGESTATUS_DIRTY) != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    if (locale) *locale = 1024;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
  bool Dirty() const { return dirty_; }

 private:
  bool dirty_ = false;
};
