// Envelope-shaped mixing: volume pieces and their ratio kinds, pieces that
// stop at envelope points, pan envelopes split at the centre, the source
// window's edges, and fades that come out the same however a block is split.
#include <gtest/gtest.h>

#include <cstring>

#include "mix_fixture.h"
#include "playback/envmix.h"
#include "playback/kernels.h"
#include "playback/panlaw.h"
#include "playback/trackmix.h"

namespace {

using tarn_test::kQuarterFrames;
using tarn_test::kQuarterTicks;

class EnvMixTest : public tarn_test::MixTest {
 protected:
  tKVSOURCEWINDOW Window(LONGLONG position, LONG wanted, float gl = 1.0f, float gr = 1.0f) {
    tKVSOURCEWINDOW w{};
    w.track = track;
    w.format = &format;
    w.position = position;
    w.done = position;  // the ring is read on the bus timeline, here the same clock
    w.wanted = wanted;
    w.gainLeft = gl;
    w.gainRight = gr;
    w.timeScale = 1.0;
    return w;
  }
};

TEST_F(EnvMixTest, AOnePointVolumeEnvelopeIsAConstantGain) {
  FillBuffer(1000);
  tKVSOURCEWINDOW w = Window(0, 1000, 0.5f, 1.0f);
  w.volumeEnv = AddEnvelope(KVENV_VOLUME, {{0, 0.5f, 1}});
  std::vector<float> out(2000, 7.0f), scratch(2000);
  EXPECT_EQ(MixKernelStereo_VolEnv(&w, out.data(), scratch.data(), FALSE), 1000);
  for (size_t i = 0; i < out.size(); i += 2) {
    ASSERT_FLOAT_EQ(out[i], 0.25f * source[i]);
    ASSERT_FLOAT_EQ(out[i + 1], 0.5f * source[i + 1]);
  }
}

TEST_F(EnvMixTest, VolumePiecesTakeTheQuieterSideAsARatioAndStopAtPoints) {
  FillBuffer(kQuarterFrames + 100);
  const tKVENVELOPE* env = AddEnvelope(KVENV_VOLUME, {{0, 1.0f, 1}, {kQuarterTicks, 0.0f, 1}});
  struct Case {
    float gl, gr;
  };
  for (const Case& c : {Case{0.5f, 1.0f}, Case{1.0f, 0.5f}, Case{0.8f, 0.8f}, Case{0.0f, 0.0f}}) {
    tKVSOURCEWINDOW w = Window(kQuarterFrames - 10, 100, c.gl, c.gr);
    w.volumeEnv = env;
    std::vector<float> out(200, 7.0f), scratch(200);
    // The piece ends at the second point.
    ASSERT_EQ(MixKernelStereo_VolEnv(&w, out.data(), scratch.data(), FALSE), 10);
    const LONG at = kQuarterFrames - 10;
    const double ramp = 1.0 - static_cast<double>(at) / kQuarterFrames;
    EXPECT_NEAR(out[0], c.gl * ramp * source[2 * at], 1e-6) << c.gl << " " << c.gr;
    EXPECT_NEAR(out[1], c.gr * ramp * source[2 * at + 1], 1e-6) << c.gl << " " << c.gr;
    EXPECT_EQ(out[20], 7.0f);
  }
  // Both gains 0 while accumulating leave the destination as it was.
  tKVSOURCEWINDOW w = Window(0, 50, 0.0f, 0.0f);
  w.volumeEnv = env;
  std::vector<float> out(100, 7.0f), scratch(100);
  EXPECT_EQ(MixKernelStereo_VolEnv(&w, out.data(), scratch.data(), TRUE), 50);
  EXPECT_EQ(out[99], 7.0f);
}

TEST_F(EnvMixTest, ALinearPanRampIsSplitWhereItCrossesTheCentre) {
  const LONG frames = kQuarterFrames;
  std::vector<float> ones(2 * frames, 1.0f), out(2 * frames);
  // Stored with the opposite sign: +1 is hard left.
  const tKVENVELOPE* env = AddEnvelope(KVENV_PAN, {{0, 1.0f, 1}, {kQuarterTicks, -1.0f, 1}});
  const float gains[2] = {1.0f, 1.0f};
  const LONG first = EnvStereo_PanSegment(&format, out.data(), ones.data(), 0, frames, gains, 0.0f, env, FALSE,
                                          KVPAN_BALANCE0, 1.0);
  EXPECT_NEAR(first, kQuarterFrames / 2, 1);
  EXPECT_NEAR(out[0], 1.0f, 1e-6);  // hard left
  EXPECT_NEAR(out[1], 0.0f, 1e-6);
  const LONG second = EnvStereo_PanSegment(&format, out.data() + 2 * first, ones.data(), first, frames - first,
                                           gains, 0.0f, env, FALSE, KVPAN_BALANCE0, 1.0);
  EXPECT_EQ(first + second, frames);
  EXPECT_NEAR(out[2 * frames - 2], 0.0f, 1e-3);  // nearly hard right at the end
  EXPECT_NEAR(out[2 * frames - 1], 1.0f, 1e-6);
}

TEST_F(EnvMixTest, ConstantPanEnvelopesUseTheGainOrMatrixKernels) {
  const float src[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  const float gains[2] = {0.5f, 0.8f};
  float out[8];
  // Centre with the add-channels law: plain gains.
  const tKVENVELOPE* centre = AddEnvelope(KVENV_PAN, {{0, 0.0f, 1}});
  EXPECT_EQ(EnvStereo_PanSegment(&format, out, src, 0, 4, gains, 0.0f, centre, FALSE, KVPAN_ADDCHANNELS, 1.0), 4);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 0.8f);
  // +0.5 means -0.5; with an offset of -0.75 the sum clamps at hard left.
  EnvEdit_RemoveEnvelope(&track->envelopes, KVENV_PAN);
  const tKVENVELOPE* half = AddEnvelope(KVENV_PAN, {{0, 0.5f, 1}});
  EXPECT_EQ(EnvStereo_PanSegment(&format, out, src, 0, 4, gains, -0.75f, half, FALSE, KVPAN_BALANCE0, 1.0), 4);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(EnvStereo_PanSegment(&format, out, src, 0, 4, gains, 0.0f, half, FALSE, KVPAN_BALANCE0, 1.0), 4);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.4f);
}

