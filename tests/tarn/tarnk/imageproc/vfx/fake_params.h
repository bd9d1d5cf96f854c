// A keyframeable stand-in plug-in: its whole state is one float, saved as
// four bytes, persisted through IPersistStreamInit and interpolated for
// real, so the host's keyframe evaluation shows in the value it ends with.
#pragma once

#include <cstring>

#include "platform/com/classfactory.h"
#include "platform/com/dxtrans.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"

namespace vfxtest {

// Keeps a single float and moves it through streams as raw bytes, so that a host can save, load
// and blend states with results that are easy to predict. Saving writes at the stream's current
// position, and reading starts from -1, so an exhausted stream shows up as -1. Nothing here
// rewinds a stream; the caller must position it first. Interpolation and automation calls leave
// the saved value alone and record what they were given in public fields for a test to read.
inline float ReadFloat(IStream* s) {
  float v = -1.0f;
  ULONG got = 0;
  s->Read(&v, sizeof v, &got);
  return v;
}

// The class of its property page.
inline constexpr CLSID kFakeParamsPage = {0x7E573001, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};

// The image calls return fixed results without touching a picture. Out pointers are written
// unchecked, so callers must pass valid ones; in the comma expressions the assignment runs first
// and the HRESULT is what gets returned.
class FakeParams final : public PlatComObject<IDXTransform, IObjectWithSite, IKvVideoEffectParams,
                                              IPersistStreamInit, ISpecifyPropertyPages> {
 public:
  // IDXBaseObject and IDXTransform
  HRESULT STDMETHODCALLTYPE GetGenerationId(ULONG* id) override { return *id = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE IncrementGenerationId(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetObjectSize(ULONG* size) override { return *size = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE Setup(IUnknown* const*, ULONG, IUnknown* const*, ULONG, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Execute(const GUID*, const DXBNDS*, const DXVEC*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MapBoundsIn2Out(const DXBNDS*, ULONG, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MapBoundsOut2In(ULONG, const DXBNDS*, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMiscFlags(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMiscFlags(DWORD* flags) override { return *flags = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetInOutInfo(BOOL, ULONG, DWORD*, GUID*, ULONG*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetQuality(float) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetQuality(float* q) override { return *q = 1.0f, S_OK; }
  // IObjectWithSite
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID, void** out) override { return *out = nullptr, E_FAIL; }
  // IKvVideoEffectParams
  HRESULT STDMETHODCALLTYPE EnableAutomation(BOOL on) override { return automation = on, S_OK; }
  HRESULT STDMETHODCALLTYPE Save(IStream* s) override {
    ULONG n = 0;
    return s->Write(&value, sizeof value, &n);
  }
  // Reports S_OK even for an empty stream, in which case value becomes -1.
  HRESULT STDMETHODCALLTYPE Load(IStream* s) override { return value = ReadFloat(s), S_OK; }
  // Reads one float from each input and writes the blend to out. Progress is not clamped, and the
  // sum is done in double before rounding: 0 and 1 at 0.15625 give 0.15625.
  HRESULT STDMETHODCALLTYPE Interpolate(IStream* out, IStream* a, IStream* b, double progress) override {
    lastProgress = progress;
    const float va = ReadFloat(a), vb = ReadFloat(b);
    const float v = float(va + (vb - va) * progress);
    ULONG n = 0;
    return out->Write(&v, sizeof v, &n);
  }
  // Keeps both end states apart from value, so a test can tell automation from a plain Load.
  HRESULT STDMETHODCALLTYPE SetAutomationStates(IStream* a, IStream* b) override {
    stateA = ReadFloat(a);
    stateB = ReadFloat(b);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAutomationProgress(double p) override { return automationProgress = p, S_OK; }
  // IPersistStreamInit
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return *id = CLSID{}, S_OK; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  // Must agree with the sizeof value bytes that Save writes.
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 4, S_OK; }
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL) override { return Save(s); }
  // ISpecifyPropertyPages
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    // COM task memory, because the caller frees the array with CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = kFakeParamsPage;
    pages->cElems = 1;
    return S_OK;
  }

  float value = 0.25f;
  // The -1 here and in the automation fields below means that no call has arrived yet.
  double lastProgress = -1.0;
  BOOL automation = FALSE;
  float stateA = -1, stateB = -1;
  double automationProgress = -1.0;
};

}  // namespace vfxtest
