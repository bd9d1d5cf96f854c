// The callbacks the mixer calls: the message switch, the mix callback's
// stereo, static-matrix and envelope paths, the downmix table and the
// bus-stream mix.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mix_fixture.h"
#include "platform/com/unknown.h"
#include "playback/enginecallbacks.h"
#include "playback/mixerstate.h"
#include "tests/tarn/playback/fake_envnode.h"
#include "playback/trackgraph.h"
#include "project/buses.h"
#include "project/projprefs.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/imixerin.h"

namespace {

using kvengine::_tmixercb;

// Tag 3 is the IEEE float tag. The byte fields are derived from the channel count: two channels
// give a block of 4 * 2 = 8 bytes and 8 * 44100 = 352800 bytes per second.
WAVEFORMATEX CbFloatFormat(WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = 3;
  f.nChannels = channels;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 32;
  f.nBlockAlign = static_cast<WORD>(4 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * 44100;
  return f;
}

// Starts from the plain float format and then replaces its tag, so the tag must be set after the
// copy. 0xFFFE sends a reader on to SubFormat, whose first field carries the float tag 3 again.
// cbSize 22 is the number of bytes this structure adds behind WAVEFORMATEX.
WAVEFORMATEXTENSIBLE CbExtensible(WORD channels, DWORD mask) {
  WAVEFORMATEXTENSIBLE e{};
  e.Format = CbFloatFormat(channels);
  e.Format.wFormatTag = 0xFFFE;
  e.Format.cbSize = 22;
  e.Samples.wValidBitsPerSample = 32;
  e.dwChannelMask = mask;
  e.SubFormat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  return e;
}

// A bus as the mix callback sees it: gains, pan settings and its attachments.
struct CbBus : IKVMixerIn {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The fixture holds the bus by value, so the counts are fixed and no Release can delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The pair is storage for whoever attaches nodes to the bus. TearDown reads pair[0] as the
  // attachment list, so both values must come back from GetUserPair unchanged.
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
  // Both answers are success codes, so a caller has to compare the value: S_FALSE for an audible
  // bus, S_OK for an inactive one. SUCCEEDED would not tell them apart.
  HRESULT STDMETHODCALLTYPE IsAudible() override { return audible ? S_FALSE : S_OK; }
  // Writes two gains whatever count is passed, so the array must hold at least two. They differ,
  // so that swapped sides show in the results.
  HRESULT STDMETHODCALLTYPE GetChannelGains(double* g, DWORD) override {
    g[0] = gains[0];
    g[1] = gains[1];
    return S_OK;
  }
  // A centred record: zero positions, full centre, six speaker bits and model 0. With it the
  // surround path's result is just the sample times the bus gain. A caller may pass null for
  // values it does not want.
  HRESULT STDMETHODCALLTYPE GetPanRecord(float* x, float* y, float* a, float* b, float* centre, DWORD* speakers,
                                         DWORD* model) override {
    float* out[4] = {x, y, a, b};
    for (float* o : out)
      if (o) *o = 0.0f;
    if (centre) *centre = 1.0f;
    if (speakers) *speakers = 0x3F;
    if (model) *model = 0;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPanMode() override { return 0; }
  DWORD_PTR pair[2] = {};
  bool audible = true;
  double gains[2] = {0.5, 0.25};
};

class EngineCallbacks : public tarn_test::MixTest {
 protected:
  // The downmix weights outlive a call, so the table is reset here to make a test's first downmix
  // compute them afresh. Tests start from a stereo record at forward speed and change what they
  // need.
  void SetUp() override {
    MixTest::SetUp();
    BusNode_SetKind(KVBUSNODE_ENVELOPES, &kFakeEnvNodeKind);
    Engine_ResetDownmixTable();
    ASSERT_EQ(Engine_PrepareMixScratch(1024, 8), S_OK);
    record.format = CbFloatFormat(2);
    record.rate = 1.0;
    record.mixerType = KVMIXER_STEREO;
  }
  void TearDown() override {
    // The node is a member of the fixture, so it is unlinked first, while its kind is still
    // registered and before the list that refers to it is destroyed.
    Bus_RemoveAttachment(&bus, KVBUSNODE_ENVELOPES);
    BusNode_SetKind(KVBUSNODE_ENVELOPES, nullptr);
    // The pair stays zero in tests that attach nothing, and then there is no list to destroy.
    if (bus.pair[0]) KvList_Destroy(reinterpret_cast<tKVLIST*>(bus.pair[0]));
    Engine_ResetDownmixTable();
    Engine_FreeMixScratch();
    MixTest::TearDown();
  }
  _tmixercb record{};
  CbBus bus;
  // Carries the envelope kind, but points at no envelopes until a test sets them.
  FakeEnvNode node{{nullptr, KVBUSNODE_ENVELOPES, nullptr}, nullptr};
};

TEST_F(EngineCallbacks, MessagesWithoutAnActionAnswerTheirFixedResults) {
  // Room for the 32 frames passed below in the record's two channels. It starts at zero and is
  // checked after the loop, which shows that none of these messages writes audio.
  float buffer[64] = {};
  struct Case {
    DWORD message;
    LONG result;
  };
  const Case cases[] = {{2, 0},  {4, 0},  {5, 0},  {9, 0},  {12, 0}, {16, 0}, {17, 0},  {19, 0},  {20, 0},
                        {21, 0}, {23, -2}, {24, -2}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 32}, {35, 0},
                        {36, 0}, {37, 0}, {38, 0}, {39, 0}, {40, 0}, {41, 0}, {44, 0}, {1000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Engine_SourceCallback(&record, c.message, nullptr, 0, reinterpret_cast<DWORD_PTR>(buffer), 32, 0, 0),
              c.result)
        << c.message;
  }
  for (float x : buffer) EXPECT_EQ(x, 0.0f);
}

TEST_F(EngineCallbacks, ReversePlayBeforeTheLoopSuspendsLoopingUntilPlayingForwards) {
  ASSERT_EQ(Engine_StartServices(), S_OK);
  tKVPLAYGRAPH* g = PlayGraph_Get();
  ASSERT_NE(g, nullptr);
  g->loop.looping = 1;
  g->loop.startFrames = 1000;
  g->loop.lengthFrames = 500;
  float buffer[16] = {};
  record.rate = -1.0;
  // Frame 200 lies before the loop start at 1000, so at rate -1 the position moves away from the
  // loop. The looping flag is then cleared and remembered in loopSuspendedReverse; a forward call
  // at the same position gives it back.
  record.position = 200;
  Engine_SourceCallback(&record, 22, nullptr, 0, reinterpret_cast<DWORD_PTR>(buffer), 8, 0, 0);
  EXPECT_EQ(g->loop.looping, 0);
  EXPECT_EQ(g->loopSuspendedReverse, 1u);
  record.rate = 1.0;
  Engine_SourceCallback(&record, 22, nullptr, 0, reinterpret_cast<DWORD_PTR>(buffer), 8, 0, 0);
  EXPECT_EQ(g->loop.looping, 1);
  EXPECT_EQ(g->loopSuspendedReverse, 0u);
  // Message 43 marks the current project for a refresh.
  const DWORD before = project->dirty->load();
  EXPECT_EQ(Engine_SourceCallback(&record, 43, nullptr, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(project->dirty->load() & 0x1000u, 0x1000u);
  // Puts the earlier flags back, so that the refresh mark ends with this check.
  project->dirty->store(before);
  // Stopping the services takes the play graph away, so g must not be used from here on.
  Engine_StopServices();
  EXPECT_EQ(PlayGraph_Get(), nullptr);
}

// Messages 0 and 3 take the read-ahead interval from the mixer; a mixer
// without one (or a negative answer) leaves the read-ahead at the play position.
class CbLookAheadMixer final : public PlatComObject<IKVMixer> {
 public:
  HRESULT answer = S_OK;
  int64_t interval = 0;
  // The interval is written even when the answer is a failure. The E_NOTIMPL case can therefore
  // yield 0 only if the caller looks at the result and not just at the value.
  HRESULT STDMETHODCALLTYPE GetLookAhead(int64_t* out, DWORD* kind) override {
    *out = interval;
    *kind = 2;
    return answer;
  }
};

TEST_F(EngineCallbacks, LookAheadComesFromTheMixer) {
  ASSERT_EQ(Engine_StartServices(), S_OK);
  tKVPLAYGRAPH* g = PlayGraph_Get();
  ASSERT_NE(g, nullptr);
  CbLookAheadMixer mixer;
  // This reference is never given back: the mixer lives on the stack, and matched AddRef and
  // Release pairs must not bring its count to zero.
  mixer.AddRef();
  IKVMixer* const saved = record.mixer;
  record.mixer = &mixer;
  struct Case {
    DWORD message;
    HRESULT answer;
    int64_t interval, expected;
  } cases[] = {
      {0, S_OK, 1500000, 1500000}, {3, S_OK, 250000, 250000}, {0, E_NOTIMPL, 1500000, 0}, {3, S_OK, -5, 0}};
  for (const Case& c : cases) {
    mixer.answer = c.answer;
    mixer.interval = c.interval;
    // A value no case expects, so a result of 0 proves that the callback wrote it and did not
    // merely leave the field alone.
    g->lookAhead = 77;
    EXPECT_EQ(Engine_SourceCallback(&record, c.message, nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(g->lookAhead, c.expected) << c.message << " " << c.interval;
  }
  // The record must not keep a pointer to the local mixer past this test.
  record.mixer = saved;
  Engine_StopServices();
}

TEST_F(EngineCallbacks, MixCallbackPathsByMixerTypeAndEnvelopes) {
  const WAVEFORMATEX f = CbFloatFormat(2);
  std::vector<float> src(2 * 64), dst(2 * 64);
  // Even samples are the left channel at 1.0, odd ones the right at -0.5, so each side can be
  // recognised by sign and size.
  for (size_t i = 0; i < src.size(); ++i) src[i] = (i % 2) ? -0.5f : 1.0f;
  const double values[5] = {};
  const double pairGains[2] = {0.5, 2.0};
  record.source = static_cast<IKVMixerIn*>(&bus);

  // Stereo: one plain mix with the bus's two gains.
  std::fill(dst.begin(), dst.end(), 0.25f);
  // The destination starts at 0.25 to show that the mix adds to it. The gains come from pairGains:
  // left is 0.25 + 1.0 * 0.5 = 0.75, right is 0.25 - 0.5 * 2.0 = -0.75. The bus's own right gain
  // of 0.25 would give 0.125.
  EXPECT_EQ(Engine_MixCallback(&record, &f, dst.data(), &f, src.data(), 64, values, pairGains, 3, 0, 0), 0);
  EXPECT_FLOAT_EQ(dst[0], 0.25f + 0.5f);
  EXPECT_FLOAT_EQ(dst[1], 0.25f - 1.0f);

  record.mixerType = KVMIXER_SURROUND;
  // No envelope node (a render without a track view makes none): the bus
  // pans by its settings, as one without envelopes does, rather than
  // dropping out. An inactive bus: no data.
  std::fill(dst.begin(), dst.end(), 0.0f);
  // No pair gains are passed, so the bus is asked for its own: 1.0 * 0.5 = 0.5 on the left and
  // -0.5 * 0.25 = -0.125 on the right.
  EXPECT_EQ(Engine_MixCallback(&record, &f, dst.data(), &f, src.data(), 64, values, nullptr, 3, 0, 0), 0);
  EXPECT_FLOAT_EQ(dst[0], 0.5f);
  EXPECT_FLOAT_EQ(dst[1], -0.125f);
  bus.audible = false;
  EXPECT_EQ(Engine_MixCallback(&record, &f, dst.data(), &f, src.data(), 64, values, nullptr, 3, 0, 0), -2);
  bus.audible = true;

  // A node without envelopes: the static matrix, mixed in one call.
  node.envelopes = &track->envelopes;
  ASSERT_EQ(Bus_AddAttachment(&bus, &node.node), S_OK);
  std::fill(dst.begin(), dst.end(), 0.0f);
  EXPECT_EQ(Engine_MixCallback(&record, &f, dst.data(), &f, src.data(), 64, values, nullptr, 3, 0, 0), 0);
  EXPECT_FLOAT_EQ(dst[0], 0.5f);    // left at the bus's left gain
  EXPECT_FLOAT_EQ(dst[1], -0.125f);  // right at its right gain

  // A volume envelope: mixed envelope-shaped, block by block.
  AddEnvelope(KVENV_VOLUME, {{0, 1.0f, 0}, {tarn_test::kQuarterTicks, 1.0f, 0}});
  std::fill(dst.begin(), dst.end(), 0.0f);
  // The same call now answers -4 where the static matrix answered 0, so the result tells which
  // path ran. The samples are only checked for not being silent.
  EXPECT_EQ(Engine_MixCallback(&record, &f, dst.data(), &f, src.data(), 64, values, nullptr, 3, 0, 0), -4);
  bool any = false;
  for (float x : dst) any |= x != 0.0f;
  EXPECT_TRUE(any);
}

TEST_F(EngineCallbacks, DownmixWeightsComeFromTheFirstCallAndStayFixed) {
  const WAVEFORMATEXTENSIBLE six = CbExtensible(6, 63);
  const WAVEFORMATEXTENSIBLE stereo = CbExtensible(2, 3);
  // One frame per speaker at full scale, one speaker at a time.
  std::vector<float> src(6 * 6, 0.0f), dst(2 * 6, 0.0f);
  // Frame i has only channel i at full scale, so output frame i is directly the left and right
  // weight of speaker i.
  for (int i = 0; i < 6; ++i) src[static_cast<size_t>(i) * 6 + i] = 1.0f;
  ASSERT_EQ(Engine_DownmixCallback(nullptr, nullptr, &stereo, dst.data(), &six.Format, src.data(), 6, 0, 0, 0), 0);
  // The three weights add up to 1, so left, centre and left rear at full scale together just reach
  // full scale. The centre goes to both sides, and the fourth channel of the 63 mask, the
  // low-frequency one, goes to neither.
  const float front = 0.5305219888687134f, centre = 0.37513598799705505f, rear = 0.09434200078248978f;
  const float expected[6][2] = {{front, 0}, {0, front}, {centre, centre}, {0, 0}, {rear, 0}, {0, rear}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(dst[static_cast<size_t>(i) * 2], expected[i][0], 1e-6) << i;
    EXPECT_NEAR(dst[static_cast<size_t>(i) * 2 + 1], expected[i][1], 1e-6) << i;
  }
  const double* table = Engine_GetDownmixTable();
  EXPECT_NEAR(table[0], 0.5305, 1e-4);
  EXPECT_NEAR(table[2], 0.3751, 1e-4);
  EXPECT_NEAR(table[4], 0.0943, 1e-4);

  // A later change of the settings leaves the downmix as it was but reaches
  // the bus-stream mix at once.
  ProjPrefs_SetDouble(kPrefN51StereoDownmixFrontRatio, 0.25);
  std::fill(dst.begin(), dst.end(), 0.0f);
  // The weights were computed by the first call and are reused, so the new front ratio has no
  // effect until Engine_ResetDownmixTable runs.
  Engine_DownmixCallback(nullptr, nullptr, &stereo, dst.data(), &six.Format, src.data(), 6, 0, 0, 0);
  EXPECT_NEAR(dst[0], front, 1e-6);
  const WAVEFORMATEX two = CbFloatFormat(2);
  float pairSrc[2] = {1.0f, 1.0f}, pairDst[2] = {0.0f, 0.0f};
  // Mask 0x03 is the front pair, which reads the front ratio on each call: 1.0 * 0.25.
  EXPECT_EQ(Engine_BusStreamMix(nullptr, nullptr, &two, pairDst, &two, pairSrc, 1, 0x03, 0, nullptr, 0), 0);
  EXPECT_FLOAT_EQ(pairDst[0], 0.25f);

  // Layouts it does not handle go back to the mixer.
  const WAVEFORMATEXTENSIBLE quad = CbExtensible(4, 0x33);
  // A result of 1 declines the job. Both directions are tried: stereo up to six channels, and four
  // channels down to stereo.
  EXPECT_EQ(Engine_DownmixCallback(nullptr, nullptr, &six, dst.data(), &stereo.Format, src.data(), 1, 0, 0, 0), 1);
  EXPECT_EQ(Engine_DownmixCallback(nullptr, nullptr, &stereo, dst.data(), &quad.Format, src.data(), 1, 0, 0, 0), 1);
}

TEST_F(EngineCallbacks, BusStreamMixToMonoAveragesWhateverTheMask) {
  const WAVEFORMATEX two = CbFloatFormat(2);
  const WAVEFORMATEX one = CbFloatFormat(1);
  // Two stereo frames, (1, 0) and (0.5, 0.5), which both average to 0.5, so the outputs must be
  // equal.
  const float src[4] = {1.0f, 0.0f, 0.5f, 0.5f};
  float scratch[8] = {};
  // Front pair, centre with low frequency, rear pair, and 0x05, which is none of these and gets
  // gain 1. For the front pair the result is 0.5 * 0.5305 = 0.2653.
  for (DWORD mask : {0x03u, 0x0Cu, 0x30u, 0x05u}) {
    float dst[2] = {};
    ASSERT_EQ(Engine_BusStreamMix(nullptr, nullptr, &one, dst, &two, src, 2, mask, 0, scratch, 0), 0) << mask;
    const double gain = mask == 0x03 ? 0.5305219888687134 : mask == 0x0C ? 0.37513598799705505
                        : mask == 0x30 ? 0.09434200078248978 : 1.0;
    EXPECT_NEAR(dst[0], 0.5 * gain, 1e-6) << mask;
    EXPECT_NEAR(dst[1], 0.5 * gain, 1e-6) << mask;
  }
  const WAVEFORMATEX six = CbFloatFormat(6);
  float dst6[6] = {};
  // A six-channel destination is declined with 1, as the downmix declines layouts it does not
  // handle.
  EXPECT_EQ(Engine_BusStreamMix(nullptr, nullptr, &six, dst6, &two, src, 1, 3, 0, scratch, 0), 1);
}

}  // namespace
