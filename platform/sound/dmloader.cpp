// The loader and its collections: a collection is a DLS or SoundFont file
// whose presets are listed once per file (samples stay on disk until a port
// downloads an instrument). Each loader also keeps its collections by file.
// The synthesizer library's DLS reader crashes on some damaged files, so a
// file other than the General MIDI collection is first read whole in a
// child process; one that ends that child is refused.
#include <dlfcn.h>
#include <fluidsynth.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/comclasses.h"
#include "platform/files/pathmap.h"
#include "platform/shell/createprocess.h"
#include "platform/shell/process.h"
#include "platform/sound/dmsynth_internal.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"

namespace {

// Guards g_dmloaderGmPath, which Plat_SetGMCollectionPath may replace while a loader on another
// thread is resolving it.
std::mutex g_dmloaderGmLock;
std::u16string g_dmloaderGmPath;
constexpr char kDmloaderDefaultGm[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Translates the configured path on each call and returns a copy, so the caller works without the
// lock. An unset path and one that cannot be translated both fall back to the default file.
std::string DmloaderGmLinuxPath() {
  std::lock_guard<std::mutex> guard(g_dmloaderGmLock);
  if (g_dmloaderGmPath.empty()) return kDmloaderDefaultGm;
  std::string path;
  if (!Plat_WinToLinuxPath(g_dmloaderGmPath, &path)) return kDmloaderDefaultGm;
  return path;
}

// The capacity counts WCHARs including the terminator, and longer text is cut: "Piano" into a
// capacity of 4 gives "Pia". The zero check comes first because capacity - 1 would wrap.
void DmloaderCopyText(LPWSTR to, size_t capacity, std::u16string_view from) {
  if (!to || capacity == 0) return;
  const size_t n = from.size() < capacity - 1 ? from.size() : capacity - 1;
  std::memcpy(to, from.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

// A stable object GUID for a file collection, from its path.
GUID DmloaderGuidOfPath(const std::string& path) {
  // Only the bytes of the path count, so the GUID survives a change of the file's contents, while
  // two spellings of one path give two GUIDs. Both running values rely on unsigned arithmetic
  // wrapping at 64 bits.
  uint64_t a = 1469598103934665603ull, b = 1099511628211ull;
  for (unsigned char c : path) {
    a = (a ^ c) * 1099511628211ull;
    b = (b + c) * 6364136223846793005ull + 1442695040888963407ull;
  }
  GUID g{};
  g.Data1 = static_cast<DWORD>(a);
  g.Data2 = static_cast<WORD>(a >> 32);
  // Sets the version nibble of a random-style GUID to 4: upper bits 0xABCD become 0x4BCD.
  g.Data3 = static_cast<WORD>((a >> 48 & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(b >> (8 * i));
  // Sets the top two bits to the standard variant, 10 in binary, so 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

// patch is the packed number callers search by; bank and program are the synthesizer's own
// numbers, which an instrument keeps to find the preset again.
struct DmloaderPreset {
  DWORD patch;
  int bank;
  int program;
  std::u16string name;
};

// Listing a large SoundFont's presets parses every zone, which costs
// seconds; every loader of the process asks for the same few files, so one
// listing per file serves them all until the file changes on disk.
struct DmloaderListing {
  std::string path;
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime;
  // Shared and const: a collection that took this listing keeps it intact after the entry is
  // replaced for a changed file.
  std::shared_ptr<const std::vector<DmloaderPreset>> presets;
};
// Guards the vector below and is not held while a file is probed or parsed, so a slow file does
// not block lookups of others.
std::mutex g_dmloaderListingLock;
std::vector<DmloaderListing> g_dmloaderListings;

// Appends to out, so the caller passes an empty vector. A synthesizer that cannot be created gives
// the same "not supported" result as a file that does not load.
HRESULT DmloaderListPresets(const std::string& path, std::vector<DmloaderPreset>* out) {
  platdm::QuietFluidLog();
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return E_OUTOFMEMORY;
  // Only the preset headers are wanted here.
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  fluid_synth_t* synth = new_fluid_synth(settings);
  HRESULT hr = DMUS_E_LOADER_FORMATNOTSUPPORTED;
  if (synth) {
    const int id = fluid_synth_sfload(synth, path.c_str(), 0);
    if (fluid_sfont_t* font = id >= 0 ? fluid_synth_get_sfont_by_id(synth, id) : nullptr) {
      fluid_sfont_iteration_start(font);
      while (fluid_preset_t* p = fluid_sfont_iteration_next(font)) {
        DmloaderPreset preset;
        preset.bank = fluid_preset_get_banknum(p);
        preset.program = fluid_preset_get_num(p);
        preset.patch = platdm::PatchOfPreset(preset.bank, preset.program);
        // The name belongs to the font, which goes away with the synthesizer, so it is copied
        // here. Each byte becomes one UTF-16 unit: 0xE9 turns into U+00E9.
        if (const char* name = fluid_preset_get_name(p))
          for (const char* c = name; *c; ++c) preset.name.push_back(static_cast<unsigned char>(*c));
        out->push_back(std::move(preset));
      }
      hr = S_OK;
    }
    // The synthesizer goes before its settings, since it uses them for as long as it lives.
    delete_fluid_synth(synth);
  }
  delete_fluid_settings(settings);
  return hr;
}

// A child longer than this on one file is taken for hung on it.
constexpr DWORD kDmloaderProbeWaitMs = 60000;

// Reads the file whole, as a port's download does, and lists its presets:
// 0 when it was read, 2 when the library refused it.
int DmloaderReadWhole(const std::string& path) {
  // Unlike DmloaderListPresets, this leaves dynamic sample loading unset, so the load reads the
  // sample data as well. The result becomes the probe child's exit code, where 1 stands for a
  // failure before the file was tried.
  platdm::QuietFluidLog();
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return 1;
  fluid_synth_t* synth = new_fluid_synth(settings);
  int result = 1;
  if (synth) {
    const int id = fluid_synth_sfload(synth, path.c_str(), 0);
    result = 2;
    if (fluid_sfont_t* font = id >= 0 ? fluid_synth_get_sfont_by_id(synth, id) : nullptr) {
      fluid_sfont_iteration_start(font);
      // The body is empty on purpose: the walk itself is the test, as the parent takes the same
      // walk when it lists the presets.
      while (fluid_sfont_iteration_next(font)) {
      }
      result = 0;
    }
    delete_fluid_synth(synth);
  }
  delete_fluid_settings(settings);
  return result;
}

// Whether a child process read the file whole and ended normally.
bool DmloaderProbeInChild(const std::string& path) {
  // Asks the dynamic linker which module holds this code, because the child has to load that same
  // module to find KvDls_Probe. If the module cannot be named, the file counts as refused.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&DmloaderReadWhole), &info) || !info.dli_fname) return false;
  char resolved[4096];
  const std::u16string module = Plat_LinuxToWinPath(realpath(info.dli_fname, resolved) ? resolved : info.dli_fname);
  // Each part is an argument of its own: the path never reaches a shell.
  std::u16string line =
      Plat_JoinCommandLine({u"RunDLL32.exe", module + u",KvDls_Probe", Plat_LinuxToWinPath(path)});
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write to its command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &child))
    return false;
  if (WaitForSingleObject(child.hProcess, kDmloaderProbeWaitMs) == WAIT_TIMEOUT) {
    Plat_TerminateChildProcess(child.hProcess, 1);
    // Termination need not be complete when the call returns; waiting again lets the exit code
    // below be the final one.
    WaitForSingleObject(child.hProcess, kDmloaderProbeWaitMs);
  }
  // Starts as a failure, so the file is refused too if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return code == 0;
}

// The presets of a file, listed once per file and version; the not-found
// family for a missing file, "not supported" for one the synthesizer cannot
// read.
HRESULT DmloaderPresetsOf(const std::string& path, std::shared_ptr<const std::vector<DmloaderPreset>>* out) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DMUS_E_LOADER_FAILEDOPEN;
  // A listing counts as current only if path, device, inode, size and modification time to the
  // nanosecond agree. A file swapped in by a rename has another inode, and an edit in place moves
  // the time.
  const auto same = [&](const DmloaderListing& l) {
    return l.path == path && l.dev == st.st_dev && l.ino == st.st_ino && l.size == st.st_size &&
           l.mtime.tv_sec == st.st_mtim.tv_sec && l.mtime.tv_nsec == st.st_mtim.tv_nsec;
  };
  {
    // The lock ends with this block, before the slow probe and parse. Two threads may therefore
    // list one new file at the same time; the later one replaces the earlier entry.
    std::lock_guard<std::mutex> guard(g_dmloaderListingLock);
    for (const DmloaderListing& l : g_dmloaderListings)
      if (same(l)) {
        *out = l.presets;
        return S_OK;
      }
  }
  // The probe comes before any parsing in this process. A refusal is not stored, so the same file
  // is probed again at the next request.
  if (path != DmloaderGmLinuxPath() && !DmloaderProbeInChild(path)) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
  auto presets = std::make_shared<std::vector<DmloaderPreset>>();
  const HRESULT hr = DmloaderListPresets(path, presets.get());
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> guard(g_dmloaderListingLock);
  // Drops the entry of an older version, which keeps the list at one entry per path.
  std::erase_if(g_dmloaderListings, [&](const DmloaderListing& l) { return l.path == path; });
  // The file status was taken before parsing, so if the file changed meanwhile the next lookup
  // sees a mismatch and lists it again.
  g_dmloaderListings.push_back({path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, presets});
  *out = std::move(presets);
  return S_OK;
}

// Carries its own copy of the file path, bank and program, so it does not depend on the collection
// staying alive.
class DmloaderInstrument final : public PlatComObject<IDirectMusicInstrument, IPlatDMInstrumentSource> {
 public:
  DmloaderInstrument(std::string path, const DmloaderPreset& preset)
      : path_(std::move(path)), bank_(preset.bank), program_(preset.program), patch_(preset.patch) {}
  HRESULT STDMETHODCALLTYPE GetPatch(DWORD* patch) override {
    if (!patch) return E_POINTER;
    *patch = patch_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPatch(DWORD patch) override {
    // Changes the number of this object alone: the source bank and program still name the original
    // preset, and the collection's listing is untouched.
    patch_ = patch;
    return S_OK;
  }
  const std::string& SourcePath() const override { return path_; }
  int SourceBank() const override { return bank_; }
  int SourceProgram() const override { return program_; }

 private:
  std::string path_;
  int bank_, program_;
  DWORD patch_;
};

// Open has to succeed before the object is useful; until then presets_ is null and the lookups
// answer as for an empty collection. A failed Open leaves the other fields unset.
class DmloaderCollection final : public PlatComObject<IDirectMusicCollection, IDirectMusicObject> {
 public:
  HRESULT Open(const std::string& path, const GUID& guid, std::u16string winPath) {
    const HRESULT hr = DmloaderPresetsOf(path, &presets_);
    if (FAILED(hr)) return hr;
    path_ = path;
    guid_ = guid;
    winPath_ = std::move(winPath);
    const size_t slash = path.find_last_of('/');
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // The name is the file name without its last extension: "my.set.dls" gives "my.set". A dot in
    // first place starts the name instead, so ".bank" stays whole.
    const size_t dot = base.find_last_of('.');
    for (char c : base.substr(0, dot == std::string::npos || dot == 0 ? base.size() : dot))
      name_.push_back(static_cast<unsigned char>(c));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetInstrument(DWORD patch, IDirectMusicInstrument** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!presets_) return DMUS_E_INVALIDPATCH;
    // The patch has to match in full, bank bits included, and the first preset wins if two share a
    // number. Each call makes a new instrument object.
    for (const DmloaderPreset& p : *presets_)
      if (p.patch == patch) {
        auto* made = new (std::nothrow) DmloaderInstrument(path_, p);
        if (!made) return E_OUTOFMEMORY;
        *out = made;
        return S_OK;
      }
    return DMUS_E_INVALIDPATCH;
  }
  HRESULT STDMETHODCALLTYPE EnumInstrument(DWORD index, DWORD* patch, LPWSTR name, DWORD nameLength) override {
    if (!patch) return E_POINTER;
    if (!presets_ || index >= presets_->size()) return S_FALSE;
    *patch = (*presets_)[index].patch;
    DmloaderCopyText(name, nameLength, (*presets_)[index].name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescriptor(DMUS_OBJECTDESC* desc) override {
    if (!desc) return E_POINTER;
    const DWORD size = desc->dwSize;
    std::memset(desc, 0, sizeof *desc);
    desc->dwSize = size;
    // winPath_ is empty when the collection was asked for by the General MIDI GUID, and then no
    // file name is claimed.
    desc->dwValidData = DMUS_OBJ_OBJECT | DMUS_OBJ_CLASS | DMUS_OBJ_NAME | (winPath_.empty() ? 0 : DMUS_OBJ_FILENAME);
    desc->guidObject = guid_;
    desc->guidClass = CLSID_DirectMusicCollection;
    DmloaderCopyText(desc->wszName, 64, name_);
    DmloaderCopyText(desc->wszFileName, 260, winPath_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDescriptor(DMUS_OBJECTDESC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ParseDescriptor(IStream*, DMUS_OBJECTDESC*) override { return E_NOTIMPL; }

  const std::string& Path() const { return path_; }
  const GUID& Guid() const { return guid_; }

 private:
  std::string path_;
  std::u16string winPath_;
  std::u16string name_;
  GUID guid_{};
  std::shared_ptr<const std::vector<DmloaderPreset>> presets_;
};

class DmloaderLoader final : public PlatComObject<IDirectMusicLoader8> {
 public:
  // Checks the class if one is given, then picks the source: a file name takes precedence over an
  // object GUID. Then it looks in the cache, and only on a miss opens the file.
  HRESULT STDMETHODCALLTYPE GetObject(DMUS_OBJECTDESC* desc, REFIID iid, void** out) override {
    if (!desc || !out) return E_POINTER;
    *out = nullptr;
    if ((desc->dwValidData & DMUS_OBJ_CLASS) && !(desc->guidClass == CLSID_DirectMusicCollection))
      return DMUS_E_LOADER_NOCLASSID;
    std::string path;
    std::u16string winPath;
    GUID guid{};
    if (desc->dwValidData & (DMUS_OBJ_FILENAME | DMUS_OBJ_FULLPATH)) {
      // One WCHAR more than the descriptor's 260, so a name that fills the field without a
      // terminator still ends.
      WCHAR name[261];
      std::memcpy(name, desc->wszFileName, sizeof desc->wszFileName);
      name[260] = 0;
      winPath = name;
      if (winPath.empty()) return DMUS_E_LOADER_NOFILENAME;
      if (!Plat_WinToLinuxPath(winPath, &path)) return DMUS_E_LOADER_BADPATH;
      guid = DmloaderGuidOfPath(path);
    } else if ((desc->dwValidData & DMUS_OBJ_OBJECT) && desc->guidObject == GUID_DefaultGMCollection) {
      path = DmloaderGmLinuxPath();
      guid = GUID_DefaultGMCollection;
    } else {
      return DMUS_E_LOADER_OBJECTNOTFOUND;
    }
    for (const auto& cached : cache_)
      if (cached->Path() == path && cached->Guid() == guid) return cached->QueryInterface(iid, out);
    auto made = PlatComPtr<DmloaderCollection>::Adopt(new (std::nothrow) DmloaderCollection);
    if (!made) return E_OUTOFMEMORY;
    const HRESULT hr = made->Open(path, guid, winPath);
    if (FAILED(hr)) return hr;
    // Stored before the interface is asked for, so the collection stays cached even if iid is one
    // it lacks.
    cache_.push_back(made);
    return made->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID, LPCWSTR, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ScanDirectory(REFGUID, LPCWSTR, LPCWSTR) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE CacheObject(IDirectMusicObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReleaseObject(IDirectMusicObject* object) override { return ReleaseObjectByUnknown(object); }
  HRESULT STDMETHODCALLTYPE ClearCache(REFGUID) override {
    // The class is ignored because the cache holds nothing but collections. Collections that
    // callers still reference live on.
    cache_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnableCache(REFGUID, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumObject(REFGUID, DWORD, DMUS_OBJECTDESC*) override { return S_FALSE; }
  void STDMETHODCALLTYPE CollectGarbage() override {}
  HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown* object) override {
    if (!object) return E_POINTER;
    PlatComPtr<IUnknown> identity;
    // COM gives one IUnknown pointer per object whichever interface is asked, while a collection's
    // two interfaces may have different addresses. Comparing anything else could miss the entry.
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put()));
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      PlatComPtr<IUnknown> mine;
      (*it)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(mine.put()));
      if (mine.get() == identity.get()) {
        cache_.erase(it);
        // Returns at once, as the erase has invalidated the iterator.
        return S_OK;
      }
    }
    return S_FALSE;
  }
  // Builds a descriptor and goes through GetObject, so the class check and the cache apply here
  // too. The path has to fit in 259 WCHARs and a terminator.
  HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID cls, REFIID iid, LPCWSTR path, void** out) override {
    if (!path) return E_POINTER;
    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME | DMUS_OBJ_FULLPATH;
    desc.guidClass = cls;
    DmloaderCopyText(desc.wszFileName, 260, path);
    return GetObject(&desc, iid, out);
  }

 private:
  std::vector<PlatComPtr<DmloaderCollection>> cache_;
};

}  // namespace

namespace platdm {
void QuietFluidLog() {
  static std::once_flag once;
  // The log functions are process-wide in FluidSynth, so setting them once is enough; a null
  // function drops the messages of that level.
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, nullptr, nullptr);
  });
}
}  // namespace platdm

void Plat_SetGMCollectionPath(LPCWSTR path) {
  std::lock_guard<std::mutex> guard(g_dmloaderGmLock);
  // Only stored here; it is translated at the next use, and collections already open keep their
  // file.
  g_dmloaderGmPath = path ? path : u"";
}

HRESULT Plat_CreateDirectMusicLoader(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto made = PlatComPtr<DmloaderLoader>::Adopt(new (std::nothrow) DmloaderLoader);
  if (!made) return E_OUTOFMEMORY;
  return made->QueryInterface(iid, out);
}

namespace {
const bool kDmloaderClassAdded = (Plat_AddBuiltInClass(CLSID_DirectMusicLoader, Plat_CreateDirectMusicLoader), true);
}  // namespace

// The probe child's entry: RunDLL32.exe "<this module>,KvDls_Probe" "<file>".
extern "C" PLATAPI int WINAPI KvDls_Probe(HWND, HINSTANCE, LPSTR line, int) {
  if (!line) return 1;
  // The line holds just the file argument. The "x " stands in for a program name, so a quoted path
  // with spaces still arrives as args[1] and the count is 2.
  const std::u16string wide = u"x " + Plat_FromUtf8(line);
  const std::vector<std::u16string> args = Plat_SplitCommandLine(wide.c_str());
  std::string path;
  if (args.size() != 2 || !Plat_WinToLinuxPath(args[1], &path)) return 1;
  return DmloaderReadWhole(path);
}