TEST_F(EnvMixTest, TheSourceWindowEndsWhereTheTrackBufferEnds) {
  FillBuffer(100);
  tKVSOURCEWINDOW w = Window(130, 64);
  const float* data = nullptr;
  EXPECT_EQ(SourceWindow_Read(&w, &data), -30);
  EXPECT_EQ(data, nullptr);
  std::vector<float> out(128, 7.0f), scratch(128);
  EXPECT_EQ(MixKernelStereo_Gain(&w, out.data(), scratch.data(), FALSE), -30);
  EXPECT_EQ(out[0], 7.0f);
  w.position = w.done = 90;
  EXPECT_EQ(MixKernelStereo_Gain(&w, out.data(), scratch.data(), FALSE), 10);
  EXPECT_EQ(out[0], source[180]);
  // An in-memory window without data: silence, or nothing when adding.
  tKVSOURCEWINDOW empty = Window(0, 8);
  empty.track = nullptr;
  empty.available = 8;
  EXPECT_EQ(MixKernelStereo_Gain(&empty, out.data(), scratch.data(), TRUE), 8);
  EXPECT_EQ(out[0], source[180]);
  EXPECT_EQ(MixKernelStereo_Gain(&empty, out.data(), scratch.data(), FALSE), 8);
  EXPECT_EQ(out[0], 0.0f);
}

TEST_F(EnvMixTest, SurroundPanPiecesNeedASpeakerPair) {
  FillBuffer(64);
  tKVSOURCEWINDOW w = Window(0, 64);
  w.panEnv = AddEnvelope(KVENV_PAN, {{0, 0.0f, 1}, {kQuarterTicks, 1.0f, 1}});
  std::vector<float> out(128, 7.0f), scratch(128);
  EXPECT_EQ(MixKernel_PanEnv(&w, out.data(), scratch.data(), FALSE, KVSPK_LFE), 64);
  EXPECT_EQ(out[0], 7.0f);
  w.channelFlags = 0x3F;
  EXPECT_EQ(MixKernel_PanEnv(&w, out.data(), scratch.data(), FALSE, KVSPK_FRONTPAIR), 64);
  EXPECT_NE(out[0], 7.0f);
}

// A fade through the track-to-bus step, with a static pan and a send
// envelope, mixed in one call and in calls of 1, 7 and 512 frames.
TEST_F(EnvMixTest, AFadeMixedInOneCallEqualsTheSameFadeInPieces) {
  const LONG frames = 3000;
  FillBuffer(frames);
  AddEnvelope(KVENV_VOLUME, {{0, 1.0f, 2}, {kQuarterTicks / 8, 0.2f, 4}, {kQuarterTicks / 4, 0.9f, 1}});
  AddEnvelope(KVENV_MAINSEND + 2, {{0, 0.3f, -2}, {kQuarterTicks / 8, 1.0f, 1}});
  track->mixer.outputBus = 0;
  track->mixer.mix[0] = 0.25f;
  track->mixer.panType = KVPAN_CONSTANTPOWER;
  track->mixer.assigns[2].flags = KVSENDF_POSTFADER;
  const float level = 0.5f;
  std::memcpy(&track->mixer.assigns[2].words[0], &level, sizeof(level));
  for (LONG bus : {0, 2}) {
    std::vector<float> once(2 * frames), scratch(2 * frames);
    ASSERT_EQ(Track_MixIntoBus(nullptr, track, KVMIXBUS_AUDIO, 0, 1, 0, bus, &format, once.data(), scratch.data(), 0,
                               0, frames, 0.7f, 0),
              1);
    for (LONG piece : {1, 7, 512}) {
      std::vector<float> split(2 * frames);
      for (LONG at = 0; at < frames; at += piece) {
        const LONG count = std::min(piece, frames - at);
        ASSERT_EQ(Track_MixIntoBus(nullptr, track, KVMIXBUS_AUDIO, 0, 1, 0, bus, &format, split.data() + 2 * at,
                                   scratch.data(), at, at, count, 0.7f, 0),
                  1);
      }
      EXPECT_EQ(std::memcmp(once.data(), split.data(), once.size() * sizeof(float)), 0)
          << "bus " << bus << " pieces of " << piece;
    }
  }
}

