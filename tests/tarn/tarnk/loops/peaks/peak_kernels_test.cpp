// Min/max emitters against an independent reference, peak conversions,
// decimation, and level peaks with clip runs.
#include <gtest/gtest.h>

#include <utility>

#include "peak_test_util.h"
#include "tarnk/loops/peaks/findpeaks.h"
#include "tarnk/loops/peaks/peakkernels.h"
#include "tarnk/dsp/kernels/sampletype.h"

using namespace peaktest;

namespace {

// The index counts single values, not pairs: minima sit at even indices and maxima at odd ones.
// With two channels, peak 1 therefore starts at index 4. Values are copied out with memcpy because
// a byte buffer promises no alignment for wider types, and a peak type other than the two integer
// ones is read as float.
double PeakValue(KVSAMPLETYPE peakType, const std::vector<uint8_t>& out, size_t i) {
  if (peakType == KVSAMPLETYPE_PCM8S) return static_cast<int8_t>(out[i]);
  if (peakType == KVSAMPLETYPE_PCM16) {
    int16_t v;
    std::memcpy(&v, out.data() + 2 * i, 2);
    return v;
  }
  float v;
  std::memcpy(&v, out.data() + 4 * i, 4);
  return v;
}

// Runs an emitter over data in uneven blocks and returns the peaks.
std::vector<uint8_t> RunEmitter(const TypeInfo& t, KVSAMPLETYPE peakType, const std::vector<uint8_t>& data,
                                int channels, LONG step, int* peaks) {
  KVPEAKMINMAXFUNC emit = KvAudioPeak_GetMinMaxFunction(peakType, t.type);
  EXPECT_NE(emit, nullptr);
  const int vs = peakType == KVSAMPLETYPE_PCM8S ? 1 : peakType == KVSAMPLETYPE_PCM16 ? 2 : 4;
  const LONG frames = static_cast<LONG>(data.size() / (t.bytes * channels));
  // Leaves room for one peak a frame, with a minimum and a maximum per channel. That is enough
  // while the step is at least one frame.
  std::vector<uint8_t> out(static_cast<size_t>(frames) * channels * 2 * vs + 64);
  // Sixteen bytes a channel hold a minimum and a maximum of the widest sample, a 64-bit float.
  std::vector<uint8_t> state(static_cast<size_t>(channels) * 16);
  auto* st = reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state.data());
  // The state and the phase are set up once and then carried through every block, so a peak may
  // begin in one block and end in another.
  KvAudioPeak_InitMinMaxArray(t.type, channels, st);
  LONG phase = 0;
  *peaks = 0;
  LONG at = 0;
  // One round of sizes covers 1075 frames. For 2000 frames the second round brings the total to
  // 1150, and its last block is cut from 1000 to 850.
  const LONG blocks[] = {1, 7, 64, 3, 1000};
  for (int b = 0; at < frames; ++b) {
    LONG n = std::min(blocks[b % 5], frames - at);
    const BYTE* p = data.data() + static_cast<size_t>(at) * t.bytes * channels;
    // The emitter moves p and left forward and returns nonzero for each peak it finishes, so it is
    // called until it returns zero. Its output offset counts min/max pairs, hence peaks times
    // channels.
    LONG left = n;
    while (emit(out.data(), *peaks * channels, step, &p, &left, &phase, channels, st)) ++*peaks;
    // Zero means that the block ran out before the next peak closed, so nothing may be left
    // unread.
    EXPECT_EQ(left, 0);
    at += n;
  }
  return out;
}

}  // namespace

