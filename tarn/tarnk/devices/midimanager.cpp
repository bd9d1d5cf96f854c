// The MIDI driver manager: the built-in MIDI driver's flavours and the
// soft-synth and MIDI driver plug-ins found in "MIDI Drivers" beside the
// kernel library, filtered by kind and sub-kind. It keeps each plug-in
// loaded while it lives.
#include <new>
#include <utility>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/devices/mididriver.h"
#include "tarnk/devices/pluginfolder.h"

namespace {

// Set by KvDevices_SetMIDIDriverFolderForTests and handed to PluginFolder each time plug-ins are
// loaded.
WCHAR g_midiDriverFolderOverride[260];

// Whether the manager flags keep a soft synth of this sub-kind; 4 and
// anything above 5 never.
bool KeepsSubKind(DWORD flags, DWORD subKind) {
  // The bits do not follow the order of the sub-kinds: 1 goes with 0x400 and 2 with 0x200.
  // Sub-kind 5 is kept by either of two bits, so flags of 0x800 keep both 3 and 5.
  switch (subKind) {
    case 0: return (flags & 0x100) != 0;
    case 1: return (flags & 0x400) != 0;
    case 2: return (flags & 0x200) != 0;
    case 3: return (flags & 0x800) != 0;
    case 5: return (flags & (0x800 | 0x1000)) != 0;
    default: return false;
  }
}

// A walk keeps its manager alive: the drivers' code goes with it.
template <class Enum, class Item, class Map>
class ManagerWalk final : public PlatComObject<Enum> {
 public:
  // The list is copied, so drivers the manager adds later do not show up in a walk already made.
  ManagerWalk(IUnknown* manager, const std::vector<PlatComPtr<IKvSoftSynthDriver>>& drivers)
      : manager_(manager), drivers_(drivers) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < drivers_.size(); ++n, ++at_) items[n] = Map::Get(drivers_[at_].get());
    if (fetched) *fetched = n;
    // S_OK needs a full batch. With 3 drivers and a count of 2, the first call gives 2 and S_OK,
    // the second gives 1 and S_FALSE, and that last item is still valid.
    return n == count && n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (!count) return S_FALSE;
    // Comparing with what remains avoids an overflow in at_ + count. With 5 drivers and the walk
    // at 3, skipping 2 lands on the end with S_OK, and skipping 3 stops there with S_FALSE.
    if (count > drivers_.size() - at_) {
      at_ = drivers_.size();
      return S_FALSE;
    }
    at_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Enum** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Must stay declared before drivers_: members are destroyed in reverse order, so the drivers are
  // released while the manager still keeps their modules loaded.
  PlatComPtr<IUnknown> manager_;
  std::vector<PlatComPtr<IKvSoftSynthDriver>> drivers_;
  size_t at_ = 0;
};

struct DriverItems {
  static IKvSoftSynthDriver* Get(IKvSoftSynthDriver* d) {
    // The walk's caller receives this reference and releases it.
    d->AddRef();
    return d;
  }
};
struct KindItems {
  static EMIDIDRVMODEL Get(IKvSoftSynthDriver* d) { return d->GetDriverType(); }
};

