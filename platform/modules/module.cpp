#include "platform/modules/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"

namespace {

struct Module {
  HMODULE handle = nullptr;
  std::string path;  // Linux path, resolved
  PLAT_DLLENTRY entry = nullptr;
  const BYTE* resources = nullptr;
  size_t resourcesSize = 0;
  void* dl = nullptr;         // dlopen handle we own a reference on
  int loadCount = 0;          // LoadLibrary references
  bool dataFile = false;      // resource-only file read into `blob`
  bool attached = false;      // process attach ran and succeeded
  bool attachFailed = false;  // process attach returned FALSE
  std::vector<BYTE> blob;
};

// The loader lock: held while entry points run and while the table changes,
// as the system loader does. Recursive, since entry points may load modules.
std::recursive_mutex& LoaderLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Never destroyed: modules detach during static destruction.
std::vector<std::unique_ptr<Module>>& Table() {
  static auto* table = new std::vector<std::unique_ptr<Module>>;
  return *table;
}

Module* Find(HMODULE h) {
  for (auto& m : Table())
    if (m->handle == h) return m.get();
  return nullptr;
}

Module* FindByPath(const std::string& path) {
  for (auto& m : Table())
    if (!m->dataFile && m->path == path) return m.get();
  return nullptr;
}

std::string Resolve(const std::string& p) {
  char buf[PATH_MAX];
  if (realpath(p.c_str(), buf)) return buf;
  return p;
}

std::string ExePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

int FindExeBase(struct dl_phdr_info* info, size_t, void* data) {
  // The first object reported is the program itself.
  ElfW(Addr) lowest = ~static_cast<ElfW(Addr)>(0);
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
      lowest = info->dlpi_phdr[i].p_vaddr;
  *static_cast<uintptr_t*>(data) = info->dlpi_addr + (lowest & ~static_cast<ElfW(Addr)>(0xFFF));
  return 1;
}

HMODULE ExeHandle() {
  static uintptr_t base = [] {
    uintptr_t b = 0;
    dl_iterate_phdr(FindExeBase, &b);
    return b;
  }();
  return reinterpret_cast<HMODULE>(base);
}

constexpr std::streamoff kMaxLanguageFile = std::streamoff{64} << 20;

// Reads the resource section of a module file without running it: the
// ".tarnrsrc" section of an ELF module, or the whole of a language file.
bool ReadResourceFile(const std::string& path, std::vector<BYTE>* out) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return false;
  // A language file is read whole into memory: one far larger than any
  // resource section is refused rather than taken in.
  const std::streamoff length = f.tellg();
  f.seekg(0);
  char magic[SELFMAG] = {};
  f.read(magic, SELFMAG);
  if (length > kMaxLanguageFile && std::memcmp(magic, ELFMAG, SELFMAG) != 0) return false;
  f.seekg(0);
  std::vector<BYTE> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (all.size() < sizeof(ElfW(Ehdr)) || std::memcmp(all.data(), ELFMAG, SELFMAG) != 0) {
    if (!Plat_ResourceSectionValid(all.data(), all.size())) return false;  // damaged language file
    *out = std::move(all);
    return true;
  }
  ElfW(Ehdr) eh;
  std::memcpy(&eh, all.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(ElfW(Shdr)) || eh.e_shoff == 0 ||
      eh.e_shoff > all.size() || eh.e_shnum > (all.size() - eh.e_shoff) / sizeof(ElfW(Shdr)) ||
      eh.e_shstrndx >= eh.e_shnum)
    return false;
  auto sect = [&](size_t i) {
    ElfW(Shdr) s;
    std::memcpy(&s, all.data() + eh.e_shoff + i * sizeof(ElfW(Shdr)), sizeof s);
    return s;
  };
  ElfW(Shdr) names = sect(eh.e_shstrndx);
  if (names.sh_offset > all.size() || names.sh_size > all.size() - names.sh_offset) return false;
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    ElfW(Shdr) s = sect(i);
    if (s.sh_name >= names.sh_size) continue;
    const char* nm = reinterpret_cast<const char*>(all.data() + names.sh_offset + s.sh_name);
    size_t room = names.sh_size - s.sh_name;
    if (strnlen(nm, room) == room || std::strcmp(nm, ".tarnrsrc") != 0) continue;
    if (s.sh_offset > all.size() || s.sh_size > all.size() - s.sh_offset) return false;
    out->assign(all.begin() + static_cast<ptrdiff_t>(s.sh_offset),
                all.begin() + static_cast<ptrdiff_t>(s.sh_offset + s.sh_size));
    return Plat_ResourceSectionValid(out->data(), out->size());
  }
  out->clear();
  return true;
}

