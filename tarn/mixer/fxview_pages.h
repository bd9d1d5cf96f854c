// The selected plug-in's property pages in the effect chain window.
#pragma once

#include "platform/dshow/dshow.h"
#include "platform/types.h"
#include "platform/window.h"

struct tKVPROPPAGE;

struct tKVFXVIEWPAGES {
  tKVPROPPAGE* list = nullptr;  // the plug-in's pages, described
  LONG count = 0;
  LONG current = 0;
  SIZE largest{};
  BOOL active = FALSE;  // a page is shown
  HWND site = nullptr;  // page site window (id 200), parent of the shown page
  HWND tabs = nullptr;  // page tabs (id 201), shown with two or more pages
};

// Puts the pages away (the plug-in changes or the target goes); a fault
// inside a page sets *faulted.
void FxViewPages_Release(tKVFXVIEWPAGES* pages, BOOL* faulted);
// The page site over `page`, the tabs over `tabs`.
void FxViewPages_Layout(tKVFXVIEWPAGES* pages, const RECT& page, const RECT& tabs);
// The page site window's procedure (class "KV.PropPageSite").
LRESULT CALLBACK FxPageSite_WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
