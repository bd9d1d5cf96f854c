// The apply calls: filters and transitions over DIBs through host surfaces.
#include "tarnk/imageproc/vfx/vfxapply.h"

#include "platform/com/stream.h"
#include "tarnk/imageproc/vfx/vfxregistry.h"
#include "tarnk/imageproc/vfx/vfxsurface.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"

namespace {


// Runs a plug-in transform over device-independent bitmaps by wrapping them in host surfaces. The
// public calls pack their arguments into Picture and HandOver, and RunFilter or RunTransition then
// wraps the pictures, sets up the transform, hands over parameters and progress, executes it and
// copies the output back if the surface worked on a private copy. A filter whose factory or
// transform lacks the effect interfaces goes to RunProcedural instead. Parameters are handed over
// after Setup and before Execute, and a failure before that point leaves the copy back undone.
struct Picture {
  BITMAPINFOHEADER* dib;
  void* pixels;
  const RECT* rect;
  LONG stride;
  // May be null; otherwise it must reach at least to element 3, as GiveFrameInfo reads elements 2
  // and 3.
  const double* format;
  int64_t time;
};

// How the plug-in gets its parameters: from a filter record's keyframes, or
// as two ready-made states and the progress between them.
struct HandOver {
  // Record, offset and limit count only while cooked is false; the members below it count only
  // when it is true.
  tKVVIDEOFILTERCACHE* record = nullptr;
  int64_t offset = 0, limit = KVVFX_NO_LIMIT;
  bool cooked = false;
  IKvVideoEffectParams* params = nullptr;
  DWORD lengthA = 0, lengthB = 0;
  const BYTE* dataA = nullptr;
  const BYTE* dataB = nullptr;
  double automationProgress = 0.0;
};

// Missing or empty data still yields a valid, empty stream, so the plug-in receives two streams in
// either case. TRUE ties the memory to the stream, which frees it on its last release.
HRESULT StreamOf(const BYTE* data, DWORD length, PlatComPtr<IStream>* out) {
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, out->put());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  if (data && length) (*out)->Write(data, length, &written);
  // Writing leaves the position at the end; without the rewind a reader would find nothing.
  LARGE_INTEGER zero{};
  (*out)->Seek(zero, STREAM_SEEK_SET, nullptr);
  return S_OK;
}

// Does nothing when there is no keyframe record or no parameter interface, and the plug-in then
// runs with the settings it already has.
void GiveParameters(const HandOver& h, int64_t time) {
  if (!h.cooked) {
    if (h.record && h.record->params) KvVideoKeyframe_ApplyAt(h.record->params, h.record, time, h.offset, h.limit);
    return;
  }
  if (!h.params) return;
  PlatComPtr<IStream> a, b;
  // Both states are needed to move between them, so if either stream cannot be made, automation is
  // switched off and the plug-in still runs.
  if (FAILED(StreamOf(h.dataA, h.lengthA, &a)) || FAILED(StreamOf(h.dataB, h.lengthB, &b))) {
    h.params->EnableAutomation(FALSE);
    return;
  }
  h.params->EnableAutomation(TRUE);
  // The local stream references end with this function; by COM rules a plug-in that keeps the
  // streams holds references of its own.
  h.params->SetAutomationStates(a.get(), b.get());
  h.params->SetAutomationProgress(h.automationProgress);
}

void GiveFrameInfo(CKvVideoSurface* surface, const Picture& p) {
  // Without a format the surface simply gets no frame information.
  if (!p.format) return;
  // Element 3 goes before element 2, so the order is not that of the array.
  const tKVVIDEOFRAMEINFO info{p.format[3], p.format[2], p.time};
  surface->SetFrameInfo(&info, sizeof info);
}

// The interface is optional: a transform without it runs as it is, and no error is reported.
void SetQuality(IDXTransform* transform, DWORD quality) {
  PlatComPtr<IKvVideoEffectInfo> info;
  if (SUCCEEDED(transform->QueryInterface(IID_PPV_ARGS(info.put())))) info->SetQuality(KvVideoPlugin_QualityOf(quality));
}

