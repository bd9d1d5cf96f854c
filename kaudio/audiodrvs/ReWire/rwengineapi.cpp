// Opening and closing the engine's device and panel APIs, counted through
// the engine loader so that both sides in one process share one copy.
#include "rwengineapi.h"

#include <mutex>

#include "platform/modules/module.h"
#include "softsynths/rewire/rwbinding.h"

namespace {

// Loads the engine library from the program's folder, fills a table of entries by name and opens
// the API through it. A table is left cleared by a failed open or a successful close, so callers
// can test an entry for null to see whether there is anything to close. Each successful load is
// matched by one unload, made when opening fails later on or when closing answers RW_OK. Loader
// calls run under one lock, while the engine's own open and close entries are called outside it.
constexpr HRESULT kRwApiBusy = static_cast<HRESULT>(0x80040964);

// The loader keeps one state per module and does not lock.
std::mutex& RwApi_LoaderLock() {
  static std::mutex lock;
  return lock;
}

// A missing name leaves a null entry and gives false, which lets the callers chain lookups with
// &&.
template <typename T>
bool RwApi_Resolve(T* entry, const char* name) {
  *entry = reinterpret_cast<T>(ReWireLib_GetProc(name));
  return *entry != nullptr;
}

// Path and load share one hold of the lock, so another thread cannot set a path between them.
int32_t RwApi_Load() {
  std::lock_guard lock(RwApi_LoaderLock());
  std::u16string path = RwDriver_ProgramFolder() + u"ReWire.dll";
  ReWireLib_SetLibraryPath(path.c_str());
  return ReWireLib_Load();
}

void RwApi_Unload() {
  std::lock_guard lock(RwApi_LoaderLock());
  ReWireLib_Unload();
}

}  // namespace

std::u16string RwDriver_ModulePath() {
  // The address of this very function leads to the module that contains it, not to the program
  // that loaded it.
  return Plat_ModulePath(Plat_ModuleFromAddress(reinterpret_cast<const void*>(&RwDriver_ModulePath)));
}

static std::u16string& RwApi_FolderForTests() {
  static std::u16string folder;
  return folder;
}

void RwDriver_SetProgramFolderForTests(const std::u16string& folder) { RwApi_FolderForTests() = folder; }

std::u16string RwDriver_ProgramFolder() {
  if (!RwApi_FolderForTests().empty()) return RwApi_FolderForTests();
  std::u16string folder = RwDriver_ModulePath();
  // Keeps the last separator. A path without one gives npos + 1 = 0 and so an empty folder.
  folder = folder.substr(0, folder.find_last_of(u"\\/") + 1);
  size_t cut = folder.find(u"Audio Hardware Drivers");
  if (cut != std::u16string::npos) folder = folder.substr(0, cut);
  return folder;
}

int32_t RwDriver_OpenDeviceApi(RwDeviceApi* api) {
  *api = {};
  int32_t code = RwApi_Load();
  if (code != RW_OK) return code;
  bool all;
  {
    std::lock_guard lock(RwApi_LoaderLock());
    // The chain stops at the first missing entry and leaves the table partly filled, which is why
    // the failure path clears it.
    all = RwApi_Resolve(&api->open, "RWDOpenImp") && RwApi_Resolve(&api->isCloseOK, "RWDIsCloseOKImp") &&
          RwApi_Resolve(&api->close, "RWDCloseImp") &&
          RwApi_Resolve(&api->mixerRunning, "RWIsReWireMixerAppRunningImp") &&
          RwApi_Resolve(&api->create, "RWDComCreateImp") &&
          RwApi_Resolve(&api->check, "RWDComCheckConnectionImp") &&
          RwApi_Resolve(&api->destroy, "RWDComDestroyImp") &&
          RwApi_Resolve(&api->fits, "RWDComDoesMessageFitImp") && RwApi_Resolve(&api->send, "RWDComSendImp") &&
          RwApi_Resolve(&api->read, "RWDComReadImp");
    // The result is ignored, so a library without this entry still opens, with the pointer null.
    RwApi_Resolve(&api->bytesAvailable, "RWDComBytesAvailableImp");
  }
  code = all ? api->open(RW_DEVICE_API_VERSION) : RW_NO_ENTRY;
  if (code != RW_OK) {
    *api = {};
    RwApi_Unload();
  }
  return code;
}

int32_t RwDriver_CloseDeviceApi(RwDeviceApi* api) {
  if (!api->close) return RW_NOT_OPEN;
  int32_t code = api->close();
  // A refused close keeps both the table and the loaded library, so the entries stay callable.
  if (code == RW_OK) {
    *api = {};
    RwApi_Unload();
  }
  return code;
}

int32_t RwDriver_OpenPanelApi(RwPanelApi* api) {
  *api = {};
  int32_t code = RwApi_Load();
  if (code != RW_OK) return code;
  bool all;
  {
    std::lock_guard lock(RwApi_LoaderLock());
    all = RwApi_Resolve(&api->open, "RWPOpenImp") && RwApi_Resolve(&api->isCloseOK, "RWPIsCloseOKImp") &&
          RwApi_Resolve(&api->close, "RWPCloseImp") &&
          RwApi_Resolve(&api->mixerRunning, "RWIsReWireMixerAppRunningImp") &&
          RwApi_Resolve(&api->loadDevice, "RWPLoadDeviceImp") &&
          RwApi_Resolve(&api->unloadDevice, "RWPUnloadDeviceImp") &&
          RwApi_Resolve(&api->connect, "RWPComConnectImp") &&
          RwApi_Resolve(&api->check, "RWPComCheckConnectionImp") &&
          RwApi_Resolve(&api->disconnect, "RWPComDisconnectImp") &&
          RwApi_Resolve(&api->fits, "RWPComDoesMessageFitImp") && RwApi_Resolve(&api->send, "RWPComSendImp") &&
          RwApi_Resolve(&api->read, "RWPComReadImp") &&
          RwApi_Resolve(&api->bytesAvailable, "RWPComBytesAvailableImp") &&
          RwApi_Resolve(&api->registerDevice, "RWPRegisterDeviceImp") &&
          RwApi_Resolve(&api->unregisterDevice, "RWPUnregisterDeviceImp");
  }
  code = all ? api->open(RW_DEVICE_API_VERSION) : RW_NO_ENTRY;
  if (code != RW_OK) {
    *api = {};
    RwApi_Unload();
  }
  return code;
}

int32_t RwDriver_ClosePanelApi(RwPanelApi* api) {
  if (!api->isCloseOK) return RW_NOT_OPEN;
  uint8_t mayClose = 0;
  int32_t code = api->isCloseOK(&mayClose);
  // RW_OK without the flag turns into RW_NOTHING_DONE, so that the caller does not take the API
  // for closed.
  if (code != RW_OK || !mayClose) return code == RW_OK ? RW_NOTHING_DONE : code;
  code = api->close();
  if (code == RW_OK) {
    *api = {};
    RwApi_Unload();
  }
  return code;
}

HRESULT RwDriver_CodeToResult(int32_t code) {
  switch (code) {
    case 1:
      return S_OK;
    case 2:
    case 8:
      return E_OUTOFMEMORY;
    case 4:
    case 6:
    case 7:
      return kRwApiBusy;
    case 5:
    case 9:
    case 101:
    case 202:
      return E_FAIL;
    case 114:
      return S_FALSE;
    default:
      return code >= 105 && code <= 113 ? E_FAIL : E_UNEXPECTED;
  }
}