TEST(PeakKernels, EmittersMatchIndependentMinMaxForEveryType) {
  for (const TypeInfo& t : AllTypes()) {
    for (int channels : {1, 2, 3}) {
      // 5.5 frames a peak, and 256.5 (long runs, which take the vector forms).
      for (auto [pt, step] : {std::pair{KVSAMPLETYPE_PCM8S, LONG{40960 + 3 * 16384}},
                              std::pair{KVSAMPLETYPE_PCM16, LONG{40960 + 3 * 16384}},
                              std::pair{KVSAMPLETYPE_FLOAT32, LONG{40960 + 3 * 16384}},
                              std::pair{KVSAMPLETYPE_PCM8S, LONG{256 * 16384 + 8192}},
                              std::pair{KVSAMPLETYPE_PCM16, LONG{256 * 16384 + 8192}}}) {
        SCOPED_TRACE(testing::Message() << "type " << t.type << " channels " << channels << " peak " << pt
                                        << " step " << step);
        const int frames = 2000;
        auto data = RandomSamples(t, static_cast<size_t>(frames) * channels, t.type * 7 + channels);
        int peaks = 0;
        auto out = RunEmitter(t, pt, data, channels, step, &peaks);
        // Peak k ends at the frame where the accumulated phase reaches the
        // step; it starts with the last frame of the peak before it.
        int64_t start = 0, end = -1, phase = 0, k = 0;
        for (int64_t f = 0; f < frames; ++f) {
          // One frame adds 16384, which is 1.0 with 14 fraction bits. At a step of 90112 (5.5
          // frames) the first peak closes at frame 5 with 98304 and leaves 8192, and the second
          // closes at frame 10 with exactly 90112.
          phase += 16384;
          if (phase < step) continue;
          // Taking the step off instead of clearing the phase keeps the half frame, without which
          // later peaks would drift.
          phase -= step;
          end = f;
          auto ref = MinMax(t, data, channels, start, end, pt);
          for (int c = 0; c < 2 * channels; ++c) {
            double got = PeakValue(pt, out, static_cast<size_t>(k) * channels * 2 + c);
            // Float peaks may differ by a few units in the last place; integer peaks have to match
            // exactly.
            if (pt == KVSAMPLETYPE_FLOAT32)
              EXPECT_FLOAT_EQ(static_cast<float>(got), static_cast<float>(ref[c])) << "peak " << k;
            else
              EXPECT_EQ(got, ref[c]) << "peak " << k << " value " << c;
          }
          ++k;
          start = end;
        }
        // Frames after the last full step stay in the state and give no peak, so the counts agree
        // without a flush.
        EXPECT_EQ(peaks, k);
      }
    }
  }
}

TEST(PeakKernels, FractionalStepClosesAfterThreeThenTwoFrames) {
  // A step of 40960 is 2.5 frames. Three frames add up to 49152 and leave 8192; two more reach
  // 40960 exactly and leave nothing. Ten frames thus close four peaks after 3, 2, 3 and 2 new
  // frames.
  const TypeInfo& t = AllTypes()[2];  // 16-bit
  std::vector<uint8_t> data;
  for (int16_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    // Samples are stored low byte first, and values up to 10 leave the high byte zero.
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(0);
  }
  int peaks = 0;
  auto out = RunEmitter(t, KVSAMPLETYPE_PCM16, data, 1, 40960, &peaks);
  ASSERT_EQ(peaks, 4);
  auto at = [&](int i) { return static_cast<int>(PeakValue(KVSAMPLETYPE_PCM16, out, i)); };
  // Frames 1-3, 3-5 (shared 3), 5-8, 8-10.
  EXPECT_EQ(at(0), 1);
  EXPECT_EQ(at(1), 3);
  EXPECT_EQ(at(2), 3);
  EXPECT_EQ(at(3), 5);
  EXPECT_EQ(at(4), 5);
  EXPECT_EQ(at(5), 8);
  EXPECT_EQ(at(6), 8);
  EXPECT_EQ(at(7), 10);
}

