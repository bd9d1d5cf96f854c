/*
 * Reduces a wave format header to the one number the kernels dispatch on, and leads back from that
 * number to a tag and a container size. Type 0 means unrecognised, and the reverse lookups answer
 * 0 for it in turn. The silence and sound tests work on the header's tag instead, with the common
 * rule that unsigned 8-bit rests at 0x80 and the other kinds at zero. No state is kept, so calls
 * may come in any order, but header pointers are dereferenced unchecked and must be valid.
 */
#include "tarnk/dsp/kernels/sampletype.h"

#include <cstring>

#include "tarnk/dsp/kernels/sample_codec.h"

namespace {

// Reads beyond the plain WAVEFORMATEX part, so the caller must have seen the extensible tag first.
// The GUID is copied out bytewise, which frees the comparison from the header's alignment.
KVSAMPLETYPE TypeOfExtensible(const WAVEFORMATEX* f) {
  const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
  GUID sub;
  std::memcpy(&sub, &x->SubFormat, sizeof sub);
  if (sub == KSDATAFORMAT_SUBTYPE_PCM) {
    switch (f->wBitsPerSample) {
      case 8: return 16;
      case 16: return 17;
      case 24: return 18;
      // A 32-bit container is ambiguous, so the valid-bit count decides: 24 gives 48, 32 gives 19,
      // and another count, 0 included, is unknown.
      case 32: {
        WORD valid;
        std::memcpy(&valid, &x->Samples, sizeof valid);
        if (valid == 24) return 48;
        if (valid == 32) return 19;
        return 0;
      }
      default: return 0;
    }
  }
  if (sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
    if (f->wBitsPerSample == 32) return 32;
    if (f->wBitsPerSample == 64) return 33;
  }
  return 0;
}

}  // namespace

KVSAMPLETYPE KvAudio_GetSampleType(const WAVEFORMATEX* f) {
  const WORD b = f->wBitsPerSample;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
      return b == 8 ? 16 : b == 16 ? 17 : b == 24 ? 18 : b == 32 ? 19 : 0;
    case WAVE_FORMAT_IEEE_FLOAT:
      return b == 32 ? 32 : b == 64 ? 33 : 0;
    case WAVE_FORMAT_KV_PCM24IN32:
      return (b == 24 || b == 32) ? 48 : 0;
    // Only the 8-bit case differs from plain PCM. A 16-bit header with this tag gives 17, which
    // KvAudio_FormatTagFromSampleType turns into WAVE_FORMAT_PCM, so tags do not always survive
    // the round trip.
    case WAVE_FORMAT_KV_PCM8S:
      return b == 8 ? 49 : b == 16 ? 17 : b == 24 ? 18 : b == 32 ? 19 : 0;
    case WAVE_FORMAT_KV_PCMBE:
      // A single byte has no byte order, so 8 bits share type 16 with plain PCM.
      return b == 8 ? 16 : b == 16 ? 64 : b == 24 ? 65 : b == 32 ? 66 : 0;
    case WAVE_FORMAT_KV_WORD32:
      return b == 16 ? 128 : b == 24 ? 129 : 0;
    case WAVE_FORMAT_EXTENSIBLE:
      return TypeOfExtensible(f);
    default:
      return 0;
  }
}

WORD KvAudio_FormatTagFromSampleType(KVSAMPLETYPE t) {
  switch (t) {
    case 16: case 17: case 18: case 19: return WAVE_FORMAT_PCM;
    case 32: case 33: return WAVE_FORMAT_IEEE_FLOAT;
    case 48: return WAVE_FORMAT_KV_PCM24IN32;
    case 49: return WAVE_FORMAT_KV_PCM8S;
    case 64: case 65: case 66: return WAVE_FORMAT_KV_PCMBE;
    default: return 0;
  }
}

WORD KvAudio_BytesFromSampleType(KVSAMPLETYPE t) {
  switch (t) {
    case 16: case 49: return 1;
    case 17: case 64: return 2;
    case 18: case 65: return 3;
    case 19: case 32: case 48: case 66: return 4;
    case 33: return 8;
    default: return 0;
  }
}

// Container bits, not significant bits: type 48 gives 32, which KvAudio_GetSampleType accepts
// together with its tag.
WORD KvAudio_BitsFromSampleType(KVSAMPLETYPE t) { return static_cast<WORD>(KvAudio_BytesFromSampleType(t) * 8); }

double KvAudio_GetNormalizeFactor(int bits) {
  switch (bits) {
    case 8: return 128.0;
    case 16: return 32768.0;
    case 24: return 8388608.0;
    case 32: return 2147483648.0;
    default: return 1.0;
  }
}

