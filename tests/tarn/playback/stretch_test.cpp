// The pitch-stretch node: method parameters, the crossfade window, the
// analysis hop over many grains, output length, restarts, and pitch kept
// for stereo and 5.1 as numpy's FFT measures it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "eventsource_fixture.h"
#include "playback/eventsource_internal.h"
#include "playback/stretch.h"
#include "prefs/prefs.h"
#include "support/test_env.h"

namespace tarn_test {
namespace {

constexpr double kStretchPi = 3.14159265358979323846;

// Each channel of a sine has its own level and phase, so a mixed-up channel
// shows.
double SineAmplitude(WORD channel) { return 0.5 * (1.0 - 0.1 * channel); }

// An upstream of float sines, one frequency per channel (0: a constant of
// the amplitude), counting what it is asked for.
class StretchSineNode final : public CSourceNode {
 public:
  StretchSineNode(WORD channels, DWORD rate, std::vector<double> freqs)
      : CSourceNode(KVNODE_MEDIAREAD), channels_(channels), rate_(rate), freqs_(std::move(freqs)) {}
  DWORD GetScratchBytes(LONGLONG, LONG frames) override { return static_cast<DWORD>(frames) * channels_ * 4; }
  HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD, LONG* outFrames,
               tKVSOURCEBUF** out) override {
    SourceNode_PickScratch(scratch, nullptr, &buf);
    float* f = static_cast<float*>(buf.data);
    for (LONG i = 0; i < frames; ++i) {
      for (WORD c = 0; c < channels_; ++c) {
        const double hz = freqs_[c];
        f[i * channels_ + c] =
            hz == 0.0 ? 0.5f
                      : static_cast<float>(SineAmplitude(c) * std::sin(2 * kStretchPi * hz * (position + i) / rate_ + c));
      }
    }
    framesRead += frames;
    if (outFrames) *outFrames = frames;
    if (out) *out = &buf;
    return S_OK;
  }
  LONGLONG framesRead = 0;

 private:
  WORD channels_;
  DWORD rate_;
  std::vector<double> freqs_;
};

// A mono upstream of short noise bursts with silence between them.
class StretchBurstNode final : public CSourceNode {
 public:
  StretchBurstNode() : CSourceNode(KVNODE_MEDIAREAD) {}
  DWORD GetScratchBytes(LONGLONG, LONG frames) override { return static_cast<DWORD>(frames) * 4; }
  HRESULT Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD, LONG* outFrames,
               tKVSOURCEBUF** out) override {
    SourceNode_PickScratch(scratch, nullptr, &buf);
    float* f = static_cast<float*>(buf.data);
    for (LONG i = 0; i < frames; ++i) {
      const LONGLONG at = position + i;
      uint32_t x = static_cast<uint32_t>(at) * 2654435761u;
      x ^= x >> 15;
      f[i] = at >= 0 && at % 2999 < 300 ? static_cast<float>((x & 0xFFFF) / 65535.0 - 0.5) : 0.0f;
    }
    if (outFrames) *outFrames = frames;
    if (out) *out = &buf;
    return S_OK;
  }
};

// A stretch node over a sine upstream, read in blocks from position 0.
struct StretchTestRig {
  StretchTestRig(WORD channels, DWORD rate, std::vector<double> freqs, double factor, INT32 method)
      : sine(channels, rate, std::move(freqs)) {
    EXPECT_EQ(SourceScratch_Create(0, FALSE, &scratch), S_OK);
    node.upstream = &sine;
    initResult = node.Init(SourceFloatFormat(channels, rate), factor, method);
  }
  ~StretchTestRig() { SourceScratch_Destroy(&scratch); }
  // Reads blocks of `block` frames until `total` frames came out.
  std::vector<float> Read(LONGLONG start, LONGLONG total, LONG block) {
    std::vector<float> out;
    const WORD ch = channels();
    for (LONGLONG pos = start; pos < start + total;) {
      const LONG n = static_cast<LONG>(start + total - pos < block ? start + total - pos : block);
      EXPECT_EQ(SourceScratch_Reserve(scratch, node.GetScratchBytes(pos, n)), S_OK);
      LONG got = 0;
      tKVSOURCEBUF* b = nullptr;
      EXPECT_EQ(node.Read(scratch, pos, n, 0, &got, &b), S_OK);
      if (got <= 0 || !b) break;
      const float* f = static_cast<const float*>(b->data);
      out.insert(out.end(), f, f + static_cast<size_t>(got) * ch);
      pos += got;
    }
    return out;
  }
  WORD channels() const { return static_cast<WORD>(sineChannels); }

