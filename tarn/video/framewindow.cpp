// The frame window of frame-rate conversion: which source frames a time
// needs, their kernel weights and field weights, and their blend.
#include "video/framewindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"

namespace {

// Keeps up to 16 source frames around an output time and mixes them into one picture with a box,
// triangle or Gaussian kernel. FrameWindow_ListNeeded drops the frames a time no longer needs and
// names those to read, FrameWindow_Store copies each into a free slot, and FrameWindow_Blend
// weighs and mixes what is held. A slot's key is its frame number, or KVFRAMEWINDOW_FREE when it
// is empty. Listing must come before storing, because it is what frees slots as time moves on.
constexpr double kFrameWindowTicks = 10000000.0;  // 100-ns units per second
constexpr int64_t kFrameWindowRounding = 30;      // 100-ns slack when a time meets a frame edge
constexpr int kFrameWindowGaussSteps = 36;
constexpr int kFrameWindowFixedOne = 16384;

// One extra slot serves a window that starts in the middle of a frame, the other the frame
// FrameWindow_ListNeeded adds at the end. A 0.1 s window at 25 frames per second gives ceil(2.5) +
// 2 = 5.
int FrameWindowWanted(double length, double rate) {
  const double n = length != 0.0 ? std::ceil(length * rate) + 2.0 : 2.0;
  return int(std::clamp(n, 0.0, double(KVFRAMEWINDOW_SLOTS)));
}

bool FrameWindowTrailing(int mode) { return mode >= KVFILTER_GAUSSIAN_TRAIL; }

double FrameWindowStart(const tKVFRAMEWINDOW* w, double t) {
  return FrameWindowTrailing(w->mode) ? t - w->length : t - w->length / 2.0;
}

// The part of a unit-area triangle over 0 to k that lies left of x. Both halves give 0.5 at x = k
// / 2, so the curve has no step there.
double FrameWindowTentCdf(double x, double k) {
  x = std::clamp(x, 0.0, k);
  if (x <= k / 2.0) return 2.0 * x * x / (k * k);
  return 1.0 - 2.0 * (k - x) * (k - x) / (k * k);
}

// The kernel's area between a and b, in seconds from the window's start. The shapes use different
// units (seconds for the box, a share for the triangle), so results only compare within one mode
// until FrameWindow_ComputeWeights divides them by their sum.
double FrameWindowKernel(int mode, double a, double b, double k) {
  if (b <= a || k <= 0.0) return 0.0;
  // Trailing modes sit three above their centred twins, so the remainder picks the shape; the
  // Gaussian is 0 and takes the default branch.
  switch (mode % 3) {
    case KVFILTER_BOX:
      return std::max(0.0, std::min(b, k) - std::max(a, 0.0));
    case KVFILTER_TRIANGLE:
      return FrameWindowTentCdf(b, k) - FrameWindowTentCdf(a, k);
    default: {
      // Maps 0..k to -2..2 and integrates with the trapezoid rule, which is why the two end values
      // count half.
      const double ua = -2.0 + 4.0 * a / k, ub = -2.0 + 4.0 * b / k;
      const double h = (ub - ua) / kFrameWindowGaussSteps;
      auto g = [](double u) { return std::pow(2.0, -2.0 * u * u); };
      double sum = (g(ua) + g(ub)) / 2.0;
      for (int i = 1; i < kFrameWindowGaussSteps; ++i) sum += g(ua + i * h);
      return sum * h;
    }
  }
}

void FrameWindowFieldWeights(double p, int order, double out[2]) {
  double keep = 0.0;
  // Two zeros tell FrameWindow_Blend to use the rows as they are, without field interpolation.
  if (order == 0 || p == 0.0) {
    out[0] = out[1] = 0.0;
    return;
  }
  if (p > 0.0) {
    // A positive p is the share of the frame past the window's end. At p = 0.75, order 1 keeps 0.5
    // / 0.75 = 0.67 and another order 0.25 / 0.75 = 0.33; the rest is interpolated.
    if (p >= 0.5) {
      const double d = order == 1 ? 0.5 : p - 0.5;
      keep = d / p;
    } else {
      keep = order == 1 ? 1.0 : 0.0;
    }
  } else {
    const double q = p + 1.0;
    if (q >= 0.5) {
      keep = order != 1 ? 1.0 : 0.0;
    } else {
      const double d = order == 1 ? 0.5 : 1.0;
      keep = (d - q) / (1.0 - q);
    }
  }
  out[0] = keep;
  out[1] = 1.0 - keep;
}

void FrameWindowFreeImages(tKVFRAMEWINDOW* w) {
  for (auto& image : w->images) {
    if (image != nullptr) KvDibFree(image, 0);
    image = nullptr;
  }
}

void FrameWindowSwap(tKVFRAMEWINDOW* w, int i, int j) {
  std::swap(w->images[i], w->images[j]);
  std::swap(w->frames[i], w->frames[j]);
}

// Rows are stored bottom-up, so the top row is last in memory and the step is negative. With a
// stride of 400 and 100 rows it starts 39600 bytes in and steps by -400.
BYTE* FrameWindowTopRow(BITMAPINFOHEADER* image, BYTE* bits, LONG stride, LONG* step) {
  const LONG s = stride != 0 ? stride : LONG(KvDibGetStride(image, 0));
  *step = -s;
  return KvDibBitsOrDefault(image, bits) + ptrdiff_t(std::abs(image->biHeight) - 1) * s;
}

}  // namespace

