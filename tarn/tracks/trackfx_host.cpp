// Effect entries' objects: creation, release under the "TrackFx" guard,
// the user-interface language and the FX host object.
#include <cmath>

#include "host/engine.h"
#include "platform/com/comclasses.h"
#include "tracks/fxhostlink.h"
#include "platform/com/unknown.h"
#include "tracks/track.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/proppages.h"
#include "tracks/fxauto.h"
#include "tracks/trackfx_guard.h"
#include "tracks/trackfx_internal.h"

namespace {

// Samples to 100 ns, rounded half up; 0 without a rate.
LONGLONG FxHost_SamplesToTime(LONGLONG samples, const WAVEFORMATEX* format) {
  if (!format || !format->nSamplesPerSec) return 0;
  // Worked in double, so the multiplication cannot overflow an integer: 22050 samples at 44100 Hz
  // give 5000000. The cast cuts towards zero, so the half rounds correctly for positions from 0
  // up.
  return static_cast<LONGLONG>(static_cast<double>(samples) / format->nSamplesPerSec * 10000000.0 + 0.5);
}

// The caller owns the returned reference. The result is null when the entry has no object or its
// track plug-in offers no filter interface.
IBaseFilter* FxHost_PlugInFilter(const tKVFXENTRY* entry) {
  IBaseFilter* filter = nullptr;
  if (entry->plugIn)
    entry->plugIn->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  else if (entry->filter) {
    filter = entry->filter;
    filter->AddRef();
  }
  return filter;
}

}  // namespace

HRESULT TrackFx_CreateInstance(REFCLSID clsid, REFIID iid, void** out) {
  return kvplugin::CreatePlugInObject(clsid, CLSCTX_INPROC_SERVER, iid, out);
}

HRESULT FxEntry_CreateObject(tKVFXENTRY* entry, REFCLSID clsid) {
  // The list decides which of the two pointers gets filled, by the same rule as FxBlob_Store; an
  // unlisted class becomes a filter.
  const tKVPLUGIN_LIST_NODE* node = TrackFx_FindPlugIn(clsid);
  TrackFx_ResetFpuIfAsked();
  if (node && (node->flags & KVPLUGIN_TRACK))
    return TrackFx_CreateInstance(clsid, IID_IKvTrackPlugIn, reinterpret_cast<void**>(&entry->plugIn));
  return TrackFx_CreateInstance(clsid, IID_IBaseFilter, reinterpret_cast<void**>(&entry->filter));
}

void FxEntry_ReleaseObjects(tKVFXENTRY* entry) {
  EXCEPTION_RECORD fault{};
  // One guard covers all the releases, so a fault in the first skips the others; the branch below
  // then clears every pointer, so that none is released again.
  const BOOL clean = TrackFx_Guarded(
      "Release",
      [entry] {
    PlatComClear(entry->plugIn);
    PlatComClear(entry->filter);
    FxAutomation_ReleaseTrackFx(entry);
    FxEntry_DetachHost(entry);
      },
      FALSE, &fault);
  if (!clean) {
    // The plug-in crashed half-way: what it still holds is forgotten.
    entry->plugIn = nullptr;
    entry->filter = nullptr;
    entry->paramInfoIf = entry->paramsIf = nullptr;
    entry->automation.params = nullptr;
    entry->host = nullptr;
    TrackFx_ShowCrash(&fault);
  }
}

// An entry held as a filter saves through the filter whatever "Allow any FX
// as track insert" says: refusing would fail the whole project save.
HRESULT FxEntry_GetPersist(const tKVFXENTRY* entry, IPersistStream** out) {
  *out = nullptr;
  // The entry holds its object in one of the two fields, and the track plug-in is looked at first.
  IUnknown* object = entry->plugIn ? static_cast<IUnknown*>(entry->plugIn) : entry->filter;
  if (!object) return E_INVALIDARG;
  return object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(out));
}

