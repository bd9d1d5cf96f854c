/*
 * Stores class ids in streams as raw structure bytes and reads them back through a local copy, so
 * failed reads leave the caller's id unchanged.
 */
#include "platform/com/persist.h"

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
  if (!stream) return E_INVALIDARG;
  return stream->Write(&clsid, sizeof(CLSID), nullptr);
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
  if (!stream || !clsid) return E_INVALIDARG;
  ULONG got = 0;
  CLSID read{};
  HRESULT hr = stream->Read(&read, sizeof(CLSID), &got);
  if (FAILED(hr)) return hr;
  if (got != sizeof(CLSID)) return STG_E_READFAULT;
  *clsid = read;
  return S_OK;
}
