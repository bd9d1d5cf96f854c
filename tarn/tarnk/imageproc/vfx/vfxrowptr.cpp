// Row pointers over host surfaces. One template serves the 32-bit and the
// float samples; a read pointer is a read-write one that does not answer for
// the read-write interface.
#include "tarnk/imageproc/vfx/vfxrowptr.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "tarnk/imageproc/vfx/vfxsurface.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"

namespace {

// Gives plug-ins pointers that read and write a surface's pixels, converting between byte and
// float samples on the way. KvVfxCreateRowPointer picks one of two final classes by interface id,
// and the constructor turns the surface's DIB and the lock bounds into a start address and a row
// step. The cursor calls work from current_, and samples pass through Load and Store, which
// convert where the surface's format differs from the sample's. Addresses are worked out once, so
// the surface and its pixels must stay in place while a pointer is in use.
constexpr float kByteToFloat = 1.0f / 255.0f;

// Float to byte: times 255, truncated, kept to 0-255 (a wrapped value would
// turn an over-bright 1.5 into a dark 126).
BYTE ToByte(float v) {
  const float scaled = v * 255.0f;
  // Written as a negated test so that NaN, which fails every comparison, gives 0 along with zero
  // and negative values.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  // 0.5 gives 127.5 and is stored as 127.
  return BYTE(int(scaled));
}

// Both formats hold blue, green, red, alpha in that order, so a load without conversion is a plain
// copy.
void Load(const BYTE* p, bool floatSurface, DXSAMPLE* s) {
  if (!floatSurface) {
    std::memcpy(s, p, 4);
    return;
  }
  float f[4];
  std::memcpy(f, p, 16);
  *s = {ToByte(f[0]), ToByte(f[1]), ToByte(f[2]), ToByte(f[3])};
}

// Bytes are spread over 0 to 1, so 51 becomes 0.2; float pixels are copied as they are and may
// exceed 1.
void Load(const BYTE* p, bool floatSurface, KVFLOATSAMPLE* s) {
  if (floatSurface) {
    std::memcpy(s, p, 16);
    return;
  }
  *s = {p[0] * kByteToFloat, p[1] * kByteToFloat, p[2] * kByteToFloat, p[3] * kByteToFloat};
}

void Store(BYTE* p, bool floatSurface, const DXSAMPLE& s) {
  if (!floatSurface) {
    std::memcpy(p, &s, 4);
    return;
  }
  const float f[4] = {s.Blue * kByteToFloat, s.Green * kByteToFloat, s.Red * kByteToFloat, s.Alpha * kByteToFloat};
  std::memcpy(p, f, 16);
}

// Clamping happens only on the way to bytes: a channel of 1.5 stays 1.5 on a float surface and
// becomes 255 on a 32-bit one.
void Store(BYTE* p, bool floatSurface, const KVFLOATSAMPLE& s) {
  if (floatSurface) {
    std::memcpy(p, &s, 16);
    return;
  }
  const BYTE b[4] = {ToByte(s.Blue), ToByte(s.Green), ToByte(s.Red), ToByte(s.Alpha)};
  std::memcpy(p, b, 4);
}

// Ties each sample kind to its rectangle and interfaces. IsFloat is what the plug-in sees, while
// floatSurface_ is what the DIB holds; the two are independent.
template <bool IsFloat>
struct Types;
template <>
struct Types<false> {
  using Sample = DXSAMPLE;
  using Rect = DXPACKEDRECTDESC;
  using Read = IDXARGBReadPtr;
  using ReadWrite = IDXARGBReadWritePtr;
};
template <>
struct Types<true> {
  using Sample = KVFLOATSAMPLE;
  using Rect = KVFLOATPACKEDRECTDESC;
  using Read = IKvFloatReadPtr;
  using ReadWrite = IKvFloatReadWritePtr;
};

// Keeps a fixed origin, base_, and a cursor, current_. Rows, columns and counts are taken as
// given, so the caller must keep them inside the picture.
template <bool IsFloat>
class RowPointer : public PlatComObject<typename Types<IsFloat>::ReadWrite> {
 public:
  using Sample = typename Types<IsFloat>::Sample;
  using Rect = typename Types<IsFloat>::Rect;
  using Read = typename Types<IsFloat>::Read;
  using ReadWrite = typename Types<IsFloat>::ReadWrite;

