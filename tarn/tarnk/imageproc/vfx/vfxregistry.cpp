// The registry cache of video effect plug-ins: the probe that works out a
// plug-in's kind, the build of the list from the category manager, and the
// signature that tells whether the cached list still holds.
#include "tarnk/imageproc/vfx/vfxregistry.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comcat.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/imageproc/vfx/vfxobjectmap.h"
#include "tarnk/imageproc/vfx/vfxsurface.h"

namespace {

// Finds out which installed effect classes can be used and how many inputs they take, and keeps
// the answer in a settings key because probing creates every candidate.
// KvVideoPlugin_EnumeratePlugins picks the key, and KvVideoPlugin_SmartEnum compares the stored
// signature with a fresh one, then either reads the stored entries or builds and stores a new
// list. The build runs KvVideoPlugin_ProbeTransform on each class through one shared factory. The
// non-shared state of the object map decides both which classes count and which key is used, so it
// must not change during an enumeration.
constexpr const WCHAR* kCacheApp = u"DXImageTransCache";
constexpr DWORD kCacheVersion = 1;  // version word of the cache key (0.0)
constexpr const WCHAR* kCacheSubKey = u"Plug-In Description";
// The cache's sub-key under the caller's key in non-shared mode ("%s.%d").
constexpr const WCHAR* kVfxRegistryNonSharedSubKey = u"DXImageTransCache.1";
// The eight 32-bit words of tKVVIDEOEFFECTINFO.
constexpr DWORD kEffectInfoBytes = 32;
constexpr DWORD kSurfaceFlags = 1;
constexpr DWORD kMetricBinary = 3;

// Classes that are never listed.
constexpr CLSID kExcluded[] = {
    {0x6C368DE3, 0x54C5, 0x47C3, {0x88, 0xB6, 0xF3, 0x8A, 0xA7, 0x44, 0xF2, 0x70}},
    {0x5B92A8FF, 0x3B23, 0x4D0A, {0x8B, 0xF5, 0x34, 0xC3, 0xCE, 0xF9, 0xD4, 0x73}},
    {0x4DD65542, 0x86A4, 0x486A, {0x89, 0x80, 0xFD, 0x23, 0x2E, 0x1F, 0x61, 0x48}},
    {0x8879654D, 0x0C7D, 0x4698, {0x97, 0x9C, 0xAB, 0x44, 0x83, 0x61, 0x10, 0xEA}},
};

// Applied only to classes from the category manager, not to objects of the private folder. The
// signature still counts excluded classes.
bool IsExcluded(const CLSID& clsid) {
  for (const CLSID& c : kExcluded) {
    if (c == clsid) return true;
  }
  return false;
}


// The class-id sum: the four 32-bit words of each class id, word by word.
void AddClassId(BYTE sum[16], const CLSID& clsid) {
  // Each word is summed apart, with no carry into the next, so the total does not depend on the
  // order in which classes are enumerated. Going through bytes keeps the stored sum little-endian.
  BYTE bytes[16];
  KvVfx_PutGuid(bytes, clsid);
  for (int w = 0; w < 4; ++w) kvmedia::PutLe32(sum + 4 * w, kvmedia::Le32(sum + 4 * w) + kvmedia::Le32(bytes + 4 * w));
}

std::u16string ClassKey(const CLSID& clsid) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return u"CLSID\\" + std::u16string(text);
}

// A default value under HKEY_CLASSES_ROOT; empty when absent.
std::u16string ClassesRootText(const std::u16string& path) {
  WCHAR text[KVVFX_DESCRIPTION_CHARS] = {};
  // RegQueryValueW counts in bytes, not characters. A text too long for the buffer fails the call
  // and so reads as absent.
  LONG bytes = sizeof(text);
  if (RegQueryValueW(HKEY_CLASSES_ROOT, path.c_str(), text, &bytes) != ERROR_SUCCESS) return {};
  text[KVVFX_DESCRIPTION_CHARS - 1] = 0;
  return text;
}

// A failure at any step yields an empty or shorter list and no error; the callers then see fewer
// classes.
std::vector<CLSID> CategoryClasses() {
  std::vector<CLSID> out;
  PlatComPtr<ICatInformation> categories;
  if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                              IID_PPV_ARGS(categories.put())))) {
    return out;
  }
  PlatComPtr<IEnumCLSID> walk;
  if (FAILED(categories->EnumClassesOfCategories(1, &CATID_DXImageTransform, 0, nullptr, walk.put())) || !walk) {
    return out;
  }
  CLSID clsid;
  ULONG got = 0;
  while (walk->Next(1, &clsid, &got) == S_OK && got == 1) out.push_back(clsid);
  return out;
}