TEST(PeakKernels, ConversionEdgeValues) {
  // Values beyond full scale are expected to clamp, as 1.5 does to 127 and 32767. For -0.99 the
  // results fit a scale of 128 or 32768 with the fraction cut off: -126.72 becomes -126 and
  // -32440.32 becomes -32440. Unsigned 8-bit audio is centred on 128, so its 0 is the full
  // negative value.
  struct Case {
    KVSAMPLETYPE sampleType;
    double sample;
    KVSAMPLETYPE peakType;
    double expected;
  } cases[] = {
      {KVSAMPLETYPE_PCM16, -32768, KVSAMPLETYPE_PCM8S, -128}, {KVSAMPLETYPE_PCM16, -32768, KVSAMPLETYPE_FLOAT32, -1.0},
      {KVSAMPLETYPE_FLOAT32, 1.5, KVSAMPLETYPE_PCM8S, 127},   {KVSAMPLETYPE_FLOAT32, 1.5, KVSAMPLETYPE_PCM16, 32767},
      {KVSAMPLETYPE_FLOAT32, -0.99, KVSAMPLETYPE_PCM8S, -126}, {KVSAMPLETYPE_FLOAT32, -0.99, KVSAMPLETYPE_PCM16, -32440},
      {KVSAMPLETYPE_PCM8, 0, KVSAMPLETYPE_PCM16, -32768},     {KVSAMPLETYPE_FLOAT64, -3.0, KVSAMPLETYPE_PCM16, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sampleType << " " << c.sample << " -> " << c.peakType);
    uint8_t sample[8]{};
    if (c.sampleType == KVSAMPLETYPE_PCM16) {
      int16_t v = static_cast<int16_t>(c.sample);
      std::memcpy(sample, &v, 2);
    } else if (c.sampleType == KVSAMPLETYPE_FLOAT32) {
      float v = static_cast<float>(c.sample);
      std::memcpy(sample, &v, 4);
    } else if (c.sampleType == KVSAMPLETYPE_FLOAT64) {
      std::memcpy(sample, &c.sample, 8);
    } else {
      sample[0] = static_cast<uint8_t>(c.sample);
    }
    uint8_t out[16]{}, state[32]{};
    auto* st = reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state);
    KvAudioPeak_InitMinMaxArray(c.sampleType, 1, st);
    const BYTE* p = sample;
    LONG left = 1, phase = 0;
    // A step of 16384 is one frame, so a single sample closes a peak and has to come back as both
    // its minimum and its maximum.
    ASSERT_EQ(KvAudioPeak_CalcMinMax(c.sampleType, c.peakType, out, 0, 16384, &p, &left, &phase, 1, st), 1);
    std::vector<uint8_t> o(out, out + 16);
    EXPECT_EQ(PeakValue(c.peakType, o, 0), c.expected);
    EXPECT_EQ(PeakValue(c.peakType, o, 1), c.expected);
  }
}

TEST(PeakKernels, ShortRunKeepsStateAndUnknownTypesDoNothing) {
  int16_t s[3] = {100, -200, 50};
  uint8_t state[8];
  auto* st = reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state);
  KvAudioPeak_InitMinMaxArray(KVSAMPLETYPE_PCM16, 1, st);
  int16_t out[2] = {0, 0};
  const BYTE* p = reinterpret_cast<const BYTE*>(s);
  LONG left = 2, phase = 0;
  // Two frames of a three-frame step close nothing. The call returns 0, but the phase, the state
  // and p have moved on, so the next call picks up at the third sample.
  EXPECT_EQ(KvAudioPeak_CalcMinMax(KVSAMPLETYPE_PCM16, KVSAMPLETYPE_PCM16, out, 0, 3 * 16384, &p, &left, &phase, 1, st), 0);
  EXPECT_EQ(phase, 2 * 16384);
  left = 1;
  EXPECT_EQ(KvAudioPeak_CalcMinMax(KVSAMPLETYPE_PCM16, KVSAMPLETYPE_PCM16, out, 0, 3 * 16384, &p, &left, &phase, 1, st), 1);
  // Both extremes came from the first call, since the last sample is 50; they survive only through
  // the state.
  EXPECT_EQ(out[0], -200);
  EXPECT_EQ(out[1], 100);

  left = 1;
  phase = 0;
  p = reinterpret_cast<const BYTE*>(s);
  // An unsupported sample type returns 1 without moving p or left. A caller that loops until zero
  // would never finish, so it should look for a null function first, as RunEmitter does.
  EXPECT_EQ(KvAudioPeak_CalcMinMax(KVSAMPLETYPE_PCM24IN32, KVSAMPLETYPE_PCM16, out, 0, 16384, &p, &left, &phase, 1, st), 1);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(p, reinterpret_cast<const BYTE*>(s));
  EXPECT_EQ(KvAudioPeak_GetMinMaxFunction(KVSAMPLETYPE_PCM24, KVSAMPLETYPE_FLOAT32), nullptr);
  EXPECT_EQ(KvAudioPeak_GetMinMaxFunction(KVSAMPLETYPE_PCM16, KVSAMPLETYPE_PCM16BE), nullptr);
  // A peak type of 0 is accepted, unlike the 24-bit peak type above.
  EXPECT_NE(KvAudioPeak_GetMinMaxFunction(0, KVSAMPLETYPE_PCM16), nullptr);
}

