// Host surfaces over DIBs and the surface factory.
#include <cstdlib>
#include <cstring>
#include <new>

#include "tarnk/imageproc/vfx/vfxsurface.h"
#include "tarnk/imageproc/vfx/vfxrowptr.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"

namespace {

// Presents a DIB as a surface that plug-ins can lock, and makes such surfaces on request. A
// surface gets its picture in one of two ways: the factory's CreateSurface runs SetFormat and then
// AllocateFor, which allocates in the format just chosen, while KvVideoSurface_CreateForDib runs
// WrapDib, which borrows the caller's DIB or copies it when the pixel type does not suit. ownsDib_
// tells the destructor which DIBs to free. LockSurface builds a row pointer over the result and
// keeps no record of it.
DXBNDS DiscreteBounds(LONG x0, LONG y0, LONG x1, LONG y1) {
  DXBNDS b{};
  b.eType = DXBT_DISCRETE;
  b.u.D[DXB_X] = {x0, x1};
  b.u.D[DXB_Y] = {y0, y1};
  b.u.D[DXB_Z] = {0, 1};
  b.u.D[DXB_T] = {0, 1};
  return b;
}

}  // namespace

CKvVideoSurface::CKvVideoSurface() = default;

// A borrowed DIB is left to its owner, who must keep it alive while the surface or its row
// pointers are in use.
CKvVideoSurface::~CKvVideoSurface() {
  if (ownsDib_ && dib_) KvDibFree(dib_, 0);
}

// pixels_ belongs to dib_, so the two must change together.
BYTE* CKvVideoSurface::Pixels() const { return dib_ ? KvDibBitsOrDefault(dib_, pixels_) : nullptr; }

LONG CKvVideoSurface::Stride() const { return dib_ ? LONG(KvDibGetStride(dib_, stride_)) : 0; }

HRESULT CKvVideoSurface::SetFormat(const GUID* format) {
  if (format && *format == DDPF_PMARGB32) {
    sampleFormat_ = DXPF_PMARGB32;
    pixelType_ = KVPT_RGB32;
    return S_OK;
  }
  if (format && *format == KVPF_FLOAT128) {
    sampleFormat_ = KVVFX_SAMPLEFORMAT_FLOAT;
    pixelType_ = KVPT_RGBAF;
    return S_OK;
  }
  // A null or unknown format leaves both fields as they were.
  return E_NOTIMPL;
}

// Reads pixelType_, so SetFormat must have succeeded first. Only the extent sizes the DIB: X
// bounds of 10 to 30 give 20 columns.
HRESULT CKvVideoSurface::AllocateFor(const DXBNDS& bounds) {
  const LONG width = bounds.u.D[DXB_X].Max - bounds.u.D[DXB_X].Min;
  const LONG height = bounds.u.D[DXB_Y].Max - bounds.u.D[DXB_Y].Min;
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  BITMAPINFOHEADER* dib = nullptr;
  const HRESULT hr = KvDibAlloc(&dib, pixelType_, width, height, nullptr, 0, 0);
  if (FAILED(hr)) return hr;
  dib_ = dib;
  ownsDib_ = true;
  bounds_ = bounds;
  return hr;
}

HRESULT CKvVideoSurface::WrapDib(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, LONG stride, BOOL isFloat) {
  stride_ = stride;
  SetFormat(isFloat ? &KVPF_FLOAT128 : &DDPF_PMARGB32);
  const int type = KvGetPixelType(dib);
  // Either 32-bit type can be used in place, as both take four bytes a pixel; GetPixelFormat
  // reports the format set above, not the DIB's own type.
  const bool fits = isFloat ? type == KVPT_RGBAF : (type == KVPT_RGB32 || type == KVPT_RGBA32);
  const LONG height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  // Without a rectangle the bounds cover the whole picture; a negative biHeight marks a top-down
  // DIB and counts by its size.
  bounds_ = rect ? DiscreteBounds(rect->left, rect->top, rect->right, rect->bottom)
                 : DiscreteBounds(0, 0, dib->biWidth, height);
  if (fits) {
    dib_ = dib;
    pixels_ = pixels;
    return S_OK;
  }
  // Another pixel type: a private copy of the rectangle, counted from its origin.
  const LONG w = bounds_.u.D[DXB_X].Max - bounds_.u.D[DXB_X].Min, h = bounds_.u.D[DXB_Y].Max - bounds_.u.D[DXB_Y].Min;
  if (w <= 0 || h <= 0) return E_INVALIDARG;
  BITMAPINFOHEADER* own = nullptr;
  HRESULT hr = KvDibAlloc(&own, pixelType_, w, h, nullptr, 0, 0);
  if (FAILED(hr)) return hr;
  dib_ = own;
  // These described the caller's buffer and would misplace every row of the new DIB. The copy
  // below still reads the source through the parameters.
  pixels_ = nullptr;
  stride_ = 0;
  // Claimed before the copy, so that the destructor frees the DIB if KvDibCopy fails.
  ownsDib_ = true;
  return KvDibCopy(own, nullptr, nullptr, 0, dib, pixels, rect, stride, 3);
}

