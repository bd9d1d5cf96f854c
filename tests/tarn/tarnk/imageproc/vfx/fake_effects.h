// Stand-in plug-ins that really draw: an invert filter (or in-place effect
// without input) and a cross-fade transition, reading and writing through
// the host's row pointers as a plug-in does.
#pragma once

#include <cmath>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/dxtrans.h"

namespace vfxtest {

// Provides two small effects that read and write real pixels through surface row pointers. The
// base class keeps the surfaces and the progress value and answers the rest of the interfaces with
// fixed replies; the derived classes supply the accepted input count and the drawing. Setup has to
// succeed before Execute, which returns E_UNEXPECTED without an output. For the cross-fade,
// put_Progress sets the blend used by the next Execute. Pixels travel a row at a time: Row copies
// one out, the effect changes it, and a read-write pointer stores it.
class EffectBase : public PlatComObject<IDXTransform, IDXEffect, IObjectWithSite> {
 public:
  // The comma expression stores the value first and then returns S_OK. The getters written this
  // way do not test the pointer, so it must be valid.
  HRESULT STDMETHODCALLTYPE GetGenerationId(ULONG* id) override { return *id = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE IncrementGenerationId(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetObjectSize(ULONG* size) override { return *size = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE Setup(IUnknown* const* inputs, ULONG inputCount, IUnknown* const* outputs,
                                  ULONG outputCount, DWORD) override {
    // Old surfaces are let go before anything can fail. After any failure out_ is still null, so
    // Execute refuses to draw even if some inputs were already stored.
    in_.clear();
    out_ = nullptr;
    // A call with no outputs is a request to release the surfaces, and it succeeds whatever the
    // input count.
    if (outputCount == 0) return S_OK;
    if (!AcceptsInputs(inputCount)) return E_INVALIDARG;
    for (ULONG i = 0; i < inputCount; ++i) {
      PlatComPtr<IDXSurface> s;
      if (FAILED(inputs[i]->QueryInterface(IID_PPV_ARGS(s.put())))) return E_NOINTERFACE;
      // The list keeps its own reference, so an input stays alive after s goes out of scope.
      in_.push_back(s);
    }
    return outputs[0]->QueryInterface(IID_PPV_ARGS(out_.put()));
  }
  HRESULT STDMETHODCALLTYPE MapBoundsIn2Out(const DXBNDS*, ULONG, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MapBoundsOut2In(ULONG, const DXBNDS*, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMiscFlags(DWORD f) override { return misc_ = f, S_OK; }
  HRESULT STDMETHODCALLTYPE GetMiscFlags(DWORD* f) override { return *f = misc_, S_OK; }
  HRESULT STDMETHODCALLTYPE GetInOutInfo(BOOL, ULONG, DWORD*, GUID*, ULONG*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetQuality(float) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetQuality(float* q) override { return *q = 1.0f, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Progress(float* v) override { return *v = progress_, S_OK; }
  // The value is not limited. The cross-fade needs 0 to 1, since a mix outside 0 to 255 would wrap
  // in its conversion to BYTE.
  HRESULT STDMETHODCALLTYPE put_Progress(float v) override { return progress_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_StepResolution(float* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Duration(float* v) override { return *v = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Duration(float) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown*) override { return S_OK; }
  // SetSite keeps nothing, so there is no site to return; the output pointer is still cleared.
  HRESULT STDMETHODCALLTYPE GetSite(REFIID, void** out) override { return *out = nullptr, E_FAIL; }

 protected:
  virtual bool AcceptsInputs(ULONG count) const = 0;
  // Max is exclusive, so the difference is the pixel count. The zeroed bounds make it 0 if
  // GetBounds writes nothing.
  static LONG Width(IDXSurface* s) {
    DXBNDS b{};
    s->GetBounds(&b);
    return b.u.D[DXB_X].Max - b.u.D[DXB_X].Min;
  }
  static LONG Height(IDXSurface* s) {
    DXBNDS b{};
    s->GetBounds(&b);
    return b.u.D[DXB_Y].Max - b.u.D[DXB_Y].Min;
  }
  // Takes a read pointer on the whole surface for this one row and returns a copy of the pixels.
  // The pointer is released on return, so later writes do not alter the copy.
  static std::vector<DXSAMPLE> Row(IDXSurface* s, LONG y) {
    PlatComPtr<IDXARGBReadPtr> p;
    s->LockSurface(nullptr, 0, DXLOCKF_READ, IID_PPV_ARGS(p.put()), nullptr);
    std::vector<DXSAMPLE> row(size_t(Width(s)));
    p->MoveToRow(ULONG(y));
    p->Unpack(row.data(), ULONG(row.size()), FALSE);
    return row;
  }
  std::vector<PlatComPtr<IDXSurface>> in_;
  PlatComPtr<IDXSurface> out_;
  DWORD misc_ = 0;
  float progress_ = 0;
};

// Inverts red, green and blue of its input (or of the output in place).
class FakeInvert final : public EffectBase {
 public:
  HRESULT STDMETHODCALLTYPE Execute(const GUID*, const DXBNDS*, const DXVEC*) override {
    if (!out_) return E_UNEXPECTED;
    // Without an input the output is its own source. Row then takes a read pointer on it while w
    // is still held, so the surface must allow both at once.
    IDXSurface* from = in_.empty() ? out_.get() : in_[0].get();
    PlatComPtr<IDXARGBReadWritePtr> w;
    out_->LockSurface(nullptr, 0, DXLOCKF_READWRITE, IID_PPV_ARGS(w.put()), nullptr);
    for (LONG y = 0; y < Height(out_.get()); ++y) {
      std::vector<DXSAMPLE> row = Row(from, y);
      // The order is blue, green, red, alpha. 200 becomes 55, and alpha is kept.
      for (DXSAMPLE& s : row) s = {BYTE(255 - s.Blue), BYTE(255 - s.Green), BYTE(255 - s.Red), s.Alpha};
      w->MoveToRow(ULONG(y));
      // The count is the source row's width while the loop follows the output's height, so input
      // and output should have equal sizes.
      w->PackAndMove(row.data(), ULONG(row.size()));
    }
    return S_OK;
  }

 private:
  bool AcceptsInputs(ULONG count) const override { return count <= 1; }
};

// a + (b - a) x progress, rounded, on every channel.
class FakeCrossFade final : public EffectBase {
 public:
  HRESULT STDMETHODCALLTYPE Execute(const GUID*, const DXBNDS*, const DXVEC*) override {
    if (!out_ || in_.size() != 2) return E_UNEXPECTED;
    PlatComPtr<IDXARGBReadWritePtr> w;
    out_->LockSurface(nullptr, 0, DXLOCKF_READWRITE, IID_PPV_ARGS(w.put()), nullptr);
    for (LONG y = 0; y < Height(out_.get()); ++y) {
      const std::vector<DXSAMPLE> a = Row(in_[0].get(), y), b = Row(in_[1].get(), y);
      std::vector<DXSAMPLE> row(a.size());
      // The difference is taken in int, so fading down works: from 200 to 100 at 0.25 gives 175.
      // Halves round away from zero, so 12.5 becomes 13.
      const auto mix = [this](BYTE p, BYTE q) { return BYTE(std::lround(p + (q - p) * double(progress_))); };
      // The first input's width also indexes the second, so both rows must be equally long.
      for (size_t x = 0; x < row.size(); ++x) {
        row[x] = {mix(a[x].Blue, b[x].Blue), mix(a[x].Green, b[x].Green), mix(a[x].Red, b[x].Red),
                  mix(a[x].Alpha, b[x].Alpha)};
      }
      w->MoveToRow(ULONG(y));
      w->PackAndMove(row.data(), ULONG(row.size()));
    }
    return S_OK;
  }

 private:
  bool AcceptsInputs(ULONG count) const override { return count == 2; }
};

}  // namespace vfxtest
