// Where the plug-in list finds effects in this process: the filter mapper,
// the legacy "Filter" registrations classified by their pins, the soft-synth
// registrations, and the LADSPA module's registrations brought up to date.
#include <atomic>
#include <string>
#include <vector>

#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/com/taskmem.h"
#include "platform/dshow/filtermapper.h"
#include "platform/fpu.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/pluginprobe.h"

namespace {

// Collects effects from two registries of filters and passes each through Merge, so a class found
// by both appears once. The filter mapper is asked directly for audio-in, audio-out filters, while
// legacy registrations are read pin by pin and kept only when Classify gives 4. Soft synths are
// marked in a later pass over the finished list. CreatePlugInObject shares the LADSPA update with
// the list building, as a second chance for classes that are not registered yet.
constexpr DWORD kSourceNameChars = 81;
const WCHAR kAudioType[] = u"{73647561-0000-0010-8000-00AA00389B71}";
const WCHAR kAnySubtype[] = u"{00000000-0000-0000-0000-000000000000}";

// A known class only loses its removed mark and keeps its name and test results, so the first
// source to report a class decides its name. A new one starts as untested and valid, and the count
// grows only if the node was added.
void Merge(tKVPLUGIN_LIST_NODE** list, DWORD* count, REFCLSID clsid, LPCWSTR name) {
  if (tKVPLUGIN_LIST_NODE* node = KvPlugIn_FindNode(*list, clsid)) {
    node->flags &= ~KVPLUGIN_REMOVED;
    return;
  }
  if (kvplugin::PushFront(list, *count, KVPLUGIN_UNTESTED | KVPLUGIN_VALID, clsid, name)) ++*count;
}

// The audio major type alone is not enough: the pin must also list the all-zero subtype, so one
// naming only particular formats does not count as audio.
bool IsAudioPin(const PlatFilterPin& pin) {
  for (const auto& [major, subs] : pin.types) {
    if (Plat_CompareNoCase(major.c_str(), kAudioType) != 0) continue;
    for (const auto& sub : subs)
      if (Plat_CompareNoCase(sub.c_str(), kAnySubtype) == 0) return true;
  }
  return false;
}

// 4: audio in and out only; 3, 2, 1: other combinations; 0: unclassified.
int Classify(const std::vector<PlatFilterPin>& pins) {
  bool audioIn = false, audioOut = false, otherIn = false, otherOut = false, any = false;
  for (const PlatFilterPin& p : pins) {
    // Direction 0 is an input and 1 an output; other pins are ignored, and if none remain the
    // result is 0.
    if (!p.directionValid || p.direction > 1) continue;
    any = true;
    const bool audio = IsAudioPin(p);
    if (p.direction == 0) (audio ? audioIn : otherIn) = true;
    if (p.direction == 1) (audio ? audioOut : otherOut) = true;
  }
  if (!any) return 0;
  int code = 0;
  if (audioIn || audioOut) code = audioIn ? (audioOut ? 4 : 2) : 1;
  // Any non-audio pin replaces the audio result. Audio in and out give 4, but one extra non-audio
  // input turns that into 2, and EnumerateLegacy drops the filter.
  if (otherIn || otherOut) code = otherIn ? (otherOut ? 3 : 2) : 1;
  return code;
}

}  // namespace

namespace kvplugin {

void EnumerateMapper(tKVPLUGIN_LIST_NODE** list, DWORD* count) {
  PlatComPtr<IFilterMapper> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_SERVER, IID_IFilterMapper, mapper.putVoid())))
    return;
  PlatComPtr<IEnumRegFilters> filters;
  // Asks for filters that have both an audio input and an audio output, with any subtype on either
  // side.
  if (SUCCEEDED(mapper->EnumMatchingFilters(filters.put(), MERIT_DO_NOT_USE, TRUE, MEDIATYPE_Audio, GUID_NULL,
                                            FALSE, TRUE, MEDIATYPE_Audio, GUID_NULL)) &&
      filters) {
    REGFILTER* record = nullptr;
    ULONG fetched = 0;
    while (filters->Next(1, &record, &fetched) == S_OK && fetched == 1) {
      Merge(list, count, record->Clsid, record->Name);
      // Each record is allocated for the caller, so it is freed once Merge has used its class and
      // name.
      CoTaskMemFree(record);
    }
  }
  // Both interfaces are released before CoFreeUnusedLibraries, as a library with live objects
  // cannot be unloaded.
  filters = nullptr;
  mapper = nullptr;
  // Plug-ins loaded by the mapper may have changed the control word.
  _fpreset();
  CoFreeUnusedLibraries();
}

