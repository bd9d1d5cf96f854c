// Fade envelopes: cooking, moving to a position, and the enveloped mix.
#include <gtest/gtest.h>

#include <climits>

#include "tarnk/dsp/kernels/envelope.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

// Attack and release of 4 frames at rate 1000, 16 frames in all.
tKVASR Envelope(LONG attackCurve = 0, LONG releaseCurve = 0) {
  // Times count 100 ns units, so at 1000 Hz one frame is 10000 units and 40000 gives the 4 frames.
  tKVASR e{};
  e.sustainGain = 1.0f;
  e.attackTime = 40000;
  e.releaseTime = 40000;
  e.attackCurve = attackCurve;
  e.attackStartGain = 0.0f;
  e.releaseCurve = releaseCurve;
  e.releaseEndGain = 0.0f;
  return e;
}

std::vector<float> LeftChannel(const std::vector<float>& stereo) {
  std::vector<float> l;
  for (size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
  return l;
}

struct Fade {
  WAVEFORMATEX src = Format(17, 2, 1000);
  WAVEFORMATEX dst = Format(32, 2, 1000);
  // 16 stereo frames at 16384 / 32768 = 0.5 of full scale, so an output sample is half the
  // envelope gain at its frame.
  std::vector<int16_t> half = std::vector<int16_t>(32, 16384);
  std::vector<float> out = std::vector<float>(32, 0.0f);
};

TEST(Envelope, StraightAndCurvedRamps) {
  struct Case {
    LONG attack, release;
    // Left channel, one value per frame: 4 attack, 8 sustain, 4 release. The attack starts on its
    // start gain, and the release starts on the sustain gain and stops one step short of its end
    // gain. Curve 0 gives 0, 1/4, 2/4, 3/4, halved by the source to 0, 0.125, 0.25, 0.375. Curve 2
    // squares the fraction, so frame 1 is 1/16 * 0.5 = 0.03125, and -2 mirrors that in the
    // release. Curves 1 and -1 are straight like 0.
    std::vector<float> expect;
  } cases[] = {
      {0, 0, {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.375f, 0.25f, 0.125f}},
      {2, -2, {0, 0.03125f, 0.125f, 0.28125f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.28125f, 0.125f,
               0.03125f}},
      {1, -1, {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.375f, 0.25f, 0.125f}},
  };
  for (const auto& c : cases) {
    Fade f;
    const tKVASR e = Envelope(c.attack, c.release);
    tKVASRCOOKED k;
    // The source format supplies the rate that turns times into frames. The last three arguments
    // are the start position in frames, the total time in 100 ns units (16 frames here) and an
    // overall gain.
    KvAudio_ASRCook(&f.src, &e, &k, 0, 160000, 1.0);
    EXPECT_EQ(k.attackLength, 4);
    EXPECT_EQ(k.releaseLength, 4);
    EXPECT_EQ(k.sustainLength, 8);
    EXPECT_EQ(KvAudio_MixEx(&f.dst, f.out.data(), &f.src, f.half.data(), 16, &k), S_OK);
    EXPECT_EQ(LeftChannel(f.out), c.expect) << c.attack << "/" << c.release;
    // A frame has one envelope gain, shared by both channels.
    EXPECT_EQ(f.out[1], f.out[0]);
    EXPECT_EQ(f.out[31], f.out[30]);
  }
}

TEST(Envelope, BlockSplitAcrossCallsMatchesOneCall) {
  Fade whole, split;
  const tKVASR e = Envelope(2, -2);
  tKVASRCOOKED k;
  KvAudio_ASRCook(&whole.src, &e, &k, 0, 160000, 1.0);
  KvAudio_MixEx(&whole.dst, whole.out.data(), &whole.src, whole.half.data(), 16, &k);
  // Cooked afresh, so the second run does not depend on what the first mix left in k.
  KvAudio_ASRCook(&split.src, &e, &k, 0, 160000, 1.0);
  LONG pos = 0;
  // The cuts fall inside stages: frames 0-4 hold the attack and one sustain frame, 5-9 are
  // sustain, and 10-15 cross into the release at frame 12.
  for (LONG n : {5, 5, 6}) {
    KvAudio_ASRReCook(&k, pos);  // each buffer starts from its own position
    // Positions and n count frames, while the pointers step over interleaved samples, hence 2 *
    // pos.
    EXPECT_EQ(KvAudio_MixEx(&split.dst, split.out.data() + 2 * pos, &split.src, split.half.data() + 2 * pos, n, &k),
              S_OK);
    pos += n;
  }
  // Exact equality: moving to a position must give the same gains as running through to it, even
  // on a squared curve.
  EXPECT_EQ(split.out, whole.out);
}

TEST(Envelope, CookingLengths) {
  const WAVEFORMATEX f = Format(32, 1, 1000);
  tKVASR e = Envelope();
  e.attackTime = e.releaseTime = 100000;  // 10 frames each over 15
  tKVASRCOOKED k;
  KvAudio_ASRCook(&f, &e, &k, 0, 150000, 1.0);
  // The 20 frames asked for do not fit in 15, so both ramps shrink to 7.5. The release gets 7, the
  // attack the remaining 8, and nothing is left to sustain.
  EXPECT_EQ(k.releaseLength, 7);
  EXPECT_EQ(k.attackLength, 8);
  EXPECT_EQ(k.sustainLength, 0);

  // Past the release: the end gain for good.
  e = Envelope();
  e.releaseEndGain = 0.25f;
  KvAudio_ASRCook(&f, &e, &k, 100, 160000, 2.0);
  // Frame 100 lies beyond the 16 of the envelope, so the gain is the end gain times the overall
  // gain, 0.25 * 2.0. With a zero step and LLONG_MAX frames left it simply holds.
  EXPECT_EQ(k.gain, 0.5);
  EXPECT_EQ(k.step, 0.0);
  EXPECT_EQ(k.framesLeft, LLONG_MAX);

  // Negative times give no attack: the sustain gain from the first frame.
  e = Envelope();
  e.attackTime = -50000;
  KvAudio_ASRCook(&f, &e, &k, 0, 160000, 1.0);
  EXPECT_EQ(k.attackLength, 0);
  EXPECT_EQ(k.gain, 1.0);
  // 16 frames less the 4 of the release, all of them still ahead at position 0.
  EXPECT_EQ(k.framesLeft, 12);

  // A negative total is no length at all.
  KvAudio_ASRCook(&f, &e, &k, 0, -160000, 1.0);
  // The envelope still asks for a 4-frame release here, so its zero length comes from the total
  // alone.
  EXPECT_EQ(k.attackLength, 0);
  EXPECT_EQ(k.releaseLength, 0);
  EXPECT_EQ(k.sustainLength, 0);
}

TEST(Envelope, SourceKindsAreScaledToFullScale) {
  tKVASR e = Envelope();
  // Without ramps the first frame already has the sustain gain of 1.0, so the output is the bare
  // scaled sample.
  e.attackTime = e.releaseTime = 0;
  struct Case {
    KVSAMPLETYPE type;
    Bytes sample;
    double expect;
  } cases[] = {
      {49, Bytes{0x80}, -1.0},
      {16, Bytes{0x00}, -1.0},
      {48, Pack<int32_t>({-8388608}), -1.0},
      {18, Bytes{0x00, 0x00, 0x80}, -1.0},
      {19, Pack<int32_t>({INT32_MIN}), -1.0},
      {33, Pack<double>({-1.0}), -1.0},
  };
  for (const auto& c : cases) {
    const WAVEFORMATEX sf = Format(c.type, 1, 1000), df = Format(33, 1, 1000);
    tKVASRCOOKED k;
    // One second, or 1000 frames, keeps the single mixed frame inside the sustain.
    KvAudio_ASRCook(&sf, &e, &k, 0, 10000000, 1.0);
    double out = 0.0;
    EXPECT_EQ(KvAudio_MixEx(&df, &out, &sf, c.sample.data(), 1, &k), S_OK);
    EXPECT_EQ(out, c.expect) << c.type;
  }
}

TEST(Envelope, StereoIntoMonoSumsTheFrame) {
  const WAVEFORMATEX sf = Format(32, 2, 1000), df = Format(32, 1, 1000);
  tKVASR e = Envelope();
  e.attackTime = e.releaseTime = 0;
  tKVASRCOOKED k;
  KvAudio_ASRCook(&sf, &e, &k, 0, 10000000, 0.5);
  // The two channels are added, not averaged, then scaled and added to what is there: 1.0 + (0.5 +
  // 0.25) * 0.5 = 1.375 and 0.0 + (-1.0 + 0.5) * 0.5 = -0.25.
  std::vector<float> src{0.5f, 0.25f, -1.0f, 0.5f}, out{1.0f, 0.0f};
  EXPECT_EQ(KvAudio_MixEx(&df, out.data(), &sf, src.data(), 2, &k), S_OK);
  EXPECT_EQ(out, (std::vector<float>{1.375f, -0.25f}));
}

TEST(Envelope, FallbacksWithoutEnvelopeOrFloatDestination) {
  const WAVEFORMATEX s16 = Format(17, 2), f32 = Format(32, 2), be = Format(64, 2);
  std::vector<int16_t> src{16384, -16384}, d16{1, 1};
  std::vector<float> df{0, 0};
  // A null envelope means a plain mix at unit gain.
  EXPECT_EQ(KvAudio_MixEx(&f32, df.data(), &s16, src.data(), 1, nullptr), S_OK);
  EXPECT_EQ(df, (std::vector<float>{0.5f, -0.5f}));
  tKVASR e = Envelope();
  tKVASRCOOKED k;
  KvAudio_ASRCook(&s16, &e, &k, 0, 160000, 0.0);
  // S_FALSE reports a mix done without the envelope. The envelope was cooked with gain 0.0, yet
  // the source arrives at full level: 1 + 16384 = 16385.
  EXPECT_EQ(KvAudio_MixEx(&s16, d16.data(), &s16, src.data(), 1, &k), S_FALSE);
  EXPECT_EQ(d16, (std::vector<int16_t>{16385, -16383}));
  EXPECT_EQ(KvAudio_MixEx(&be, d16.data(), &s16, src.data(), 1, &k), E_NOTIMPL);
  // With no frames to mix, the call succeeds even for a destination type that has no kernel.
  EXPECT_EQ(KvAudio_MixEx(&be, d16.data(), &s16, src.data(), 0, &k), S_OK);
  EXPECT_EQ(KvAudio_GetMixExFunction(&s16, &s16), nullptr);
  EXPECT_EQ(KvAudio_GetMixExFunction(&f32, &be), nullptr);
  // Layouts the kernels cannot serve get none rather than reading past frames.
  const WAVEFORMATEX m16 = Format(17, 1), six = Format(32, 6);
  EXPECT_EQ(KvAudio_GetMixExFunction(&six, &m16), nullptr);
  EXPECT_NE(KvAudio_GetMixExFunction(&six, &six), nullptr);
}

}  // namespace