  RowPointer(CKvVideoSurface* surface, const DXBNDS* bounds, bool writable)
      : surface_(surface), writable_(writable) {
    BITMAPINFOHEADER* dib = surface ? surface->Dib() : nullptr;
    // Without a DIB both addresses stay null; UnpackRect and PackRect test base_ for that and do
    // nothing.
    if (!dib) return;
    BYTE depths[4];
    floatSurface_ = surface->PixelType() == KVPT_RGBAF;
    // The result is used as the bits of a whole pixel: 32 gives 4 bytes, 128 gives 16.
    bytesPerPixel_ = KvGetPixelBitsPerChannel(KvGetPixelType(dib), depths) / 8;
    const LONG stride = surface->Stride();
    const LONG height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    // A bottom-up DIB has its top row last in memory, so the walk starts there and steps
    // backwards. With height 4 and stride 40, row 0 is at byte 120, row 1 at 80 and row 3 at 0.
    rowStep_ = -stride;
    base_ = surface->Pixels() + ptrdiff_t(height - 1) * stride;
    // Must follow the lines above, since rowStep_ and bytesPerPixel_ scale the offset. Only the
    // minimum corner of the bounds is used.
    if (bounds) base_ += ptrdiff_t(bounds->u.D[DXB_Y].Min) * rowStep_ + ptrdiff_t(bounds->u.D[DXB_X].Min) * bytesPerPixel_;
    current_ = base_;
    // Built once and kept, because MoveAndGetRunInfo hands out this array itself: one run of one
    // pixel for each column of the DIB.
    if constexpr (!IsFloat) runs_.assign(size_t(std::max<LONG>(dib->biWidth, 0)), DXRUNINFO{DXRUNTYPE_TRANS, 1});
  }

  // A read-only pointer does not answer for writing.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The class always implements writing, so the refusal has to come before the base class sees
    // the id.
    if (!writable_ && iid == PlatIidOf<ReadWrite>()) return E_NOINTERFACE;
    return PlatComObject<ReadWrite>::QueryInterface(iid, out);
  }