void EnumerateLegacy(tKVPLUGIN_LIST_NODE** list, DWORD* count) {
  HKEY filters = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Filter", 0, KEY_READ, &filters) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    WCHAR name[kSourceNameChars];
    DWORD length = kSourceNameChars;
    LSTATUS s = RegEnumKeyExW(filters, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) break;
    WCHAR display[65] = {};
    // 128 bytes are 64 characters; a longer display name fails the query and the filter is
    // skipped.
    LONG bytes = 128;
    if (RegQueryValueW(filters, name, display, &bytes) != ERROR_SUCCESS) continue;
    display[64] = 0;
    std::vector<PlatFilterPin> pins;
    if (!Plat_ReadFilterPins(name, &pins) || Classify(pins) != 4) continue;
    CLSID clsid{};
    if (FAILED(CLSIDFromString(name, &clsid))) continue;
    Merge(list, count, clsid, display);
  }
  RegCloseKey(filters);
}

// The load is tried once per process and a failure is remembered as well, so later calls then do
// nothing.
void UpdateLadspaRegistrations() {
  // Loaded once and kept: the module's plug-in sets live as long as it does.
  static HMODULE ladspa = [] {
    HINSTANCE kernel = KvKernel_State()->module;
    WCHAR path[MAX_PATH];
    DWORD n = kernel ? GetModuleFileNameW(kernel, path, MAX_PATH) : 0;
    // A result of MAX_PATH means the path was cut off, so it is not used.
    if (n == 0 || n >= MAX_PATH) return static_cast<HMODULE>(nullptr);
    std::u16string folder(path, n);
    size_t slash = folder.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return static_cast<HMODULE>(nullptr);
    // Keeps the separator: "C:\TARN\kernel.dll" becomes "C:\TARN\", to which the module's relative
    // path is added.
    folder.resize(slash + 1);
    return LoadLibraryW((folder + u"Effect Plug-Ins\\kvladspa.dll").c_str());
  }();
  if (!ladspa) return;
  using Update = HRESULT(STDMETHODCALLTYPE*)();
  if (auto update =
          reinterpret_cast<Update>(reinterpret_cast<void*>(GetProcAddress(ladspa, "KvLadspa_UpdateRegistrations"))))
    update();
}

HRESULT CreatePlugInObject(REFCLSID clsid, DWORD context, REFIID iid, void** out) {
  HRESULT hr = CoCreateInstance(clsid, nullptr, context, iid, out);
  static std::atomic<bool> updated{false};
  const bool unknown = hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND;
  // The exchange lets one caller per process update and retry; later callers get their first error
  // back. Other errors do not use up this chance.
  if (unknown && !updated.exchange(true)) {
    UpdateLadspaRegistrations();
    hr = CoCreateInstance(clsid, nullptr, context, iid, out);
  }
  return hr;
}

}  // namespace kvplugin

tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateDXiFlags(tKVPLUGIN_LIST_NODE* list) {
  for (; list; list = list->next) {
    if (list->flags & (KVPLUGIN_REMOVED | KVPLUGIN_EXCLUDED)) continue;
    KvPlugIn_MiniProg_UpdateMiniProgress(list->name);
    const std::u16string key = u"MfxSoftSynths\\" + kvplugin::ClassKeyName(list->clsid);
    HKEY synth = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &synth) == ERROR_SUCCESS) {
      RegCloseKey(synth);
      // Besides the DXi bit this sets KVPLUGIN_DONOTTEST and two exclusion-mask bits: 0x200003
      // becomes 0xC0600013.
      list->flags |= KVPLUGIN_DXI | 0xC0400000u;
    } else {
      list->flags &= ~KVPLUGIN_DXI;
    }
  }
  // Flags are changed in place and the result is null, so callers must keep their own list
  // pointer.
  return nullptr;
}
