// Loading the engine library: by absolute path only, one copy per process,
// counted so that every opener shares it, and only at major version 1.
#include <string>

#include "platform/debugapi.h"
#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/modules/versioninfo.h"
#include "softsynths/rewire/rwbinding.h"

namespace {

// Keeps one process-wide library handle with a load count and the path to load from.
// ReWireLib_Load maps the library on the first call, checks its file version, and after that only
// counts; ReWireLib_Unload counts down and frees it at zero. ReWireLib_LoadAny and ReWireLib_Free
// work on the same handle outside that pairing. Entry lookups give null until a library is loaded.
constexpr WORD kRwLoaderMajorVersion = 1;
constexpr UINT kRwLoaderNoOpenFileErrorBox = 0x8000;
constexpr DWORD kRwLoaderPathChars = 1024;

struct RwLoaderState {
  HMODULE library = nullptr;
  uint32_t loads = 0;
  std::u16string configured;
};

RwLoaderState& RwLoader() {
  // Built on first use, so it is ready even for a caller that runs during static initialisation.
  static RwLoaderState state;
  return state;
}

std::u16string RwLoader_DefaultPath() {
  WCHAR program[kRwLoaderPathChars] = {};
  GetModuleFileNameW(nullptr, program, kRwLoaderPathChars);
  std::u16string folder = program;
  // C:\App\host.exe gives C:\App\ReWire.dll. With no separator in the path, npos + 1 wraps to 0
  // and the bare file name is left, which RwLoader_LoadConfigured refuses.
  return folder.substr(0, folder.find_last_of(u"\\/") + 1) + u"ReWire.dll";
}

int32_t RwLoader_MapError(DWORD error) {
  switch (error) {
    case 4:   // too many open files
    case 8:   // not enough memory
    case 14:  // out of memory
      return RW_NO_MEMORY;
    case 11:  // bad format
    case 30:  // read fault
    case 31:  // device not functioning
      return RW_DAMAGED;
    case 1157:  // a library it needs is missing
      return RW_NOT_FOUND;
    default:
      return RW_BAD_LIBRARY;
  }
}

}  // namespace

// Null goes back to the default path. A library already loaded is not affected; the path is read
// at the next load.
void ReWireLib_SetLibraryPath(LPCWSTR path) { RwLoader().configured = path ? path : u""; }

int32_t ReWireLib_LoadModule(LPCWSTR path) {
  HMODULE module = LoadLibraryW(path);
  if (!module) return RwLoader_MapError(GetLastError());
  RwLoader().library = module;
  return RW_OK;
}

// A dwFileVersionMS of 0x00010002 reads as major 1, minor 2. On false the four outputs are left as
// they were.
bool ReWireLib_GetFileVersion(LPCWSTR path, WORD* major, WORD* minor, WORD* third, WORD* fourth) {
  UINT old = SetErrorMode(kRwLoaderNoOpenFileErrorBox);
  bool ok = false;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size) {
    std::string buffer(size, '\0');
    // Will point into buffer, so the numbers are copied out before buffer goes.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoW(path, 0, size, buffer.data()) &&
        VerQueryValueW(buffer.data(), u"\\", reinterpret_cast<void**>(&info), &length) && info &&
        length >= sizeof *info) {
      *major = HIWORD(info->dwFileVersionMS);
      *minor = LOWORD(info->dwFileVersionMS);
      *third = HIWORD(info->dwFileVersionLS);
      *fourth = LOWORD(info->dwFileVersionLS);
      ok = true;
    }
  }
  // Reached on success and failure alike, so the caller's error mode always comes back.
  SetErrorMode(old);
  return ok;
}

bool ReWireLib_CheckVersion() {
  WCHAR path[kRwLoaderPathChars] = {};
  DWORD n = GetModuleFileNameW(RwLoader().library, path, kRwLoaderPathChars);
  // A length equal to the buffer size means the path was cut short.
  if (n == 0 || n >= kRwLoaderPathChars) return false;
  WORD major = 0, minor = 0, third = 0, fourth = 0;
  return ReWireLib_GetFileVersion(path, &major, &minor, &third, &fourth) && major == kRwLoaderMajorVersion;
}

namespace {

// The configured library, else the one in the program's folder. A bare or
// relative name would be looked up; only a full path is loaded.
int32_t RwLoader_LoadConfigured() {
  RwLoaderState& s = RwLoader();
  const std::u16string path = s.configured.empty() ? RwLoader_DefaultPath() : s.configured;
  const bool absolute =
      (path.size() > 2 && path[1] == u':') || (!path.empty() && (path[0] == u'/' || path[0] == u'\\'));
  // A plain "ReWire.dll" ends here instead of going through the system's library search.
  if (!absolute) return RW_NOT_FOUND;
  return ReWireLib_LoadModule(path.c_str());
}

}  // namespace

int32_t ReWireLib_Load() {
  RwLoaderState& s = RwLoader();
  if (s.library) {
    ++s.loads;
    return RW_OK;
  }
  int32_t code = RwLoader_LoadConfigured();
  if (code != RW_OK) return code;
  if (!ReWireLib_CheckVersion()) {
    // The handle must be cleared as well, or the next ReWireLib_Load would take the refused
    // library as loaded and just count it.
    FreeLibrary(s.library);
    s.library = nullptr;
    return RW_BAD_LIBRARY;
  }
  s.loads = 1;
  return RW_OK;
}

int32_t ReWireLib_Unload() {
  RwLoaderState& s = RwLoader();
  // Held at zero, so an extra unload cannot wrap the count.
  if (s.loads > 0) --s.loads;
  if (s.loads == 0 && s.library) {
    FreeLibrary(s.library);
    s.library = nullptr;
  }
  return RW_OK;
}

int32_t ReWireLib_LoadAny() {
  // Leaves the count alone, so a library mapped here stays until ReWireLib_Free or an unload that
  // brings or finds the count at zero.
  return RwLoader().library ? RW_OK : RwLoader_LoadConfigured();
}

void ReWireLib_Free() {
  RwLoaderState& s = RwLoader();
  // Frees whatever the count says; entries fetched earlier through ReWireLib_GetProc are then no
  // longer callable.
  if (s.library) FreeLibrary(s.library);
  s.library = nullptr;
  s.loads = 0;
}

FARPROC ReWireLib_GetProc(const char* name) {
  return RwLoader().library ? GetProcAddress(RwLoader().library, name) : nullptr;
}

bool ReWireLib_IsLoaded() { return RwLoader().library != nullptr; }
uint32_t ReWireLib_LoadCount() { return RwLoader().loads; }
