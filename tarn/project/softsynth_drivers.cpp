// The walk over the installed soft-synth drivers (reached through the
// engine's mixer), making an instance from a choice and counting the synth
// types on offer.
#include <atomic>
#include <cstring>

#include "host/engine.h"
#include "platform/com/guid.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/window/input.h"
#include "project/softsynths.h"
#include "project/synthinfo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

// Negative means not counted yet. Zero is a valid cached answer, so a machine without synth
// drivers is not walked again on every call.
std::atomic<LONG> g_synthTypeCount{-1};

bool SoftSynth_IsZero(const GUID& g) {
  static constexpr GUID zero{};
  return std::memcmp(&g, &zero, sizeof g) == 0;
}

// The choice as the driver's description record (the texts are borrowed).
tKVSYNTHDEVICEINFO SoftSynth_AsDeviceInfo(const tKVSYNTHINFO& choice) {
  tKVSYNTHDEVICEINFO info{};
  info.kind = choice.status;
  info.mask = choice.mask;
  for (int k = 0; k < 4; ++k) info.texts[k] = choice.strings[k];
  info.id1 = choice.identity[0];
  // The record keeps this word unsigned and the driver's description keeps it signed; the cast is
  // undone in BusState_ReadSynthInfo, so the bits survive the round trip.
  info.id2 = static_cast<LONG>(choice.identity[1]);
  info.extraOutputs = choice.extraOutputs;
  info.isExtraOutput = choice.isExtraOutput;
  info.outputNumber = choice.outputNumber;
  info.owner = choice.owner;
  return info;
}

// An empty text counts as no name, just like a null one. The id words and the mask play no part in
// the answer.
bool SoftSynth_NamesNoDevice(const tKVSYNTHINFO& choice) {
  for (LPWSTR text : choice.strings)
    if (text && text[0]) return false;
  return true;
}

HRESULT SoftSynth_Open(IKvSoftSynthClass* driver, const tKVSYNTHINFO& choice, IKvSoftSynthDevice** out) {
  tKVSYNTHDEVICEINFO wanted = SoftSynth_AsDeviceInfo(choice);
  void* made = nullptr;
  HRESULT hr = driver->OpenDevice(&wanted, &made);
  // A driver that reports success but hands back nothing is treated like a failed one here. If the
  // choice gives any text, its failure stands, so a named device is not silently swapped for
  // another.
  if ((FAILED(hr) || !made) && SoftSynth_NamesNoDevice(choice)) {
    // A choice that only names the driver type takes its first device.
    tKVSYNTHDEVICEINFO first{};
    first.mask = KVSYNTH_STR_ALL;
    if (driver->GetDeviceInfo(0, &first) == S_OK) {
      made = nullptr;
      hr = driver->OpenDevice(&first, &made);
    }
    // The texts must live until the second OpenDevice has read them, so they are freed only here.
    // Those in `wanted` belong to the choice and are left alone.
    KvDeviceInfo_FreeStrings(&first);
  }
  if (FAILED(hr)) return hr;
  // Turning an empty success into a failure lets the caller use the device without a null test
  // whenever the result succeeded.
  if (!made) return E_FAIL;
  // OpenDevice hands an IKvSoftSynthDevice.
  *out = static_cast<IKvSoftSynthDevice*>(made);
  return S_OK;
}

}  // namespace