HRESULT FxEntry_SetLanguage(tKVFXENTRY* entry) {
  IUnknown* object = entry->plugIn ? static_cast<IUnknown*>(entry->plugIn) : entry->filter;
  if (!object) return E_UNEXPECTED;
  PlatComPtr<IKvPlugInLanguage> language;
  HRESULT hr = object->QueryInterface(IID_IKvPlugInLanguage, language.putVoid());
  if (FAILED(hr) || !language) return hr;
  const DWORD lcid = KvLang_GetLCID(KVLANG_KERNEL);
  TrackFx_Guarded("SetLanguage", [&] { hr = language->SetLanguage(lcid); });
  return hr;
}

HRESULT FxEntry_AttachHost(tKVFXENTRY* entry, tKVTRACK* track) {
  auto factory = PlatComPtr<IFxHostFactoryEx>::Adopt(HostEngine_FxHostFactory());
  // 1 is a success code that means no host: without a factory the entry simply runs without one.
  if (!factory) return 1;
  // The old host goes before the new one is made, so after a failure below the entry has no host.
  FxEntry_DetachHost(entry);
  PlatComPtr<IFxHostLink> host;
  HRESULT hr = factory->CreateInstance(nullptr, IID_IFxHost, host.putVoid(), reinterpret_cast<DWORD_PTR>(track));
  factory = nullptr;
  if (FAILED(hr) || !host) return FAILED(hr) ? hr : E_UNEXPECTED;
  auto effect = PlatComPtr<IBaseFilter>::Adopt(FxHost_PlugInFilter(entry));
  hr = host->Attach(effect.get());
  effect = nullptr;
  // An answer of 1 from Attach passes SUCCEEDED, so it is tested by itself; the new host is then
  // dropped and entry->host stays null.
  if (FAILED(hr) || hr == 1) return hr;
  // The reference passes to the entry, and FxEntry_DetachHost gives it back.
  entry->host = host.Detach();
  return hr;
}

void FxEntry_DetachHost(tKVFXENTRY* entry) {
  if (!entry->host) return;
  auto host = PlatComPtr<IFxHostLink>::Adopt(entry->host);
  // Cleared before Detach runs, so a nested call finds no host and cannot release it twice; the
  // local pointer keeps the object alive until Detach is done.
  entry->host = nullptr;
  host->Detach();
}

HRESULT FxEntry_HostReset(tKVFXENTRY* entry) {
  if (!entry->host) return 1;
  // The host hears of the stop while it still has its format. That answer is the one returned, not
  // SetFormat's.
  const HRESULT hr = entry->host->Stopped();
  entry->host->SetFormat(nullptr, nullptr, TRUE);
  return hr;
}

HRESULT FxEntry_HostSetPosition(tKVFXENTRY* entry, LONGLONG samplePosition, const WAVEFORMATEX* format) {
  if (!entry->host) return 1;
  // The format is handed over before the position that was worked out from its sample rate.
  entry->host->SetFormat(format, format, FALSE);
  return entry->host->Position(FxHost_SamplesToTime(samplePosition, format));
}

HRESULT FxEntry_HostSetRange(tKVFXENTRY* entry, LONGLONG position, LONGLONG length, const WAVEFORMATEX* format) {
  if (!entry->host) return 1;
  const LONGLONG start = FxHost_SamplesToTime(position, format);
  // The end is the start plus the converted length: position 44100 and length 22050 at 44100 Hz
  // give 10000000 to 15000000.
  return entry->host->Times(start, start + FxHost_SamplesToTime(length, format));
}

void Track_DetachFxHosts(tKVTRACK* track) {
  // The count is -1 for other than audio tracks, so the loop does not run for them.
  for (LONG i = 0; i < Track_GetFxCount(track); ++i) FxEntry_DetachHost(Track_GetFxEntry(track, i));
}

void Track_AttachFxHosts(tKVTRACK* track) {
  // Results are ignored, so an entry that gets no host does not keep the ones after it from
  // theirs.
  for (LONG i = 0; i < Track_GetFxCount(track); ++i) FxEntry_AttachHost(Track_GetFxEntry(track, i), track);
}