  HRESULT STDMETHODCALLTYPE GetSurface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!surface_) return E_POINTER;
    return static_cast<IDXSurface*>(surface_)->QueryInterface(riid, out);
  }
  DXSAMPLEFORMATENUM STDMETHODCALLTYPE GetNativeType(DXNATIVETYPEINFO* info) override {
    // The row step goes out in bytes with its sign, so a plug-in that walks rows itself adds it to
    // go down the picture.
    if (info) *info = {current_, base_, LONG(rowStep_), 0};
    return surface_ ? surface_->SampleFormat() : 0;
  }
  void STDMETHODCALLTYPE Move(LONG samples) override {
    current_ += ptrdiff_t(samples) * bytesPerPixel_;
    x_ += samples;
  }
  void STDMETHODCALLTYPE MoveToRow(ULONG y) override {
    // Counts from base_, not from the cursor, so earlier moves have no effect.
    current_ = base_ + ptrdiff_t(y) * rowStep_;
    x_ = 0;
    y_ = LONG(y);
  }
  void STDMETHODCALLTYPE MoveToXY(ULONG x, ULONG y) override {
    current_ = base_ + ptrdiff_t(x) * bytesPerPixel_ + ptrdiff_t(y) * rowStep_;
    x_ = LONG(x);
    y_ = LONG(y);
  }
  ULONG STDMETHODCALLTYPE MoveAndGetRunInfo(ULONG row, const DXRUNINFO** info) override {
    if constexpr (!IsFloat) {
      MoveToRow(row);
      if (!info) return 0;
      *info = runs_.data();
      return ULONG(runs_.size());
    } else {
      if (!info) return ULONG(-1);
      // Kept in a member because the caller reads it through the pointer after this call has
      // returned.
      runWord_ = DXRUNINFO{DXRUNTYPE_UNKNOWN, 1};
      *info = &runWord_;
      Move(1);
      return 0;
    }
  }
  Sample* STDMETHODCALLTYPE Unpack(Sample* samples, ULONG count, BOOL move) override {
    // Taken before the move below, so the pointer returned for null samples is the first sample,
    // not the one after the last. That form converts nothing and suits only a surface whose format
    // matches Sample.
    Sample* result = samples ? samples : reinterpret_cast<Sample*>(current_);
    if (samples) {
      for (ULONG i = 0; i < count; ++i) Load(current_ + ptrdiff_t(i) * bytesPerPixel_, floatSurface_, &samples[i]);
    }
    if (move) Move(LONG(count));
    return result;
  }
  Sample* STDMETHODCALLTYPE UnpackPremult(Sample* samples, ULONG count, BOOL move) override {
    return Unpack(samples, count, move);
  }
  void STDMETHODCALLTYPE UnpackRect(const Rect* desc) override {
    if (!desc || !desc->pSamples || !base_) return;
    // The float rectangle is measured from the cursor, the 32-bit one from row 0 of the lock
    // bounds, so a float caller has to position the pointer first.
    BYTE* origin = IsFloat ? current_ : base_;
    Sample* out = desc->pSamples;
    const LONG width = desc->rect.right - desc->rect.left;
    for (LONG y = desc->rect.top; y < desc->rect.bottom; ++y) {
      const BYTE* row = origin + ptrdiff_t(y) * rowStep_ + ptrdiff_t(desc->rect.left) * bytesPerPixel_;
      for (LONG x = 0; x < width; ++x) Load(row + ptrdiff_t(x) * bytesPerPixel_, floatSurface_, &out[x]);
      // The padding counts samples, not bytes, and may be negative; CopyRect relies on that.
      out += width + desc->lRowPadding;
    }
  }
  void STDMETHODCALLTYPE PackAndMove(const Sample* samples, ULONG count) override {
    // Null samples write nothing, but the cursor still moves on by count.
    if (samples) {
      for (ULONG i = 0; i < count; ++i) Store(current_ + ptrdiff_t(i) * bytesPerPixel_, floatSurface_, samples[i]);
    }
    Move(LONG(count));
  }
  void STDMETHODCALLTYPE PackPremultAndMove(const Sample* samples, ULONG count) override {
    PackAndMove(samples, count);
  }
  void STDMETHODCALLTYPE PackRect(const Rect* desc) override {
    if constexpr (IsFloat) {
      (void)desc;
    } else {
      if (!desc || !desc->pSamples || !base_) return;
      const Sample* in = desc->pSamples;
      const LONG width = desc->rect.right - desc->rect.left;
      for (LONG y = desc->rect.top; y < desc->rect.bottom; ++y) {
        BYTE* row = base_ + ptrdiff_t(y) * rowStep_ + ptrdiff_t(desc->rect.left) * bytesPerPixel_;
        for (LONG x = 0; x < width; ++x) Store(row + ptrdiff_t(x) * bytesPerPixel_, floatSurface_, in[x]);
        in += width + desc->lRowPadding;
      }
    }
  }
  void STDMETHODCALLTYPE CopyAndMoveBoth(Sample*, Read* source, ULONG count, BOOL) override {
    if constexpr (IsFloat) {
      (void)source;
      (void)count;
    } else {
      if (!source) return;
      if (!floatSurface_) {
        // Samples and pixels are both four bytes here, so the source unpacks straight into the
        // DIB. TRUE moves the source's cursor; the Move below moves this one.
        source->Unpack(reinterpret_cast<DXSAMPLE*>(current_), count, TRUE);
      } else {
        // Pixels are 16 bytes here, so each sample goes through a temporary and Store widens it.
        for (ULONG i = 0; i < count; ++i) {
          DXSAMPLE one;
          source->Unpack(&one, 1, TRUE);
          Store(current_ + ptrdiff_t(i) * bytesPerPixel_, true, one);
        }
      }
      Move(LONG(count));
    }
  }
  void STDMETHODCALLTYPE CopyRect(Sample*, const RECT* destination, Read* source, const POINT* origin,
                                  BOOL) override {
    if constexpr (IsFloat) {
      (void)destination;
      (void)source;
      (void)origin;
    } else {
      if (!source || floatSurface_ || !surface_ || !surface_->Dib()) return;
      BITMAPINFOHEADER* dib = surface_->Dib();
      const RECT whole = {0, 0, dib->biWidth, dib->biHeight < 0 ? -dib->biHeight : dib->biHeight};
      const RECT to = destination ? *destination : whole;
      PlatComPtr<IDXSurface> from;
      // The read pointer is not asked for a size; that comes from the surface behind it.
      if (FAILED(source->GetSurface(IID_IDXSurface, from.putVoid())) || !from) return;
      DXBNDS bounds{};
      if (FAILED(from->GetBounds(&bounds))) return;
      // The smaller extent wins: a source 100 wide and a destination 60 wide copy 60 columns.
      const LONG w = std::min(bounds.u.D[DXB_X].Max - bounds.u.D[DXB_X].Min, to.right - to.left);
      const LONG h = std::min(bounds.u.D[DXB_Y].Max - bounds.u.D[DXB_Y].Min, to.bottom - to.top);
      if (w <= 0 || h <= 0) return;
      const LONG x0 = origin ? origin->x : bounds.u.D[DXB_X].Min, y0 = origin ? origin->y : bounds.u.D[DXB_Y].Min;
      // pSamples points into this DIB, so the source's UnpackRect writes the picture directly.
      // With a stride of 40 bytes and w of 4, the padding is -10 - 4 = -14; after 4 samples the
      // output moves by 4 - 14 = -10 pixels, exactly one row.
      DXPACKEDRECTDESC desc{};
      desc.pSamples = reinterpret_cast<DXBASESAMPLE*>(base_ + ptrdiff_t(to.top) * rowStep_ +
                                                      ptrdiff_t(to.left) * bytesPerPixel_);
      desc.bPremult = TRUE;
      desc.rect = {x0, y0, x0 + w, y0 + h};
      // Each source row lands on the next destination row of the bottom-up DIB.
      desc.lRowPadding = LONG(rowStep_ / bytesPerPixel_) - w;
      source->UnpackRect(&desc);
    }
  }
  void STDMETHODCALLTYPE FillAndMove(Sample*, Sample, ULONG, BOOL) override {}
  void STDMETHODCALLTYPE OverSample(const DXOVERSAMPLEDESC*) override {}
  void STDMETHODCALLTYPE OverArrayAndMove(Sample*, const Sample* samples, ULONG count) override {
    if constexpr (IsFloat) {
      (void)samples;
      (void)count;
    } else {
      if (!samples) return;
      if (!floatSurface_) {
        for (ULONG i = 0; i < count; ++i) {
          BYTE* d = current_ + ptrdiff_t(i) * bytesPerPixel_;
          const DXSAMPLE& s = samples[i];
          const int a = s.Alpha;
          const BYTE source[3] = {s.Blue, s.Green, s.Red};
          // Moves each colour towards the source by alpha: from 100 to 200 at alpha 128 the step
          // is 128 * 100 / 256 = 50, giving 150. The sum is done in int because a darker source
          // makes the step negative. The destination's alpha byte is left alone.
          for (int c = 0; c < 3; ++c) d[c] = BYTE(d[c] + a * (source[c] - d[c]) / 256);
        }
      }
      Move(LONG(count));
    }
  }

  // The two fills differ in their arguments; both fill the surface's DIB in
  // picture coordinates.
  void FillDib(const RECT* rect, float red, float green, float blue, float alpha) {
    // Goes past base_ and current_, so neither the lock bounds nor the cursor shifts the
    // rectangle, and the cursor stays put.
    if (surface_ && surface_->Dib()) {
      KvDibSet(surface_->Dib(), surface_->Pixels(), rect, surface_->Stride(), red, green, blue, alpha, 3);
    }
  }

 protected:
  CKvVideoSurface* surface_;  // not referenced: the plug-in releases its pointers first
  bool writable_;
  bool floatSurface_ = false;
  BYTE* base_ = nullptr;
  BYTE* current_ = nullptr;
  ptrdiff_t rowStep_ = 0;
  LONG x_ = 0, y_ = 0;
  int bytesPerPixel_ = 4;
  std::vector<DXRUNINFO> runs_;
  DXRUNINFO runWord_{};
};

