/*
 * Blends pixels in ten modes, each compiled as its own set of functions from templates over the
 * mode index. A pixel blend takes its new alpha from AlphaOf and its three colours from ColourOf,
 * and a row blend repeats that along the row. The function addresses are gathered in kOverlays,
 * which the exported lookups index directly or search by GUID. The mode index ties everything
 * together: the enum, both tables and the switches must agree on it. The tables are constant, so
 * lookups share no changing state.
 */
#include "tarnk/imageproc/overlay.h"

#include <cstdlib>
#include <cstring>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"

namespace {

// The amount mix: ((255 - a) d + a t) / 255.
inline int OverlayMix(int d, int t, int a) { return ((255 - a) * d + a * t) / 255; }

// Works on one channel: d is the destination, s the source, a the amount, all 0-255. Most modes
// find their full-strength result and let OverlayMix weigh it against d, while dodge and burn
// build the amount into their own formula. An index without a case gets the squared difference.
int ColourOf(int index, int d, int s, int a) {
  switch (index) {
    case KVOVERLAY_CUT: return OverlayMix(d, d - s > 0 ? d - s : 0, a);
    case KVOVERLAY_SCREEN: return OverlayMix(d, s + (255 - s) * d / 255, a);
    case KVOVERLAY_OVERLAY:
      // The destination picks the half of the curve here, the source in hard light. With d = 200,
      // s = 100 and a = 255 this gives 255 - 66 = 189, while hard light gives 2 * 100 * 200 / 255
      // = 156.
      return OverlayMix(d, d >= 128 ? 255 + (2 * (255 - s) * (d - 255)) / 255 : 2 * s * d / 255, a);
    case KVOVERLAY_HARDLIGHT:
      return OverlayMix(d, s >= 128 ? 255 + (2 * (255 - s) * (d - 255)) / 255 : 2 * s * d / 255, a);
    case KVOVERLAY_DODGE: {
      // The divisor is at least 1, reached when a and s are both 255, so there is no division by
      // zero. For d = 100, s = 128, a = 255 it is 128 and the result is 100 + 99 = 199.
      const int v = d + (((s * d * a) / (511 - a - s)) >> 8);
      return v > 255 ? 255 : v;
    }
    case KVOVERLAY_BURN: {
      // Here too the divisor bottoms out at 1, with a = 255 and s = 0. For d = 200, s = 128, a =
      // 255 it is 129 and the result is 200 - 53 = 147.
      const int v = d - ((((255 - s) * (255 - d) * a) / (256 - a + s)) >> 8);
      return v < 0 ? 0 : v;
    }
    case KVOVERLAY_DARKEN: return OverlayMix(d, d < s ? d : s, a);
    case KVOVERLAY_LIGHTEN: return OverlayMix(d, d > s ? d : s, a);
    case KVOVERLAY_DIFFERENCE: return OverlayMix(d, std::abs(d - s), a);
    default: return OverlayMix(d, (d - s) * (d - s) / 255, a);
  }
}

// The amount plays no part in alpha; modes without a case of their own add the two alphas and stop
// at 255.
int AlphaOf(int index, int da, int sa) {
  switch (index) {
    case KVOVERLAY_CUT: return da - sa > 0 ? da - sa : 0;
    case KVOVERLAY_BURN: return da;
    case KVOVERLAY_DARKEN: return da < sa ? da : sa;
    case KVOVERLAY_LIGHTEN: return da > sa ? da : sa;
    default: return da + sa > 255 ? 255 : da + sa;
  }
}

template <int Index>
void OverlayPixel(KVRGBA* dst, const KVRGBA* src, DWORD amount) {
  const int a = int(amount & 0xFF);
  const int alpha = AlphaOf(Index, dst->alpha, src->alpha);
  int c[3] = {ColourOf(Index, dst->blue, src->blue, a), ColourOf(Index, dst->green, src->green, a),
              ColourOf(Index, dst->red, src->red, a)};
  // Subtracting can leave a colour above the reduced alpha, so cut caps each colour at it, the
  // rule premultiplied pixels follow.
  if (Index == KVOVERLAY_CUT) {
    for (int& v : c) v = v < alpha ? v : alpha;
  }
  dst->blue = BYTE(c[0]);
  dst->green = BYTE(c[1]);
  dst->red = BYTE(c[2]);
  dst->alpha = BYTE(alpha);
}

template <int Index>
void OverlayRow(KVRGBA* dst, const KVRGBA* src, DWORD amount, int count) {
  // Takes pixels in fours and the rest singly: a count of 10 makes two blocks and two single
  // pixels. A zero or negative count does nothing.
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    OverlayPixel<Index>(dst + i, src + i, amount);
    OverlayPixel<Index>(dst + i + 1, src + i + 1, amount);
    OverlayPixel<Index>(dst + i + 2, src + i + 2, amount);
    OverlayPixel<Index>(dst + i + 3, src + i + 3, amount);
  }
  for (; i < count; ++i) OverlayPixel<Index>(dst + i, src + i, amount);
}

