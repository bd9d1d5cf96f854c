// Effect state records: bypass, preset and the plug-in's own persisted data.
#include "project/fxstate.h"

#include "platform/com/persist.h"
#include "project/payload_io.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

// The plug-in's IPersistStream: the wrapper itself, or the plug-in it wraps.
HRESULT FxState_PersistOf(IKvFilterWrapper* wrapper, IPersistStream** out) {
  *out = nullptr;
  // Success with a null pointer does not count, so the wrapped plug-in is asked next.
  if (SUCCEEDED(wrapper->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(out))) && *out) return S_OK;
  return wrapper->QueryFilterInterface(IID_IPersistStream, reinterpret_cast<void**>(out));
}

}  // namespace

// The preset is fetched before the first write, so a wrapper that cannot report it leaves the
// stream untouched.
HRESULT FxState_Persist(IStream* stream, BOOL withContents, IKvFilterWrapper* wrapper) {
  if (!stream || !wrapper) return E_INVALIDARG;
  LONG preset = 0;
  // Only S_OK counts as bypassed; S_FALSE or a failure is stored as 0.
  const DWORD bypassed = wrapper->IsBypassed() == S_OK ? 1u : 0u;
  KV_RETURN_IF_FAILED(wrapper->GetCurrentPreset(&preset));
  BYTE head[8];
  Payload_Put32(head, 0, bypassed);
  Payload_Put32(head, 4, static_cast<DWORD>(preset));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, head, sizeof head));
  if (!withContents) return S_OK;
  PlatComPtr<IPersistStream> persist;
  KV_RETURN_IF_FAILED(FxState_PersistOf(wrapper, persist.put()));
  if (!persist) return E_NOINTERFACE;
  CLSID clsid{};
  HRESULT hr = persist->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = WriteClassStm(stream, clsid);
  if (SUCCEEDED(hr)) hr = persist->Save(stream, TRUE);
  return hr;
}

// Reads in the order FxState_Persist writes. Without contents the preset word is consumed but not
// applied, which keeps the stream at the end of the record.
HRESULT FxState_Create(IStream* stream, BOOL withContents, IKvFilterWrapper* wrapper) {
  if (!stream || !wrapper) return E_INVALIDARG;
  BYTE head[8];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, head, sizeof head));
  // Bypass, and then the preset, take effect before the class id is compared, so they stay set
  // when the data is refused.
  KV_RETURN_IF_FAILED(wrapper->SetBypass(Payload_Get32(head, 0) ? TRUE : FALSE));
  if (!withContents) return S_OK;
  KV_RETURN_IF_FAILED(wrapper->SelectPreset(Payload_GetI32(head, 4)));
  PlatComPtr<IPersistStream> persist;
  KV_RETURN_IF_FAILED(FxState_PersistOf(wrapper, persist.put()));
  if (!persist) return E_NOINTERFACE;
  CLSID own{}, stored{};
  HRESULT hr = persist->GetClassID(&own);
  // The class id must be read off the stream first, because Load expects to start at the plug-in's
  // own data.
  if (SUCCEEDED(hr)) hr = ReadClassStm(stream, &stored);
  // Another plug-in's data is never loaded into this one.
  if (SUCCEEDED(hr) && stored != own) hr = KVERR_FILEREAD;
  if (SUCCEEDED(hr)) hr = persist->Load(stream);
  return hr;
}
