/*
 * Works on single channels of interleaved audio: silencing, copying, swapping, mixing to mono,
 * spreading mono, and splitting or joining stereo. Most entry points turn the format into a
 * Layout, refuse sample types and channel numbers they cannot handle, and then walk the buffer
 * frame by frame, using the slot width to find a channel and the type's own size to move its
 * bytes. Nothing is kept between calls. Several functions also work within one buffer, and there
 * the direction of the walk and the temporary copies are what keep unread samples intact.
 */
#include "tarnk/dsp/kernels/channelops.h"

#include <cstring>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sample_codec.h"

namespace kvdsp {
namespace {

// The layout of a format as the channel operations read it. A format whose
// channel count or block alignment cannot describe a frame of its samples is
// refused before it sizes anything.
struct Layout {
  KVSAMPLETYPE type;
  size_t channels;
  size_t width;  // bytes of one sample slot, block alignment / channels
  size_t frame;  // block alignment
};

// For a 2-byte type in stereo, a block alignment of 8 gives a 4-byte slot and passes, while 2
// gives a 1-byte slot and fails. A type of unknown size (0 bytes) passes here, so callers must
// check the type or the move width themselves.
bool ReadLayout(const WAVEFORMATEX* f, Layout* l) {
  if (f->nChannels == 0) return false;
  l->type = KvAudio_GetSampleType(f);
  l->channels = f->nChannels;
  l->width = f->nBlockAlign / f->nChannels;
  l->frame = f->nBlockAlign;
  const WORD bytes = KvAudio_BytesFromSampleType(l->type);
  return l->width != 0 && (bytes == 0 || l->width >= bytes);
}

// The swap and averaging code keeps one sample in a 4-byte buffer and relies on these types
// fitting it.
bool IsBasicType(KVSAMPLETYPE t) { return (t >= 16 && t <= 19) || t == 32; }

bool ChannelOk(const Layout& l, LONG c) { return c >= 0 && static_cast<size_t>(c) < l.channels; }

// Bytes a sample of the type occupies when it is moved bit for bit.
size_t MoveWidth(KVSAMPLETYPE t) { return KvAudio_BytesFromSampleType(t); }

// Adds in double without limiting, so the sum may lie outside the normal range until the caller
// divides or stores it.
template <int T>
double SumFrame(const u8* p, size_t channels, size_t width) {
  double sum = 0.0;
  for (size_t c = 0; c < channels; ++c) sum += ReadNormal<T>(p + c * width);
  return sum;
}

// The mono output keeps the source's slot width, padding included. Each frame is summed before its
// result is stored, and the output never gets ahead of the input, so both may start at the same
// address.
template <int T>
void DownToMono(u8* d, const u8* s, const Layout& l, LONG frames, bool average) {
  const double n = static_cast<double>(l.channels);
  for (LONG i = 0; i < frames; ++i, s += l.frame, d += l.width) {
    const double sum = SumFrame<T>(s, l.channels, l.width);
    StoreNormal<T>(d, average ? sum / n : sum);
  }
}

// Unsigned 8-bit averaging works in 16-bit integers.
void AverageU8ToMono(u8* d, const u8* s, const Layout& l, LONG frames) {
  const int32_t n = static_cast<int32_t>(l.channels);
  for (LONG i = 0; i < frames; ++i, s += l.frame, d += l.width) {
    int32_t sum = 0;
    // Bytes are centred on 0 and scaled by 256, which keeps a fraction through the division. 128
    // and 131 sum to 768, average 384 and store 129; 128 and 125 average -384, and the shift
    // rounds down to -2, storing 126.
    for (size_t c = 0; c < l.channels; ++c) sum += static_cast<int16_t>((s[c * l.width] - 128) * 256);
    const int32_t avg = static_cast<int32_t>(Limit(sum / n, -32768, 32767));
    *d = static_cast<u8>((avg >> 8) + 128);
  }
}

// Handles three cases: equal counts are a plain copy, many channels go to one by sum or average,
// and one channel is repeated into many. Other combinations, such as six to two, fail.
HRESULT ChangeChannels(void* dv, LONG dch, const void* sv, const WAVEFORMATEX* sf, LONG frames, bool average) {
  Layout l;
  if (!ReadLayout(sf, &l)) return E_FAIL;
  const LONG sch = static_cast<LONG>(l.channels);
  if (sch == dch) return KvAudio_Copy(sf, dv, sf, sv, frames, 1.0f);
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  if (sch > dch) {
    // A destination count of 0 or less also ends here, because any valid source count is larger.
    if (dch != 1) return E_FAIL;
    // The type is checked before the frame count, so an unsupported type fails even when there is
    // nothing to convert.
    switch (l.type) {
      case 16: case 17: case 18: case 19: case 32: case 33: case 49: case 64: case 65: case 66: break;
      default: return E_FAIL;
    }
    if (frames < 1) return S_OK;
    switch (l.type) {
      case 16:
        if (average) AverageU8ToMono(d, s, l, frames);
        else DownToMono<16>(d, s, l, frames, false);
        break;
      case 17: DownToMono<17>(d, s, l, frames, average); break;
      case 18: DownToMono<18>(d, s, l, frames, average); break;
      case 19: DownToMono<19>(d, s, l, frames, average); break;
      case 32: DownToMono<32>(d, s, l, frames, average); break;
      case 33: DownToMono<33>(d, s, l, frames, average); break;
      case 49: DownToMono<49>(d, s, l, frames, average); break;
      case 64: DownToMono<64>(d, s, l, frames, average); break;
      case 65: DownToMono<65>(d, s, l, frames, average); break;
      case 66: DownToMono<66>(d, s, l, frames, average); break;
    }
    return S_OK;
  }
  // Mono to many: copied bit for bit, from the last frame back so that the
  // mono data may sit at the start of the destination.
  if (sch != 1) return E_FAIL;
  const size_t w = MoveWidth(l.type);
  if (w == 0) return E_FAIL;
  if (frames < 1) return S_OK;
  const size_t dframe = static_cast<size_t>(dch) * l.width;
  for (LONG i = frames - 1; i >= 0; --i) {
    // The sample is held in v because the destination frame can cover the place it came from, as
    // frame 0 does in a shared buffer.
    u8 v[8];
    std::memcpy(v, s + static_cast<size_t>(i) * l.frame, w);
    u8* df = d + static_cast<size_t>(i) * dframe;
    for (LONG c = dch - 1; c >= 0; --c) std::memcpy(df + static_cast<size_t>(c) * l.width, v, w);
  }
  return S_OK;
}

// The three buffers must not overlap, since the samples are moved with memcpy. W is a template
// argument so that each copy has a size fixed at compile time.
template <size_t W>
void Deinterleave(u8* l, u8* r, const u8* s, LONG frames) {
  for (LONG i = 0; i < frames; ++i) {
    std::memcpy(l + i * W, s + 2 * i * W, W);
    std::memcpy(r + i * W, s + (2 * i + 1) * W, W);
  }
}

template <size_t W>
void Interleave(u8* d, const u8* l, const u8* r, LONG frames) {
  for (LONG i = 0; i < frames; ++i) {
    std::memcpy(d + 2 * i * W, l + i * W, W);
    std::memcpy(d + (2 * i + 1) * W, r + i * W, W);
  }
}

// Gives the bytes per sample for the types that can be split and joined. Type 18 is among those
// that give 0, which the callers report as E_NOTIMPL.
size_t InterleaveWidth(KVSAMPLETYPE t) {
  switch (t) {
    case 16: return 1;
    case 17: return 2;
    case 19: case 32: case 48: return 4;
    case 33: return 8;
    default: return 0;
  }
}

}  // namespace

// Vector versions of the 4-byte de-interleave and interleave (bits move
// unchanged, so every version gives the same result).
void DeinterleaveVector4(u8* l, u8* r, const u8* s, LONG frames);
void InterleaveVector4(u8* d, const u8* l, const u8* r, LONG frames);
bool UseVectorInterleave();

}  // namespace kvdsp