  StretchSineNode sine;
  CPitchStretchNode node;
  tKVSOURCESCRATCH* scratch = nullptr;
  HRESULT initResult = E_FAIL;
  WORD sineChannels = 0;
};

std::unique_ptr<StretchTestRig> MakeStretchRig(WORD channels, DWORD rate, std::vector<double> freqs, double factor,
                                    INT32 method) {
  auto rig = std::make_unique<StretchTestRig>(channels, rate, std::move(freqs), factor, method);
  rig->sineChannels = channels;
  return rig;
}

struct StretchedSignal {
  std::vector<float> samples;
  WORD channels;
  LONG skip;  // leading frames left out of the measure
};

// numpy's strongest frequency per channel of every signal, in one run.
std::vector<double> StretchPeakFrequencies(const std::vector<StretchedSignal>& signals, DWORD rate) {
  TempDir dir;
  std::string cmd = "/usr/bin/python3 " + DataDir() + "/../tarn/playback/stretch_peaks.py " + std::to_string(rate);
  for (size_t i = 0; i < signals.size(); ++i) {
    const std::string path = dir.file("stretched" + std::to_string(i) + ".f32");
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    std::fwrite(signals[i].samples.data(), sizeof(float), signals[i].samples.size(), f);
    std::fclose(f);
    cmd += " " + path + " " + std::to_string(signals[i].channels) + " " + std::to_string(signals[i].skip);
  }
  std::vector<double> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  double v;
  while (std::fscanf(pipe, "%lf", &v) == 1) out.push_back(v);
  EXPECT_EQ(pclose(pipe), 0) << cmd;
  return out;
}

}  // namespace

TEST(PitchStretch, MethodsDeriveTheirGrainAndSearchParametersFromTheRate) {
  struct ParamCase {
    INT32 method;
    DWORD rate;
    tKVSTRETCHPARAMS expected;
  };
  const ParamCase cases[] = {
      {0, 44100, {26460, 6615, 661, 2, 661, 25.0f}},
      {16, 22050, {2205, 551, 66, 1, 110, 10.0f}},
      {15, 96000, {18240, 4560, 1152, 8, 1440, 20.0f}},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.method);
    tKVSTRETCHPARAMS p{};
    ASSERT_EQ(Stretch_DeriveParams(c.method, c.rate, &p), S_OK);
    EXPECT_EQ(p.n, c.expected.n);
    EXPECT_EQ(p.h, c.expected.h);
    EXPECT_EQ(p.ov, c.expected.ov);
    EXPECT_EQ(p.step, c.expected.step);
    EXPECT_EQ(p.range, c.expected.range);
    EXPECT_FLOAT_EQ(p.threshold, c.expected.threshold);
  }
  EXPECT_EQ(Stretch_GetMethod(0)->nameId, 2707);
  EXPECT_EQ(Stretch_GetMethod(18)->nameId, 2725);
  EXPECT_EQ(Stretch_GetMethod(19), nullptr);
}

TEST(PitchStretch, TheWindowSumsToOneAcrossEveryCrossfade) {
  for (const INT32 method : {0, 16}) {
    CKvStretcher s;
    const WAVEFORMATEX f = SourceFloatFormat(1, 44100);
    ASSERT_EQ(s.Init(&f, 1.5, method), S_OK);
    const tKVSTRETCHPARAMS& p = s.Params();
    for (LONG i = 0; i < p.ov; ++i) ASSERT_NEAR(s.WindowAt(i) + s.WindowAt(p.h + i), 1.0, 1e-6) << i;
    EXPECT_EQ(s.WindowAt(p.h + p.ov), 0.0);
    EXPECT_EQ(s.WindowAt(p.n - 1), 0.0);
  }
}

// Over 1,000 grains the analysis follows grains x hop, and what comes out
// is p times what the upstream was asked for, within one analysis grain.
TEST(PitchStretch, OutputLengthFollowsTheFactorOverAThousandGrains) {
  for (const double p : {2.0, 0.5, 1.37}) {
    SCOPED_TRACE(p);
    auto rig = MakeStretchRig(1, 22050, {440.0}, p, 16);
    ASSERT_EQ(rig->initResult, S_OK);
    const tKVSTRETCHPARAMS params = rig->node.Stretcher().Params();
    const LONGLONG total = 1000LL * params.h + 777;
    const std::vector<float> out = rig->Read(0, total, 512);
    ASSERT_EQ(static_cast<LONGLONG>(out.size()), total);
    const CKvStretcher& s = rig->node.Stretcher();
    EXPECT_GE(s.Grains(), 1000);
    EXPECT_NEAR(static_cast<double>(s.Consumed()), s.Grains() * s.AnalysisHop(), 1.0);
    EXPECT_NEAR(params.h / s.AnalysisHop(), p, 1e-9);
    EXPECT_NEAR(static_cast<double>(total), p * rig->sine.framesRead, p * params.n);
  }
}