// Extensible headers are compared by these four fields alone; SubFormat and the valid bits play no
// part.
BOOL KvAudio_IsEqualFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
  return a->nChannels == b->nChannels && a->nSamplesPerSec == b->nSamplesPerSec &&
         a->wBitsPerSample == b->wBitsPerSample && a->wFormatTag == b->wFormatTag;
}

HRESULT KvAudio_FillSilence(const WAVEFORMATEX* f, void* buffer, DWORD frames) {
  const uint32_t n = static_cast<uint32_t>(f->nBlockAlign) * frames;
  // Nothing to fill succeeds before the tag is examined, even for an unknown format.
  if (n == 0) return S_OK;
  int fill;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_KV_PCMBE:
      fill = f->wBitsPerSample == 8 ? 0x80 : 0;
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_KV_PCM24IN32:
    case WAVE_FORMAT_KV_PCM8S:
      fill = 0;
      break;
    case WAVE_FORMAT_EXTENSIBLE: {
      const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
      GUID sub;
      std::memcpy(&sub, &x->SubFormat, sizeof sub);
      if (sub == KSDATAFORMAT_SUBTYPE_PCM)
        fill = f->wBitsPerSample == 8 ? 0x80 : 0;
      else if (sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
        fill = 0;
      else
        return E_FAIL;  // no known silence for it: report rather than pretend
      break;
    }
    default:
      return E_FAIL;
  }
  // One repeated byte suffices because wider samples are silent as all zero bytes, in either byte
  // order.
  std::memset(buffer, fill, n);
  return S_OK;
}

// Full scale is 32768, so 0.5 gives 16384 while 1.0 is limited to 32767.
SHORT KvAudio_DoubleToPcm16(double x) { return static_cast<SHORT>(kvdsp::TruncLimit(x * 32768.0, -32768, 32767)); }

signed char KvAudio_DoubleToPcm8(double x) {
  return static_cast<signed char>(kvdsp::TruncLimit(x * 128.0, -128, 127));
}

HRESULT KvAudio_HasSound(const WAVEFORMATEX* f, const void* data, DWORD count) {
  // An empty block counts as silent before the tag is checked, so an unknown tag yields E_FAIL
  // only when there are frames.
  if (static_cast<uint64_t>(f->nBlockAlign) * count == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  const WORD bits = f->wBitsPerSample;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_KV_PCMBE:
    case WAVE_FORMAT_KV_PCM24IN32:
    case WAVE_FORMAT_KV_PCM8S:
      break;
    default:
      return E_FAIL;
  }
  // Every frame counts; callers pass one.
  for (DWORD i = 0; i < count; ++i, p += f->nBlockAlign) {
    bool sound = false;
    switch (f->wFormatTag) {
      case WAVE_FORMAT_IEEE_FLOAT: {
        // The first channel in 16-bit resolution; with two channels the second
        // as well. A frame smaller than its samples is not read past.
        const unsigned size = bits / 8;
        // This break leaves the switch with sound still false, so the frame counts as silent.
        if ((bits != 32 && bits != 64) || f->nBlockAlign < size) break;
        double x = bits == 64 ? kvdsp::Sample<33>::ReadF(p) : kvdsp::Sample<32>::ReadF(p);
        // Values below one 16-bit step are silence: 0.00003 scales to about 0.98 and truncates to
        // 0.
        sound = kvdsp::TruncLimit(x * 32768.0, INT32_MIN, INT32_MAX) != 0;
        if (!sound && f->nChannels == 2 && f->nBlockAlign >= 2 * size) {
          const uint8_t* q = p + size;
          double y = bits == 64 ? kvdsp::Sample<33>::ReadF(q) : kvdsp::Sample<32>::ReadF(q);
          sound = KvAudio_DoubleToPcm16(y) != 0;
        }
        break;
      }
      case WAVE_FORMAT_PCM:
      case WAVE_FORMAT_KV_PCMBE:
        if (bits == 8)
          sound = p[0] != 0x80;
        else if (bits == 16 && f->nBlockAlign >= 2)
          sound = (p[0] | p[1]) != 0;
        else if (bits == 24 && f->nBlockAlign >= 3)
          sound = (p[0] | p[1] | p[2]) != 0;
        break;
      case WAVE_FORMAT_KV_PCM24IN32:
        sound = f->nBlockAlign >= 4 && kvdsp::Load32(p) != 0;
        break;
      case WAVE_FORMAT_KV_PCM8S:
        sound = p[0] != 0;
        break;
    }
    if (sound) return 1;
  }
  return 0;
}
