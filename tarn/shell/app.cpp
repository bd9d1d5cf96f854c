#include "shell/app.h"

#include <string>

#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/win32.h"
#include "tarnk/kernel/kernel.h"

namespace {

constexpr char kProductName[] = "TARN Pro";

struct CommandLine {
  bool noWindow = false;
  bool exitAfter = false;
};

// Switches start with '-' or '/' and are matched without regard to case.
CommandLine PreScan(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    std::u16string arg = Plat_FromUtf8(argv[i]);
    if (arg.empty() || (arg[0] != u'-' && arg[0] != u'/')) continue;
    std::u16string name = arg.substr(1, arg.find(u':') == std::u16string::npos ? std::u16string::npos : arg.find(u':') - 1);
    if (lstrcmpiW(name.c_str(), u"NOWINDOW") == 0) cl.noWindow = true;
    else if (lstrcmpiW(name.c_str(), u"EXIT") == 0) cl.exitAfter = true;
  }
  return cl;
}

}  // namespace

namespace {

// Returns false when start-up failed and the program must end.
bool App_InitInstance(const CommandLine&) {
  return SUCCEEDED(KvKernel_CheckVersion(nullptr, kProductName, KVKERNEL_VERSION, KVKERNEL_INTERFACE_KIND, 0));
}

}  // namespace

int App_Main(int argc, char** argv) {
  CommandLine cl = PreScan(argc, argv);
  // Serialises start-ups of several instances only; a second instance runs,
  // so the wait's result does not matter.
  HANDLE startup = CreateMutexW(nullptr, FALSE, u"Tarn.Mutex");
  if (startup) WaitForSingleObject(startup, 10000);
  bool started = App_InitInstance(cl);
  if (startup) {
    ReleaseMutex(startup);
    CloseHandle(startup);
  }
  if (!started) return 1;
  if (cl.noWindow && cl.exitAfter) return 0;
  // The main frame arrives with the window layer; until then the program can
  // only run without a window.
  MessageBoxW(nullptr, u"This build runs only with -NOWINDOW.", u"TARN", MB_ICONINFORMATION);
  return cl.exitAfter ? 0 : 2;
}