TEST(PitchStretch, GrainsJoinWithoutGainChangesAndARestartHasNoFadeIn) {
  auto rig = MakeStretchRig(2, 44100, {0.0, 0.0}, 1.5, 4);
  ASSERT_EQ(rig->initResult, S_OK);
  const LONG h = rig->node.Stretcher().Params().h;
  std::vector<float> out = rig->Read(0, 20LL * h, 1000);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f, 1e-5f) << "sample " << i;
  const LONGLONG grains = rig->node.Stretcher().Grains();
  // A jump restarts the grains on the grid of the run from the start; the
  // first grain after it is copied, not faded in.
  out = rig->Read(12345, 300, 300);
  EXPECT_EQ(rig->node.Stretcher().Grains(), (12345 + 300 - 1) / h + 1);
  EXPECT_LT(rig->node.Stretcher().Grains(), grains);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f, 1e-5f) << "sample " << i;
}

// A read that jumps lays its grains where the run from the start lays them
// and analyses them at the same input frames: on percussive material, whose
// splices do not depend on the grains long before, the samples are the
// run's own, wherever the read lands in a grain and whatever the factor.
TEST(PitchStretch, AJumpLandsOnTheGrainsOfTheRunFromTheStart) {
  for (const double p : {0.8, 1.25, 2.0, 0.55}) {
    SCOPED_TRACE(p);
    const WAVEFORMATEX format = SourceFloatFormat(1, 22050);
    auto read = [&](LONGLONG from, LONGLONG total, LONG block, LONG* h) {
      StretchBurstNode bursts;
      CPitchStretchNode node;
      node.upstream = &bursts;
      tKVSOURCESCRATCH* scratch = nullptr;
      EXPECT_EQ(SourceScratch_Create(0, FALSE, &scratch), S_OK);
      EXPECT_EQ(node.Init(format, p, 16), S_OK);
      *h = node.Stretcher().Params().h;
      std::vector<float> out;
      for (LONGLONG pos = from; pos < from + total;) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(block, from + total - pos));
        EXPECT_EQ(SourceScratch_Reserve(scratch, node.GetScratchBytes(pos, n)), S_OK);
        LONG got = 0;
        tKVSOURCEBUF* b = nullptr;
        EXPECT_EQ(node.Read(scratch, pos, n, 0, &got, &b), S_OK);
        if (got <= 0 || !b) break;
        const float* f = static_cast<const float*>(b->data);
        out.insert(out.end(), f, f + got);
        pos += got;
      }
      SourceScratch_Destroy(&scratch);
      return out;
    };
    LONG h = 0;
    const std::vector<float> whole = read(0, 60000, 4096, &h);
    ASSERT_EQ(whole.size(), 60000u);
    // Reads landing in ten grains in a row (the advances between them
    // alternate with the factor's fraction), on a grain's first frame, inside
    // one, and before the grains a jump runs first.
    std::vector<LONGLONG> starts = {LONGLONG{20} * h, LONGLONG{3} * h + 7};
    for (LONGLONG g = 8; g < 18; ++g) starts.push_back(g * h + h / 3);
    for (const LONGLONG first : starts) {
      const std::vector<float> part = read(first, 3000, 512, &h);
      ASSERT_EQ(part.size(), 3000u);
      size_t differing = 0;
      for (size_t i = 0; i < part.size(); ++i) differing += part[i] != whole[first + i];
      EXPECT_EQ(differing, 0u) << "from frame " << first;
    }
  }
}