// With this flag cleared the transform overwrites the output instead of compositing onto the
// pixels already there.
void NoBlendWithOutput(IDXTransform* transform) {
  DWORD flags = 0;
  if (SUCCEEDED(transform->GetMiscFlags(&flags))) transform->SetMiscFlags(flags & ~DXTMF_BLEND_WITH_OUTPUT);
}

// The destination alone decides: its answer is also used to wrap the input pictures, so one run
// does not mix float and 8-bit surfaces.
bool IsFloatTarget(const BITMAPINFOHEADER* dib) { return KvGetPixelType(dib) == KVPT_RGBAF; }

HRESULT Wrap(const Picture& p, const RECT* rect, BOOL isFloat, PlatComPtr<CKvVideoSurface>* out) {
  CKvVideoSurface* s = nullptr;
  // Outputs are wrapped with a null rectangle and inputs with their own. An output surface
  // therefore uses the whole picture's coordinates, and the destination rectangle has to be
  // applied later through placement, clip and copy.
  const HRESULT hr = KvVideoSurface_CreateForDib(p.dib, p.pixels, rect, p.stride, isFloat, &s);
  *out = PlatComPtr<CKvVideoSurface>::Adopt(s);
  return hr;
}

// The output's private copy, when it has one, back into the destination.
void CopyBack(CKvVideoSurface* output, const Picture& dst) {
  if (!output->OwnsDib()) return;
  // The destination rectangle is used on both sides because the output surface shares the
  // coordinates of the whole destination. Pixels outside it stay as they were.
  KvDibCopy(dst.dib, dst.pixels, dst.rect, dst.stride, output->Dib(), nullptr, dst.rect, 0, 3);
}

// The cast names one base as the route to IUnknown, which stays unambiguous if the surface class
// derives from several interfaces.
IUnknown* Unknown(CKvVideoSurface* s) { return static_cast<IDXSurface*>(s); }

// The pointer in use is borrowed: a private factory is kept alive by own, so own has to outlive
// it. On failure the caller must not go on with the pointer.
HRESULT FactoryOrPrivate(IUnknown* given, PlatComPtr<IUnknown>* own, IUnknown** use) {
  *use = given;
  if (given) return S_OK;
  const HRESULT hr = KvVideoPlugin_CreateInstance(own->put());
  *use = own->get();
  return hr;
}

// A procedural plug-in: a surface that draws itself, without an effect.
HRESULT RunProcedural(const Picture& dst, IDXTransform* transform, double progress, const HandOver& h,
                      DWORD quality) {
  PlatComPtr<IDXSurface> procedural;
  // This interface marks the transform as procedural; a transform without it can be run neither
  // way, and the query's error goes back to the caller.
  HRESULT hr = transform->QueryInterface(IID_PPV_ARGS(procedural.put()));
  if (FAILED(hr)) return hr;
  PlatComPtr<CKvVideoSurface> output;
  hr = Wrap(dst, nullptr, IsFloatTarget(dst.dib), &output);
  if (FAILED(hr)) return hr;
  PlatComPtr<IKvVideoGenerator> generator;
  if (SUCCEEDED(transform->QueryInterface(IID_PPV_ARGS(generator.put())))) {
    // A generator in cooked mode needs the destination format, while a keyframed one falls back to
    // 1.0 in its place.
    if (h.cooked && !dst.format) return E_POINTER;
    // There is no effect interface to take the progress here, so it travels with the time.
    generator->SetTime(progress, dst.time, dst.format ? dst.format[2] : 1.0);
  }
  if (!h.cooked) GiveFrameInfo(output.get(), dst);
  SetQuality(transform, quality);
  IUnknown* const outputs[1] = {Unknown(output.get())};
  hr = transform->Setup(nullptr, 0, outputs, 1, 0);
  // Runs before the result of Setup is checked, so the flag is cleared even when Setup failed. The
  // other two run functions keep this order.
  NoBlendWithOutput(transform);
  if (FAILED(hr)) return hr;
  GiveParameters(h, dst.time);
  hr = transform->Execute(nullptr, nullptr, nullptr);
  if (SUCCEEDED(hr)) CopyBack(output.get(), dst);
  return hr;
}