HRESULT CKvVideoSurface::GetGenerationId(ULONG* id) {
  // The same constant as in LockSurface, so comparing ids does not reveal a change to the pixels.
  if (id) *id = 0;
  return S_OK;
}

HRESULT CKvVideoSurface::GetObjectSize(ULONG* size) {
  if (size) *size = 0;
  return S_OK;
}

HRESULT CKvVideoSurface::GetStatusFlags(DWORD* flags) {
  if (flags) *flags = 0;
  return S_OK;
}

HRESULT CKvVideoSurface::GetPixelFormat(GUID* format, DXSAMPLEFORMATENUM* sampleFormat) {
  if (pixelType_ == KVPT_RGB32) {
    if (format) *format = DDPF_PMARGB32;
    if (sampleFormat) *sampleFormat = DXPF_PMARGB32;
    return S_OK;
  }
  if (pixelType_ == KVPT_RGBAF) {
    if (format) *format = KVPF_FLOAT128;
    if (sampleFormat) *sampleFormat = KVVFX_SAMPLEFORMAT_FLOAT;
    return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT CKvVideoSurface::GetBounds(DXBNDS* bounds) {
  // There are no bounds to report until a DIB is in place.
  if (!dib_ || !bounds) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT CKvVideoSurface::LockSurface(const DXBNDS* bounds, ULONG, DWORD, REFIID riid, void** pointer,
                                     ULONG* generationId) {
  if (!pointer) return E_POINTER;
  *pointer = nullptr;
  if (generationId) *generationId = 0;
  // Nothing is marked as locked, so several row pointers can exist at once and each ends with its
  // own release.
  return KvVfxCreateRowPointer(this, bounds, riid, pointer);
}

HRESULT CKvVideoSurface::GetDirectDrawSurface(REFIID, void** surface) {
  if (surface) *surface = nullptr;
  return E_NOTIMPL;
}

HRESULT CKvVideoSurface::LockSurfaceDC(const DXBNDS*, ULONG, DWORD, IDXDCLock** lock) {
  if (lock) *lock = nullptr;
  return E_NOTIMPL;
}

HRESULT CKvVideoSurface::GetFrameInfo(void* buffer, ULONG bytes) {
  if (!buffer) return E_POINTER;
  // The long form is recognised by its exact size: eight zero bytes, then rate at 8, second at 16
  // and time at 24. Any other size gets the stored record from its start.
  if (bytes == KVVIDEOFRAMEINFO_LONGFORM) {
    BYTE* out = static_cast<BYTE*>(buffer);
    std::memset(out, 0, KVVIDEOFRAMEINFO_LONGFORM);
    std::memcpy(out + 8, &frame_.rate, 8);
    std::memcpy(out + 16, &frame_.second, 8);
    std::memcpy(out + 24, &frame_.time, 8);
    return S_OK;
  }
  // A short buffer gets the leading bytes; the end of a longer one is not written.
  std::memcpy(buffer, &frame_, bytes < sizeof(frame_) ? bytes : sizeof(frame_));
  return S_OK;
}

HRESULT CKvVideoSurface::SetFrameInfo(const void* buffer, ULONG bytes) {
  if (!buffer) {
    frame_ = {1.0, 0.0, 0};
    return S_OK;
  }
  // A short buffer replaces only the leading bytes, and the rest of the record keeps its earlier
  // values.
  std::memcpy(&frame_, buffer, bytes < sizeof(frame_) ? bytes : sizeof(frame_));
  return S_OK;
}

HRESULT CKvVideoSurfaceFactory::CreateSurface(IUnknown*, const DDSURFACEDESC*, const GUID* format,
                                              const DXBNDS* bounds, DWORD, IUnknown*, REFIID riid, void** surface) {
  if (!surface) return E_POINTER;
  *surface = nullptr;
  if (riid != IID_IDXSurface) return E_NOINTERFACE;
  if (!bounds) return E_POINTER;
  // Adopt takes over the first reference, so an early return releases the surface along with its
  // DIB; Detach passes that reference to the caller.
  auto made = PlatComPtr<CKvVideoSurface>::Adopt(new (std::nothrow) CKvVideoSurface());
  if (!made) return E_OUTOFMEMORY;
  // A refused format or a failed allocation hands out nothing.
  HRESULT hr = made->SetFormat(format);
  if (SUCCEEDED(hr)) hr = made->AllocateFor(*bounds);
  if (FAILED(hr)) return hr;
  *surface = static_cast<IDXSurface*>(made.Detach());
  return hr;
}

HRESULT CKvVideoSurfaceFactory::CreateFromDDSurface(IUnknown*, const GUID*, DWORD, IUnknown*, REFIID,
                                                    void** surface) {
  if (surface) *surface = nullptr;
  return S_OK;
}

HRESULT CKvVideoSurfaceFactory::LoadImage(const LPWSTR, IUnknown*, const DDSURFACEDESC*, const GUID* format,
                                          REFIID riid, void** surface) {
  // The file is not read: a stand-in picture of two greens shows that
  // something was asked for.
  const DXBNDS bounds = DiscreteBounds(0, 0, 220, 220);
  HRESULT hr = CreateSurface(nullptr, nullptr, format, &bounds, 1, nullptr, riid, surface);
  if (FAILED(hr)) return hr;
  // Valid only because CreateSurface accepts no id but IID_IDXSurface and stores exactly that
  // interface of a CKvVideoSurface.
  auto* made = static_cast<CKvVideoSurface*>(static_cast<IDXSurface*>(*surface));
  BITMAPINFOHEADER* dib = made->Dib();
  // The remainder, 0 to 99, gives a green of 0.00 to 0.99, while red and blue stay at 0.5.
  KvDibSet(dib, nullptr, nullptr, 0, 0.5f, float(std::rand() % 100) * 0.01f, 0.5f, 1.0f, 3);
  // Half of each side, 110 of 220, so the second green covers a quarter of the picture.
  const RECT quarter = {0, 0, dib->biWidth / 2, dib->biHeight / 2};
  KvDibSet(dib, nullptr, &quarter, 0, 0.5f, float(std::rand() % 100) * 0.01f, 0.5f, 1.0f, 3);
  return S_OK;
}

HRESULT CKvVideoSurfaceFactory::LoadImageFromStream(IStream*, IUnknown*, const DDSURFACEDESC*, const GUID*, REFIID,
                                                    void** surface) {
  if (surface) *surface = nullptr;
  return S_OK;
}

HRESULT CKvVideoSurfaceFactory::CopySurfaceToNewFormat(IDXSurface*, IUnknown*, const DDSURFACEDESC*, const GUID*,
                                                       IDXSurface** surface) {
  if (surface) *surface = nullptr;
  return S_OK;
}

HRESULT CKvVideoSurfaceFactory::CreateD3DRMTexture(IDXSurface*, IUnknown*, IUnknown*, REFIID, void** texture) {
  if (texture) *texture = nullptr;
  return S_OK;
}

HRESULT KvVideoSurface_CreateForDib(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, LONG stride, BOOL isFloat,
                                    CKvVideoSurface** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Tested here because WrapDib reads the header without a check of its own.
  if (!dib) return E_POINTER;
  auto made = PlatComPtr<CKvVideoSurface>::Adopt(new (std::nothrow) CKvVideoSurface());
  if (!made) return E_OUTOFMEMORY;
  const HRESULT hr = made->WrapDib(dib, pixels, rect, stride, isFloat);
  // A surface whose private copy failed is dropped here, and the caller gets null with the error.
  if (FAILED(hr)) return hr;
  *out = made.Detach();
  return hr;
}