TEST(PeakKernels, DecimationAnchorsAtZero) {
  int8_t two[4] = {-5, 3, -2, 7};
  int8_t out[4] = {};
  // Going from 256 to 512 frames a peak merges two stored pairs: the minimum of -5 and -2 is -5,
  // and the maximum of 3 and 7 is 7.
  ASSERT_EQ(KvAudioPeak_Resample(KVSAMPLETYPE_PCM8S, out, 512, 256, 0, two, 2, 1), S_OK);
  EXPECT_EQ(out[0], -5);
  EXPECT_EQ(out[1], 7);
  int16_t one[2] = {2, 9};
  int16_t o16[2] = {};
  ASSERT_EQ(KvAudioPeak_Resample(KVSAMPLETYPE_PCM16, o16, 512, 256, 0, one, 1, 1), S_OK);
  // The stored minimum is 2, but the merge starts from zero, so a peak whose samples are all
  // positive comes out with a minimum of 0.
  EXPECT_EQ(o16[0], 0);
  EXPECT_EQ(o16[1], 9);
  // A target of 100 frames is finer than the 256 stored and cannot be made by merging.
  EXPECT_EQ(KvAudioPeak_Resample(KVSAMPLETYPE_PCM8S, out, 100, 256, 0, two, 2, 1), E_UNEXPECTED);
  EXPECT_EQ(KvAudioPeak_Resample(KVSAMPLETYPE_PCM24, out, 512, 256, 0, two, 2, 1), E_UNEXPECTED);
  // 5 * 3 / 2 is 7.5 and rounds up; a zero divisor below gives 0 instead of a fault.
  EXPECT_EQ(KvMulDivRound64(5, 3, 2), 8);
  EXPECT_EQ(KvMulDivRound64(7, 1, 0), 0);
}

TEST(PeakKernels, PrimeConvertsStoredPairs) {
  int8_t stored[4] = {-3, 4, -128, 127};
  int16_t state[4];
  EXPECT_EQ(KvAudioPeak_PrimeMinMaxArray(KVSAMPLETYPE_PCM16, 2, reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state),
                                         KVSAMPLETYPE_PCM8S, stored),
            S_OK);
  // An 8-bit value widens by a factor of 256, so -3 becomes -768, and 127 becomes 32512, not
  // 32767.
  EXPECT_EQ(state[0], -768);
  EXPECT_EQ(state[3], 127 * 256);
  int8_t same[4];
  // Equal types are reported as 1, which is a success code but not S_OK.
  EXPECT_EQ(KvAudioPeak_PrimeMinMaxArray(KVSAMPLETYPE_PCM8S, 2, reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(same),
                                         KVSAMPLETYPE_PCM8S, stored),
            1);
  EXPECT_EQ(KvAudioPeak_PrimeMinMaxArray(KVSAMPLETYPE_PCM16, 2, reinterpret_cast<tKVAUDIOPEAK_SAMPLESMINMAX*>(state),
                                         KVSAMPLETYPE_PCM24, stored),
            E_INVALIDARG);
}

// Level peaks and clip runs.

namespace {

template <class T>
std::vector<tKVCHANNELPEAK> Find(WORD tag, WORD bits, WORD channels, std::vector<T> samples, DWORD run) {
  WAVEFORMATEX f;
  KvAudio_InitWfx(&f, tag, 48000, bits, channels);
  std::vector<tKVCHANNELPEAK> out(channels);
  EXPECT_EQ(KvAudio_FindPeaks(&f, run, samples.data(), static_cast<DWORD>(samples.size() / channels), out.data()), S_OK);
  return out;
}

}  // namespace

