// The DLS synthesizer plug-in file: its start-up and entry points.
#include "platform/modules/module.h"
#include "softsynths/common/synthstartup.h"
#include "softsynths/dlssynth/dlsdriver.h"
#include "softsynths/dlssynth/dlspages.h"

PLAT_DLLMAIN DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  const BOOL result = kvsynth::OnDllMain(module, reason);
  // The DLL runner gets no window classes.
  if (!kvsynth::RunsInsideDllRunner()) {
    if (reason == DLL_PROCESS_ATTACH) kvdls::DlsRegisterPageControls(module);
    else if (reason == DLL_PROCESS_DETACH) kvdls::DlsUnregisterPageControls(module);
  }
  return result;
}

extern "C" __attribute__((visibility("default"))) HRESULT KvMIDIDriver_CreateDriverClass(IKvSoftSynthDriver** out) {
  return kvsynth::CreateDriverClass<kvdls::CKvDLSDriver>(out);
}

extern "C" __attribute__((visibility("default"))) HRESULT KvDLL_UpdateLCID(DWORD lcid) {
  return kvsynth::UpdateLCID(lcid);
}
