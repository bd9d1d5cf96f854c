// The property pages of a hosted plug-in: described once (title, size,
// strings) and shown or hidden one at a time inside a parent window.
#pragma once

#include "platform/com/proppage.h"
#include "platform/dshow/dshow.h"

inline constexpr IID IID_IKvPlugInLanguage = {0x9E43494C, 0x2217, 0x425F, {0xB3, 0x6A, 0x76, 0x2C, 0x9D, 0x4E, 0xE5, 0x8A}};

// Told the kernel's user-interface language before the pages are made.
struct IKvPlugInLanguage : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetLanguage(DWORD lcid) = 0;
};
PLAT_INTERFACE(IKvPlugInLanguage, IID_IKvPlugInLanguage, IUnknown);

struct tKVPROPPAGE {
  PROPPAGEINFO info;
  IBaseFilter* plugIn;  // not referenced: the host holds it
  LONG index;
  IPropertyPage* page;  // while shown
  CLSID clsid;
  BOOL active;
  BOOL show;
};

// The pages of a plug-in, described; *count is how many were described
// before the first failing step. The records belong to the caller
// (KvFx_FreePropertyPages).
HRESULT KvFx_DescribePropertyPages(IBaseFilter* plugIn, tKVPROPPAGE** pages, LONG* count, SIZE* largest);
// Activates and shows the page at the origin (show flag set) or deactivates
// it; TRUE when the last page call succeeded.
BOOL KvFx_ShowPropertyPage(tKVPROPPAGE* page, HWND parent, POINT origin);
// The page object of a record made and bound to its site and plug-in (kept
// in page->page); TRUE when it exists.
BOOL KvFx_CreatePropertyPage(tKVPROPPAGE* page);
// Deactivates a shown page and lets go of it and its site.
void KvFx_ReleasePropertyPage(tKVPROPPAGE* page);
void KvFx_FreePropertyPages(tKVPROPPAGE* pages, LONG count);
