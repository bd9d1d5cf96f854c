// In-process stand-ins for video effect plug-ins: one template of image
// transform whose shape (which interfaces it answers, which Setup it
// accepts, what it reports) is chosen per class, registered as class objects
// for the length of a test.
#pragma once

#include <atomic>

#include "platform/com/classfactory.h"
#include "platform/com/dxtrans.h"
#include "tarnk/imageproc/vfx/vfxinterfaces.h"

namespace vfxtest {

// Builds plug-ins whose behaviour is fixed at compile time by one enumerator, so a test can show a
// host each kind of effect it has to classify. The class template implements the same interfaces
// for each shape; QueryInterface then hides those the shape should lack, while Setup, GetMiscFlags
// and GetInfo vary their answers. A host therefore learns the shape by asking for interfaces,
// trying input counts and reading the reported record. No pixels are processed: Execute succeeds
// without looking at its arguments.
enum class Shape {
  kFilter,      // one input
  kTransition,  // two inputs
  kGenerator,   // no input
  kInPlace,     // reports kind 2 and in-place operation
  kKind7,       // reports a kind the host does not know
  kKind10,      // reports kind 10
  kNoSite,      // no IObjectWithSite
  kSurface,     // a procedural surface, no effect interface
};

// One counter shared by all shapes. It goes up on construction and is not lowered on destruction,
// so a test should compare it before and after instead of expecting an absolute number.
inline std::atomic<int> g_created{0};

// S is a template argument, so each shape is a distinct class with its own creator function and
// can be registered under its own CLSID.
template <Shape S>
class FakeTransform final
    : public PlatComObject<IDXTransform, IDXEffect, IObjectWithSite, IKvVideoEffectInfo, IDXSurface> {
 public:
  FakeTransform() { ++g_created; }
  // Refuses the interfaces this shape must not show and leaves the rest to the base class. For
  // example, kFilter answers IDXEffect and IObjectWithSite but refuses IKvVideoEffectInfo and
  // IDXSurface, while kSurface answers IDXSurface and refuses IDXEffect.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const bool reports = S == Shape::kInPlace || S == Shape::kKind7 || S == Shape::kKind10;
    if ((iid == IID_IKvVideoEffectInfo && !reports) || (iid == IID_IObjectWithSite && S == Shape::kNoSite) ||
        (iid == IID_IDXSurface && S != Shape::kSurface) || (iid == IID_IDXEffect && S == Shape::kSurface)) {
      // COM requires a null out pointer on failure; out itself may be null here.
      if (out) *out = nullptr;
      return E_NOINTERFACE;
    }
    return PlatComObject::QueryInterface(iid, out);
  }
  // IDXBaseObject
  HRESULT STDMETHODCALLTYPE GetGenerationId(ULONG* id) override { return *id = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE IncrementGenerationId(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetObjectSize(ULONG* size) override { return *size = 0, S_OK; }
  // IDXTransform
  HRESULT STDMETHODCALLTYPE Setup(IUnknown* const*, ULONG inputs, IUnknown* const*, ULONG outputs, DWORD) override {
    // Tested before the input count, so a reset succeeds for each shape.
    if (outputs == 0) return S_OK;  // a reset
    const ULONG wanted = S == Shape::kTransition ? 2 : S == Shape::kGenerator ? 0 : 1;
    return inputs == wanted ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE Execute(const GUID*, const DXBNDS*, const DXVEC*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MapBoundsIn2Out(const DXBNDS*, ULONG, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MapBoundsOut2In(ULONG, const DXBNDS*, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMiscFlags(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMiscFlags(DWORD* flags) override {
    *flags = S == Shape::kInPlace ? DXTMF_INPLACE_OPERATION : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInOutInfo(BOOL, ULONG, DWORD*, GUID*, ULONG*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetQuality(float) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetQuality(float* q) override { return *q = 1.0f, S_OK; }
  // IDispatch and IDXEffect
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Progress(float* v) override { return *v = progress_, S_OK; }
  // The stored value is only handed back by get_Progress; Execute does not use it.
  HRESULT STDMETHODCALLTYPE put_Progress(float v) override { return progress_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_StepResolution(float* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Duration(float* v) override { return *v = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Duration(float) override { return S_OK; }
  // IObjectWithSite
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override {
    site_ = PlatComPtr<IUnknown>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** out) override {
    if (!site_) return E_FAIL;
    // The site itself decides whether it supports iid, and its result is passed on unchanged.
    return site_->QueryInterface(iid, out);
  }
  // IKvVideoEffectInfo
  HRESULT STDMETHODCALLTYPE GetInfo(void* buffer, ULONG bytes) override {
    if (bytes < 32) return E_INVALIDARG;
    DWORD* w = static_cast<DWORD*>(buffer);
    for (int i = 0; i < 8; ++i) w[i] = 0;
    // The kind. kInPlace reports 2; the other shapes that would also get 2 here hide this
    // interface in QueryInterface.
    w[0] = S == Shape::kKind7 ? 7 : S == Shape::kKind10 ? 10 : 2;
    w[2] = 0x22;
    w[4] = 1;
    w[5] = 1;
    w[6] = 0x40;
    return S_OK;
  }
  // A separate overload from the float SetQuality of IDXTransform; both interfaces need their own
  // override.
  HRESULT STDMETHODCALLTYPE SetQuality(double) override { return S_OK; }
  // IDXSurface (procedural surfaces only)
  HRESULT STDMETHODCALLTYPE GetPixelFormat(GUID*, DXSAMPLEFORMATENUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBounds(DXBNDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatusFlags(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusFlags(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockSurface(const DXBNDS*, ULONG, DWORD, REFIID, void**, ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDirectDrawSurface(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetColorKey(DXSAMPLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetColorKey(DXSAMPLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockSurfaceDC(const DXBNDS*, ULONG, DWORD, IDXDCLock**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAppData(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAppData(DWORD_PTR*) override { return E_NOTIMPL; }

 private:
  PlatComPtr<IUnknown> site_;
  float progress_ = 0;
};

}  // namespace vfxtest
