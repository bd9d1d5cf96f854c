// The frame's owner-drawn menu manager: menu state comes from the frame's
// popup preparation.
#include "shell/commands.h"
#include "shell/frame.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/skins/menuman.h"

namespace {

// Ties the menu manager to the frame: when it asks for a menu's state, the request goes to
// Frame_OnInitMenuPopup. The frame owns the manager from Frame_CreateMenuManager until
// Frame_DestroyMenuManager, and window messages reach it through Frame_MenuManagerMessage.
class CFrameMenuManager : public CKvMenuManager {
 public:
  explicit CFrameMenuManager(tKVFRAME* frame) : frame_(frame) {}
  void MenuMan_InitMenuState(HWND, HMENU menu) override { Frame_OnInitMenuPopup(frame_, menu); }

 private:
  tKVFRAME* frame_;
};

}  // namespace

HRESULT Frame_CreateMenuManager(tKVFRAME* frame) {
  auto* manager = new (std::nothrow) CFrameMenuManager(frame);
  if (!manager) return E_OUTOFMEMORY;
  HRESULT hr = manager->MenuMan_Init();
  // KVERR_COMPONENTINIT is tolerated and the manager is kept; any other failure deletes it.
  if (FAILED(hr) && hr != KVERR_COMPONENTINIT) {
    delete manager;
    return hr;
  }
  _kvmenuman_info info{};
  info.enabled = 1;
  manager->MenuMan_SetInfo(&info);
  frame->menuManager = manager;
  return S_OK;
}

void Frame_DestroyMenuManager(tKVFRAME* frame) {
  if (!frame->menuManager) return;
  frame->menuManager->MenuMan_DeInit();
  delete frame->menuManager;
  // With the pointer null, later messages report FALSE and a second destroy does nothing.
  frame->menuManager = nullptr;
}

BOOL Frame_MenuManagerMessage(tKVFRAME* frame, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return frame && frame->menuManager && frame->menuManager->MenuMan_HandleMessage(hwnd, msg, wParam, lParam, result);
}
