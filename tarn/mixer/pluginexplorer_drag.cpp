// Plug-ins and packages dragged out of the plug-in manager. The manager's
// window holds the mouse from the tree's drag notice to the release; the
// frame routes each move to the view under the pointer and hands it the
// drop.
#include "mixer/pluginexplorer_drag.h"

#include <new>

#include "mixer/plugintree.h"
#include "platform/window/input.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/fxhost/fxpackages.h"

namespace {

constexpr UINT kPidPlugInText = 1141;
constexpr UINT kPidPackageText = 1142;

struct PidDrag {
  tKVPLUGINDRAGITEMS items{};
  tKVLIST* list = nullptr;
  HWND owner = nullptr;
  HCURSOR saved = nullptr;
};

PidDrag* g_pidDrag = nullptr;

POINT Pid_Screen(HWND owner, LPARAM lParam) {
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(owner, &at);
  return at;
}

// Frees the drag's list and ends its hold on the mouse.
void Pid_End() {
  PidDrag* d = g_pidDrag;
  if (!d) return;
  g_pidDrag = nullptr;
  if (d->list) OpenList_Destroy(d->list);
  if (GetCapture() == d->owner) ReleaseCapture();
  SetCursor(d->saved);
  delete d;
}

}  // namespace

tKVLIST* PlugInDrag_MakeList(const tKVPLUGINTREENODE* node, tKVPLUGINDRAGITEMS* items) {
  if (!node || !items || (node->flags & KVPTN_MISSING)) return nullptr;
  *items = tKVPLUGINDRAGITEMS{};
  tKVLIST* list = nullptr;
  HRESULT hr;
  if (node->flags & KVPTN_PACKAGE) {
    // S_FALSE: the store holds no such package, so there is nothing to carry.
    if (FXPackage_GetPackageInfo(node->clsid, &items->package) != S_OK) return nullptr;
    hr = OpenList_AddCarried(&list, KVOPEN_KIND_FXPACKAGE, App_StringOr(kPidPackageText, u"Plug-In Package"), nullptr,
                             &items->package);
  } else {
    // A folder travels as a folder record, which every drop target passes over.
    tKVPLUGINDRAG& item = items->item;
    item.kind = KVPLUGINDRAG_PLUGIN;
    item.flags = (node->flags & KVPTN_FOLDER) ? KVPLUGINDRAGF_FOLDER : 0;
    item.listFlags = node->listNode ? node->listNode->flags : 0;
    item.clsid = node->clsid;
    KvStrCopyN(item.name, node->name, 256);
    items->list.count = 1;
    items->list.items = &items->item;
    hr = OpenList_AddCarried(&list, KVOPEN_KIND_FXPLUGINS, App_StringOr(kPidPlugInText, u"Plug-In"), &items->list,
                             nullptr);
  }
  if (FAILED(hr)) {
    if (list) OpenList_Destroy(list);
    return nullptr;
  }
  return list;
}

BOOL PlugInExplorer_BeginDrag(HWND owner, const tKVPLUGINTREENODE* node) {
  tKVFRAME* frame = Frame_Context();
  if (!owner || !frame) return FALSE;
  Pid_End();
  auto* d = new (std::nothrow) PidDrag;
  if (!d) return FALSE;
  d->list = PlugInDrag_MakeList(node, &d->items);
  if (!d->list) {
    delete d;
    return FALSE;
  }
  d->owner = owner;
  d->saved = GetCursor();
  g_pidDrag = d;
  SetCapture(owner);
  POINT at{};
  GetCursorPos(&at);
  Frame_DragOver(frame, d->list, at);
  return TRUE;
}

BOOL PlugInExplorer_DragMouse(HWND owner, UINT msg, LPARAM lParam) {
  PidDrag* d = g_pidDrag;
  if (!d || d->owner != owner) return FALSE;
  tKVFRAME* frame = Frame_Context();
  switch (msg) {
    case WM_MOUSEMOVE:
      if (frame) Frame_DragOver(frame, d->list, Pid_Screen(owner, lParam));
      return TRUE;
    case WM_LBUTTONUP: {
      // The capture goes first: the view that takes the drop may open windows.
      const POINT at = Pid_Screen(owner, lParam);
      tKVLIST* list = d->list;
      d->list = nullptr;
      d->owner = nullptr;
      ReleaseCapture();
      if (frame) Frame_DropOnView(frame, list, at, FALSE);
      if (list) OpenList_Destroy(list);
      d->owner = owner;
      Pid_End();
      return TRUE;
    }
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
      PlugInExplorer_CancelDrag();
      return TRUE;
    default: return FALSE;
  }
}

void PlugInExplorer_CancelDrag() {
  if (!g_pidDrag) return;
  if (tKVFRAME* frame = Frame_Context()) Frame_DragLeave(frame);
  Pid_End();
}
