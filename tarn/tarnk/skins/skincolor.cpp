// Recolouring palette skins to the system colours, and the colour helpers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/win32.h"
#include "tarnk/skins/skindraw.h"

namespace {

// Recolours the tables of palette images to the system colours, and blends or derives single
// colours. Each table entry is reduced to its grey value, and three ramps, one per channel, turn
// that grey into a shade running from black through a dark and a light anchor to white. The first
// recolouring saves the loaded table and later ones start from it, so they do not build on one
// another. The record form then rebuilds the cache, which still shows the former colours.
int ScGrey(COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }

// Needs a and b in rising order, strictly between 0 and 255. Grey a becomes dark, b becomes light,
// and the stretches between are linear: with 128 and 192 as both anchors and colours, grey 160
// gives 128 + 32 * 64 / 65 = 159.
void ScRamp(BYTE* ramp, int dark, int light, int a, int b) {
  ramp[0] = 0;
  for (int i = 1; i < a; ++i) ramp[i] = static_cast<BYTE>(i * dark / (a + 1));
  ramp[a] = static_cast<BYTE>(dark);
  for (int i = a + 1; i < b; ++i) ramp[i] = static_cast<BYTE>(dark + (i - a) * (light - dark) / (b - a + 1));
  ramp[b] = static_cast<BYTE>(light);
  for (int i = b + 1; i < 255; ++i) ramp[i] = static_cast<BYTE>(light + (i - b) * (255 - light) / (256 - b));
  ramp[255] = 255;
}

}  // namespace

void KvSkin_Colorize(BITMAPINFOHEADER* dib, tKVSKINPALETTE** saved, int back, BOOL keepKey) {
  if (!dib) return;
  UINT n = KvSkin_PaletteSize(dib);
  if (n == 0) return;
  BYTE* table = reinterpret_cast<BYTE*>(dib) + dib->biSize;
  // Comes before back is tested, so a value other than 1, 2 or 3 puts the loaded colours back and
  // stops there.
  if (saved && *saved) std::memcpy(table, (*saved)->entries, std::min(n, (*saved)->count) * 4);
  COLORREF dark = GetSysColor(COLOR_3DSHADOW), light = GetSysColor(COLOR_3DFACE);
  int a = 128, b = 192;
  if (back == 3) {
    COLORREF sh = GetSysColor(COLOR_3DSHADOW), hi = GetSysColor(COLOR_HIGHLIGHT);
    int mr = (GetRValue(sh) + GetRValue(hi)) / 2, mg = (GetGValue(sh) + GetGValue(hi)) / 2,
        mb = (GetBValue(sh) + GetBValue(hi)) / 2;
    int gs = ScGrey(sh), gm = (mr + mg + mb) / 3;
    // Pulls the mix to the shadow's brightness: shadow (128,128,128) and highlight (0,0,255) mix
    // to (64,64,191), grey 106, which scaled by 128/106 is (77,77,230). The test for gm above 0
    // avoids dividing by zero.
    if ((gm < gs - 20 || gm > gs + 20) && gm > 0) {
      mr = std::min(255, mr * gs / gm);
      mg = std::min(255, mg * gs / gm);
      mb = std::min(255, mb * gs / gm);
    }
    dark = RGB(mr, mg, mb);
    auto up = [](int c) { return c * 3 >= 512 ? 255 : c * 3 / 2; };
    light = RGB(up(mr), up(mg), up(mb));
    // With a mix this near the shadow colour the anchors move: at a = 146 and dark 128, grey 128
    // becomes 111 instead of 128.
    if (std::abs(mr - GetRValue(sh)) <= 20 && std::abs(mg - GetGValue(sh)) <= 20 && std::abs(mb - GetBValue(sh)) <= 20) {
      if (gs >= 128) {
        a = 146;
        b = 204;
      } else {
        a = 110;
        b = 180;
      }
    }
  } else if (back != 1 && back != 2) {
    return;
  }
  BYTE rr[256], rg[256], rb[256];
  ScRamp(rr, GetRValue(dark), GetRValue(light), a, b);
  ScRamp(rg, GetGValue(dark), GetGValue(light), a, b);
  ScRamp(rb, GetBValue(dark), GetBValue(light), a, b);
  // Must run before the loop overwrites the table. If the allocation fails the recolouring still
  // goes ahead, but there is nothing to return to.
  if (saved && !*saved) {
    auto* p = new (std::nothrow) tKVSKINPALETTE();
    if (p) {
      p->count = n;
      std::memcpy(p->entries, table, n * 4);
      *saved = p;
    }
  }
  for (UINT i = 0; i < n; ++i) {
    BYTE* e = table + i * 4;
    if (keepKey && e[0] == 255 && e[1] == 0 && e[2] == 255 && e[3] == 0) continue;
    int g = (e[0] + e[1] + e[2]) / 3;
    e[0] = rb[g];
    e[1] = rg[g];
    e[2] = rr[g];
  }
}

