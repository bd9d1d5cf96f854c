// The VST instrument host plug-in file: its start-up, the driver maker the
// kernel's MIDI driver manager calls, and the probe a scan runs in a child.
#include <dlfcn.h>

#include <cfenv>
#include <fstream>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/shell/createprocess.h"
#include "platform/unicode.h"
#include "softsynths/common/synthstartup.h"
#include "softsynths/vstsynths/vstidriver.h"

namespace {

// Instrument libraries are never unloaded (they may keep threads that call
// the host back), and their host callback lives here: this file stays
// loaded too, whatever frees it.
void VstiEntryPinSelf() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&VstiEntryPinSelf), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

PLAT_DLLMAIN DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    std::fesetenv(FE_DFL_ENV);
    VstiEntryPinSelf();
  }
  return kvsynth::OnDllMain(module, reason);
}

extern "C" __attribute__((visibility("default"))) HRESULT KvMIDIDriver_CreateDriverClass(IKvSoftSynthDriver** out) {
  return kvsynth::CreateDriverClass<kvvsti::CKvVstiDriver>(out);
}

extern "C" __attribute__((visibility("default"))) HRESULT KvDLL_UpdateLCID(DWORD lcid) {
  return kvsynth::UpdateLCID(lcid);
}

// The probe child's entry: RunDLL32.exe "<this module>,KvVsti_Probe"
// "<library>" "<answer file>". The answer is the library's record.
extern "C" __attribute__((visibility("default"))) int WINAPI KvVsti_Probe(HWND, HINSTANCE, LPSTR line, int) {
  if (!line) return 1;
  const std::u16string wide = u"x " + Plat_FromUtf8(line);
  const std::vector<std::u16string> args = Plat_SplitCommandLine(wide.c_str());
  if (args.size() != 3 || args[1].empty() || args[2].empty()) return 1;
  kvvsti::VstiPlugInRecord r{};
  kvvsti::VstiCopyText(r.path, 260, args[1].c_str());
  kvvsti::VstiProbeHere(&r);
  unsigned char bytes[kvvsti::kVstiRecordBytes];
  kvvsti::VstiRecordToBytes(r, bytes);
  std::string answer;
  if (!Plat_WinToLinuxPath(args[2], &answer) || answer.empty()) return 1;
  std::ofstream out(answer, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return out ? 0 : 1;
}