// Overwrites the window without freeing anything, so it must not own images yet. A zero length
// allocates no slots; FrameWindow_Configure can add them later.
HRESULT FrameWindow_Init(tKVFRAMEWINDOW* window, double length, int mode, double rate, int fieldOrder, SIZE size,
                         int pixelType) {
  *window = tKVFRAMEWINDOW{};
  window->count = length != 0.0 ? FrameWindowWanted(length, rate) : 0;
  window->rate = rate;
  window->mode = mode;
  window->length = length;
  window->fieldOrder = fieldOrder < 0 ? 0 : fieldOrder;
  window->size = window->allocated = size;
  window->pixelType = pixelType;
  for (int i = 0; i < window->count; ++i) {
    const HRESULT hr = KvDibAlloc(&window->images[i], pixelType, size.cx, size.cy, nullptr, 0, 0);
    if (FAILED(hr)) {
      FrameWindow_Free(window);
      return hr;
    }
  }
  // Zeroed keys would claim that every slot holds frame 0.
  FrameWindow_ClearKeys(window);
  return S_OK;
}

HRESULT FrameWindow_Configure(tKVFRAMEWINDOW* window, double length, double rate, int fieldOrder, SIZE size) {
  const int wanted = FrameWindowWanted(length, rate);
  // Images are replaced only when the new size exceeds the allocation in width or height;
  // otherwise they stay, along with the frames they hold.
  if (size.cx > window->allocated.cx || size.cy > window->allocated.cy) {
    FrameWindowFreeImages(window);
    window->count = 0;
    window->allocated = size;
  }
  for (int i = window->count; i < wanted; ++i) {
    const HRESULT hr =
        KvDibAlloc(&window->images[i], window->pixelType, window->allocated.cx, window->allocated.cy, nullptr, 0, 0);
    if (FAILED(hr)) {
      FrameWindow_Free(window);
      return hr;
    }
    window->frames[i] = KVFRAMEWINDOW_FREE;
  }
  // The slot count never shrinks here, so a shorter window just leaves spare slots.
  window->count = std::max(window->count, wanted);
  window->length = length;
  window->rate = rate;
  window->size = size;
  window->fieldOrder = fieldOrder < 0 ? 0 : fieldOrder;
  return S_OK;
}