TEST_F(EnvMixTest, SendLevels) {
  auto setSend = [](tKVBUSSLOT& slot, float level, bool post) {
    slot.flags = post ? KVSENDF_POSTFADER : 0;
    std::memcpy(&slot.words[0], &level, sizeof(level));
  };
  track->mixer.volume = 0.5f;
  track->mixer.outputBus = 3;
  setSend(track->mixer.sends[1], 0.4f, true);
  setSend(track->mixer.sends[2], 0.6f, false);
  setSend(track->mixer.assigns[3], 0.9f, true);  // a send to the output bus itself
  setSend(track->mixer.assigns[4], 0.8f, true);
  setSend(track->mixer.assigns[5], 0.7f, false);
  struct Case {
    DWORD kind;
    DWORD mixerType;
    LONG bus;
    bool muted;
    float want;
  };
  const Case cases[] = {
      {KVMIXBUS_EFFECT, 1, 1, false, 0.2f},  // post-fader: level x volume
      {KVMIXBUS_EFFECT, 1, 1, true, 0.0f},
      {KVMIXBUS_EFFECT, 1, 2, true, 0.6f},   // pre-fader keeps its level when muted
      {KVMIXBUS_AUDIO, 1, 3, false, 0.5f},   // the output bus: the volume once
      {KVMIXBUS_AUDIO, 1, 3, true, 0.0f},
      {KVMIXBUS_AUDIO, 1, 0, false, 0.0f},   // outputs to a sub bus never reach the main bus
      {KVMIXBUS_AUDIO, 2, 0, false, 0.5f},   // except on a surround mixer
      {KVMIXBUS_AUDIO, 1, 4, false, 0.4f},
      {KVMIXBUS_AUDIO, 1, 4, true, 0.0f},
      {KVMIXBUS_AUDIO, 1, 5, true, 0.7f},
      {KVMIXBUS_AUDIO, 1, 6, false, 0.0f},   // no send
      {7, 1, 1, false, 0.0f},                // other bus kinds
  };
  for (const Case& c : cases) {
    track->flags = c.muted ? KVTRACKF_MIXMUTED : 0;
    EXPECT_FLOAT_EQ(Track_SendLevel(track, c.kind, 0, c.mixerType, 0, c.bus), c.want)
        << "kind " << c.kind << " bus " << c.bus << " muted " << c.muted;
  }
  track->flags = 0;
  EXPECT_EQ(Track_CountRoutes(track, 4, 6, 1), 5);  // two effect sends, buses 3, 4, 5
}

TEST_F(EnvMixTest, TheStepSkipsBusesTheTrackDoesNotFeed) {
  FillBuffer(64);
  std::vector<float> out(128, 7.0f), scratch(128);
  track->mixer.outputBus = 2;
  // The main bus is fed only as an output: the accumulate value comes back.
  EXPECT_EQ(Track_MixIntoBus(nullptr, track, KVMIXBUS_AUDIO, 0, 1, 0, 0, &format, out.data(), scratch.data(), 0, 0,
                             64, 1.0f, 5),
            5);
  EXPECT_EQ(Track_MixIntoBus(nullptr, track, KVMIXBUS_AUDIO, 0, 1, 0, 2, &format, out.data(), scratch.data(), 0, 0,
                             64, 0.0f, 0),
            0);
  EXPECT_EQ(out[0], 7.0f);
  // A pre-fader effect send ignores the track's pan.
  track->mixer.mix[0] = -1.0f;
  track->mixer.panType = KVPAN_BALANCE0;
  track->mixer.sends[0].flags = 0;
  EXPECT_EQ(Track_MixIntoBus(nullptr, track, KVMIXBUS_EFFECT, 0, 1, 0, 0, &format, out.data(), scratch.data(), 0, 0,
                             64, 0.5f, 0),
            1);
  EXPECT_FLOAT_EQ(out[1], 0.5f * source[1]);
}

}  // namespace