HRESULT RunFilter(const Picture& dst, const Picture* src, IUnknown* givenFactory, IDXTransform* transform,
                  const HandOver& h, double progress, DWORD quality) {
  if (!dst.dib || !transform) return E_POINTER;
  PlatComPtr<IUnknown> ownFactory;
  IUnknown* factory = nullptr;
  HRESULT hr = FactoryOrPrivate(givenFactory, &ownFactory, &factory);
  if (FAILED(hr)) return hr;
  PlatComPtr<IDXSurfaceFactory> surfaces;
  PlatComPtr<IDXEffect> effect;
  // The surfaces pointer is not used afterwards; the query only tests whether the factory offers
  // the interface. If either query fails, the source picture is dropped, as a procedural plug-in
  // takes no input.
  if (FAILED(factory->QueryInterface(IID_PPV_ARGS(surfaces.put()))) ||
      FAILED(transform->QueryInterface(IID_PPV_ARGS(effect.put())))) {
    return RunProcedural(dst, transform, progress, h, quality);
  }
  const BOOL isFloat = IsFloatTarget(dst.dib);
  PlatComPtr<CKvVideoSurface> output, input;
  hr = Wrap(dst, nullptr, isFloat, &output);
  if (FAILED(hr)) return hr;
  if (src) {
    hr = Wrap(*src, src->rect, isFloat, &input);
    if (FAILED(hr)) return hr;
    GiveFrameInfo(input.get(), *src);
  }
  GiveFrameInfo(output.get(), dst);
  SetQuality(transform, quality);
  IUnknown* const inputs[1] = {src ? Unknown(input.get()) : nullptr};
  IUnknown* const outputs[1] = {Unknown(output.get())};
  // A filter without a source is set up with no inputs at all, not with one null input.
  hr = transform->Setup(src ? inputs : nullptr, src ? 1 : 0, outputs, 1, 0);
  NoBlendWithOutput(transform);
  if (FAILED(hr)) return hr;
  GiveParameters(h, dst.time);
  effect->put_Progress(float(progress));
  DXVEC placement{};
  placement.eType = DXBT_DISCRETE;
  // The input surface covers just the source rectangle, so the result has to be moved to the
  // destination rectangle: with left 100 and top 50 the placement is (100, 50). A null rectangle
  // means the origin.
  placement.u.D[0] = dst.rect ? dst.rect->left : 0;
  placement.u.D[1] = dst.rect ? dst.rect->top : 0;
  hr = transform->Execute(nullptr, nullptr, src ? &placement : nullptr);
  if (SUCCEEDED(hr)) CopyBack(output.get(), dst);
  return hr;
}

