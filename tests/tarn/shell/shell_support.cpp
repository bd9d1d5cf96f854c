#include "shell_support.h"

#include "platform/modules/module.h"
#include "platform/threads/thread.h"
#include "platform/window/input.h"
#include "shell/keys.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/text/messagebox.h"

namespace shell_test {

namespace {
std::vector<Box> g_boxes;
int g_answer = 0;

int RecordBox(HWND, LPCWSTR text, LPCWSTR, UINT type) {
  g_boxes.push_back({text ? text : u"", type});
  return g_answer ? g_answer : Plat_DefaultMessageBoxAnswer(type & 0xFFF);
}

// The kernel's own boxes (error boxes) pass through its hook.
int CALLBACK RecordKernelBox(LPVOID, HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  return RecordBox(owner, text, caption, flags);
}
}  // namespace

std::vector<Box>& Boxes() { return g_boxes; }
void SetBoxAnswer(int answer) { g_answer = answer; }

ShellFixture::ShellFixture(bool withFrame) {
  // The error record is the process's: a failure an earlier test left
  // pending (its box never shown) would fail this test's next job.
  KvErrorHandler_DetailsInit();
  g_boxes.clear();
  g_answer = 0;
  previousHook_ = Plat_SetMessageBoxHook(RecordBox);
  App_ResetState();
  tKVAPPSTATE& s = App_State();
  s.instance = GetModuleHandleW(nullptr);
  s.guiThreadId = GetCurrentThreadId();
  App_SetMode(APPMODE_NOWINDOW, true);
  if (withFrame) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = RECT{0, 0, 800, 600};
    Frame_Create(s.instance, &wp);
    if (s.frameWindow)
      SetWindowPos(s.frameWindow, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    KvMsgBoxSetAppData(s.instance, nullptr, u"Shell test");
  }
  // After the frame: registering the frame with the boxes resets the hook.
  KvMsgBoxSetHook(RecordKernelBox, nullptr);
}

ShellFixture::~ShellFixture() {
  PumpAll();
  Frame_Destroy(App_State().instance);
  PumpAll();
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  App_ResetState();
  KvErrorHandler_DetailsInit();
  KvMsgBoxSetHook(nullptr, nullptr);
  Plat_SetMessageBoxHook(previousHook_);
}

int PumpAll() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

void HoldModifiers(WORD modifiers) {
  BYTE state[256] = {};
  if (modifiers & KVKEY_SHIFT) state[VK_SHIFT] = 0x80;
  if (modifiers & KVKEY_CTRL) state[VK_CONTROL] = 0x80;
  if (modifiers & KVKEY_ALT) state[VK_MENU] = 0x80;
  SetKeyboardState(state);
}

}  // namespace shell_test