// The class sum reacts to classes that come or go, the date sum to server files that change.
struct Signature {
  BYTE classSum[16] = {};
  DWORD dateSum = 0;
};

const tKVVIDEOOBJECTMAPITEM* VfxRegistryMapItems(tKVLIST* map) {
  return static_cast<const tKVVIDEOOBJECTMAPITEM*>(map->items);
}

// Has to cover the sources that BuildCacheList reads, or a change in one of them would leave an
// outdated list in use.
Signature InstalledSignature(int extra) {
  Signature s;
  tKVLIST* map = KvVfx_ObjectMap();
  if (map) {
    for (LONG i = 0; i < map->count; ++i) {
      const tKVVIDEOOBJECTMAPITEM& item = VfxRegistryMapItems(map)[i];
      AddClassId(s.classSum, item.clsid);
      WCHAR file[MAX_PATH] = {};
      // A DLL with three objects adds its date three times; a module without a file name adds 0.
      s.dateSum += KvGetModuleFileName(item.module, file, MAX_PATH) ? KvDosGetDateTime(file) : 0;
    }
  }
  // Keeps lists of different scope apart: with dates summing to D, the full list is stored under D
  // and the own-plug-ins list under D + 1, so neither passes for the other.
  s.dateSum += DWORD(extra);
  // Exclusive mode ignores the category classes here just as the build does, so installing one
  // does not invalidate the private list.
  if (map && KvVfx_NonSharedExclusive()) return s;
  for (const CLSID& clsid : CategoryClasses()) {
    AddClassId(s.classSum, clsid);
    const std::u16string server = ClassesRootText(ClassKey(clsid) + u"\\InprocServer32");
    // A class with no registered server adds 0 but still counts in the class sum.
    s.dateSum += server.empty() ? 0 : KvDosGetDateTime(server.c_str());
  }
  return s;
}

// Text beyond KVVFX_DESCRIPTION_CHARS - 1 characters is cut, leaving room for the zero.
void SetDescription(tKVVIDEOPLUGINENTRY* entry, const std::u16string& text) {
  const size_t n = std::min<size_t>(text.size(), KVVFX_DESCRIPTION_CHARS - 1);
  std::memcpy(entry->description, text.data(), n * sizeof(WCHAR));
  entry->description[n] = 0;
}

bool VfxRegistryListed(const tKVLIST* list, const CLSID& clsid) {
  const auto* items = static_cast<const tKVVIDEOPLUGINENTRY*>(list->items);
  for (LONG i = 0; i < list->count; ++i) {
    if (items[i].clsid == clsid) return true;
  }
  return false;
}

// Items lie in the list at KVVFX_ENTRY_BYTES each and are accessed as tKVVIDEOPLUGINENTRY, so the
// two sizes have to agree.
HRESULT CreateEntryList(tKVLIST** out) {
  return KvList_CreateExZ(out, KVVFX_ENTRY_BYTES, 0, 0, KVLIST_INPLACE | KVLIST_ANYTHREAD, 0, 0, 0);
}

// The list of the category's usable classes, probed one by one.
HRESULT BuildCacheList(tKVLIST** out, BOOL ownOnly) {
  *out = nullptr;
  // One factory serves all probes. It is given the current object map when made, which lets it
  // reach classes of the private folder.
  PlatComPtr<IUnknown> unknown;
  HRESULT hr = KvVideoPlugin_CreateInstance(unknown.put());
  if (FAILED(hr)) return hr;
  PlatComPtr<IDXTransformFactory> factory;
  hr = unknown.As(&factory);
  if (FAILED(hr)) return hr;
  hr = CreateEntryList(out);
  if (FAILED(hr)) return hr;
  // The private folder's objects first, named as their DLLs name them.
  tKVLIST* map = KvVfx_ObjectMap();
  if (map) {
    for (LONG i = 0; i < map->count; ++i) {
      const tKVVIDEOOBJECTMAPITEM& item = VfxRegistryMapItems(map)[i];
      // A folder DLL may list objects of other categories; they stay in the map and in the
      // signature but are not probed.
      if (item.category != CATID_DXImageTransform) continue;
      tKVVIDEOPLUGINENTRY entry{};
      entry.clsid = item.clsid;
      // The probe's result is not looked at: the kind starts as unusable and changes only when the
      // probe learns something.
      KvVideoPlugin_ProbeTransform(item.clsid, factory.get(), &entry, ownOnly);
      if (entry.kind == KVVFX_KIND_UNUSABLE) continue;
      SetDescription(&entry, item.name);
      if (FAILED(KvList_InsertList(*out, -1, &entry, 1))) return hr;
    }
    // In exclusive mode the private folder is the whole list.
    if (KvVfx_NonSharedExclusive()) return hr;
  }
  for (const CLSID& clsid : CategoryClasses()) {
    if (IsExcluded(clsid)) continue;
    if (map && VfxRegistryListed(*out, clsid)) continue;  // a class of the folder is listed once
    tKVVIDEOPLUGINENTRY entry{};
    entry.clsid = clsid;
    KvVideoPlugin_ProbeTransform(clsid, factory.get(), &entry, ownOnly);
    if (entry.kind == KVVFX_KIND_UNUSABLE) continue;
    SetDescription(&entry, ClassesRootText(ClassKey(clsid)));
    if (FAILED(KvList_InsertList(*out, -1, &entry, 1))) break;
  }
  return hr;
}

