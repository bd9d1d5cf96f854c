// A bus's input stage in place: silence for an inactive bus, its gains,
// dimming of output buses outside renders, its volume envelope, and the LFE
// low-pass on the centre/LFE pair only.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mix_fixture.h"
#include "playback/businput.h"
#include "playback/enginecallbacks.h"
#include "playback/renderprogress.h"
#include "project/buses.h"
#include "project/projprefs.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/imixerin.h"

namespace {

struct BusInputTestBus : IKVMixerIn {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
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
  HRESULT STDMETHODCALLTYPE IsAudible() override { return audible ? S_FALSE : S_OK; }
  HRESULT STDMETHODCALLTYPE GetChannelGains(double* g, DWORD) override {
    g[0] = gains[0];
    g[1] = gains[1];
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPanMode() override { return 0; }
  DWORD_PTR pair[2] = {};
  EBUSTYPE type = KVBUS_MAIN;
  bool audible = true;
  double gains[2] = {0.5, 0.25};
};

class BusInput : public tarn_test::MixTest {
 protected:
  void TearDown() override {
    Bus_RemoveAttachment(&bus_, KVBUSNODE_ENVELOPES);
    if (bus_.pair[0]) KvList_Destroy(reinterpret_cast<tKVLIST*>(bus_.pair[0]));
    BusInput_ResetFilter();
    MixTest::TearDown();
  }
  LONG Render(std::vector<float>& block, DWORD mask = 3, BOOL skipEnvelopes = FALSE) {
    return BusInput_Render(&bus_, project, &format, block.data(), scratch_.data(), 0,
                           static_cast<LONG>(block.size() / 2), static_cast<LONG>(block.size() / 2), mask,
                           skipEnvelopes, 120.0);
  }
  BusInputTestBus bus_;
  tKVBUSENVNODE node_{{nullptr, KVBUSNODE_ENVELOPES, nullptr}, nullptr};
  std::vector<float> scratch_ = std::vector<float>(4096);
};

TEST_F(BusInput, InactiveBusGivesSilence) {
  bus_.audible = false;
  std::vector<float> block(128, 1.0f);
  EXPECT_EQ(Render(block), -2);
  for (float x : block) ASSERT_EQ(x, 0.0f);
}

TEST_F(BusInput, GainsAndDimming) {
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
    if (c.rendering) RenderProgress_Enter();
    std::vector<float> block(64, 1.0f);
    EXPECT_EQ(Render(block), -4);
    if (c.rendering) RenderProgress_Leave();
    EXPECT_FLOAT_EQ(block[0], 0.5f * c.factor);
    EXPECT_FLOAT_EQ(block[1], 0.25f * c.factor);
  }
  EXPECT_EQ(RenderProgress_Count(), 0);
  RenderProgress_Leave();  // never below 0
  EXPECT_EQ(RenderProgress_Count(), 0);
}

TEST_F(BusInput, VolumeEnvelopeShapesTheBlockUnlessSkipped) {
  node_.envelopes = &track->envelopes;
  ASSERT_EQ(Bus_AddAttachment(&bus_, &node_.node), S_OK);
  AddEnvelope(KVENV_VOLUME, {{0, 0.0f, 0}, {tarn_test::kQuarterTicks, 0.0f, 0}});
  std::vector<float> block(256, 1.0f);
  EXPECT_EQ(Render(block, 3, TRUE), -4);  // envelopes skipped: gains only
  EXPECT_FLOAT_EQ(block[0], 0.5f);
  std::fill(block.begin(), block.end(), 1.0f);
  EXPECT_EQ(Render(block), -4);
  EXPECT_NE(block[0], 0.5f);  // the envelope's level, not the plain gain
}

TEST_F(BusInput, LowPassFiltersOnlyTheLfePair) {
  bus_.gains[0] = bus_.gains[1] = 1.0;
  ASSERT_EQ(BusInput_SetLowPass(1, 120, 0, 44100), S_OK);
  auto tone = [] {
    std::vector<float> b(2 * 4096);
    for (size_t i = 0; i < b.size() / 2; ++i)
      b[2 * i] = b[2 * i + 1] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * 5000.0 * i / 44100.0));
    return b;
  };
  auto peakOfTail = [](const std::vector<float>& b) {
    float peak = 0.0f;
    for (size_t i = b.size() / 2; i < b.size(); ++i) peak = std::max(peak, std::fabs(b[i]));
    return peak;
  };
  std::vector<float> front = tone(), lfe = tone();
  EXPECT_EQ(Render(front, 0x03), -4);
  EXPECT_EQ(Render(lfe, 0x0C), -4);
  EXPECT_GT(peakOfTail(front), 0.99f);
  EXPECT_LT(peakOfTail(lfe), 0.01f);  // 5 kHz against a 120 Hz cutoff
}

}  // namespace