HRESULT SoftSynth_ForEachDriver(HRESULT (*visit)(IKvSoftSynthClass* driver, void* context), void* context) {
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(HostEngine_Mixer(mixer.put())) || !mixer) return KVERR_NOSYNTHDRIVERS;
  PlatComPtr<IKvMIDIDriverManager> manager;
  const HRESULT got = mixer->QueryInternalInterface(IID_IKvMIDIDriverManager, manager.putVoid());
  mixer = nullptr;
  if (FAILED(got) || !manager) return KVERR_NOSYNTHDRIVERS;
  PlatComPtr<IKvEnumMIDIDrivers> drivers;
  if (FAILED(manager->EnumDrivers(drivers.put())) || !drivers) return KVERR_NOSYNTHDRIVERS;
  for (;;) {
    PlatComPtr<IKvSoftSynthDriver> driver;
    ULONG fetched = 0;
    if (drivers->Next(1, driver.put(), &fetched) != S_OK || fetched != 1 || !driver) break;
    PlatComPtr<IKvSoftSynthClass> synth;
    // A driver without the soft-synth interface is passed over and the walk goes on; only the end
    // of the enumeration or the visitor stops it.
    if (FAILED(driver->QueryInterface(IID_IKvSoftSynthClass, synth.putVoid())) || !synth) continue;
    const HRESULT hr = visit(synth.get(), context);
    // S_FALSE stops the walk too, yet still passes SUCCEEDED, so a visitor can end early without
    // signalling an error.
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT SoftSynth_CreateChosen(const tKVSYNTHINFO* choice, IKvSoftSynthDevice** out, REFGUID guid) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!choice) return E_INVALIDARG;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // Carries the choice into the captureless visitor and the result back out. Its E_FAIL start
  // value remains when no driver has the wanted kind.
  struct Search {
    const tKVSYNTHINFO* choice;
    PlatComPtr<IKvSoftSynthDevice> made;
    HRESULT hr;
  } search{choice, nullptr, E_FAIL};
  HRESULT hr = SoftSynth_ForEachDriver(
      [](IKvSoftSynthClass* driver, void* context) -> HRESULT {
        auto* s = static_cast<Search*>(context);
        if (driver->GetSynthKind() != s->choice->status) return S_OK;
        s->hr = SoftSynth_Open(driver, *s->choice, s->made.put());
        return S_FALSE;  // the first driver of the type answers
      },
      &search);
  // The walk's own result only tells whether drivers could be listed. A matching driver ends it
  // with S_FALSE even if opening failed, so the real outcome must be taken from the search record,
  // and no second driver of that kind is tried.
  if (SUCCEEDED(hr)) hr = search.hr;
  if (SUCCEEDED(hr)) {
    GUID id = guid;
    // The order matters: a GUID given by the caller wins, then the one the instance already has,
    // and only when both are zero is a new one made.
    if (SoftSynth_IsZero(id)) KvSynth_GetPortGuid(search.made.get(), &id);
    if (SoftSynth_IsZero(id)) CoCreateGuid(&id);
    DWORD words[4];
    std::memcpy(words, &id, sizeof words);
    search.made->SetPortSettings(words);
    *out = search.made.Detach();
  }
  search.made = nullptr;
  SetCursor(previous);
  return hr;
}

LONG SoftSynth_CountTypes() {
  LONG count = 0;
  SoftSynth_ForEachDriver(
      [](IKvSoftSynthClass* driver, void* context) -> HRESULT {
        // Indexes are tried from 0 until the driver answers other than S_OK, so a driver with
        // three descriptions and one with two add up to 5. The total stays 0 when the walk cannot
        // start.
        for (DWORD i = 0;; ++i) {
          tKVSYNTHDEVICEINFO info{};
          if (driver->GetDeviceInfo(i, &info) != S_OK) break;
          KvDeviceInfo_FreeStrings(&info);
          ++*static_cast<LONG*>(context);
        }
        return S_OK;
      },
      &count);
  return count;
}

LONG Project_GetSoftSynthTypeCount(tKVPROJECT*, BOOL refresh) {
  // The drivers are the process's, so one count serves every project.
  LONG count = g_synthTypeCount.load();
  if (refresh || count < 0) {
    count = SoftSynth_CountTypes();
    g_synthTypeCount.store(count);
  }
  return count;
}

void SoftSynth_Install() {
  // The all-zero GUID makes SoftSynth_CreateChosen keep the instance's own GUID or make a new one.
  HostEngine_SetSynthFactory([](const tKVSYNTHINFO* info, IKvSoftSynthDevice** out) {
    return SoftSynth_CreateChosen(info, out, GUID{});
  });
}
