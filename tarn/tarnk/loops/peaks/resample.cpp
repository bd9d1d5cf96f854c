/*
 * Merges stored minimum/maximum pairs into coarser peaks, channel by channel. One template does
 * the work for four value types, and it is reached either through DecimateZeroAnchored, which
 * returns the number of peaks, or through a function pointer that returns only an HRESULT. Both
 * routes pass the peak type through NormalPeakType before choosing the instance. Upsampling is not
 * offered: a peak span smaller than the entry span yields no function.
 */
#include <vector>

#include "tarnk/loops/peaks/peakkernels.h"
#include "tarnk/loops/peaks/peakresample.h"

namespace kvpeak {
namespace {

// err holds the frames the open peak still lacks. With p 10, q 4, o 0 it runs 6, 2, -2 and closes
// after three entries, then 4, 0 and closes after two: five entries of 4 frames fill two peaks of
// 10.
template <class V>
LONGLONG Decimate(V* out, LONGLONG p, LONGLONG q, LONGLONG o, const V* in, LONGLONG n, LONG c) {
  // Starting at zero means a channel whose values all lie between 5 and 9 is stored as 0 to 9.
  std::vector<V> lo(static_cast<size_t>(c), V(0)), hi(static_cast<size_t>(c), V(0));
  LONGLONG err = p - o, written = 0;
  for (LONGLONG e = 0; e < n; ++e) {
    err -= q;
    const V* pr = in + static_cast<size_t>(e) * 2 * c;
    for (LONG ch = 0; ch < c; ++ch) {
      if (pr[2 * ch] < lo[ch]) lo[ch] = pr[2 * ch];
      if (pr[2 * ch + 1] > hi[ch]) hi[ch] = pr[2 * ch + 1];
    }
    // A peak closes when its entries reach its span exactly, so peaks stay on
    // the grid of frames per peak instead of trailing it by one entry.
    if (err <= 0 || e == n - 1) {
      // At most one peak is written per entry, and only after that entry was read, so out may be
      // the same buffer as in.
      V* po = out + static_cast<size_t>(written) * 2 * c;
      for (LONG ch = 0; ch < c; ++ch) {
        po[2 * ch] = lo[ch];
        po[2 * ch + 1] = hi[ch];
        lo[ch] = V(0);
        hi[ch] = V(0);
      }
      ++written;
      // Adding p instead of resetting to it carries the overshoot into the next peak, which keeps
      // rounding from piling up.
      err += p;
    }
  }
  return written;
}

// Adapts Decimate to the exported signature. The peak count is dropped, so callers must work it
// out themselves.
template <class V>
HRESULT Exported(void* output, LONG framesPerPeak, LONG framesPerEntry, LONG startOffset, const void* entries,
                 LONG entryCount, LONG channels) {
  Decimate(static_cast<V*>(output), framesPerPeak, framesPerEntry, startOffset, static_cast<const V*>(entries),
           entryCount, channels);
  return S_OK;
}

}  // namespace

LONGLONG DecimateZeroAnchored(KVSAMPLETYPE peakType, void* output, LONGLONG framesPerPeak, LONGLONG framesPerEntry,
                              LONGLONG startOffset, const void* entries, LONGLONG entryCount, LONG channels) {
  // Comes before the type check, so an unsupported type with no entries gives 0, not -1.
  if (channels < 1 || entryCount < 1) return 0;
  switch (NormalPeakType(peakType)) {
    case KVSAMPLETYPE_PCM8S:
      return Decimate(static_cast<int8_t*>(output), framesPerPeak, framesPerEntry, startOffset,
                      static_cast<const int8_t*>(entries), entryCount, channels);
    case KVSAMPLETYPE_PCM16:
      return Decimate(static_cast<int16_t*>(output), framesPerPeak, framesPerEntry, startOffset,
                      static_cast<const int16_t*>(entries), entryCount, channels);
    case KVSAMPLETYPE_PCM32:
      return Decimate(static_cast<int32_t*>(output), framesPerPeak, framesPerEntry, startOffset,
                      static_cast<const int32_t*>(entries), entryCount, channels);
    case KVSAMPLETYPE_FLOAT32:
      return Decimate(static_cast<float*>(output), framesPerPeak, framesPerEntry, startOffset,
                      static_cast<const float*>(entries), entryCount, channels);
    default: return -1;
  }
}

}  // namespace kvpeak

using namespace kvpeak;

extern "C" KVPEAKRESAMPLEFUNC KvAudioPeak_GetPeakResampleFunction(KVSAMPLETYPE peakType, BOOL upsample) {
  if (upsample) return nullptr;
  switch (NormalPeakType(peakType)) {
    case KVSAMPLETYPE_PCM8S: return &Exported<int8_t>;
    case KVSAMPLETYPE_PCM16: return &Exported<int16_t>;
    case KVSAMPLETYPE_PCM32: return &Exported<int32_t>;
    case KVSAMPLETYPE_FLOAT32: return &Exported<float>;
    default: return nullptr;
  }
}

// Equal spans still count as decimation: with offset 0 each entry becomes its own peak, widened to
// include zero.
extern "C" HRESULT KvAudioPeak_Resample(KVSAMPLETYPE peakType, void* output, LONG framesPerPeak, LONG framesPerEntry,
                                        LONG startOffset, const void* entries, LONG entryCount, LONG channels) {
  KVPEAKRESAMPLEFUNC f = KvAudioPeak_GetPeakResampleFunction(peakType, framesPerPeak < framesPerEntry);
  if (!f) return E_UNEXPECTED;
  return f(output, framesPerPeak, framesPerEntry, startOffset, entries, entryCount, channels);
}
