// Drags out of the plug-in manager's tree (see pluginexplorer_drag.h).
#include "mixer/pluginexplorer_drag.h"

#include "mixer/fxview.h"
#include "mixer/plugintree.h"
#include "platform/window/input.h"
#include "platform/window/winuser.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/fxpackages.h"

namespace {

constexpr LRESULT kPdNoDrop = 32648;

// What one drag carries; the open list points into it, so it lives until
// the drag ends.
struct PdState {
  tKVPLUGINDRAG item{};
  tKVPLUGINDRAGLIST items{};
  tKVFXPACKAGE package{};
  tKVLIST* list = nullptr;
  HWND capture = nullptr;
  HCURSOR savedCursor = nullptr;
  bool running = false;
};

PdState g_pd;

void Pd_End() {
  PdState& s = g_pd;
  const bool hadCapture = s.capture && GetCapture() == s.capture;
  s.running = false;
  if (s.list) OpenList_Destroy(s.list);
  s.list = nullptr;
  if (s.savedCursor) SetCursor(s.savedCursor);
  s.savedCursor = nullptr;
  s.capture = nullptr;
  if (hadCapture) ReleaseCapture();
}

void Pd_ShowAnswer(LRESULT answer) {
  SetCursor(LoadCursorW(nullptr, answer == kPdNoDrop ? IDC_NO : IDC_ARROW));
}

// The list for `node`: its plug-in, or its package as the store reads it.
bool Pd_MakeList(const tKVPLUGINTREENODE* node) {
  PdState& s = g_pd;
  if (!node || (node->flags & (KVPTN_FOLDER | KVPTN_MISSING))) return false;
  if (node->flags & KVPTN_PACKAGE) {
    s.package = tKVFXPACKAGE{};
    if (FAILED(FXPackage_GetPackageInfo(node->clsid, &s.package))) return false;
    return SUCCEEDED(OpenList_AddCarried(&s.list, KVOPEN_KIND_FXPACKAGE, s.package.name, nullptr, &s.package));
  }
  if (!node->listNode) return false;
  s.item = tKVPLUGINDRAG{};
  s.item.kind = KVPLUGINDRAG_PLUGIN;
  s.item.listFlags = node->listNode->flags;
  s.item.clsid = node->clsid;
  lstrcpynW(s.item.name, node->name, 256);
  s.items = tKVPLUGINDRAGLIST{1, &s.item};
  return SUCCEEDED(OpenList_AddCarried(&s.list, KVOPEN_KIND_FXPLUGINS, s.item.name, &s.items, nullptr));
}

}  // namespace

BOOL PlugInDrag_Begin(HWND capture, const tKVPLUGINTREENODE* node, POINT screen) {
  if (g_pd.running) PlugInDrag_Cancel();
  tKVFRAME* frame = Frame_Context();
  if (!frame || !capture || !Pd_MakeList(node)) {
    Pd_End();
    return FALSE;
  }
  PdState& s = g_pd;
  s.running = true;
  s.capture = capture;
  s.savedCursor = GetCursor();
  SetCapture(capture);
  Pd_ShowAnswer(Frame_DragOver(frame, s.list, screen));
  return TRUE;
}

BOOL PlugInDrag_Running() { return g_pd.running ? TRUE : FALSE; }

void PlugInDrag_Move(POINT screen) {
  tKVFRAME* frame = Frame_Context();
  if (!g_pd.running || !frame) return;
  Pd_ShowAnswer(Frame_DragOver(frame, g_pd.list, screen));
}

void PlugInDrag_Drop(POINT screen) {
  tKVFRAME* frame = Frame_Context();
  if (!g_pd.running) return;
  // The drag ends first: a drop that opens a box must not find the mouse
  // still captured.
  tKVLIST* list = g_pd.list;
  g_pd.list = nullptr;
  Pd_End();
  if (frame) Frame_DropOnView(frame, list, screen, FALSE);
  OpenList_Destroy(list);
}

void PlugInDrag_Cancel() {
  if (!g_pd.running) return;
  g_pd.running = false;
  if (tKVFRAME* frame = Frame_Context()) Frame_DragLeave(frame);
  Pd_End();
}

tKVLIST* PlugInDrag_List() { return g_pd.running ? g_pd.list : nullptr; }
