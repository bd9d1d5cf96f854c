// The matte paths of KvDibBlend: keying (a matte computed from the source by
// a key mode, softened, then the source composited through it) and the
// feathered key-mode path (a hard key mask, blurred and eased, limiting the
// blend). Mattes are 16-bit grey pictures of the destination rectangle's
// size, rows in the destination's stored order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/dibblend_internal.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"

namespace kvdibblend {

namespace {

constexpr double kKeyNoBlur = 0.499;
constexpr DWORD kKeyCopyMode = 3;
constexpr WORD kKeyFull = 65535;

const int kKeyKernel3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int kKeySum3 = 16;
const int kKeyKernel5[25] = {1, 2, 3, 2, 1, 2, 7, 11, 7, 2, 3, 11, 17, 11, 3, 2, 7, 11, 7, 2, 1, 2, 3, 2, 1};
constexpr int kKeySum5 = 121;

struct KeyMatteDeleter {
  void operator()(BITMAPINFOHEADER* dib) const { KvDibFree(dib, 0); }
};
using KeyMattePtr = std::unique_ptr<BITMAPINFOHEADER, KeyMatteDeleter>;

// A matte's words: w x h, rows `pitch` words apart.
struct KeyMatte {
  WORD* words;
  LONG w, h;
  ptrdiff_t pitch;
  WORD& At(LONG i, LONG j) { return words[ptrdiff_t(j) * pitch + i]; }
};

HRESULT KeyAllocMatte(KeyMattePtr& out, KeyMatte& view, LONG w, LONG h) {
  BITMAPINFOHEADER* dib = nullptr;
  // Cleared, so no matte word is ever left unwritten.
  const HRESULT hr = KvDibAlloc(&dib, KVPT_GRAY16, w, h, nullptr, 0, KVDIB_ZEROINIT);
  if (FAILED(hr)) return hr == E_POINTER ? E_OUTOFMEMORY : hr;
  out.reset(dib);
  view = KeyMatte{reinterpret_cast<WORD*>(KvDibBitsOrDefault(dib, nullptr)), w, h, KvDibGetStride(dib, 0) / 2};
  return S_OK;
}

void KeyCopyMatte(const KeyMatte& from, KeyMatte& to) {
  std::memcpy(to.words, from.words, size_t(from.pitch) * 2 * size_t(from.h));
}

// One blur pass of a 3 x 3 or 5 x 5 kernel. The output starts as a copy of
// the input, so the unwritten border keeps the input's values; zero pixels
// stay zero, so keyed-out areas never grow.
template <int Size>
void KeyBlurPassOf(KeyMatte in, KeyMatte out, const int* kernel, int sum) {
  KeyCopyMatte(in, out);
  constexpr int r = Size / 2;
  for (LONG j = r; j < in.h - r; ++j) {
    const WORD* rows[Size];
    for (int dy = 0; dy < Size; ++dy) rows[dy] = &in.At(0, j + dy - r);
    WORD* dst = &out.At(0, j);
    for (LONG i = r; i < in.w - r; ++i) {
      if (rows[r][i] == 0) continue;
      int64_t acc = 0;
      for (int dy = 0; dy < Size; ++dy) {
        for (int dx = 0; dx < Size; ++dx) acc += int64_t(kernel[dy * Size + dx]) * rows[dy][i + dx - r];
      }
      dst[i] = WORD(acc / sum);
    }
  }
}

void KeyBlurPass(KeyMatte in, KeyMatte out, int size) {
  if (size == 3) {
    KeyBlurPassOf<3>(in, out, kKeyKernel3, kKeySum3);
  } else {
    KeyBlurPassOf<5>(in, out, kKeyKernel5, kKeySum5);
  }
}

// Matte 2 receives matte 1 softened by `softness` passes.
void KeySoften(KeyMatte m1, KeyMatte m2, double softness) {
  if (softness <= kKeyNoBlur) {
    KeyCopyMatte(m1, m2);
    return;
  }
  const LONG passes5 = LONG(softness);
  const bool pass3 = softness - double(passes5) >= kKeyNoBlur;
  KeyMatte cur = m1, other = m2;
  auto pass = [&](int size) {
    KeyBlurPass(cur, other, size);
    std::swap(cur, other);
  };
  for (LONG n = 0; n < passes5; ++n) pass(5);
  if (pass3) pass(3);
  if (cur.words == m1.words) KeyCopyMatte(m1, m2);
}

LONG KeyModeOfKind(DWORD kind) {
  switch (kind) {
    case KVKEY_COLOUR:
      return KVBLEND_KEYDISTANCE;
    case KVKEY_LUMARAMP:
      return KVBLEND_LUMARAMP;
    default:
      return KVBLEND_NONE16;  // the grey writer gives the level
  }
}

bool KeyWide(const tKVDIBXCHGPARAMS& x) { return (x.flags & KVXCHG_GENERIC) != 0; }

HRESULT KeyShowMatte(const tKVDIBGENERICPARAMS& p, BITMAPINFOHEADER* matte) {
  return KvDibCopy(p.dstDib, p.dstPixels, nullptr, p.dstStride, matte, nullptr, nullptr, 0, kKeyCopyMode);
}

// The source mixed into the destination through the matte.
HRESULT KeyComposite(const tKVDIBGENERICPARAMS& p, const tKVDIBBLEND& r, KeyMatte matte, DWORD flags) {
  const bool spill = r.compositeChoice == 0;
  const tKVDIBBLENDPARAMS block =
      spill ? MakeBlock(KVBLEND_SPILL, r.compositeBlue, r.compositeGreen, r.compositeRed, r.alpha, r.keyTolerance,
                        r.amount, r.lowerThreshold)
            : MakeBlock(KVBLEND_CROSSFADE, r.keyBlue, r.keyGreen, r.keyRed, r.alpha, r.keyTolerance, r.amount,
                        r.lowerThreshold);
  tKVDIBXCHGPARAMS s, d;
  KV_RETURN_IF_FAILED(SelectRecord(s, p, true, flags | KVXCHG_EXACTFADE, &block));
  KV_RETURN_IF_FAILED(SelectRecord(d, p, false, flags | KVXCHG_EXACTFADE, &block));
  const bool wide = KeyWide(d);
  for (LONG j = 0; j < p.dstHeight; ++j) {
    for (LONG i = 0; i < p.dstWidth; ++i) {
      const WORD m = matte.At(i, j);
      ReadSource(s, p, i, j);
      SeekDestination(d, p, i, j, true, false);
      d.pfnRead(&d);
      d.pixel[1] = s.pixel[0];
      d.blend.amount = m;
      d.blend.amount8 = BYTE(m >> 8);
      if (spill) {
        if (wide) {
          d.pixel[1].w[3] = m;
        } else {
          d.pixel[1].b[3] = BYTE(m >> 8);
        }
      }
      d.pfnCombine(&d);
      s.pixel[0] = d.pixel[0];
      SeekDestination(s, p, i, j, false, true);
      s.pfnWrite(&s);
    }
  }
  return S_OK;
}

}  // namespace

HRESULT KeyingBlend(const tKVDIBGENERICPARAMS& p, const tKVDIBBLEND& r, DWORD flags) {
  if (r.keyKind >= KVKEY_KIND_COUNT) return E_INVALIDARG;
  KeyMattePtr owner1, owner2;
  KeyMatte m1{}, m2{};
  KV_RETURN_IF_FAILED(KeyAllocMatte(owner1, m1, p.dstWidth, p.dstHeight));
  KV_RETURN_IF_FAILED(KeyAllocMatte(owner2, m2, p.dstWidth, p.dstHeight));
  const tKVDIBBLENDPARAMS block = MakeBlock(KeyModeOfKind(r.keyKind), r.keyBlue, r.keyGreen, r.keyRed, r.alpha,
                                            r.keyTolerance, r.amount, r.lowerThreshold);
  tKVDIBXCHGPARAMS k;
  KV_RETURN_IF_FAILED(KvXCHGGetFunctionPointers(KVPT_GRAY16, KvGetPixelType(p.srcDib), LONG(flags), &k, &block));
  k.srcColorTable = p.srcColorTable;
  k.srcColorCount = p.srcColorTable != nullptr ? p.srcDib->biClrUsed : 0;
  k.curve8 = r.curve8;
  k.curve16 = r.curve16;
  for (LONG j = 0; j < p.dstHeight; ++j) {
    for (LONG i = 0; i < p.dstWidth; ++i) {
      ReadSource(k, p, i, j);
      k.pfnCombine(&k);
      k.writePtr = reinterpret_cast<BYTE*>(&m1.At(i, j));
      k.writeBit = 0;
      k.pfnWrite(&k);
    }
  }
  KeySoften(m1, m2, r.softness);
  if (r.showMatte == 1) return KeyShowMatte(p, owner2.get());
  return KeyComposite(p, r, m2, flags);
}

HRESULT FeatheredKeyBlend(const tKVDIBGENERICPARAMS& p, const tKVDIBBLEND& r, DWORD flags) {
  KeyMattePtr owner, copyOwner;
  KeyMatte mask{}, copy{};
  KV_RETURN_IF_FAILED(KeyAllocMatte(owner, mask, p.dstWidth, p.dstHeight));
  KV_RETURN_IF_FAILED(KeyAllocMatte(copyOwner, copy, p.dstWidth, p.dstHeight));
  const tKVDIBBLENDPARAMS block = BlockOfRequest(r);
  tKVDIBXCHGPARAMS s, d, f;
  KV_RETURN_IF_FAILED(SelectRecord(s, p, true, flags, &block));
  KV_RETURN_IF_FAILED(SelectRecord(d, p, false, flags, &block));
  const tKVDIBBLENDPARAMS fade = MakeBlock(KVBLEND_CROSSFADE, 0, 0, 0, 0, 0, 0, 0);
  KV_RETURN_IF_FAILED(SelectRecord(f, p, false, flags | KVXCHG_EXACTFADE, &fade));
  const int full = KeyWide(s) ? 65535 : 255;
  // 1. The hard mask: full where the source is not the key colour.
  for (LONG j = 0; j < p.dstHeight; ++j) {
    for (LONG i = 0; i < p.dstWidth; ++i) {
      ReadSource(s, p, i, j);
      s.pixel[1] = s.pixel[0];
      s.pfnKeyMask(&s);
      const int v = KeyWide(s) ? s.pixel[0].w[0] : s.pixel[0].b[0];
      mask.At(i, j) = v == full ? kKeyFull : 0;
    }
  }
  // 2. Blur once, then ease the soft edge toward 0.
  const LONG width = LONG((flags >> KVDIBBLEND_FEATHER_SHIFT) & 0xFF);
  KeyCopyMatte(mask, copy);
  KeyBlurPass(copy, mask, width < 3 ? 3 : 5);
  for (LONG j = 0; j < p.dstHeight; ++j) {
    for (LONG i = 0; i < p.dstWidth; ++i) {
      WORD& v = mask.At(i, j);
      if (v > 0 && v < kKeyFull) {
        const double t = double(v) / 65536.0;
        v = WORD(double(v) * t * t);
      }
    }
  }
  if (width == KVDIBBLEND_SHOW_MASK_WIDTH) return KeyShowMatte(p, owner.get());
  // 3. The blend, limited by the mask.
  for (LONG j = 0; j < p.dstHeight; ++j) {
    for (LONG i = 0; i < p.dstWidth; ++i) {
      const WORD m = mask.At(i, j);
      if (m == 0) continue;
      ReadSource(s, p, i, j);
      SeekDestination(d, p, i, j, true, false);
      d.pfnRead(&d);
      const KVXCHGPIXEL prior = d.pixel[0];
      d.pixel[1] = s.pixel[0];
      d.pfnCombine(&d);
      if (m < kKeyFull) {
        f.pixel[0] = prior;
        f.pixel[1] = d.pixel[0];
        f.blend.amount = m;
        f.blend.amount8 = BYTE(m >> 8);
        f.pfnCombine(&f);
        d.pixel[0] = f.pixel[0];
      }
      s.pixel[0] = d.pixel[0];
      SeekDestination(s, p, i, j, false, true);
      s.pfnWrite(&s);
    }
  }
  return S_OK;
}

}  // namespace kvdibblend