// Reads the cached list; false when an entry is missing or short.
bool ReadCachedList(HKVMETRIC key, DWORD count, tKVLIST** out) {
  if (FAILED(CreateEntryList(out))) return true;  // no list, but nothing to rebuild
  for (DWORD i = 0; i < count; ++i) {
    BYTE bytes[KVVFX_ENTRY_BYTES];
    DWORD got = 0;
    if (FAILED(KvGetMetricBinaryEx(key, LONG(KVVFX_CACHE_FIRSTENTRY + i), bytes, sizeof bytes, &got)) ||
        got != KVVFX_ENTRY_BYTES) {
      // The half-read list is dropped so that the rebuild starts from a null *out.
      KvList_Destroy(*out);
      *out = nullptr;
      return false;
    }
    tKVVIDEOPLUGINENTRY entry;
    KvVfxEntryFromBytes(bytes, &entry);
    // Inserted at its stored index, which keeps the order in which the list was built.
    KvList_InsertList(*out, LONG(i), &entry, 1);
  }
  return true;
}

// Stores the signature, the count and the entries. A count of 0 is stored too, but
// KvVideoPlugin_SmartEnum does not accept it, so an empty list is built anew on the next call.
void WriteCache(HKVMETRIC key, const Signature& signature, tKVLIST* list, DWORD oldCount) {
  const DWORD count = list ? DWORD(list->count) : 0;
  KvSetMetricBinary(key, KVVFX_CACHE_CLASSSUM, signature.classSum, sizeof signature.classSum);
  KvSetMetric(key, KVVFX_CACHE_DATESUM, signature.dateSum);
  KvSetMetric(key, KVVFX_CACHE_COUNT, count);
  for (DWORD i = 0; i < count; ++i) {
    BYTE bytes[KVVFX_ENTRY_BYTES];
    KvVfxEntryToBytes(static_cast<const tKVVIDEOPLUGINENTRY*>(list->items)[i], bytes);
    KvSetMetricBinary(key, LONG(KVVFX_CACHE_FIRSTENTRY + i), bytes, sizeof bytes);
  }
  // A shorter list leaves old entries behind: going from 10 to 7 deletes those at 7, 8 and 9.
  for (DWORD i = count; i < oldCount; ++i) KvDeleteMetric(key, LONG(KVVFX_CACHE_FIRSTENTRY + i), kMetricBinary);
}

// Setup with the given surfaces; a reset (Setup with nothing) follows.
bool TrySetup(IDXTransform* transform, IUnknown* const* inputs, ULONG inputCount, IUnknown* output) {
  IUnknown* const outputs[1] = {output};
  // With no inputs the array pointer has to be null as well, not just the count zero.
  const HRESULT hr = transform->Setup(inputCount ? inputs : nullptr, inputCount, outputs, 1, 0);
  // Runs after a failed attempt too, so the next attempt with fewer inputs does not start from
  // half-set surfaces.
  transform->Setup(nullptr, 0, nullptr, 0, 0);
  return SUCCEEDED(hr);
}

// Translates the kind a plug-in reports about itself. Numbers outside this set make it unusable,
// so a new kind needs a case here before it can be listed.
DWORD KindFromInfo(DWORD reported) {
  switch (reported) {
    case 2:
    case 3:
    case 5:
    case 11:
      return reported;
    case 10:
      return KVVFX_KIND_TEN;
    default:
      return KVVFX_KIND_UNUSABLE;
  }
}

}  // namespace