using kvdsp::Layout;
using kvdsp::u8;

HRESULT KvAudio_FillSilenceChannel(const WAVEFORMATEX* f, void* buffer, LONG channel, DWORD frames) {
  // This also refuses a format with 0 channels, as every channel number is then above -1, so the
  // division further down cannot be by zero.
  if (channel < 0 || channel > static_cast<LONG>(f->nChannels) - 1) return E_FAIL;
  if (frames == 0) return S_OK;
  if (f->nChannels == 1) return KvAudio_FillSilence(f, buffer, frames);
  const WORD bits = f->wBitsPerSample;
  int fill;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_IEEE_FLOAT:
      if (bits != 32 && bits != 64) return E_FAIL;
      fill = 0;
      break;
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_KV_PCM24IN32:
    case WAVE_FORMAT_KV_PCM8S:
    case WAVE_FORMAT_KV_PCMBE:
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return E_FAIL;
      // Silence in unsigned 8-bit is the midpoint 0x80; in signed 8-bit and the wider formats it
      // is 0.
      fill = (bits == 8 && f->wFormatTag != WAVE_FORMAT_KV_PCM8S) ? 0x80 : 0;
      break;
    default:
      return E_FAIL;
  }
  // The sample slot is the block alignment's share, never less than the bits
  // need, so a frame is never written past.
  const size_t width = f->nBlockAlign / f->nChannels;
  if (width < static_cast<size_t>(bits / 8)) return E_FAIL;
  auto* p = static_cast<u8*>(buffer) + static_cast<size_t>(channel) * width;
  // The whole slot is filled, padding included, whereas KvAudio_MuteChannel writes only the
  // sample's own bytes.
  for (DWORD i = 0; i < frames; ++i, p += f->nBlockAlign) std::memset(p, fill, width);
  return S_OK;
}