void KvSkin_Colorize(tKVSKINBMP* rec, int back) {
  if (!rec) return;
  if ((rec->flags & KVSKIN_COLORIZE) && rec->dib && KvSkin_PaletteSize(rec->dib) > 0) {
    if (rec->flags & KVSKIN_RESOURCE) {
      // Module memory stays as loaded: colour a private copy instead.
      size_t bytes = KvSkin_DibBytes(rec->dib);
      HGLOBAL mem = GlobalAlloc(GHND, bytes);
      void* p = mem ? GlobalLock(mem) : nullptr;
      if (p) {
        std::memcpy(p, rec->dib, bytes);
        DWORD keep = rec->flags & (KVSKIN_TILE | KVSKIN_COLORIZE | KVSKIN_MASK);
        KvSkin_Bmp_Free(rec);
        rec->dib = static_cast<BITMAPINFOHEADER*>(p);
        rec->flags = keep | KVSKIN_GLOBAL;
      } else if (mem) {
        GlobalFree(mem);
      }
    }
    if (!(rec->flags & KVSKIN_RESOURCE)) KvSkin_Colorize(rec->dib, &rec->savedPalette, back, (rec->flags & KVSKIN_MASK) != 0);
  }
  rec->flags &= ~static_cast<DWORD>(KVSKIN_BRUSH);
  KvSkin_InitCache(rec, FALSE, 0xFFFFFFFFu);
}

// Goes amount/255 of the way from a to b. The two shifts divide by 255 with rounding, so amount
// 255 lands exactly on b and 0 on a.
extern "C" BYTE KvBlendByte(BYTE a, BYTE b, BYTE amount) {
  int t = (b - a) * amount + 128;
  int r = a + ((t + (t >> 8)) >> 8);
  return static_cast<BYTE>(std::clamp(r, 0, 255));
}

extern "C" COLORREF KvSkin_BlendColor(COLORREF a, COLORREF b, BYTE amount, BOOL ensureDifference) {
  if (ensureDifference) {
    int d = std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
            std::abs(GetBValue(a) - GetBValue(b));
    // Raises amount until the channels move by about 80 in total: at d = 160 the least is 127, and
    // at d of 80 or less it is 255, which gives b itself.
    double m = std::clamp(80.0 / (d + 0.1), 0.0, 1.0);
    int least = static_cast<int>(m * 255 + 0.5);
    if (amount < least) amount = static_cast<BYTE>(least);
  }
  return RGB(KvBlendByte(GetRValue(a), GetRValue(b), amount), KvBlendByte(GetGValue(a), GetGValue(b), amount),
             KvBlendByte(GetBValue(a), GetBValue(b), amount));
}

extern "C" COLORREF KvSkin_CreateSimilarColor(COLORREF base, BYTE dRed, BYTE dGreen, BYTE dBlue, BOOL proportional,
                                              int mode, const COLORREF* awayFrom) {
  int c[3] = {GetRValue(base), GetGValue(base), GetBValue(base)};
  int d[3] = {dRed, dGreen, dBlue};
  int largest = 0;
  for (int i = 1; i < 3; ++i)
    if (c[i] > c[largest]) largest = i;
  int m = c[largest] ? c[largest] : 1;
  int dm = d[largest];
  // With base (200,100,50) and steps of 40, d becomes 40, 20, 10; lighter is (240,120,60) and
  // darker, scaled by 200/280, is (171,85,42), so the hue is roughly kept.
  if (proportional)
    for (int i = 0; i < 3; ++i) d[i] = d[i] * c[i] / m;
  int sum[3], lighter[3], darker[3];
  for (int i = 0; i < 3; ++i) {
    sum[i] = c[i] + d[i];
    lighter[i] = std::min(255, sum[i]);
    if (!proportional) {
      darker[i] = c[i] - d[i] < 1 ? 0 : c[i] - d[i];
    } else {
      int v = static_cast<int>(static_cast<long long>(sum[i]) * m / (m + 2 * dm));
      darker[i] = v > 0 ? v : 0;
    }
  }
  auto dist = [](const int* x, const int* y) {
    long long s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<long long>(x[i] - y[i]) * (x[i] - y[i]);
    return s;
  };
  // Each candidate is scored by its squared distance from the base times that from awayFrom, if
  // given; on a tie the darker one loses. A candidate clipped back to the base scores zero. The
  // products can exceed 32 bits.
  long long dL = dist(lighter, c), dD = dist(darker, c), aL = 1, aD = 1;
  if (awayFrom) {
    int w[3] = {GetRValue(*awayFrom), GetGValue(*awayFrom), GetBValue(*awayFrom)};
    aL = dist(lighter, w);
    aD = dist(darker, w);
  }
  COLORREF L = RGB(lighter[0], lighter[1], lighter[2]), D = RGB(darker[0], darker[1], darker[2]);
  switch (mode) {
    case 1: return aD * dD <= aL * dL ? L : D;
    case 2: return aD * dD > aL * dL ? D : base;
    case 3: return aD * dD <= aL * dL ? L : base;
    default: return base;
  }
}