// Init fills drivers_ in a fixed order: the plain MME flavour, the mapper, then the plug-ins as
// the folder search finds them. Lookups and walks follow that order. A plug-in's driver is also
// held in plugins_, next to the module whose code it runs.
class MidiDriverManager final : public PlatComObject<IKvMIDIDriverManager> {
 public:
  ~MidiDriverManager() override {
    // Drops the shared list first, so that the Reset below gives up the manager's last reference
    // to each plug-in driver before its module is freed.
    drivers_.clear();
    // The plug-ins' drivers go before their code does.
    for (auto& p : plugins_) {
      p.driver.Reset();
      FreeLibrary(p.module);
    }
    host_.Reset();
  }

  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the host transport interface is passed on; any other id is refused even if the host has
    // it.
    if (!host_ || iid != IID_IKvHostTransport) return E_NOINTERFACE;
    return host_->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC metric) override {
    // Has to come before Init, which passes this value to each driver; a later change does not
    // reach drivers already initialized.
    metric_ = metric;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Init(DWORD flags, IUnknown* hostTransport) override {
    // The first host that offers the transport interface is kept. A host without it leaves host_
    // empty, and Init goes on.
    if (hostTransport && !host_) {
      hostTransport->QueryInterface(IID_IKvHostTransport, host_.putVoid());
    }
    for (bool mapper : {false, true}) {
      if (!(flags & (mapper ? KVMIDIMGR_MAPPER : KVMIDIMGR_MME))) continue;
      IKvSoftSynthDriver* d = nullptr;
      // A flavour without devices returns S_FALSE and is simply not listed.
      if (kvdevices::KvDevices_CreateMMEMIDIDriver(mapper, IID_IKvSoftSynthDriver, reinterpret_cast<void**>(&d)) ==
              S_OK &&
          d) {
        // The built-in driver stores this pointer without a reference; a counted one would make
        // manager and driver keep each other alive.
        d->Initialize(reinterpret_cast<DWORD_PTR>(metric_), this);
        drivers_.push_back(PlatComPtr<IKvSoftSynthDriver>::Adopt(d));
      }
    }
    LoadPlugins(flags);
    return drivers_.empty() ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindMIDIInput(LPCWSTR name, IKvMIDIInput** out) override {
    return Find<IEnumMIDIIn, IKvMIDIInput>(name, out, &IKvSoftSynthDriver::EnumMIDIIn);
  }
  HRESULT STDMETHODCALLTYPE FindMIDIOutput(LPCWSTR name, IKvMIDIOutPort** out) override {
    return Find<IEnumMIDIOut, IKvMIDIOutPort>(name, out, &IKvSoftSynthDriver::EnumMIDIOut);
  }
  HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumMIDIDrivers** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) ManagerWalk<IKvEnumMIDIDrivers, IKvSoftSynthDriver*, DriverItems>(this, drivers_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IKvEnumMIDIDriverModels** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) ManagerWalk<IKvEnumMIDIDriverModels, EMIDIDRVMODEL, KindItems>(this, drivers_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  struct Plugin {
    PlatComPtr<IKvSoftSynthDriver> driver;
    HMODULE module;
  };

  template <class Enum, class Item>
  HRESULT Find(LPCWSTR name, Item** out, HRESULT (STDMETHODCALLTYPE IKvSoftSynthDriver::*walk)(Enum**)) {
    // Goes through the drivers in list order and returns the first device whose name compares
    // equal, so when two drivers offer the same name the earlier one wins. No match, like a null
    // name, gives S_FALSE with *out null.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return S_FALSE;
    for (const auto& d : drivers_) {
      PlatComPtr<Enum> e;
      // A driver that cannot list its devices is passed over and the search goes on with the next.
      if (FAILED((d.get()->*walk)(e.put())) || !e) continue;
      PlatComPtr<Item> item;
      while (e->Next(1, item.put(), nullptr) == S_OK && item) {
        WCHAR itemName[260] = {};
        item->GetName(itemName, 260);
        if (KvStrCmp(itemName, name) == 0) {
          *out = item.Detach();
          return S_OK;
        }
      }
    }
    return S_FALSE;
  }

  bool Wanted(IKvSoftSynthDriver* d, DWORD flags) {
    const EMIDIDRVMODEL kind = d->GetDriverType();
    // A soft synth has to pass two tests: the general soft-synth flag and the flag for its
    // sub-kind. One without IKvSoftSynthClass has no sub-kind to check and is turned down.
    if (kind == KVMIDIDRV_SOFTSYNTH) {
      if (!(flags & KVMIDIMGR_SOFTSYNTHS)) return false;
      PlatComPtr<IKvSoftSynthClass> ex;
      if (FAILED(d->QueryInterface(IID_IKvSoftSynthClass, reinterpret_cast<void**>(ex.put()))) || !ex)
        return false;
      return KeepsSubKind(flags, ex->GetSynthKind());
    }
    if (kind == KVMIDIDRV_PLUGIN) return (flags & KVMIDIMGR_KIND2) != 0;
    // Other kinds are kept whatever the flags say.
    return true;
  }

  void LoadPlugins(DWORD flags) {
    WCHAR folder[260];
    if (!kvdevices::PluginFolder(g_midiDriverFolderOverride, u"MIDI Drivers", folder, 260)) return;
    WCHAR pattern[270];
    KvPrintF(pattern, 270, u"%s\\*.dll", folder);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      // In a do-while loop, continue goes to the condition, so each skipped entry still moves on
      // to the next file.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      WCHAR path[MAX_PATH];
      // A path that fills the array may have been cut short, so with MAX_PATH at 260 a result of
      // 259 or more skips the file.
      if (KvPrintF(path, MAX_PATH, u"%s\\%s", folder, found.cFileName) >= MAX_PATH - 1) continue;
      HMODULE module = LoadLibraryW(path);
      if (!module) continue;
      auto create = reinterpret_cast<KVMIDIDRIVERCREATEPROC>(GetProcAddress(module, KV_MIDIDRIVER_ENTRY));
      if (!create) {
        FreeLibrary(module);
        continue;
      }
      PlatComPtr<IKvSoftSynthDriver> made;
      const HRESULT hr = create(made.put());
      IKvSoftSynthDriver* driver = made.get();
      if (FAILED(hr) && !driver) {
        FreeLibrary(module);
        continue;
      }
      if (SUCCEEDED(hr)) {
        // This export is optional; a plug-in that has it is told the kernel's language before it
        // is filtered and initialized.
        if (auto lcid = reinterpret_cast<KVDLLUPDATELCIDPROC>(GetProcAddress(module, KV_DLL_UPDATELCID)))
          lcid(KvLang_GetLCID(KVLANG_KERNEL));
        if (!Wanted(driver, flags)) {
          made = nullptr;  // before its code goes
          FreeLibrary(module);
          continue;
        }
      }
      // The move empties made, so the raw pointer taken earlier is used from here on; plugins_ now
      // keeps the driver alive.
      plugins_.push_back({std::move(made), module});
      drivers_.emplace_back(driver);
      driver->Initialize(reinterpret_cast<DWORD_PTR>(metric_), this);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }

  HKVMETRIC metric_ = nullptr;
  PlatComPtr<IUnknown> host_;
  std::vector<PlatComPtr<IKvSoftSynthDriver>> drivers_;
  std::vector<Plugin> plugins_;
};

}  // namespace

void KvDevices_SetMIDIDriverFolderForTests(LPCWSTR folder) {
  // A null folder clears the override. A new folder matters only to managers whose Init runs
  // afterwards.
  g_midiDriverFolderOverride[0] = 0;
  if (folder) KvStrCopyN(g_midiDriverFolderOverride, folder, 260);
}

HRESULT KvDevices_CreateMIDIDriverManager(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Checked before anything is built, so an unsupported id costs no allocation.
  if (iid != IID_IUnknown && iid != IID_IKvMIDIDriverManager) return E_NOINTERFACE;
  auto m = PlatComPtr<MidiDriverManager>::Adopt(new (std::nothrow) MidiDriverManager());
  if (!m) return E_OUTOFMEMORY;
  // The manager handed out has no drivers until the caller runs Init.
  return m->QueryInterface(iid, out);
}