// Writes a fixed little-endian layout: the class id at 0, five words from 16 to 35, zeros at 36 to
// 39, and the text from 40. KvVfxEntryFromBytes reads the same offsets, so change both together;
// entries cached earlier would then be misread.
void KvVfxEntryToBytes(const tKVVIDEOPLUGINENTRY& e, BYTE out[KVVFX_ENTRY_BYTES]) {
  std::memset(out, 0, KVVFX_ENTRY_BYTES);
  KvVfx_PutGuid(out, e.clsid);
  kvmedia::PutLe32(out + 16, e.kind);
  kvmedia::PutLe32(out + 20, e.inputsA);
  kvmedia::PutLe32(out + 24, e.inputsB);
  kvmedia::PutLe32(out + 28, e.flags);
  kvmedia::PutLe32(out + 32, e.pluginWord);
  for (int i = 0; i < KVVFX_DESCRIPTION_CHARS - 1; ++i) {
    // Low byte first: a first letter 'A' (0x0041) puts 0x41 at 40 and 0 at 41. The last
    // character's place is not written and stays zero.
    out[40 + 2 * i] = BYTE(e.description[i]);
    out[41 + 2 * i] = BYTE(e.description[i] >> 8);
  }
}

void KvVfxEntryFromBytes(const BYTE in[KVVFX_ENTRY_BYTES], tKVVIDEOPLUGINENTRY* e) {
  *e = tKVVIDEOPLUGINENTRY{};
  e->clsid = KvVfx_GetGuid(in);
  e->kind = kvmedia::Le32(in + 16);
  e->inputsA = kvmedia::Le32(in + 20);
  e->inputsB = kvmedia::Le32(in + 24);
  e->flags = kvmedia::Le32(in + 28);
  e->pluginWord = kvmedia::Le32(in + 32);
  // A value written by anyone else may lack the terminating zero.
  for (int i = 0; i < KVVFX_DESCRIPTION_CHARS - 1; ++i) e->description[i] = WCHAR(in[40 + 2 * i] | in[41 + 2 * i] << 8);
  e->description[KVVFX_DESCRIPTION_CHARS - 1] = 0;
}

// Asks the plug-in about itself if it has the information interface; otherwise works out the kind
// from the interfaces it offers and the surfaces it accepts.
HRESULT KvVideoPlugin_ProbeTransform(const CLSID& clsid, IDXTransformFactory* factory, tKVVIDEOPLUGINENTRY* entry,
                                     BOOL ownOnly) {
  // Set first, so that each early return below leaves the class unusable.
  entry->kind = KVVFX_KIND_UNUSABLE;
  PlatComPtr<IDXTransform> transform;
  HRESULT hr = factory->CreateTransform(nullptr, 0, nullptr, 0, nullptr, nullptr, clsid, IID_IDXTransform,
                                        transform.putVoid());
  if (FAILED(hr)) return hr;

  PlatComPtr<IKvVideoEffectInfo> info;
  if (SUCCEEDED(transform.As(&info))) {
    DWORD words[kEffectInfoBytes / 4] = {};
    hr = info->GetInfo(words, kEffectInfoBytes);
    if (SUCCEEDED(hr)) {
      entry->kind = KindFromInfo(words[0]);
      // The order is crossed: word 5 goes to inputsA and word 4 to inputsB.
      entry->inputsA = words[5];
      entry->inputsB = words[4];
      entry->flags = words[6];
      entry->pluginWord = words[2];
    }
    DWORD misc = 0;
    // An in-place transform works on its output surface, so this overrides whatever kind it
    // reported, even when GetInfo failed.
    if (SUCCEEDED(transform->GetMiscFlags(&misc)) && (misc & DXTMF_INPLACE_OPERATION)) {
      entry->kind = KVVFX_KIND_NOINPUT;
    }
    return hr;
  }
  // The entry stays unusable here, which is how a plug-in without the information interface drops
  // out of an own-only list.
  if (ownOnly) return S_OK;

  PlatComPtr<IDXSurfaceFactory> surfaces;
  // The transform factory must also hand out surfaces; the test surfaces below come from it.
  hr = factory->QueryInterface(IID_PPV_ARGS(surfaces.put()));
  if (FAILED(hr)) return hr;
  PlatComPtr<IDXEffect> effect;
  // Not an effect: it can still count if the object is itself a surface, which needs no inputs.
  // Otherwise it stays unusable.
  if (FAILED(transform.As(&effect))) {
    PlatComPtr<IDXSurface> procedural;
    if (SUCCEEDED(transform.As(&procedural))) {
      entry->kind = KVVFX_KIND_SURFACE;
      entry->inputsA = entry->inputsB = 0;
    }
    return S_OK;
  }
  LONG capabilities = 0;
  // Only the success of the call matters; the value is not used afterwards.
  hr = effect->get_Capabilities(&capabilities);
  if (FAILED(hr)) return hr;
  // Test surfaces in a format the host's own surface factory makes, so a
  // plug-in is classed by what it accepts rather than by the format.
  DXBNDS bounds{};
  // Test surfaces of 16 by 16 pixels, one deep and one step in time.
  bounds.eType = DXBT_DISCRETE;
  bounds.u.D[DXB_X] = {0, 16};
  bounds.u.D[DXB_Y] = {0, 16};
  bounds.u.D[DXB_Z] = {0, 1};
  bounds.u.D[DXB_T] = {0, 1};
  PlatComPtr<IUnknown> made[3];
  // Two serve as inputs and the third as output.
  for (auto& s : made) {
    hr = surfaces->CreateSurface(nullptr, nullptr, &DDPF_PMARGB32, &bounds, kSurfaceFlags, nullptr, IID_IDXSurface,
                                 s.putVoid());
    if (FAILED(hr)) return hr;
  }
  IUnknown* const inputs[2] = {made[0].get(), made[1].get()};
  // Tried from most inputs to fewest, and the first accepted count decides: a plug-in that takes
  // both two and one is a transition. If none is accepted the kind stays unusable although the
  // function returns S_OK.
  if (TrySetup(transform.get(), inputs, 2, made[2].get())) {
    entry->kind = KVVFX_KIND_TRANSITION;
    entry->inputsA = entry->inputsB = 2;
  } else if (TrySetup(transform.get(), inputs, 1, made[2].get())) {
    entry->kind = KVVFX_KIND_FILTER;
    entry->inputsA = entry->inputsB = 1;
  } else if (TrySetup(transform.get(), inputs, 0, made[2].get())) {
    entry->kind = KVVFX_KIND_NOINPUT;
    entry->inputsA = entry->inputsB = 0;
  }
  return S_OK;
}