// The caller's array needs room for KVFRAMEWINDOW_SLOTS entries. A centred 0.08 s window at 0.4 s
// and 25 frames per second needs frames 9 to 12, less those already held.
HRESULT FrameWindow_ListNeeded(tKVFRAMEWINDOW* window, int64_t time, int64_t* frames, int* count) {
  const double lengthTicks = window->length * kFrameWindowTicks;
  const double s = FrameWindowTrailing(window->mode) ? double(time) - lengthTicks : double(time) - lengthTicks / 2.0;
  // The slack keeps a rounded-down frame time from falling into the frame before: at 30 frames per
  // second, frame 1 starts at 333333, which alone gives 0.99999 and truncates to 0.
  const int64_t first = std::max<int64_t>(0, int64_t((s + kFrameWindowRounding) * 1e-7 * window->rate));
  const int64_t last = int64_t((s + lengthTicks + kFrameWindowRounding) * 1e-7 * window->rate) + 1;
  for (int i = 0; i < window->count; ++i) {
    if (window->frames[i] != KVFRAMEWINDOW_FREE && (window->frames[i] < first || window->frames[i] > last)) {
      window->frames[i] = KVFRAMEWINDOW_FREE;
    }
  }
  int n = 0;
  for (int64_t f = first; f <= last && n < KVFRAMEWINDOW_SLOTS; ++f) {
    const bool held = std::any_of(window->frames, window->frames + window->count, [f](int64_t v) { return v == f; });
    if (!held) frames[n++] = f;
  }
  *count = n;
  return S_OK;
}

HRESULT FrameWindow_Store(tKVFRAMEWINDOW* window, BITMAPINFOHEADER* image, BYTE* bits, LONG stride, int64_t frame) {
  for (int i = 0; i < window->count; ++i) {
    if (window->frames[i] != KVFRAMEWINDOW_FREE) continue;
    window->frames[i] = frame;
    const RECT r{0, 0, window->size.cx, window->size.cy};
    if (FAILED(KvDibCopy(window->images[i], nullptr, &r, 0, image, bits, &r, stride, 3))) {
      // The slot was claimed before the copy, so a failure must release it or a broken image would
      // count as held.
      window->frames[i] = KVFRAMEWINDOW_FREE;
      return E_FAIL;
    }
    return S_OK;
  }
  return E_UNEXPECTED;
}

void FrameWindow_ComputeWeights(tKVFRAMEWINDOW* window, int64_t time) {
  const int n = window->count;
  // Sort by frame number; free slots (the largest number) end up last.
  for (int i = 1; i < n; ++i) {
    // Images and keys move together; ascending order lets each frame's span end where the next one
    // starts.
    for (int j = i; j > 0 && window->frames[j] < window->frames[j - 1]; --j) FrameWindowSwap(window, j, j - 1);
  }
  int held = 0;
  while (held < n && window->frames[held] != KVFRAMEWINDOW_FREE) ++held;
  for (int i = 0; i < n; ++i) {
    window->weights[i] = 0.0;
    window->fieldWeights[i][0] = window->fieldWeights[i][1] = 0.0;
  }
  const double t = double(time) * 1e-7, rate = window->rate, length = window->length;
  const double s = FrameWindowStart(window, t);
  // A trailing kernel is twice the window's length, so the window covers only its rising half and
  // the newest frames weigh most.
  const double k = FrameWindowTrailing(window->mode) ? 2.0 * length : length;
  double sum = 0.0;
  for (int i = 0; i < held; ++i) {
    // Each frame covers the time up to the next held one. For 0.08 s centred on 0.41 s at 25
    // frames per second, frames 9, 10 and 11 cover 0.03, 0.04 and 0.01 s, so a box weighs them
    // 0.375, 0.5 and 0.125.
    const double f = double(window->frames[i]) / rate;
    const double a = std::clamp(f - s, 0.0, length);
    double p = f < s ? std::clamp((f - s) * rate, -1.0, 0.0) : 0.0;
    double b;
    if (i == held - 1) {
      b = length;
      p = std::clamp((a + 1.0 / rate - length) * rate, 0.0, 1.0);
    } else {
      const double next = double(window->frames[i + 1]) / rate - s;
      b = std::clamp(next, 0.0, length);
      if (next > length) p = std::clamp((next - length) * rate, 0.0, 1.0);
    }
    window->weights[i] = FrameWindowKernel(window->mode, a, b, k);
    FrameWindowFieldWeights(p, window->fieldOrder, window->fieldWeights[i]);
    sum += window->weights[i];
  }
  if (sum >= 1e-7) {
    for (int i = 0; i < held; ++i) window->weights[i] /= sum;
  } else if (held > 0) {
    // Nothing of the kernel falls on a frame: show the frame at the time.
    const int64_t at = int64_t((double(time) + kFrameWindowRounding) * 1e-7 * rate);
    for (int i = 0; i < held; ++i) window->weights[i] = window->frames[i] == at ? 1.0 : 0.0;
    window->weights[0] = 1.0;
  }
}