TEST(PitchStretch, StretchedSinesKeepTheirFrequencyInStereoAndFivePointOne) {
  struct PitchCase {
    WORD channels;
    double factor;
    INT32 method;
  };
  const PitchCase cases[] = {{2, 1.5, 4}, {6, 0.8, 16}, {6, 1.25, 0}};
  const DWORD rate = 44100;
  std::vector<StretchedSignal> signals;
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, method " << c.method);
    auto rig = MakeStretchRig(c.channels, rate, std::vector<double>(c.channels, 440.0), c.factor, c.method);
    ASSERT_EQ(rig->initResult, S_OK);
    StretchedSignal sig{rig->Read(0, rate * 6 / 10, 512), c.channels, rig->node.Stretcher().Params().h};
    for (WORD ch = 0; ch < c.channels; ++ch) {
      double sum = 0.0;
      LONGLONG count = 0;
      for (size_t i = static_cast<size_t>(sig.skip) * c.channels + ch; i < sig.samples.size(); i += c.channels) {
        sum += static_cast<double>(sig.samples[i]) * sig.samples[i];
        ++count;
      }
      const double rms = std::sqrt(sum / static_cast<double>(count));
      EXPECT_NEAR(rms, SineAmplitude(ch) / std::sqrt(2.0), 0.1 * SineAmplitude(ch)) << "channel " << ch;
    }
    signals.push_back(std::move(sig));
  }
  const std::vector<double> peaks = StretchPeakFrequencies(signals, rate);
  ASSERT_EQ(peaks.size(), 14u);
  size_t at = 0;
  for (const StretchedSignal& sig : signals) {
    for (WORD ch = 0; ch < sig.channels; ++ch, ++at) {
      EXPECT_NEAR(peaks[at], 440.0, 2.0) << sig.channels << " channels, channel " << ch;
    }
  }
}

// Every sample type the stretch works in comes back as it went in when the
// grains overlap a constant: the conversions and both precisions agree.
TEST(PitchStretch, EverySampleTypeRoundTripsThroughTheGrains) {
  struct TypeCase {
    WORD tag, bits;
    std::vector<BYTE> sample;  // one sample of the constant, little-endian
  };
  const TypeCase cases[] = {
      {kTagPcm, 8, {192}},
      {kTagPcm, 16, {0x00, 0x40}},
      {kTagPcm, 32, {0x00, 0x00, 0x00, 0x40}},
      {kTagFloat, 32, {0x00, 0x00, 0x00, 0x3F}},
      {kTagFloat, 64, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << c.bits << " bits");
    const WAVEFORMATEX f = SourceTestFormat(c.tag, 2, 22050, c.bits);
    CKvStretcher s;
    ASSERT_EQ(s.Init(&f, 1.3, 16), S_OK);
    const LONG frames = 6 * s.Params().n;
    std::vector<BYTE> in, out(static_cast<size_t>(frames) * f.nBlockAlign);
    for (LONG i = 0; i < frames * 2; ++i) in.insert(in.end(), c.sample.begin(), c.sample.end());
    LONG taken = frames, made = frames;
    ASSERT_EQ(s.Process(1, in.data(), &taken, out.data(), &made), S_OK);
    ASSERT_GT(made, 2 * s.Params().h);
    for (LONG i = 0; i < made * 2; ++i) {
      ASSERT_EQ(std::vector<BYTE>(out.begin() + i * (c.bits / 8), out.begin() + (i + 1) * (c.bits / 8)), c.sample)
          << "sample " << i;
    }
  }
  const WAVEFORMATEX packed = SourceTestFormat(kTagPcm, 2, 22050, 24);
  CKvStretcher s;
  EXPECT_EQ(s.Init(&packed, 1.3, 16), E_FAIL);
}

// The node takes its splice-search quality from the user's settings; a
// stored value outside 0..1 is brought back into it, since a wider span would
// compare past the grain buffers (ASan sees the read if it is not).
TEST(PitchStretch, QualityComesFromTheSettingsAndStaysInRange) {
  const float saved = g_kvPrefs.timestretchQuality;
  struct Case {
    float stored;
    float used;
  } cases[] = {{0.5f, 0.5f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {7.5f, 1.0f}, {-2.0f, 0.0f}, {std::nanf(""), 0.75f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    g_kvPrefs.timestretchQuality = c.stored;
    auto rig = MakeStretchRig(1, 22050, {440.0}, 1.25, 16);
    ASSERT_EQ(rig->initResult, S_OK);
    EXPECT_EQ(rig->node.Stretcher().Quality(), c.used);
    const std::vector<float> out = rig->Read(0, 8 * rig->node.Stretcher().Params().h, 512);
    EXPECT_EQ(static_cast<LONGLONG>(out.size()), 8LL * rig->node.Stretcher().Params().h);
  }
  g_kvPrefs.timestretchQuality = saved;
}

}  // namespace tarn_test