HRESULT KvVideoPlugin_CreateInstance(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Adopt takes over the reference the new object starts with. It is released on return, leaving
  // the caller with the one from QueryInterface.
  auto factory = PlatComPtr<CKvVideoTransformFactory>::Adopt(new (std::nothrow) CKvVideoTransformFactory());
  if (!factory) return E_OUTOFMEMORY;
  // The map is read at this moment, so a factory kept across a mode switch does not learn of the
  // new map through this call.
  factory->SetObjectMap(KvVfx_ObjectMap());
  return factory->QueryInterface(IID_IKvVideoTransformFactory, reinterpret_cast<void**>(out));
}

HRESULT KvVideoPlugin_CreateTransform(IUnknown** out, IUnknown* factory, const CLSID* clsid) {
  if (!out || !clsid) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IUnknown> own;
  // A factory made here is released when the call ends. Callers creating many transforms can pass
  // one in and spare making it each time.
  if (!factory) {
    const HRESULT hr = KvVideoPlugin_CreateInstance(own.put());
    if (FAILED(hr)) return hr;
    factory = own.get();
  }
  PlatComPtr<IDXTransformFactory> creator;
  HRESULT hr = factory->QueryInterface(IID_PPV_ARGS(creator.put()));
  if (FAILED(hr)) return hr;
  return creator->CreateTransform(nullptr, 0, nullptr, 0, nullptr, nullptr, *clsid, IID_IDXTransform,
                                  reinterpret_cast<void**>(out));
}

HRESULT KvVideoPlugin_GetInterface(const IID* iid, void** out, IUnknown* object) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Checked after *out is cleared, so bad arguments also leave a null result.
  if (!iid || !object) return E_INVALIDARG;
  return object->QueryInterface(*iid, out);
}