HRESULT FrameWindow_Blend(tKVFRAMEWINDOW* window, BITMAPINFOHEADER* image, BYTE* bits, LONG stride, int64_t time,
                          const SIZE* size) {
  if (size != nullptr && (size->cx != window->size.cx || size->cy != window->size.cy)) return E_UNEXPECTED;
  // Sorting moves the slots, so slot indices may be taken only after this call.
  FrameWindow_ComputeWeights(window, time);
  if (KvGetPixelType(image) == KVPT_RGBAF) return S_OK;  // float frames are left unblended
  const LONG w = window->size.cx, h = window->size.cy;
  int used[KVFRAMEWINDOW_SLOTS];
  int usedCount = 0;
  for (int i = 0; i < window->count; ++i) {
    if (window->weights[i] != 0.0) used[usedCount++] = i;
  }
  LONG outStep = 0;
  BYTE* outTop = FrameWindowTopRow(image, bits, stride, &outStep);
  for (LONG y = 0; y < h; ++y) {
    BYTE* out = outTop + ptrdiff_t(y) * outStep;
    for (LONG x = 0; x < w; ++x) {
      int64_t acc[4] = {0, 0, 0, 0};
      for (int u = 0; u < usedCount; ++u) {
        const int i = used[u];
        LONG step = 0;
        const BYTE* top = FrameWindowTopRow(window->images[i], nullptr, 0, &step);
        const int64_t weight = int64_t(window->weights[i] * kFrameWindowFixedOne);
        const BYTE* px = top + ptrdiff_t(y) * step + 4 * x;
        const bool fields = window->fieldWeights[i][0] != 0.0 || window->fieldWeights[i][1] != 0.0;
        // At the top and bottom edges the row itself stands in for the missing neighbour.
        const BYTE* above = top + ptrdiff_t(y > 0 ? y - 1 : y) * step + 4 * x;
        const BYTE* below = top + ptrdiff_t(y < h - 1 ? y + 1 : y) * step + 4 * x;
        // Even and odd rows belong to opposite fields, so they swap the keep and interpolate
        // weights.
        const double keepW = (y % 2 == 0) ? window->fieldWeights[i][0] : window->fieldWeights[i][1];
        const double interpW = (y % 2 == 0) ? window->fieldWeights[i][1] : window->fieldWeights[i][0];
        const int64_t keep = int64_t(keepW * kFrameWindowFixedOne), interp = int64_t(interpW * kFrameWindowFixedOne);
        for (int c = 0; c < 4; ++c) {
          if (!fields) {
            acc[c] += weight * px[c];
          } else {
            acc[c] += weight * ((int64_t(above[c]) + below[c]) * interp / 2 + keep * px[c]) / kFrameWindowFixedOne;
          }
        }
      }
      // Adding half of the fixed-point one rounds and hides truncated weights: three thirds of
      // 5461 sum to 16383, yet white still comes out as 255.
      for (int c = 0; c < 4; ++c) out[4 * x + c] = BYTE(std::clamp<int64_t>((acc[c] + 8192) / kFrameWindowFixedOne, 0, 255));
    }
  }
  return S_OK;
}

void FrameWindow_ClearKeys(tKVFRAMEWINDOW* window) {
  for (auto& f : window->frames) f = KVFRAMEWINDOW_FREE;
}

// The mode and pixel type are lost too, and FrameWindow_Configure does not set them, so
// FrameWindow_Init must run before reuse.
void FrameWindow_Free(tKVFRAMEWINDOW* window) {
  FrameWindowFreeImages(window);
  *window = tKVFRAMEWINDOW{};
  FrameWindow_ClearKeys(window);
}
