// The programs behind ReWire devices (see rwprogram.h).
#include "softsynths/rewire/rwprogram.h"

#include "platform/files/fileattr.h"
#include "platform/files/findfile.h"
#include "platform/lasterror.h"
#include "platform/registry/registry.h"
#include "platform/rewire/rewire.h"
#include "platform/shell/createprocess.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"

namespace {

// Finds the program behind a ReWire device and starts it. KvRwDevice_FindProgram looks the device
// name up in a fixed table, takes the folder of the path registered for that entry and searches it
// for the entry's file pattern; RwProgram_Start runs a full path such as the one found. Both
// answer S_FALSE, a success code, when there is nothing to find or start, so callers must compare
// with S_OK.
constexpr DWORD kRwProgramPathBytes = 520;

// Searched in this order.
const RwKnownProgram kRwPrograms[] = {
    {u"Reason", u"Reason", u"Reason*", u"Propellerhead Software"},
    {u"ReBirth", u"ReBirth", u"ReBirth*", u"Propellerhead Software"},
    {u"Unity DS", u"UnityDS-1", u"Unity DS-1 Editor*", u"Bitheadz"},
    {u"Retro AS", u"RetroAS-1", u"Retro AS-1 Editor*", u"Bitheadz"},
    {u"Ableton", u"Ableton Live Engine", u"Live*", u"Ableton"},
    {u"Storm", u"Storm", u"Storm*", u"Arturia"},
    {u"Project5", u"Project5", u"Proj5*", u"Zozazora"},
    // The program's own device: its own maker.
    {u"TARN Sequencer", u"TARN Sequencer", u"tarn50*", u"Halvern Media Software"},
};

// A drive path needs something after its root: "C:\" is refused, "C:\A" accepted. A leading
// forward slash is enough by itself.
bool RwProgram_IsAbsolute(const std::u16string& path) {
  return (path.size() > 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
         (!path.empty() && path[0] == u'/');
}

// The trailing separator is kept, so a pattern or file name can be appended directly; a path
// without a separator gives an empty folder.
std::u16string RwProgram_Folder(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

// The match is a case-sensitive substring search, and the earlier table entry wins. The pointer
// refers to the static table and must not be freed.
const RwKnownProgram* RwProgram_Known(const std::u16string& deviceName) {
  for (const RwKnownProgram& p : kRwPrograms)
    if (deviceName.find(p.match) != std::u16string::npos) return &p;
  return nullptr;
}

HRESULT KvRwDevice_FindProgram(const std::u16string& deviceName, std::u16string* vendor, std::u16string* path) {
  path->clear();
  const RwKnownProgram* known = RwProgram_Known(deviceName);
  // An unknown device leaves vendor untouched; a known one sets it even when no program is found
  // afterwards.
  if (!known) return S_FALSE;
  *vendor = std::u16string(known->vendor).substr(0, RW_NAME_CHARS - 1);
  // The 520 bytes offered to the registry are 260 units; the array has one more, zeroed, so the
  // text ends in any case.
  WCHAR registered[kRwProgramPathBytes / sizeof(WCHAR) + 1] = {};
  DWORD bytes = kRwProgramPathBytes;
  std::u16string key = std::u16string(RW_REGISTRY_KEY) + u"\\" + known->subKey;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), RW_DEVICE_PATH_VALUE, RRF_RT_REG_SZ, nullptr, registered,
                   &bytes) != ERROR_SUCCESS)
    return S_FALSE;
  // Just the folder of the registered path is used; the file name in it is dropped.
  std::u16string folder = RwProgram_Folder(registered);
  if (!RwProgram_IsAbsolute(folder)) return S_FALSE;
  // The first match that is a file: a folder of that name is not the program.
  for (const std::u16string& pattern : {folder + known->pattern + u".exe", folder + known->pattern}) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    bool file = false;
    // The loop ends on the first entry that is not a folder, and found still holds that entry
    // after the handle is closed.
    do {
      file = !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    } while (!file && FindNextFileW(find, &found));
    FindClose(find);
    if (file) {
      *path = folder + found.cFileName;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT RwProgram_Start(const std::u16string& path, HANDLE* process) {
  if (process) *process = nullptr;
  if (!RwProgram_IsAbsolute(path)) return S_FALSE;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return S_FALSE;
  std::u16string folder = RwProgram_Folder(path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The path goes in as the application name with no command line, so spaces in it need no
  // quoting.
  if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      folder.c_str(), &si, &pi))
    return S_FALSE;
  // Closing the thread handle does not stop the program. The process handle passes to the caller,
  // who must close it, or is closed here when none was asked for.
  CloseHandle(pi.hThread);
  if (process)
    *process = pi.hProcess;
  else
    CloseHandle(pi.hProcess);
  return S_OK;
}