BOOL KvVideoPlugin_SmartEnum(tKVLIST** out, HKVMETRIC key, BOOL forceRebuild, int extra) {
  if (!out) return FALSE;
  *out = nullptr;
  // Runs at most twice: after a damaged entry the second pass is forced to build and cannot reach
  // the read again.
  for (;;) {
    BYTE cachedSum[16] = {};
    DWORD sumBytes = 0;
    KvGetMetricBinaryEx(key, KVVFX_CACHE_CLASSSUM, cachedSum, sizeof cachedSum, &sumBytes);
    const DWORD cachedDates = KvGetMetric(key, KVVFX_CACHE_DATESUM);
    const DWORD cachedCount = KvGetMetric(key, KVVFX_CACHE_COUNT);
    // Taken before the build. If a class is installed while probing runs, the stored signature is
    // already out of date and the next call builds again.
    const Signature now = InstalledSignature(extra);
    // The byte count is checked as well, because a missing sum would otherwise be compared as
    // sixteen zeros.
    const bool valid = sumBytes == sizeof cachedSum && std::memcmp(cachedSum, now.classSum, 16) == 0 &&
                       cachedCount != 0 && cachedDates == now.dateSum && !forceRebuild;
    if (valid) {
      if (ReadCachedList(key, cachedCount, out)) return TRUE;
      forceRebuild = TRUE;  // a damaged entry: build the whole list again
      continue;
    }
    // The extra number doubles as the own-only switch, so what marks the signature also sets the
    // scope of the list.
    if (FAILED(BuildCacheList(out, extra != 0))) return FALSE;
    // The old count tells WriteCache how many leftover entries to delete.
    WriteCache(key, now, *out, cachedCount);
    return TRUE;
  }
}

// TRUE tells that the cache key could be opened; whether there is a list shows in *out.
BOOL KvVideoPlugin_EnumeratePlugins(tKVLIST** out, BOOL ownOnly) {
  if (out) *out = nullptr;
  HKVMETRIC key = nullptr;
  // Non-shared mode has its cache under the caller's key, so the private folder's signature does
  // not overwrite the shared one and force rebuilds in both modes.
  const HKVMETRIC nonShared = KvVfx_NonSharedKey();
  const HRESULT opened = nonShared ? KvMetric_OpenSubKey(&key, nonShared, kVfxRegistryNonSharedSubKey)
                                   : KvMetric_Open(&key, kCacheApp, kCacheVersion, kCacheSubKey);
  if (FAILED(opened) || !key) return FALSE;
  KvVideoPlugin_SmartEnum(out, key, FALSE, ownOnly ? 1 : 0);
  KvMetric_Close(key);
  return TRUE;
}

// Changes the text in the registry and in the cached entry. The signature does not cover
// descriptions, so without the second step the old text would be listed until something else
// caused a rebuild.
HRESULT KvVideoPlugin_SetDescription(LPCWSTR text, DWORD bytes, const CLSID* clsid) {
  if (!text || !clsid) return E_POINTER;
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &classes) == ERROR_SUCCESS) {
    WCHAR name[CHARS_IN_GUID];
    StringFromGUID2(*clsid, name, CHARS_IN_GUID);
    // Sets the default value of the class's sub-key, the one ClassesRootText reads during a build.
    RegSetValueW(classes, name, REG_SZ, text, bytes);
    RegCloseKey(classes);
  }
  HKVMETRIC key = nullptr;
  HRESULT hr = KvMetric_Open(&key, kCacheApp, kCacheVersion, kCacheSubKey);
  if (FAILED(hr)) return hr;
  hr = S_OK;
  const DWORD count = KvGetMetric(key, KVVFX_CACHE_COUNT);
  for (DWORD i = 0; i < count; ++i) {
    BYTE raw[KVVFX_ENTRY_BYTES];
    DWORD got = 0;
    if (FAILED(KvGetMetricBinaryEx(key, LONG(KVVFX_CACHE_FIRSTENTRY + i), raw, sizeof raw, &got)) ||
        got != KVVFX_ENTRY_BYTES) {
      // A damaged entry is passed over here; the next enumeration notices it and rebuilds.
      continue;
    }
    tKVVIDEOPLUGINENTRY entry;
    KvVfxEntryFromBytes(raw, &entry);
    if (entry.clsid != *clsid) continue;
    // The caller's byte count bounds the text as well as the zero does.
    size_t n = 0;
    while (n < bytes / sizeof(WCHAR) && n < KVVFX_DESCRIPTION_CHARS - 1 && text[n]) ++n;
    // A byte count of 10 admits at most five characters, fewer if a zero comes sooner.
    SetDescription(&entry, std::u16string(text, n));
    KvVfxEntryToBytes(entry, raw);
    // Entry, sum and count keep their places, so the cached list stays valid. A class that is not
    // cached leaves the result at S_OK.
    hr = KvSetMetricBinary(key, LONG(KVVFX_CACHE_FIRSTENTRY + i), raw, sizeof raw);
    break;
  }
  KvMetric_Close(key);
  return hr;
}