TEST(PeakFinding, ClipRunsAndPositions) {
  // Channel 0 holds three full-scale samples in a row, which meets the run limit of 3. Channel 1
  // holds 0, 0 and -5, so its peak is at frame 2.
  auto a = Find<int16_t>(1, 16, 2, {32767, 0, 32767, 0, 32767, -5}, 3);
  EXPECT_FLOAT_EQ(a[0].peak, 32767.0f / 32768);
  EXPECT_EQ(a[0].clipped, 1u);
  EXPECT_EQ(a[0].position, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(a[1].peak, 5.0f / 32768);
  EXPECT_EQ(a[1].position, 2u);
  EXPECT_EQ(a[1].clipped, 0u);

  // The 100 breaks the run, so two full-scale samples do not make a clip at a limit of 3.
  auto b = Find<int16_t>(1, 16, 1, {32767, 100, -32768, 0}, 3);
  EXPECT_EQ(b[0].clipped, 0u);
  EXPECT_EQ(b[0].position, 2u);  // a later equal magnitude wins

  // 8388608 is one more than the largest 24-bit value. A sample beyond full scale counts as
  // clipped at once, whatever the run limit, and so does 1.0001 in the float case below.
  auto c = Find<int32_t>(WAVE_FORMAT_KV_PCM24IN32, 32, 1, {5, 8388608, 7}, 100);
  EXPECT_EQ(c[0].clipped, 1u);
  EXPECT_EQ(c[0].position, 1u);

  auto d = Find<float>(3, 32, 1, {0.5f, 1.0001f, 0.2f}, 3);
  EXPECT_EQ(d[0].clipped, 1u);
  EXPECT_EQ(d[0].position, 1u);
  // Exactly 1.0 is not beyond full scale: four of them at a limit of 1 are expected unclipped,
  // while three doubles at a limit of 3 form a run.
  EXPECT_EQ(Find<float>(3, 32, 1, {1.0f, 1.0f, 1.0f, 1.0f}, 1)[0].clipped, 0u);
  EXPECT_EQ(Find<double>(3, 64, 1, {1.0, 1.0, 1.0}, 3)[0].clipped, 1u);

  // Unsigned bytes 0x00 and 0xFF are -128 and 127 around the centre. Both are expected as 127/128,
  // so the two ends of the range measure alike.
  auto e = Find<uint8_t>(1, 8, 2, {0x00, 0xFF}, 2);
  EXPECT_FLOAT_EQ(e[0].peak, 127.0f / 128);
  EXPECT_FLOAT_EQ(e[1].peak, 127.0f / 128);

  // 24-bit in three bytes: full scale from 0x7FFFFF00 up.
  auto g = Find<uint8_t>(1, 24, 1, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}, 2);
  EXPECT_EQ(g[0].clipped, 1u);
  EXPECT_NEAR(g[0].peak, 1.0f, 1e-6);
}

TEST(PeakFinding, NullBufferAndUnknownFormat) {
  WAVEFORMATEX f;
  KvAudio_InitWfx(&f, 1, 44100, 16, 1);
  // Filled with recognisable values to show that a null buffer succeeds without touching the
  // record.
  tKVCHANNELPEAK keep{0.25f, 7, 1};
  EXPECT_EQ(KvAudio_FindPeaks(&f, 3, nullptr, 10, &keep), S_OK);
  EXPECT_EQ(keep.position, 7u);
  KvAudio_InitWfx(&f, WAVE_FORMAT_KV_PCMBE, 44100, 16, 1);  // big-endian: no kernel
  // The peak record doubles as the audio pointer, which merely has to be non-null for the format
  // to decide the result.
  EXPECT_EQ(KvAudio_FindPeaks(&f, 3, &keep, 1, &keep), E_NOTIMPL);
  EXPECT_EQ(KvAudio_GetFindPeaksFunction(&f), nullptr);
}

TEST(PeakFinding, FormatRecords) {
  WAVEFORMATEX f;
  KvAudio_InitWfx(&f, 1, 44100, 24, 6);
  EXPECT_EQ(f.nBlockAlign, 18);
  EXPECT_EQ(f.nAvgBytesPerSec, 18u * 44100);
  EXPECT_EQ(f.cbSize, 0);
  WAVEFORMATEXTENSIBLE x;
  KvAudio_InitWfxExtensible(&x, KSDATAFORMAT_SUBTYPE_PCM, 96000, 32, 2, 24, 3);
  // The record is read as raw bytes to pin its layout: the extension size of 22 is at offset 16,
  // the valid bits at 18 and the channel mask at 20.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&x);
  EXPECT_EQ(b[0] | (b[1] << 8), WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(b[16] | (b[17] << 8), 22);
  EXPECT_EQ(b[18] | (b[19] << 8), 24);  // valid bits
  EXPECT_EQ(b[20], 3);                  // channel mask
  EXPECT_EQ(x.Format.nBlockAlign, 8);
  // 24 valid bits in a 32-bit container must be told apart from plain 32-bit PCM, although the
  // frame size is the same.
  EXPECT_EQ(KvAudio_GetSampleType(&x.Format), KVSAMPLETYPE_PCM24IN32);
}