// Folder of the program, where bare module names are looked for: the current
// folder never takes part in finding code.
std::string ProgramFolder() {
  std::string p = ExePath();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string("/") : p.substr(0, slash + 1);
}

bool ToLinux(LPCWSTR path, std::string* out) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!Plat_WinToLinuxPath(path, out)) return false;
  if (!out->empty() && (*out)[0] != '/') {
    std::u16string p(path);
    if (p.find(u'\\') != std::u16string::npos || p.find(u'/') != std::u16string::npos) {
      // Relative paths with folders would depend on the current folder.
      SetLastError(ERROR_MOD_NOT_FOUND);
      return false;
    }
    *out = ProgramFolder() + *out;
  }
  return true;
}

HMODULE LoadDataFile(const std::string& path) {
  std::vector<BYTE> blob;
  if (access(path.c_str(), R_OK) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (!ReadResourceFile(path, &blob)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto m = std::make_unique<Module>();
  m->dataFile = true;
  m->path = Resolve(path);
  m->blob = std::move(blob);
  m->loadCount = 1;
  // Data-file handles carry the low bit, as the system's do, so they can
  // never be mistaken for a code module.
  static uintptr_t next = 0x10001;
  m->handle = reinterpret_cast<HMODULE>(next);
  next += 0x10000;
  m->resources = m->blob.data();
  m->resourcesSize = m->blob.size();
  HMODULE h = m->handle;
  Table().push_back(std::move(m));
  return h;
}

bool IsElf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  char magic[SELFMAG] = {};
  f.read(magic, SELFMAG);
  return f && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

// Whether every loadable segment of an ELF module lies within its file. The
// loader maps segments without checking, so a file cut short (a broken copy
// or download) would fault on first touch instead of failing to load.
bool ElfFitsItsFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return false;
  const auto size = static_cast<uint64_t>(f.tellg());
  ElfW(Ehdr) eh;
  f.seekg(0);
  if (size < sizeof eh || !f.read(reinterpret_cast<char*>(&eh), sizeof eh)) return false;
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phoff > size ||
      eh.e_phnum > (size - eh.e_phoff) / sizeof(ElfW(Phdr)))
    return false;
  f.seekg(static_cast<std::streamoff>(eh.e_phoff));
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) ph;
    if (!f.read(reinterpret_cast<char*>(&ph), sizeof ph)) return false;
    if (ph.p_type == PT_LOAD && (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)) return false;
  }
  return true;
}

}  // namespace

HMODULE Plat_ModuleAttach(const void* address, PLAT_DLLENTRY entry, const BYTE* resources, size_t resourcesSize) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  HMODULE h = reinterpret_cast<HMODULE>(info.dli_fbase);
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Module* m = Find(h);
  if (!m) {
    auto fresh = std::make_unique<Module>();
    fresh->handle = h;
    fresh->path = (h == ExeHandle() || !info.dli_fname || !*info.dli_fname) ? ExePath() : Resolve(info.dli_fname);
    m = fresh.get();
    Table().push_back(std::move(fresh));
  }
  m->entry = entry;
  m->resources = resources;
  m->resourcesSize = resourcesSize;
  if (entry) {
    BOOL ok = entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_ATTACH, nullptr);
    m->attached = ok != FALSE;
    m->attachFailed = ok == FALSE;
  } else {
    m->attached = true;
  }
  return h;
}

void Plat_ModuleDetach(HMODULE h) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  auto& t = Table();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i]->handle != h) continue;
    Module* m = t[i].get();
    if (m->entry && m->attached)
      m->entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_DETACH, nullptr);
    m->attached = false;
    m->entry = nullptr;
    m->resources = nullptr;
    m->resourcesSize = 0;
    // A module still held by LoadLibrary keeps its record until FreeLibrary.
    if (!m->dl) t.erase(t.begin() + static_cast<ptrdiff_t>(i));
    return;
  }
}

