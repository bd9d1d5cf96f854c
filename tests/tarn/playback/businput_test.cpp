// A bus's input stage in place: silence for an inactive bus, its gains,
// dimming of output buses outside renders, its volume envelope, and the LFE
// low-pass on the centre/LFE pair only; the soft-synth quiet rule and the
// bus-input messages by port word and mixer state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mix_fixture.h"
#include "playback/businput.h"
#include "playback/enginecallbacks.h"
#include "playback/mixerstate.h"
#include "tests/tarn/playback/fake_envnode.h"
#include "playback/panlaw.h"
#include "playback/renderprogress.h"
#include "project/buses.h"
#include "project/project_maintenance.h"
#include "project/projprefs.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/rendercontext.h"

namespace {

// A bus with settable answers that lives inside the fixture. AddRef and Release return a constant
// because no reference count may ever delete it.
struct BusInputTestBus : IKVMixerIn {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The first word is where the bus's attachments are kept: TearDown destroys it as a list. Both
  // words therefore have to be stored and returned unchanged.
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR b) override {
    pair[0] = a;
    pair[1] = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    *a = pair[0];
    *b = pair[1];
    return S_OK;
  }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  // S_FALSE means audible and S_OK means silent. Both are success codes, so a caller has to
  // compare with S_OK itself.
  HRESULT STDMETHODCALLTYPE IsAudible() override { return audible ? S_FALSE : S_OK; }
  HRESULT STDMETHODCALLTYPE GetChannelGains(double* g, DWORD) override {
    g[0] = gains[0];
    g[1] = gains[1];
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPanMode() override { return panMode; }
  DWORD_PTR pair[2] = {};
  DWORD panMode = KVPAN_ADDCHANNELS;
  EBUSTYPE type = KVBUS_MAIN;
  bool audible = true;
  // Unequal, so that swapped channels would show, and exact in binary, so the plain gains compare
  // without rounding.
  double gains[2] = {0.5, 0.25};
};

// The mixer's state bits that decide whether buses render and play their
// envelopes: streams running (0x2000), start completed (0x8), previewing
// (0x80000).
struct BusInputTestMixer : IKVMixer {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Here S_OK means that the state is on, the opposite sense to the bus's IsAudible.
  HRESULT STDMETHODCALLTYPE QueryState8() override { return started ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE QueryState2000() override { return streams ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE QueryState80000() override { return previewing ? S_OK : S_FALSE; }
  bool streams = false, started = false, previewing = false;
};

// Owns the bus, its envelope node and the scratch buffer, and undoes the state that outlives a
// test: the node kind, the low-pass filter and the chopper's preview track.
class BusInput : public tarn_test::MixTest {
 protected:
  void SetUp() override {
    MixTest::SetUp();
    BusNode_SetKind(KVBUSNODE_ENVELOPES, &kFakeEnvNodeKind);
  }
  void TearDown() override {
    // The node is detached while its kind is still registered, and only then is the list it hung
    // in destroyed. Tests that attach nothing pass through here too.
    Bus_RemoveAttachment(&bus_, KVBUSNODE_ENVELOPES);
    BusNode_SetKind(KVBUSNODE_ENVELOPES, nullptr);
    if (bus_.pair[0]) KvList_Destroy(reinterpret_cast<tKVLIST*>(bus_.pair[0]));
    BusInput_ResetFilter();
    BusInput_SetChopperPreviewTrack(nullptr);
    MixTest::TearDown();
  }
  // Renders in place. The block holds interleaved stereo, so a block of 128 floats is 64 frames.
  // The results met below are -2 for silence written and -4 for a block that was processed.
  LONG Render(std::vector<float>& block, DWORD mask = 3, BOOL skipEnvelopes = FALSE) {
    return BusInput_Render(&bus_, project, &format, block.data(), scratch_.data(), 0,
                           static_cast<LONG>(block.size() / 2), static_cast<LONG>(block.size() / 2), mask,
                           skipEnvelopes, 120.0);
  }
  BusInputTestBus bus_;
  FakeEnvNode node_{{nullptr, KVBUSNODE_ENVELOPES, nullptr}, nullptr};
  std::vector<float> scratch_ = std::vector<float>(4096);
};

TEST_F(BusInput, InactiveBusGivesSilence) {
  bus_.audible = false;
  // Filled with ones so that the zeros checked below can only have been written by the render.
  std::vector<float> block(128, 1.0f);
  EXPECT_EQ(Render(block), -2);
  for (float x : block) ASSERT_EQ(x, 0.0f);
}

TEST_F(BusInput, GainsAndDimming) {
  // 20 dB down is a factor of 10^(-20/20) = 0.1, so the left channel goes from 0.5 to 0.05 and the
  // right from 0.25 to 0.025.
  ProjPrefs_SetDouble(kPrefDimAttenuation, 20.0);
  struct Case {
    const char* name;
    EBUSTYPE type;
    DWORD dim;
    bool rendering;
    float factor;
  } cases[] = {
      {"main bus, not dimmed", KVBUS_MAIN, 0, false, 1.0f},
      {"main bus dimmed by 20 dB", KVBUS_MAIN, 1, false, 0.1f},
      {"preview bus dimmed", KVBUS_PREVIEW, 1, false, 0.1f},
      {"never while rendering", KVBUS_MAIN, 1, true, 1.0f},
      {"effect buses are not outputs", KVBUS_EFFECT, 1, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus_.type = c.type;
    ProjPrefs_SetDword(kPrefDimMixerOutput, c.dim);
    // Raises the count of renders in progress. While it is above 0 the dimming preference is
    // ignored, so a rendered file keeps full level.
    if (c.rendering) RenderProgress_Enter();
    std::vector<float> block(64, 1.0f);
    EXPECT_EQ(Render(block), -4);
    if (c.rendering) RenderProgress_Leave();
    EXPECT_FLOAT_EQ(block[0], 0.5f * c.factor);
    EXPECT_FLOAT_EQ(block[1], 0.25f * c.factor);
  }
  EXPECT_EQ(RenderProgress_Count(), 0);
  // If the count fell to -1, the next Enter would only bring it back to 0 and that render would be
  // dimmed.
  RenderProgress_Leave();  // never below 0
  EXPECT_EQ(RenderProgress_Count(), 0);
}

TEST_F(BusInput, VolumeEnvelopeShapesTheBlockUnlessSkipped) {
  // The node points at the track's envelope list, so an envelope added after the node was attached
  // is still found.
  node_.envelopes = &track->envelopes;
  ASSERT_EQ(Bus_AddAttachment(&bus_, &node_.node), S_OK);
  AddEnvelope(KVENV_VOLUME, {{0, 0.0f, 0}, {tarn_test::kQuarterTicks, 0.0f, 0}});
  std::vector<float> block(256, 1.0f);
  EXPECT_EQ(Render(block, 3, TRUE), -4);  // envelopes skipped: gains only
  EXPECT_FLOAT_EQ(block[0], 0.5f);
  // The first render left its output in the block, so it has to be refilled or the second pass
  // would start from 0.5 instead of 1.0.
  std::fill(block.begin(), block.end(), 1.0f);
  EXPECT_EQ(Render(block), -4);
  EXPECT_NE(block[0], 0.5f);  // the envelope's level, not the plain gain
}

// A bus that keeps no speaker enables of its own still pans: the pan law is
// not handed an empty speaker word that would silence it.
TEST_F(BusInput, APanEnvelopeAloneShapesTheBlock) {
  node_.envelopes = &track->envelopes;
  ASSERT_EQ(Bus_AddAttachment(&bus_, &node_.node), S_OK);
  // In this mode a hard pan leaves one channel at its gain and silences the other. The loop
  // compares the larger and the smaller sample of each frame, so it does not depend on which side
  // that is.
  bus_.panMode = KVPAN_BALANCE0;
  AddEnvelope(KVENV_PAN, {{0, 1.0f, 1}});  // panned hard to one side
  std::vector<float> block(256, 1.0f);
  EXPECT_EQ(Render(block), -4);
  for (size_t i = 0; i < block.size(); i += 2) {
    // The left gain on the sounding side.
    ASSERT_FLOAT_EQ(std::max(block[i], block[i + 1]), 0.5f) << i;
    ASSERT_EQ(std::min(block[i], block[i + 1]), 0.0f) << i;
  }
  std::fill(block.begin(), block.end(), 1.0f);
  EXPECT_EQ(Render(block, 3, TRUE), -4);  // skipped: the gains only
  EXPECT_FLOAT_EQ(block[0], 0.5f);
  EXPECT_FLOAT_EQ(block[1], 0.25f);
}

// The rule behind the table: a synth bus is quiet while streams run and either the start has not
// completed, or a preview is on with a chopper track set. Another bus type, stopped streams or a
// missing request or mixer gives FALSE.
TEST_F(BusInput, SoftSynthQuietFollowsTheMixerState) {
  BusInputTestMixer mixer;
  // Only its address is used, as a sign that the chopper has a track. It is local to this test, so
  // TearDown has to clear the pointer.
  tKVTRACK chopped{};
  kvengine::_tmixercb request{};
  request.source = &bus_;
  struct Case {
    const char* name;
    EBUSTYPE type;
    bool streams, started, previewing, chopping;
    BOOL quiet;
  } cases[] = {
      {"synth bus, streams run, not started", KVBUS_SOFTSYNTH, true, false, false, false, TRUE},
      {"synth bus, started", KVBUS_SOFTSYNTH, true, true, false, false, FALSE},
      {"synth bus, streams stopped", KVBUS_SOFTSYNTH, false, false, false, false, FALSE},
      {"synth bus, previewing for the chopper", KVBUS_SOFTSYNTH, true, true, true, true, TRUE},
      {"synth bus, previewing without the chopper", KVBUS_SOFTSYNTH, true, true, true, false, FALSE},
      {"synth bus, chopper without a preview", KVBUS_SOFTSYNTH, true, true, false, true, FALSE},
      {"main bus, streams run, not started", KVBUS_MAIN, true, false, true, true, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus_.type = c.type;
    mixer.streams = c.streams;
    mixer.started = c.started;
    mixer.previewing = c.previewing;
    BusInput_SetChopperPreviewTrack(c.chopping ? &chopped : nullptr);
    request.mixer = &mixer;
    EXPECT_EQ(BusInput_IsSoftSynthQuiet(&request), c.quiet);
  }
  request.mixer = nullptr;
  EXPECT_EQ(BusInput_IsSoftSynthQuiet(&request), FALSE);
  EXPECT_EQ(BusInput_IsSoftSynthQuiet(nullptr), FALSE);
}

// Messages 32 and 34 by port word: until the mixer's start completes only
// soft-synth buses render, and they render without their envelopes; port
// word -1 never plays envelopes.
TEST_F(BusInput, BusInputMessagesFollowThePortAndTheMixerState) {
  // Copied by value, since installing changes the table this pointer leads to. The copy is put
  // back at the end.
  const tKVSOURCESERVICES saved = *Engine_GetSourceServices();
  BusInput_Install();
  node_.envelopes = &track->envelopes;
  ASSERT_EQ(Bus_AddAttachment(&bus_, &node_.node), S_OK);
  AddEnvelope(KVENV_VOLUME, {{0, 0.0f, 0}, {tarn_test::kQuarterTicks, 0.0f, 0}});
  BusInputTestMixer mixer;
  kvengine::_tmixercb record{};
  record.mixer = &mixer;
  record.source = &bus_;
  record.format = format;
  record.rate = 1.0;
  struct Case {
    const char* name;
    EBUSTYPE type;
    bool started;
    DWORD message;
    LONG_PTR port;
    // 64 is the frame count passed in, returned when the bus is not rendered and the block is left
    // alone. -4 means that the block was processed.
    LONG result;
    float left;  // 1.0: untouched; 0.5: the gain alone; else the envelope's level
  } cases[] = {
      {"audio bus before the start: not rendered", KVBUS_SUB, false, 32, 0, 64, 1.0f},
      {"synth bus before the start: gains only", KVBUS_SOFTSYNTH, false, 34, 0, -4, 0.5f},
      {"audio bus once started: envelopes", KVBUS_SUB, true, 32, 0, -4, -1.0f},
      {"port word -1: gains only", KVBUS_SUB, true, 32, -1, -4, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus_.type = c.type;
    mixer.streams = true;
    mixer.started = c.started;
    std::vector<float> block(128, 1.0f);
    EXPECT_EQ(Engine_SourceMessage(&record, c.message, nullptr, &format, block.data(), static_cast<DWORD_PTR>(c.port),
                                   0, 1.0, 0, 64, reinterpret_cast<DWORD_PTR>(scratch_.data()), 0),
              c.result);
    // A negative left value is a marker: the envelope's level is not spelled out, only required to
    // be neither the plain gain nor the untouched input.
    if (c.left < 0.0f) {
      EXPECT_NE(block[0], 0.5f);
      EXPECT_NE(block[0], 1.0f);
    } else {
      EXPECT_FLOAT_EQ(block[0], c.left);
    }
  }
  Engine_SetSourceServices(&saved);
}

// The LFE low-pass follows the project's three words (on, cutoff, kind)
// as they change, on the centre/LFE pair only.
TEST_F(BusInput, LowPassFollowsTheProjectOnTheLfePairOnly) {
  // Unity gain, so the output's peak can be compared directly with the sine's amplitude of 1.
  bus_.gains[0] = bus_.gains[1] = 1.0;
  ASSERT_EQ(BusInput_PrepareLowPass(), S_OK);
  auto tone = [](double hz) {
    std::vector<float> b(2 * 4096);
    for (size_t i = 0; i < b.size() / 2; ++i)
      b[2 * i] = b[2 * i + 1] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * i / 44100.0));
    return b;
  };
  // Looks only at the second half of the block, so that the filter's settling at the start does
  // not count. At 44100 Hz that is 2048 frames or about 46 ms, nearly seven periods of 150 Hz and
  // enough to reach the peak.
  auto peakOfTail = [](const std::vector<float>& b) {
    float peak = 0.0f;
    for (size_t i = b.size() / 2; i < b.size(); ++i) peak = std::max(peak, std::fabs(b[i]));
    return peak;
  };
  struct Case {
    const char* name;
    DWORD on, cutoff, kind;
    // 0x0C is the centre/LFE pair and 0x03 the front pair. The 5 kHz tone lies about 42 times
    // above the 120 Hz cutoff, and the 150 Hz tone 7.5 times above a cutoff of 5 raised to 20 Hz.
    DWORD mask;
    double hz;
    bool passes;
  } cases[] = {
      {"5 kHz on the LFE pair, 120 Hz cutoff", 1, 120, 0, 0x0C, 5000, false},
      {"the front pair is never filtered", 1, 120, 0, 0x03, 5000, true},
      {"filter off", 0, 120, 0, 0x0C, 5000, true},
      {"150 Hz under a 240 Hz cutoff", 1, 240, 2, 0x0C, 150, true},
      {"150 Hz over a cutoff below the range, held at 20 Hz", 1, 5, 1, 0x0C, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These are the project's live words, changed between renders without resetting the filter, so
    // the render itself has to notice the new values.
    DWORD* words = Project_GetProjectWords(project);
    words[0] = c.on;
    words[1] = c.cutoff;
    words[2] = c.kind;
    std::vector<float> block = tone(c.hz);
    EXPECT_EQ(Render(block, c.mask), -4);
    if (c.passes) {
      EXPECT_GT(peakOfTail(block), 0.9f);
    } else {
      EXPECT_LT(peakOfTail(block), 0.05f);  // a 20 Hz filter still settling from the last case
    }
  }
}

}  // namespace