// Repeats one source channel into every channel of the destination. Only the slot widths are
// compared, not the sample types, so the caller must see that the destination type matches. With
// one buffer and one layout for both sides it works in place, because the source sample is only
// ever overwritten with itself.
HRESULT KvAudio_CopyChannelToAll(void* dv, const void* sv, const WAVEFORMATEX* sf, const WAVEFORMATEX* df,
                                 LONG sc, LONG frames) {
  Layout s, d;
  if (!kvdsp::ReadLayout(sf, &s) || !kvdsp::ReadLayout(df, &d)) return E_FAIL;
  if (!kvdsp::IsBasicType(s.type)) return E_FAIL;
  const size_t w = kvdsp::MoveWidth(s.type);
  if (d.width != s.width) return E_FAIL;
  if (!kvdsp::ChannelOk(s, sc)) return E_INVALIDARG;
  const auto* sp = static_cast<const u8*>(sv) + static_cast<size_t>(sc) * s.width;
  auto* dp = static_cast<u8*>(dv);
  for (LONG i = 0; i < frames; ++i, sp += s.frame)
    for (size_t c = 0; c < d.channels; ++c, dp += d.width) std::memmove(dp, sp, w);
  return S_OK;
}

HRESULT KvAudio_CopyChannelToChannel(void* buffer, const WAVEFORMATEX* f, LONG sc, LONG dc, LONG frames) {
  // A mono format succeeds at once, before the type or the channel numbers are looked at.
  if (f->nChannels == 1) return S_OK;
  Layout l;
  if (!kvdsp::ReadLayout(f, &l) || !kvdsp::IsBasicType(l.type)) return E_FAIL;
  if (!kvdsp::ChannelOk(l, sc) || !kvdsp::ChannelOk(l, dc)) return E_INVALIDARG;
  auto* p = static_cast<u8*>(buffer);
  const size_t w = kvdsp::MoveWidth(l.type);
  // With sc equal to dc source and destination are the same bytes, which memmove allows.
  for (LONG i = 0; i < frames; ++i, p += l.frame) std::memmove(p + dc * l.width, p + sc * l.width, w);
  return S_OK;
}