void Plat_ModulesThreadAttach() {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  for (size_t i = 0; i < Table().size(); ++i) {
    Module* m = Table()[i].get();
    if (m->entry && m->attached) m->entry(reinterpret_cast<HINSTANCE>(m->handle), DLL_THREAD_ATTACH, nullptr);
  }
}

void Plat_ModulesThreadDetach() {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  for (size_t i = Table().size(); i-- > 0;) {
    Module* m = Table()[i].get();
    if (m->entry && m->attached) m->entry(reinterpret_cast<HINSTANCE>(m->handle), DLL_THREAD_DETACH, nullptr);
  }
}

bool Plat_ModuleResources(HMODULE h, const BYTE** data, size_t* size) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  if (!h) h = ExeHandle();
  Module* m = Find(h);
  if (!m) return false;
  *data = m->resources;
  *size = m->resourcesSize;
  return true;
}

std::u16string Plat_ModulePath(HMODULE h) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  if (!h) h = ExeHandle();
  Module* m = Find(h);
  if (m) return Plat_LinuxToWinPath(m->path);
  if (h == ExeHandle()) return Plat_LinuxToWinPath(ExePath());
  return std::u16string();
}

HMODULE Plat_ModuleFromAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  return reinterpret_cast<HMODULE>(info.dli_fbase);
}

namespace {

// The platform library stands in for the system's libraries: code that
// binds optional entry points by name from "USER32", "KERNEL32",
// "HHCTRL.OCX", "MAPI32.DLL", "wtsapi32.dll", "shell32.dll", "comctl32.dll",
// "PSAPI.DLL" or the runtime host "mscoree.dll" finds ours.
// Tests hide a name to reach the caller's fall-back.
constexpr const char16_t* kSystemNames[] = {u"USER32",     u"USER32.DLL", u"KERNEL32",     u"KERNEL32.DLL",
                                            u"HHCTRL.OCX", u"MAPI32",     u"MAPI32.DLL",   u"WTSAPI32",
                                            u"WTSAPI32.DLL", u"SHELL32",  u"SHELL32.DLL",
                                            u"COMCTL32",     u"COMCTL32.DLL", u"PSAPI",
                                            u"PSAPI.DLL",    u"MSCOREE",      u"MSCOREE.DLL"};
std::atomic<unsigned> g_hiddenSystemNames{0};

int SystemNameIndex(const std::u16string& name) {
  for (size_t i = 0; i < sizeof kSystemNames / sizeof kSystemNames[0]; ++i)
    if (Plat_CompareNoCase(name.c_str(), kSystemNames[i]) == 0) return static_cast<int>(i);
  return -1;
}

bool NamesPlatformLibrary(const std::u16string& name) {
  int i = SystemNameIndex(name);
  return i >= 0 && !(g_hiddenSystemNames.load() & (1u << i));
}

HMODULE PlatformLibrary() { return Plat_ModuleFromAddress(reinterpret_cast<const void*>(&GetModuleHandleW)); }

}  // namespace

