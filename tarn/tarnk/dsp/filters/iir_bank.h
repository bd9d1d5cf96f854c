// A low-pass for any number of interleaved channels, as the sample-rate
// converters need it: one CKvIIR per pair of channels. One or two channels run
// the single filter straight over the block; wider blocks are filtered pair by
// pair through a small stack buffer, so processing never allocates.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/filters/iir.h"

namespace kvdsp {

class IIRBank {
 public:
  static constexpr UINT kMaxChannels = 32;

  HRESULT Design(KVIIR_TYPE type, KVIIR_DESIGN design, UINT order, double frequency, double frequency2,
                 double gainDb, UINT channels, UINT flags);
  // Designs anew and keeps every section's delay elements, so a filter
  // re-designed while audio runs continues from its memory. Allocates nothing.
  HRESULT Redesign(KVIIR_TYPE type, KVIIR_DESIGN design, UINT order, double frequency, double frequency2,
                   double gainDb, UINT channels, UINT flags);
  void ProcessFloat(float* block, UINT frames);
  void ProcessDouble(double* block, UINT frames);
  void ResetAll();
  void SetDelayElementsFrom(const IIRBank& other);
  UINT channels() const { return channels_; }
  const CKvIIR& pair(UINT index) const { return filters_[index]; }

 private:
  template <typename T>
  void Process(T* block, UINT frames);
  UINT Pairs() const { return (channels_ + 1) / 2; }

  UINT channels_ = 0;
  CKvIIR filters_[kMaxChannels / 2];
};

}  // namespace kvdsp