HRESULT KvAudio_MuteChannel(void* buffer, const WAVEFORMATEX* f, LONG channel, LONG frames) {
  if (f->nChannels == 1) return S_OK;
  Layout l;
  if (!kvdsp::ReadLayout(f, &l) || !kvdsp::IsBasicType(l.type)) return E_FAIL;
  if (!kvdsp::ChannelOk(l, channel)) return E_INVALIDARG;
  // The unsigned 8-bit type rests at 0x80; the other basic types are silent with all bytes 0.
  const int fill = l.type == KVSAMPLETYPE_PCM8 ? 0x80 : 0;
  auto* p = static_cast<u8*>(buffer) + channel * l.width;
  const size_t w = kvdsp::MoveWidth(l.type);
  for (LONG i = 0; i < frames; ++i, p += l.frame) std::memset(p, fill, w);
  return S_OK;
}

// Exchanges the first two slots of each frame in place. In formats with more channels the rest
// stay where they are, and padding inside the slots is not moved.
HRESULT KvAudio_SwapStereoChannels(void* buffer, const WAVEFORMATEX* f, LONG frames) {
  if (f->nChannels == 1) return S_OK;
  Layout l;
  if (!kvdsp::ReadLayout(f, &l) || !kvdsp::IsBasicType(l.type)) return E_FAIL;
  auto* p = static_cast<u8*>(buffer);
  const size_t w = kvdsp::MoveWidth(l.type);
  for (LONG i = 0; i < frames; ++i, p += l.frame) {
    u8 t[4];
    std::memcpy(t, p, w);
    std::memcpy(p, p + l.width, w);
    std::memcpy(p + l.width, t, w);
  }
  return S_OK;
}

// Writes only the first two channels of each destination frame; further channels and padding keep
// what the destination held.
HRESULT KvAudio_CopySwapStereoChannels(void* dv, const void* sv, const WAVEFORMATEX* f, LONG frames) {
  if (f->nChannels == 1) return S_OK;
  Layout l;
  if (!kvdsp::ReadLayout(f, &l) || !kvdsp::IsBasicType(l.type)) return E_FAIL;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const size_t w = kvdsp::MoveWidth(l.type);
  for (LONG i = 0; i < frames; ++i, d += l.frame, s += l.frame) {
    u8 left[4], right[4];  // read both first: the buffers may be one
    std::memcpy(left, s, w);
    std::memcpy(right, s + l.width, w);
    std::memcpy(d, right, w);
    std::memcpy(d + l.width, left, w);
  }
  return S_OK;
}

// Going to mono, the channels are added and not divided: two at 0.25 make 0.5, where
// KvAudio_ChannelChangeAvg makes 0.25. The two functions differ in nothing else.
HRESULT KvAudio_ChannelChange(void* d, LONG dch, const void* s, const WAVEFORMATEX* sf, LONG frames) {
  return kvdsp::ChangeChannels(d, dch, s, sf, frames, false);
}

HRESULT KvAudio_ChannelChangeAvg(void* d, LONG dch, const void* s, const WAVEFORMATEX* sf, LONG frames) {
  return kvdsp::ChangeChannels(d, dch, s, sf, frames, true);
}

