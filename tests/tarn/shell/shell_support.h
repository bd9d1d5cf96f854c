// A headless frame for the shell's tests: application state reset, the
// frame made without a menu (no-window mode), and message boxes seen by a
// hook instead of shown.
#pragma once

#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "shell/appstate.h"
#include "shell/frame.h"

namespace shell_test {

struct Box {
  std::u16string text;
  UINT type;
};

// Boxes shown since the fixture started; answered with `answer` (0: the
// default button).
std::vector<Box>& Boxes();
void SetBoxAnswer(int answer);

class ShellFixture {
 public:
  // With `withFrame` a frame is made (no-window mode, never shown).
  explicit ShellFixture(bool withFrame = true);
  ~ShellFixture();
  tKVFRAME* frame() const { return Frame_Context(); }
  HWND frameWindow() const { return App_State().frameWindow; }

 private:
  PLAT_MSGBOX_HOOK previousHook_ = nullptr;
};

// Dispatches every message waiting now; returns how many.
int PumpAll();

// The keyboard state holds exactly these key-binding modifiers
// (KVKEY_SHIFT, KVKEY_CTRL, KVKEY_ALT) down.
void HoldModifiers(WORD modifiers);

}  // namespace shell_test