struct OverlayInfo {
  UINT stringId;
  GUID guid;
};

// Entries stand in the order of the mode enum, since the template index selects them; the string
// ids are not consecutive, so they cannot be derived from the index.
const OverlayInfo kOverlayInfo[KVOVERLAY_COUNT] = {
    {48500, {0x41BBF5A0, 0x1A37, 0x41D9, {0xBA, 0x9E, 0xE9, 0xDD, 0x0B, 0x01, 0xDE, 0xC9}}},
    {48499, {0xFF881323, 0x40AF, 0x4AB7, {0xB6, 0x79, 0x3B, 0xAB, 0x8E, 0x8F, 0x33, 0xFB}}},
    {48501, {0x4D6F7103, 0x7B51, 0x427E, {0x89, 0x4A, 0xD1, 0x96, 0x81, 0x73, 0x4F, 0x4D}}},
    {48503, {0x7D97A03F, 0xD482, 0x432E, {0x96, 0x7C, 0x58, 0xA6, 0x81, 0x5B, 0x68, 0x53}}},
    {48504, {0xC7DCB7E6, 0x0C7B, 0x4E33, {0xBB, 0x7D, 0x7B, 0x09, 0xF9, 0x52, 0xB5, 0x9B}}},
    {48505, {0xF7382D2C, 0xFDC9, 0x4E71, {0x8A, 0xB2, 0x91, 0x4D, 0x41, 0x5A, 0x84, 0x54}}},
    {48506, {0x12189503, 0x4141, 0x474D, {0x91, 0xB9, 0x3D, 0x89, 0xF3, 0x2C, 0x49, 0x23}}},
    {48507, {0x3E85B55C, 0xE5ED, 0x4CF0, {0xBE, 0xFA, 0xCE, 0x65, 0x39, 0x15, 0x14, 0x85}}},
    {48508, {0xC8C5F00A, 0xEA00, 0x429D, {0x86, 0x11, 0x9B, 0x07, 0xE9, 0x06, 0x92, 0xD1}}},
    {48514, {0x7826F660, 0x88F0, 0x4E70, {0x8D, 0x41, 0x08, 0xBF, 0x0E, 0xE7, 0x99, 0x92}}},
};

template <int Index>
HRESULT OverlayGetInfo(LPWSTR name, int length, GUID* guid) {
  // The GUID lookups pass a null name, which skips loading the string. A missing string yields an
  // empty name, not an error.
  if (name != nullptr && length > 0) {
    LPCWSTR text = KvGetString(KvKernelLang(), kOverlayInfo[Index].stringId);
    KvStrCopyNGetLength(name, text ? text : u"", length);
  }
  if (guid != nullptr) *guid = kOverlayInfo[Index].guid;
  return S_OK;
}

template <int Index>
constexpr tKVOVERLAY OverlayEntry() {
  return tKVOVERLAY{&OverlayPixel<Index>, &OverlayRow<Index>, &OverlayGetInfo<Index>};
}

// A new mode needs an entry here as well as an enum value, an info row and its cases in ColourOf
// and AlphaOf; a slot left out would hold null function pointers.
const tKVOVERLAY kOverlays[KVOVERLAY_COUNT] = {
    OverlayEntry<0>(), OverlayEntry<1>(), OverlayEntry<2>(), OverlayEntry<3>(), OverlayEntry<4>(),
    OverlayEntry<5>(), OverlayEntry<6>(), OverlayEntry<7>(), OverlayEntry<8>(), OverlayEntry<9>(),
};

}  // namespace

int KvOverlay_GetCompositorCount() { return KVOVERLAY_COUNT; }

// The entry is static, so the caller does not free it.
const tKVOVERLAY* KvOverlay_GetCompositor(int index) {
  return index >= 0 && index < KVOVERLAY_COUNT ? &kOverlays[index] : nullptr;
}

int KvOverlay_GetCompositorIndex(const GUID* guid) {
  if (guid == nullptr) return -1;
  for (int i = 0; i < KVOVERLAY_COUNT; ++i) {
    GUID g{};
    if (kOverlays[i].pfnGetInfo(nullptr, 0, &g) == S_OK && std::memcmp(&g, guid, sizeof g) == 0) return i;
  }
  return -1;
}

// An unknown or null GUID becomes index -1, which the index lookup turns into null.
const tKVOVERLAY* KvOverlay_GetCompositor(const GUID* guid) {
  return KvOverlay_GetCompositor(KvOverlay_GetCompositorIndex(guid));
}

// A bad index returns FALSE and leaves out untouched.
BOOL KvOverlay_GetCompositorGUID(int index, GUID* out) {
  const tKVOVERLAY* entry = KvOverlay_GetCompositor(index);
  if (entry == nullptr) return FALSE;
  return entry->pfnGetInfo(nullptr, 0, out) == S_OK ? TRUE : FALSE;
}