HRESULT KvAudio_CopyChannelToMultiMono(void* dv, const WAVEFORMATEX* df, const void* sv, const WAVEFORMATEX* sf,
                                       LONG sc, LONG frames) {
  Layout s, d;
  if (!kvdsp::ReadLayout(sf, &s) || !kvdsp::ReadLayout(df, &d)) return E_INVALIDARG;
  const size_t w = kvdsp::MoveWidth(s.type);
  if (s.type != d.type || w == 0) return E_INVALIDARG;
  if (!kvdsp::ChannelOk(s, sc)) return E_INVALIDARG;
  if (frames < 1) return S_OK;
  // Both buffers are walked as tightly packed samples: the steps use the sample size, not the
  // block alignment, so slots with padding do not fit this function.
  const size_t sstep = s.channels * w, dstep = d.channels * w;
  const auto* sp = static_cast<const u8*>(sv) + static_cast<size_t>(sc) * w;
  auto* dp = static_cast<u8*>(dv);
  // Takes the sample out of the source before writing frame i, since that frame may cover it when
  // both buffers are one.
  auto spread = [&](LONG i) {
    u8 v[8];
    std::memcpy(v, sp + i * sstep, w);
    u8* f = dp + i * dstep;
    for (size_t c = d.channels; c-- > 0;) std::memcpy(f + c * w, v, w);
  };
  // The direction protects source frames not yet read when the buffers are one. From 2 to 6
  // channels of 2 bytes, destination frame 0 covers bytes 0 to 11 and would destroy source frames
  // 1 and 2, so the walk starts at the end; with no more channels than the source it can run
  // forward.
  if (d.channels <= s.channels)
    for (LONG i = 0; i < frames; ++i) spread(i);
  else
    for (LONG i = frames - 1; i >= 0; --i) spread(i);
  return S_OK;
}

HRESULT KvAudio_ExtractChannel(void* dv, LONG channel, const void* sv, const WAVEFORMATEX* sf, LONG frames) {
  if (sf->nChannels == 1) return KvAudio_Copy(sf, dv, sf, sv, frames, 1.0f);
  Layout l;
  if (!kvdsp::ReadLayout(sf, &l) || !kvdsp::IsBasicType(l.type)) return E_FAIL;
  if (!kvdsp::ChannelOk(l, channel)) return E_INVALIDARG;
  const size_t w = kvdsp::MoveWidth(l.type);
  const auto* s = static_cast<const u8*>(sv) + channel * l.width;
  auto* d = static_cast<u8*>(dv);
  // The output is packed by sample size, so slot padding is dropped, unlike the mono made by
  // ChangeChannels. The write position never passes the read position, and memmove covers any
  // overlap, so extraction within one buffer works.
  for (LONG i = 0; i < frames; ++i, s += l.frame, d += w) std::memmove(d, s, w);
  return S_OK;
}

// Replaces every channel with the average of its frame and keeps the channel count, so a stereo
// buffer stays stereo with equal sides. The average is complete before anything is written, so
// source and destination may be the same buffer.
HRESULT KvAudio_MonoChannel(void* dv, const void* sv, const WAVEFORMATEX* f, LONG frames) {
  if (f->nChannels == 1) return KvAudio_Copy(f, dv, f, sv, frames, 1.0f);
  Layout l;
  if (!kvdsp::ReadLayout(f, &l)) return E_FAIL;
  switch (l.type) {
    case 16: case 17: case 18: case 19: case 32: break;
    default: return E_FAIL;
  }
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const size_t n = l.channels, w = l.width;
  for (LONG i = 0; i < frames; ++i, d += l.frame, s += l.frame) {
    u8 avg[4];
    switch (l.type) {
      case 16: {
        int32_t sum = 0;
        // The raw bytes can be averaged without removing the 0x80 offset, because the offset
        // averages to itself: 128 and 131 give 259 / 2 = 129.
        for (size_t c = 0; c < n; ++c) sum += s[c * w];
        avg[0] = static_cast<u8>(sum / static_cast<int32_t>(n));
        break;
      }
      case 17: {
        int32_t sum = 0;
        // The 32-bit sum cannot overflow: 65535 channels, the most the format can state, at -32768
        // come to -2147450880. The division drops the fraction toward zero, so -3 / 2 gives -1.
        for (size_t c = 0; c < n; ++c) sum += kvdsp::Sample<17>::Read(s + c * w);
        kvdsp::Sample<17>::Write(avg, sum / static_cast<int32_t>(n));
        break;
      }
      case 18:
        kvdsp::StoreNormal<18>(avg, kvdsp::SumFrame<18>(s, n, w) / static_cast<double>(n));
        break;
      case 19: {
        // Two full-scale 32-bit samples already exceed 32 bits, so the sum is 64 bits wide. The
        // average lies within the range of its inputs, so narrowing it back loses nothing.
        int64_t sum = 0;
        for (size_t c = 0; c < n; ++c) sum += kvdsp::Sample<19>::Read(s + c * w);
        kvdsp::Sample<19>::Write(avg, static_cast<int32_t>(sum / static_cast<int64_t>(n)));
        break;
      }
      case 32:
        kvdsp::Sample<32>::WriteF(avg, kvdsp::SumFrame<32>(s, n, w) / static_cast<double>(n));
        break;
    }
    const size_t bytes = kvdsp::MoveWidth(l.type);
    for (size_t c = 0; c < n; ++c) std::memcpy(d + c * w, avg, bytes);
  }
  return S_OK;
}

