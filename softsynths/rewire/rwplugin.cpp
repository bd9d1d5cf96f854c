// The ReWire mixer host plug-in file: its start-up and entry points. The
// driver it hands out becomes the ReWire mixer only once the host opens
// one of its soft synths, so a program that never uses ReWire leaves the
// role to any other program.
#include "platform/modules/module.h"
#include "softsynths/common/synthdriver.h"
#include "softsynths/common/synthstartup.h"
#include "softsynths/dlssynth/keyboard.h"
#include "softsynths/rewire/rwdriver.h"

namespace {
constexpr char16_t kRwPluginKeyboardClass[] = u"KvReWire_Keyboard_Class";

class RwPluginDriver final : public KvReWireMixerDriver {
 public:
  RwPluginDriver() { SetDeferredStart(true); }
};
}  // namespace

PLAT_DLLMAIN DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  const BOOL result = kvsynth::OnDllMain(module, reason);
  // The DLL runner gets no window classes.
  if (!kvsynth::RunsInsideDllRunner()) {
    if (reason == DLL_PROCESS_ATTACH) KeybrdInitialize(module, kRwPluginKeyboardClass);
    else if (reason == DLL_PROCESS_DETACH) KeybrdTerminate(module, kRwPluginKeyboardClass);
  }
  return result;
}

extern "C" __attribute__((visibility("default"))) HRESULT KvMIDIDriver_CreateDriverClass(IKvSoftSynthDriver** out) {
  return kvsynth::CreateDriverClass<RwPluginDriver>(out);
}

extern "C" __attribute__((visibility("default"))) HRESULT KvDLL_UpdateLCID(DWORD lcid) {
  return kvsynth::UpdateLCID(lcid);
}