class ArgbRowPointer final : public RowPointer<false> {
 public:
  using RowPointer::RowPointer;
  void STDMETHODCALLTYPE FillRect(const RECT* rect, DXPMSAMPLE s, BOOL) override {
    FillDib(rect, s.Red / 255.0f, s.Green / 255.0f, s.Blue / 255.0f, s.Alpha / 255.0f);
  }
};

class FloatRowPointer final : public RowPointer<true> {
 public:
  using RowPointer::RowPointer;
  // The float fill takes its channels on the byte scale, as the 32-bit one does.
  void STDMETHODCALLTYPE FillRect(const RECT* rect, float blue, float green, float red, float alpha,
                                  BOOL) override {
    // The arguments arrive blue first, while FillDib takes red first.
    FillDib(rect, red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
  }
};

}  // namespace

HRESULT KvVfxCreateRowPointer(CKvVideoSurface* surface, const DXBNDS* bounds, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const bool argbWrite = riid == IID_IDXARGBReadWritePtr, argbRead = riid == IID_IDXARGBReadPtr;
  const bool floatWrite = riid == IID_IKvFloatReadWritePtr, floatRead = riid == IID_IKvFloatReadPtr;
  if (argbWrite || argbRead) {
    // A read request gets the same kind of object, told to hide its writing side. The read-write
    // interface extends the read one, so one address serves both ids.
    auto* p = new (std::nothrow) ArgbRowPointer(surface, bounds, argbWrite);
    if (!p) return E_NOINTERFACE;
    *out = static_cast<IDXARGBReadWritePtr*>(p);
    return S_OK;
  }
  if (floatWrite || floatRead) {
    auto* p = new (std::nothrow) FloatRowPointer(surface, bounds, floatWrite);
    if (!p) return E_NOINTERFACE;
    *out = static_cast<IKvFloatReadWritePtr*>(p);
    return S_OK;
  }
  return E_NOINTERFACE;
}
