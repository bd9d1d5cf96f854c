// The kernel's recursive filter: a cascade of up to fifteen first- and
// second-order sections over one or two interleaved channels, with a dry path
// that turns a filter into a boost or cut around its pass band.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

enum KVIIR_TYPE : INT32 {
  KVIIR_LOWPASS = 0,
  KVIIR_HIGHPASS = 1,
  KVIIR_BANDSTOP = 2,
  KVIIR_BANDPASS = 3,
};

enum KVIIR_DESIGN : INT32 {
  KVIIR_BUTTERWORTH = 0,
  KVIIR_CHEBYSHEV = 1,  // type I, 0.5 dB pass-band ripple
  KVIIR_BESSEL = 2,
  KVIIR_ZPLANE = 3,     // single resonator (band-pass) or notch (band-stop)
};

// Design flag: never use the SSE2 stereo path.
#define KVIIR_FLAG_NOSIMD 0x1u

#define KVIIR_MAX_SECTIONS 15

// One section: w = v + a1*w1 + a2*w2; y = b0*w + b1*w1 + b2*w2. The delay
// elements are w1 of channel 0 and 1, then w2 of channel 0 and 1.
struct tKVIIR_BIQUAD {
  double b0, b1, b2;
  double a1, a2;
  double w1[2];
  double w2[2];
};

// Reserved polynomial form of a design; kept zero.
struct tKVIIR_POLYNOMIAL {
  UINT32 degree;
  double coefficient[16];
};

class KVAPI CKvIIR {
 public:
  CKvIIR();
  // A copy of other, or an empty filter when other is null.
  explicit CKvIIR(const CKvIIR* other);
  CKvIIR(const CKvIIR& other) = default;
  CKvIIR& operator=(const CKvIIR& other) = default;

  // Designs the filter. frequency is a fraction of the sample rate (at most
  // 0.5); frequency2 is the bandwidth in octaves for the band types, or Q for
  // the z-plane designs; gainDb 0 gives a plain filter. channels is 1 or 2.
  HRESULT Design(KVIIR_TYPE type, KVIIR_DESIGN design, UINT order, double frequency, double frequency2,
                 double gainDb, UINT channels, UINT flags);

  UINT getChannels() const { return channels_; }
  UINT getLastChannelMask() const { return lastMask_; }
  UINT getNumBiquads() const { return sectionCount_; }
  double getGain() const { return gain_; }
  double getDry() const { return dry_; }
  const tKVIIR_POLYNOMIAL* getPolynomial(UINT index) const { return index < 2 ? &polynomial_[index] : nullptr; }
  const tKVIIR_BIQUAD* getBiquad(UINT index) const { return index < sectionCount_ ? &sections_[index] : nullptr; }

  // Filters the channels named by mask (bit 0 channel 0, bit 1 channel 1; 0
  // means both) of an interleaved block; destination may be the source.
  void ProcessFloat(float* destination, const float* source, UINT frames, UINT mask);
  void ProcessDouble(double* destination, const double* source, UINT frames, UINT mask);
  void Reset(UINT mask);
  void ResetAll();
  // Takes the delay elements of other's sections (a filter carried across a
  // re-design keeps its memory).
  void SetDelayElementsFrom(const CKvIIR& other);

 private:
  void Clear();
  void TakeMask(UINT mask);

  UINT channels_;
  UINT lastMask_;
  tKVIIR_POLYNOMIAL polynomial_[2];
  UINT sectionCount_;
  tKVIIR_BIQUAD sections_[KVIIR_MAX_SECTIONS];
  double gain_;
  double dry_;
  UINT vector_;
};
