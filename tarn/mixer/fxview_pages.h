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
  HWND site = nullptr;  // page site window (id 200), parent of the shown page
  HWND tabs = nullptr;  // page tabs (id 201), shown with two or more pages
};

// Shows the first page of `filter` (null: none) in `area` of `parent`;
// FALSE when the plug-in shows no page. A fault sets *faulted.
BOOL FxViewPages_Show(tKVFXVIEWPAGES* pages, HWND parent, IBaseFilter* filter, const RECT& area, BOOL* faulted);
// A page tab: the page at `index` in place of the shown one.
BOOL FxViewPages_Activate(tKVFXVIEWPAGES* pages, LONG index, BOOL* faulted);
void FxViewPages_Layout(tKVFXVIEWPAGES* pages, const RECT& area);
// Puts the pages away (the plug-in changes or the target goes).
void FxViewPages_Release(tKVFXVIEWPAGES* pages, BOOL* faulted);
// Also destroys the site and tab windows (the window's teardown).
void FxViewPages_Destroy(tKVFXVIEWPAGES* pages);
