// The candidate formats offered to a plug-in pin that refused the chain's
// format: first other sample formats, then the other channel count, then
// lower rates, then the other channel count at lower precision.
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/fxhost/hostfilter.h"

namespace {

constexpr WORD kSearchTagPcm = 1;
constexpr WORD kSearchTagFloat = 3;
// Tried bits: which kinds of step have run out.
constexpr int kTriedChannels = 1;
// Rate and channels have one bit each, while the formats value 0xA sets two. The switch in
// KvFx_SearchFormat relies on the sums: 10 is formats alone, 11 adds channels, 14 adds rate and 15
// is all three.
constexpr int kTriedRate = 4;
constexpr int kTriedFormats = 0xA;
constexpr int kSearchPassLimit = 256;

enum class Step { None, SampleFormat, Channels, Rate };

struct Candidate {
  WORD tag;
  WORD channels;
  DWORD rate;
  WORD bits;
};

// The derived fields follow from the candidate: 24 bits in stereo at 44100 give a block of 6 bytes
// and 264600 bytes per second.
WAVEFORMATEX Build(const Candidate& c) {
  WAVEFORMATEX f{};
  f.wFormatTag = c.tag;
  f.nChannels = c.channels;
  f.nSamplesPerSec = c.rate;
  f.wBitsPerSample = c.bits;
  f.nBlockAlign = static_cast<WORD>(c.bits / 8 * c.channels);
  f.nAvgBytesPerSec = f.nBlockAlign * c.rate;
  f.cbSize = 0;
  return f;
}

// From 96000 the steps are 48000, 44100, 22050, 11025 and 8000. A rate not listed comes back
// unchanged, which makes the candidate equal to the start format and ends the search.
DWORD LowerRate(DWORD rate) {
  switch (rate) {
    case 96000: return 48000;
    case 48000: return 44100;
    case 44100: return 22050;
    case 22050: return 11025;
    case 11025: return 8000;
    case 32000: return 44100;
    default: return rate;
  }
}

}  // namespace

// Each pass offers the current candidate and then changes it by one step. Only S_OK accepts;
// another success code counts as a refusal. accepted may be null and is written only on
// acceptance.
HRESULT KvFx_SearchFormat(const WAVEFORMATEX& startFormat, const KvFormatOffer& offer, WAVEFORMATEX* accepted) {
  const Candidate start{startFormat.wFormatTag, startFormat.nChannels, startFormat.nSamplesPerSec,
                        startFormat.wBitsPerSample};
  Candidate c = start;
  int tried = 0;
  Step step = Step::None;
  // The first pass must not offer, because the candidate is still the format that was refused.
  bool skipOffer = true;
  HRESULT lastRefusal = VFW_E_TYPE_NOT_ACCEPTED;
  for (int pass = 0; pass < kSearchPassLimit; ++pass) {
    if (!skipOffer) {
      const WAVEFORMATEX f = Build(c);
      if (KvAudio_IsEqualFormat(&f, &startFormat)) return lastRefusal;
      const HRESULT hr = offer(f);
      if (hr == S_OK) {
        if (accepted) *accepted = f;
        return S_OK;
      }
      lastRefusal = FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    skipOffer = false;
    bool done = false;
    // Values not listed, such as 4 while the rate is falling, keep the step of the previous pass.
    switch (tried) {
      case 0:
      case 1:
      case 5: step = Step::SampleFormat; break;
      case 10: step = Step::Channels; tried = 0; break;
      case 11: step = Step::Rate; tried = 0; break;
      case 14: step = Step::Channels; tried = kTriedRate; break;
      case 15: done = true; break;
      default: break;
    }
    switch (step) {
      case Step::Channels:
        c.channels = c.channels == 2 ? 1 : 2;
        tried |= kTriedChannels;
        break;
      case Step::SampleFormat:
        // Float 64 in stereo goes to float 32, then PCM 32, 24, 16 and 8, then 24 in 32. After
        // that the start format is restored and tried becomes 10, which leads to the other channel
        // count.
        if (c.tag == kSearchTagFloat) {
          if (c.bits == 64) {
            c.bits = 32;
          } else if (c.bits == 32) {
            c.tag = kSearchTagPcm;
          }
        } else if (c.tag == kSearchTagPcm || c.tag == WAVE_FORMAT_KV_PCM8S) {
          if (c.bits == 32) c.bits = 24;
          else if (c.bits == 24) c.bits = 16;
          else if (c.bits == 16) c.bits = 8;
          else if (c.bits == 8) {
            c.tag = WAVE_FORMAT_KV_PCM24IN32;
            c.bits = 32;
          }
        } else if (c.tag == WAVE_FORMAT_KV_PCM24IN32) {
          if (start.tag == WAVE_FORMAT_KV_PCM24IN32) {
            c.tag = kSearchTagPcm;
          } else {
            c = start;
            tried |= kTriedFormats;
            skipOffer = true;
          }
        }
        break;
      case Step::Rate:
        tried |= kTriedRate;
        // At the lowest rate the candidate returns to the start format, and the sample formats are
        // walked again with the rate bit set.
        if (c.rate == 8000) {
          c = start;
          step = Step::SampleFormat;
          skipOffer = true;
        } else {
          c.rate = LowerRate(c.rate);
        }
        break;
      case Step::None: break;
    }
    if (done) return lastRefusal;
  }
  return lastRefusal;
}
