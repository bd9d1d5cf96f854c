// RunDLL32.exe <module path>,<entry> [arguments...]
//
// Loads the module by its absolute path and calls the entry with the window
// NULL, the module's instance, the remaining arguments as one line of 8-bit
// text and SW_SHOWDEFAULT. Exits 0 once the entry returns; 1 when the
// module or the entry cannot be found.
#include <string>
#include <vector>

#include "platform/modules/module.h"
#include "platform/shell/process.h"
#include "platform/unicode.h"

namespace {

typedef int(WINAPI* RunDllEntry)(HWND, HINSTANCE, LPSTR, int);

constexpr int kShowDefault = 10;

// "_Name@16", as a 32-bit stdcall export is decorated, is exported here
// undecorated.
std::string Undecorated(const std::string& name) {
  size_t at = name.rfind('@');
  if (name.size() < 2 || name[0] != '_' || at == std::string::npos || at + 1 == name.size()) return {};
  for (size_t i = at + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return {};
  return name.substr(1, at - 1);
}

bool IsAbsolute(const std::u16string& path) {
  return (path.size() > 2 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
         (path.size() > 1 && path[0] == u'\\' && path[1] == u'\\');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::u16string target = Plat_FromUtf8(argv[1]);
  size_t comma = target.rfind(u',');
  if (comma == std::u16string::npos || comma == 0 || comma + 1 == target.size()) return 1;
  std::u16string modulePath = target.substr(0, comma);
  std::string entryName = Plat_ToUtf8(target.substr(comma + 1));
  // Only a module named by its full path: nothing is looked up on a search
  // path.
  if (!IsAbsolute(modulePath)) return 1;
  HMODULE module = LoadLibraryW(modulePath.c_str());
  if (!module) return 1;
  FARPROC proc = GetProcAddress(module, entryName.c_str());
  if (!proc) {
    std::string plain = Undecorated(entryName);
    if (!plain.empty()) proc = GetProcAddress(module, plain.c_str());
  }
  if (!proc) return 1;
  std::vector<std::u16string> rest;
  for (int i = 2; i < argc; ++i) rest.push_back(Plat_FromUtf8(argv[i]));
  std::string line = Plat_ToUtf8(Plat_JoinCommandLine(rest));
  reinterpret_cast<RunDllEntry>(reinterpret_cast<void*>(proc))(nullptr, reinterpret_cast<HINSTANCE>(module),
                                                                line.data(), kShowDefault);
  return 0;
}