extern "C" HMODULE LoadLibraryExW(LPCWSTR path, HANDLE, DWORD flags) {
  if (path && NamesPlatformLibrary(path)) return PlatformLibrary();
  std::string lp;
  if (!ToLinux(path, &lp)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  if ((flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) ||
      (access(lp.c_str(), F_OK) == 0 && !IsElf(lp)))
    return LoadDataFile(lp);
  if (access(lp.c_str(), F_OK) != 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string resolved = Resolve(lp);
  if (Module* known = FindByPath(resolved); known && known->dl) {
    ++known->loadCount;
    return known->handle;
  }
  if (!ElfFitsItsFile(resolved)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  void* dl = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  Module* m = FindByPath(resolved);
  if (!m) {
    // A module built without our registrar: it has no entry point and no
    // resources, but can still be asked for exports.
    struct link_map* lm = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) {
      dlclose(dl);
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
    auto fresh = std::make_unique<Module>();
    fresh->handle = reinterpret_cast<HMODULE>(lm->l_addr);
    fresh->path = resolved;
    fresh->attached = true;
    m = fresh.get();
    Table().push_back(std::move(fresh));
  }
  if (m->attachFailed) {
    // The entry point refused the attach: unload, as the system does.
    m->dl = nullptr;
    HMODULE h = m->handle;
    dlclose(dl);
    auto& t = Table();
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i]->handle == h) {
        t.erase(t.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  if (m->dl) dlclose(dl);  // linked at start-up and loaded before: one reference is enough
  else m->dl = dl;
  ++m->loadCount;
  return m->handle;
}

extern "C" HMODULE LoadLibraryW(LPCWSTR path) { return LoadLibraryExW(path, nullptr, 0); }

extern "C" BOOL FreeLibrary(HMODULE h) {
  if (h && h == PlatformLibrary()) return TRUE;  // stands in for the system's libraries, never unloaded
  std::unique_lock<std::recursive_mutex> lock(LoaderLock());
  Module* m = Find(h);
  if (!m || m->loadCount <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->loadCount > 0) return TRUE;
  if (m->dataFile) {
    auto& t = Table();
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i].get() == m) {
        t.erase(t.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    return TRUE;
  }
  void* dl = m->dl;
  m->dl = nullptr;
  // Unloading runs the module's registrar destructor, which detaches it. If
  // the module stays mapped (linked at start-up), it stays attached.
  if (dl) dlclose(dl);
  return TRUE;
}


extern "C" FARPROC GetProcAddress(HMODULE h, LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> lock(LoaderLock());
    if (!h) h = ExeHandle();
    Module* m = Find(h);
    if (m && m->dataFile) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    if (m && m->dl) {
      void* sym = dlsym(m->dl, name);
      if (!sym) SetLastError(ERROR_PROC_NOT_FOUND);
      return sym;
    }
    path = m ? m->path : (h == ExeHandle() ? std::string() : std::string("?"));
    Dl_info self{};
    if (!m && h == PlatformLibrary() && dladdr(reinterpret_cast<const void*>(&GetModuleHandleW), &self) &&
        self.dli_fname)
      path = self.dli_fname;
  }
  if (path == "?") {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* dl = path.empty() || path == ExePath() ? dlopen(nullptr, RTLD_NOW) : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!dl) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* sym = dlsym(dl, name);
  dlclose(dl);
  if (!sym) SetLastError(ERROR_PROC_NOT_FOUND);
  return sym;
}

extern "C" HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return ExeHandle();
  std::u16string want(name);
  if (NamesPlatformLibrary(want)) return PlatformLibrary();
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  for (auto& m : Table()) {
    if (m->dataFile) continue;
    std::u16string file = Plat_LinuxToWinPath(m->path);
    size_t slash = file.rfind(u'\\');
    if (slash != std::u16string::npos) file = file.substr(slash + 1);
    std::u16string stem = file.substr(0, file.rfind(u'.'));
    if (Plat_CompareNoCase(file.c_str(), want.c_str()) == 0 || Plat_CompareNoCase(stem.c_str(), want.c_str()) == 0 ||
        Plat_CompareNoCase(Plat_LinuxToWinPath(m->path).c_str(), want.c_str()) == 0)
      return m->handle;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

void Plat_HideSystemModuleName(LPCWSTR name, BOOL hide) {
  if (!name) return;
  std::u16string n(name);
  for (size_t i = 0; i < sizeof kSystemNames / sizeof kSystemNames[0]; ++i) {
    // A name hides with and without its extension.
    std::u16string stem(kSystemNames[i]);
    stem = stem.substr(0, stem.find(u'.'));
    std::u16string nameStem = n.substr(0, n.find(u'.'));
    if (Plat_CompareNoCase(nameStem.c_str(), stem.c_str()) != 0) continue;
    if (hide) g_hiddenSystemNames.fetch_or(1u << i);
    else g_hiddenSystemNames.fetch_and(~(1u << i));
  }
}

extern "C" BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                ? Plat_ModuleFromAddress(reinterpret_cast<const void*>(nameOrAddress))
                : GetModuleHandleW(nameOrAddress);
  if (!*module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD GetModuleFileNameW(HMODULE h, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string p = Plat_ModulePath(h);
  if (p.empty()) {
    buffer[0] = 0;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (p.size() >= size) {
    // Win32 truncates to size characters including the terminator.
    std::memcpy(buffer, p.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, p.data(), p.size() * sizeof(WCHAR));
  buffer[p.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(p.size());
}
