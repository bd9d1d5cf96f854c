// What the instrument host's two property pages share: the window
// procedure that hands a page window's messages to its page object, the
// page's information, and making a page for an interface.
#pragma once

#include <cstring>
#include <new>

#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/window.h"

namespace kvvsti {

inline constexpr char16_t kVstiPageTitle[] = u"VSTi Soft Synth";

inline HRESULT VstiPageInfo(PROPPAGEINFO* info, SIZE size) { return PlatFillPageInfo(info, kVstiPageTitle, size); }

template <class Page>
HRESULT VstiMakePage(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* page = new (std::nothrow) Page();
  if (!page) return E_OUTOFMEMORY;
  const HRESULT hr = page->QueryInterface(iid, out);
  page->Release();
  return hr;
}

}  // namespace kvvsti
