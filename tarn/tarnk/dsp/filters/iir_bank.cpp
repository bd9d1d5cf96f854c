/*
 * Spreads interleaved channels over stereo filters, two to a filter, with a mono filter for an odd
 * last channel. Design or Redesign sets channels_, and every other method derives its pair count
 * from that. Samples are then filtered in place, and each filter keeps its own memory between
 * calls, so a stream may be cut into blocks of any length. Before the first design the count is 0
 * and processing leaves the block untouched.
 */
#include "tarnk/dsp/filters/iir_bank.h"

namespace kvdsp {

HRESULT IIRBank::Design(KVIIR_TYPE type, KVIIR_DESIGN design, UINT order, double frequency, double frequency2,
                        double gainDb, UINT channels, UINT flags) {
  if (channels < 1 || channels > kMaxChannels) return E_INVALIDARG;
  channels_ = channels;
  HRESULT hr = S_OK;
  for (UINT p = 0; p < Pairs(); ++p) {
    // Five channels give three pairs, with 5, 3 and 1 channels left at each, so the widths are 2,
    // 2 and 1.
    const UINT width = (channels - 2 * p) >= 2 ? 2 : 1;
    const HRESULT one = filters_[p].Design(type, design, order, frequency, frequency2, gainDb, width, flags);
    // A failure does not end the loop; the other pairs are still designed and the last error is
    // returned.
    if (FAILED(one)) hr = one;
  }
  return hr;
}

HRESULT IIRBank::Redesign(KVIIR_TYPE type, KVIIR_DESIGN design, UINT order, double frequency, double frequency2,
                          double gainDb, UINT channels, UINT flags) {
  if (channels < 1 || channels > kMaxChannels) return E_INVALIDARG;
  // Read before channels_ changes. Going from 2 to 6 channels, only pair 0 has a past to keep; the
  // new pairs start silent.
  const UINT keptPairs = Pairs();
  channels_ = channels;
  HRESULT hr = S_OK;
  for (UINT p = 0; p < Pairs(); ++p) {
    const UINT width = (channels - 2 * p) >= 2 ? 2 : 1;
    // The copy is needed because a filter's Design clears its delay elements.
    const CKvIIR kept(filters_[p]);
    const HRESULT one = filters_[p].Design(type, design, order, frequency, frequency2, gainDb, width, flags);
    if (FAILED(one)) hr = one;
    if (p < keptPairs) filters_[p].SetDelayElementsFrom(kept);
  }
  return hr;
}

template <typename T>
void IIRBank::Process(T* block, UINT frames) {
  if (channels_ <= 2) {
    if (sizeof(T) == sizeof(float)) filters_[0].ProcessFloat(reinterpret_cast<float*>(block), reinterpret_cast<float*>(block), frames, 0);
    else filters_[0].ProcessDouble(reinterpret_cast<double*>(block), reinterpret_cast<double*>(block), frames, 0);
    return;
  }
  constexpr UINT kChunk = 256;
  T pairBuf[2 * kChunk];
  for (UINT done = 0; done < frames; done += kChunk) {
    const UINT n = frames - done < kChunk ? frames - done : kChunk;
    T* base = block + static_cast<size_t>(done) * channels_;
    for (UINT p = 0; p < Pairs(); ++p) {
      const UINT first = 2 * p, width = filters_[p].getChannels();
      // Packed at the pair's own width, which is the stride the filter steps by.
      for (UINT i = 0; i < n; ++i)
        for (UINT c = 0; c < width; ++c) pairBuf[i * width + c] = base[static_cast<size_t>(i) * channels_ + first + c];
      if (sizeof(T) == sizeof(float)) filters_[p].ProcessFloat(reinterpret_cast<float*>(pairBuf), reinterpret_cast<float*>(pairBuf), n, 0);
      else filters_[p].ProcessDouble(reinterpret_cast<double*>(pairBuf), reinterpret_cast<double*>(pairBuf), n, 0);
      for (UINT i = 0; i < n; ++i)
        for (UINT c = 0; c < width; ++c) base[static_cast<size_t>(i) * channels_ + first + c] = pairBuf[i * width + c];
    }
  }
}

void IIRBank::ProcessFloat(float* block, UINT frames) { Process(block, frames); }
void IIRBank::ProcessDouble(double* block, UINT frames) { Process(block, frames); }

void IIRBank::ResetAll() {
  for (UINT p = 0; p < Pairs(); ++p) filters_[p].ResetAll();
}

void IIRBank::SetDelayElementsFrom(const IIRBank& other) {
  // Pairs present in only one of the banks are left alone.
  const UINT pairs = Pairs() < other.Pairs() ? Pairs() : other.Pairs();
  for (UINT p = 0; p < pairs; ++p) filters_[p].SetDelayElementsFrom(other.filters_[p]);
}

}  // namespace kvdsp