// Splits stereo into two packed mono buffers. Only the sample size matters, as the bits are moved
// unchanged; an unsupported type is reported even when frames is 0.
HRESULT KvAudio_DeInterleave(void* left, void* right, const void* source, KVSAMPLETYPE type, LONG frames) {
  const size_t w = kvdsp::InterleaveWidth(type);
  if (w == 0) return E_NOTIMPL;
  if (frames < 1) return S_OK;
  auto* l = static_cast<u8*>(left);
  auto* r = static_cast<u8*>(right);
  const auto* s = static_cast<const u8*>(source);
  switch (w) {
    case 1: kvdsp::Deinterleave<1>(l, r, s, frames); break;
    case 2: kvdsp::Deinterleave<2>(l, r, s, frames); break;
    case 4:
      if (kvdsp::UseVectorInterleave()) kvdsp::DeinterleaveVector4(l, r, s, frames);
      else kvdsp::Deinterleave<4>(l, r, s, frames);
      break;
    case 8: kvdsp::Deinterleave<8>(l, r, s, frames); break;
  }
  return S_OK;
}

// The reverse of KvAudio_DeInterleave, with the same types and the same order of checks. The
// destination must hold 2 * frames samples.
HRESULT KvAudio_Interleave(void* destination, const void* left, const void* right, KVSAMPLETYPE type, LONG frames) {
  const size_t w = kvdsp::InterleaveWidth(type);
  if (w == 0) return E_NOTIMPL;
  if (frames < 1) return S_OK;
  auto* d = static_cast<u8*>(destination);
  const auto* l = static_cast<const u8*>(left);
  const auto* r = static_cast<const u8*>(right);
  switch (w) {
    case 1: kvdsp::Interleave<1>(d, l, r, frames); break;
    case 2: kvdsp::Interleave<2>(d, l, r, frames); break;
    case 4:
      if (kvdsp::UseVectorInterleave()) kvdsp::InterleaveVector4(d, l, r, frames);
      else kvdsp::Interleave<4>(d, l, r, frames);
      break;
    case 8: kvdsp::Interleave<8>(d, l, r, frames); break;
  }
  return S_OK;
}

// Repairs a PCM format in place and returns 1 if it changed a field; other format tags are left
// alone.
BOOL KvAudio_FixBadWfx(WAVEFORMATEX* f) {
  if (f->wFormatTag != WAVE_FORMAT_PCM) return 0;
  BOOL changed = 0;
  // This must come before the block alignment is worked out: 20 / 8 is 2 in integers, which would
  // give 4 bytes for a stereo frame, while 24 bits give the 6 it needs.
  if (f->wBitsPerSample == 20) {
    f->wBitsPerSample = 24;
    changed = 1;
  }
  const WORD expected = static_cast<WORD>((f->wBitsPerSample / 8) * f->nChannels);
  if (f->nBlockAlign != expected) {
    f->nBlockAlign = expected;
    changed = 1;
  }
  return changed;
}