HRESULT RunTransition(const Picture& dst, const Picture& a, const Picture& b, IUnknown* givenFactory,
                      IDXTransform* transform, const HandOver& h, double progress, DWORD quality) {
  if (!dst.dib || !a.dib || !b.dib || !transform) return E_POINTER;
  PlatComPtr<IUnknown> ownFactory;
  IUnknown* factory = nullptr;
  HRESULT hr = FactoryOrPrivate(givenFactory, &ownFactory, &factory);
  if (FAILED(hr)) return hr;
  PlatComPtr<IDXSurfaceFactory> surfaces;
  PlatComPtr<IDXEffect> effect;
  // Unlike a filter, a transition has no procedural fallback, so a missing interface ends the call
  // with the query's error.
  hr = factory->QueryInterface(IID_PPV_ARGS(surfaces.put()));
  if (SUCCEEDED(hr)) hr = transform->QueryInterface(IID_PPV_ARGS(effect.put()));
  if (FAILED(hr)) return hr;
  const BOOL isFloat = IsFloatTarget(dst.dib);
  PlatComPtr<CKvVideoSurface> output, first, second;
  hr = Wrap(dst, nullptr, isFloat, &output);
  if (SUCCEEDED(hr)) hr = Wrap(a, a.rect, isFloat, &first);
  if (SUCCEEDED(hr)) hr = Wrap(b, b.rect, isFloat, &second);
  if (FAILED(hr)) return hr;
  DXVEC placement{};
  placement.eType = DXBT_DISCRETE;
  placement.u.D[0] = dst.rect ? dst.rect->left : 0;
  placement.u.D[1] = dst.rect ? dst.rect->top : 0;
  GiveFrameInfo(output.get(), dst);
  GiveFrameInfo(first.get(), a);
  GiveFrameInfo(second.get(), b);
  SetQuality(transform, quality);
  // The order matters: the first input is picture a and the second is picture b.
  IUnknown* const inputs[2] = {Unknown(first.get()), Unknown(second.get())};
  IUnknown* const outputs[1] = {Unknown(output.get())};
  hr = transform->Setup(inputs, 2, outputs, 1, 0);
  NoBlendWithOutput(transform);
  if (FAILED(hr)) return hr;
  GiveParameters(h, dst.time);
  effect->put_Progress(float(progress));
  // The height is negative for top-down bitmaps, and the clip needs its size: -480 with no
  // rectangle gives rows 0 to 480.
  const LONG height = dst.dib->biHeight < 0 ? -dst.dib->biHeight : dst.dib->biHeight;
  // Limits drawing to the destination rectangle, since the output surface covers the whole
  // picture. Depth and time get one unit each, because an empty range would make the bounds empty.
  DXBNDS clip{};
  clip.eType = DXBT_DISCRETE;
  clip.u.D[DXB_X] = {dst.rect ? dst.rect->left : 0, dst.rect ? dst.rect->right : dst.dib->biWidth};
  clip.u.D[DXB_Y] = {dst.rect ? dst.rect->top : 0, dst.rect ? dst.rect->bottom : height};
  clip.u.D[DXB_Z] = {0, 1};
  clip.u.D[DXB_T] = {0, 1};
  hr = transform->Execute(nullptr, &clip, &placement);
  if (SUCCEEDED(hr)) CopyBack(output.get(), dst);
  return hr;
}

}  // namespace

double KvVideoPlugin_QualityOf(DWORD quality) {
  // Only the low four bits count: 0x12 is read as 2 and gives 0.75. Values other than 1, 2 and 3,
  // zero included, mean full quality.
  switch (quality & 0xF) {
    case 1:
      return 0.25;
    case 2:
      return 0.75;
    case 3:
      return 0.9;
    default:
      return 1.0;
  }
}

HRESULT KvVideoPlugin_ApplyFilterAuto(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, LONG dstStride,
                                      const double* dstFormat, int64_t dstTime, BITMAPINFOHEADER* src,
                                      void* srcPixels, const RECT* srcRect, LONG srcStride, const double* srcFormat,
                                      int64_t srcTime, tKVVIDEOFILTERCACHE* filter, IUnknown* factory,
                                      double progress, BOOL, int64_t offset, int64_t limit, DWORD quality) {
  // Only the record is checked here; RunFilter rejects a null destination or a record without a
  // transform. The factory may be null, in which case a private one is created.
  if (!filter) return E_POINTER;
  const Picture d{dst, dstPixels, dstRect, dstStride, dstFormat, dstTime};
  const Picture s{src, srcPixels, srcRect, srcStride, srcFormat, srcTime};
  HandOver h;
  h.record = filter;
  h.offset = offset;
  h.limit = limit;
  // A null source bitmap makes this a filter without input, and the Picture built for it goes
  // unused.
  return RunFilter(d, src ? &s : nullptr, factory, filter->transform, h, progress, quality);
}

HRESULT KvVideoPlugin_ApplyTransition(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, LONG dstStride,
                                      const double* dstFormat, int64_t dstTime, BITMAPINFOHEADER* a, void* aPixels,
                                      const RECT* aRect, LONG aStride, const double* aFormat, int64_t aTime,
                                      BITMAPINFOHEADER* b, void* bPixels, const RECT* bRect, LONG bStride,
                                      const double* bFormat, int64_t bTime, tKVVIDEOFILTERCACHE* filter,
                                      IUnknown* factory, double progress, int64_t offset, int64_t limit,
                                      DWORD quality) {
  if (!filter) return E_POINTER;
  HandOver h;
  h.record = filter;
  h.offset = offset;
  h.limit = limit;
  // Both source pictures are required, in contrast to the filter call; RunTransition returns
  // E_POINTER if either bitmap is missing.
  return RunTransition({dst, dstPixels, dstRect, dstStride, dstFormat, dstTime},
                       {a, aPixels, aRect, aStride, aFormat, aTime}, {b, bPixels, bRect, bStride, bFormat, bTime},
                       factory, filter->transform, h, progress, quality);
}

HRESULT KvVideoPlugin_ApplyFilterAutoCooked(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect,
                                            LONG dstStride, const double* dstFormat, int64_t dstTime,
                                            BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect,
                                            LONG srcStride, const double* srcFormat, int64_t srcTime,
                                            IUnknown* factory, IDXTransform* transform, IKvVideoEffectParams* params,
                                            DWORD lengthA, const BYTE* dataA, DWORD lengthB, const BYTE* dataB,
                                            double automationProgress, double progress, BOOL, DWORD quality) {
  // The cooked calls insist on a factory from the caller, so the private one made by
  // FactoryOrPrivate is never used for them.
  if (!factory) return E_POINTER;
  const Picture d{dst, dstPixels, dstRect, dstStride, dstFormat, dstTime};
  const Picture s{src, srcPixels, srcRect, srcStride, srcFormat, srcTime};
  HandOver h;
  h.cooked = true;
  h.params = params;
  h.lengthA = lengthA;
  h.dataA = dataA;
  h.lengthB = lengthB;
  h.dataB = dataB;
  // This value places the parameters between states A and B, while progress drives the effect
  // itself; the two are independent.
  h.automationProgress = automationProgress;
  return RunFilter(d, src ? &s : nullptr, factory, transform, h, progress, quality);
}

HRESULT KvVideoPlugin_ApplyTransitionCooked(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect,
                                            LONG dstStride, const double* dstFormat, int64_t dstTime,
                                            BITMAPINFOHEADER* a, void* aPixels, const RECT* aRect, LONG aStride,
                                            const double* aFormat, int64_t aTime, BITMAPINFOHEADER* b,
                                            void* bPixels, const RECT* bRect, LONG bStride, const double* bFormat,
                                            int64_t bTime, IUnknown* factory, IDXTransform* transform,
                                            IKvVideoEffectParams* params, DWORD lengthA, const BYTE* dataA,
                                            DWORD lengthB, const BYTE* dataB, double automationProgress,
                                            double progress, DWORD quality) {
  if (!factory) return E_POINTER;
  HandOver h;
  h.cooked = true;
  // A null interface is accepted: GiveParameters then returns at once and the transition runs
  // without new parameters.
  h.params = params;
  h.lengthA = lengthA;
  h.dataA = dataA;
  h.lengthB = lengthB;
  h.dataB = dataB;
  h.automationProgress = automationProgress;
  return RunTransition({dst, dstPixels, dstRect, dstStride, dstFormat, dstTime},
                       {a, aPixels, aRect, aStride, aFormat, aTime}, {b, bPixels, bRect, bStride, bFormat, bTime},
                       factory, transform, h, progress, quality);
}
