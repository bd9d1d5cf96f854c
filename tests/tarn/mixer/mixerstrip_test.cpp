// Mixer strips: widths by bus type and channel count, the channel groups'
// meter queries, the saved block's bytes, and a drag over selected strips
// as one undo step.
#include "mixer/mixerstrip.h"

#include <cmath>
#include <array>
#include <cstring>
#include <vector>

#include "mixer/mixstate.h"
#include "platform/com/stream.h"
#include "playback/busmodel.h"
#include "playback/mixerstate.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "tarnk/engine/engine.h"
#include "tests/tarn/playback/busmodel_fixture.h"

namespace {

using busfix::BusModelTest;
using busfix::FakeBus;

constexpr tKVSTRIPMETRICS kStripTestMetrics{5, 20, 12, 3};  // GW, FW, MW, MM

struct StripTestBus {
  FakeBus bus;
  tKVMIXERSTRIP* strip;
  explicit StripTestBus(EBUSTYPE type) : bus(type, 0), strip(MixerStrip_Get(&bus, TRUE)) {}
  ~StripTestBus() { Bus_RemoveAttachment(&bus, KVMIXSTRIP_NODEKIND); }
};

TEST(MixerStrip, WidthsByBusTypeAndChannels) {
  struct Case {
    EBUSTYPE type;
    DWORD mixer, channels;
    BOOL previewShown;
    LONG width, groups;
  } cases[] = {
      {KVBUS_AUDIO, KVMIXER_STEREO, 2, TRUE, 44, 0},   {KVBUS_SYNTH, KVMIXER_SURROUND, 6, TRUE, 44, 0},
      {KVBUS_EFFECT, KVMIXER_STEREO, 2, TRUE, 82, 0},  {KVBUS_PREVIEW, KVMIXER_STEREO, 2, TRUE, 44, 0},
      {KVBUS_PREVIEW, KVMIXER_STEREO, 2, FALSE, 0, 0}, {KVBUS_MAIN, KVMIXER_STEREO, 6, TRUE, 44, 0},
      // Surround main bus: the front pair, then each group's fader and meter
      // (one-channel groups with half-width meters); at least 4 x GW + 22.
      {KVBUS_MAIN, KVMIXER_SURROUND, 2, TRUE, 42, 0},  {KVBUS_MAIN, KVMIXER_SURROUND, 3, TRUE, 72, 1},
      {KVBUS_MAIN, KVMIXER_SURROUND, 4, TRUE, 78, 1},  {KVBUS_MAIN, KVMIXER_SURROUND, 5, TRUE, 110, 2},
      {KVBUS_MAIN, KVMIXER_SURROUND, 6, TRUE, 142, 3}, {KVBUS_MAIN, KVMIXER_SURROUND, 7, TRUE, 174, 4},
  };
  for (const Case& c : cases) {
    StripTestBus b(c.type);
    ASSERT_NE(b.strip, nullptr);
    MixerStrip_SetupGroups(b.strip, c.mixer, c.channels);
    EXPECT_EQ(b.strip->groupCount, c.groups) << c.type << " " << c.channels;
    EXPECT_EQ(MixerStrip_Width(b.strip, kStripTestMetrics, c.previewShown), c.width) << c.type << " " << c.channels;
  }
  StripTestBus preview(KVBUS_PREVIEW);
  EXPECT_EQ(std::u16string(preview.strip->name), u"Preview");
  // A narrow glyph set still keeps strips 4 x GW + 22 wide.
  StripTestBus audio(KVBUS_AUDIO);
  EXPECT_EQ(MixerStrip_Width(audio.strip, tKVSTRIPMETRICS{20, 20, 12, 3}, TRUE), 102);
}

// A bus that keeps no words of the program's: no node list, so no strip.
struct StripTestBareBus : IKVMixerIn {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return KVBUS_AUDIO; }
};

TEST(MixerStrip, ABusThatKeepsNoNodeListGetsNoStrip) {
  StripTestBareBus bus;
  EXPECT_EQ(MixerStrip_Get(&bus, TRUE), nullptr);  // and nothing is left allocated
  EXPECT_EQ(Bus_FindAttachment(&bus, KVMIXSTRIP_NODEKIND), nullptr);
}

TEST(MixerStrip, MeterQueriesNeverAskPastTheGroups) {
  using Q = tKVMETERQUERY;
  struct Case {
    DWORD channels;
    std::vector<Q> queries;
  } cases[] = {
      {3, {{3, -1, 2, -2}, {0x4, 0, 1, -2}}},
      {5, {{3, -1, 2, -2}, {0x30, 0, 2, -2}, {0x4, 1, 1, -2}}},
      {6, {{3, -1, 2, -2}, {0x30, 0, 2, -2}, {0xC, 1, 1, 2}}},  // Center and LFE share one query
      {7, {{3, -1, 2, -2}, {0x30, 0, 2, -2}, {0x10004, 1, 1, 2}, {0x8, 3, 1, -2}}},
  };
  StripTestBus b(KVBUS_MAIN);
  for (const Case& c : cases) {
    MixerStrip_SetupGroups(b.strip, KVMIXER_SURROUND, c.channels);
    tKVMETERQUERY got[8] = {};
    const LONG n = MixerStrip_MeterQueries(b.strip, got, 8);
    ASSERT_EQ(n, static_cast<LONG>(c.queries.size())) << c.channels;
    for (LONG i = 0; i < n; ++i) {
      const Q& want = c.queries[i];
      EXPECT_EQ(got[i].selector, want.selector) << c.channels << ":" << i;
      EXPECT_EQ(got[i].meter, want.meter) << c.channels << ":" << i;
      EXPECT_EQ(got[i].levels, want.levels) << c.channels << ":" << i;
      EXPECT_EQ(got[i].partner, want.partner) << c.channels << ":" << i;
      // A query with a partner answers two levels for two one-channel meters.
      if (got[i].partner >= 0) {
        EXPECT_EQ(b.strip->groups[got[i].partner].channels, 1);
      }
    }
  }
}

TEST(MixerStrip, TheSavedBlockIsTwentyBytesAfterTheKindWord) {
  MixerStrip_InstallNodeKind();
  StripTestBus from(KVBUS_AUDIO);
  const DWORD words[5] = {0x11, 0x22222222, 0x33, KVSTRIPF_SELECTED | KVSTRIPF_OUTUNLOCKED, 0x55};
  std::memcpy(from.strip->saved, words, sizeof words);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(Stream_WriteU32(s, KVMIXSTRIP_NODEKIND), S_OK);
  ASSERT_EQ(BusNode_Save(&from.strip->node, s), S_OK);
  STATSTG stat{};
  ASSERT_EQ(s->Stat(&stat, 1), S_OK);
  ASSERT_EQ(stat.cbSize.QuadPart, 24u);
  // Little-endian words, as Python's struct.unpack("<6I") reads them.
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  BYTE bytes[24] = {};
  ULONG got = 0;
  ASSERT_EQ(s->Read(bytes, 24, &got), S_OK);
  const BYTE expect[24] = {2, 0, 0, 0, 0x11, 0, 0, 0, 0x22, 0x22, 0x22, 0x22, 0x33, 0, 0, 0, 3, 0, 0, 0, 0x55, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expect, 24), 0);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  FakeBus to(KVBUS_AUDIO, 0);
  tKVBUSATTACHMENT* node = nullptr;
  ASSERT_EQ(BusNode_Read(s, &to, 0, FALSE, &node), S_OK);
  tKVMIXERSTRIP* back = MixerStrip_Get(&to, FALSE);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(&back->node, node);
  EXPECT_EQ(std::memcmp(back->saved, words, sizeof words), 0);
  Bus_RemoveAttachment(&to, KVMIXSTRIP_NODEKIND);
  s->Release();
  MixerStrip_UninstallNodeKind();
}

class MixerStripMoveTest : public BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    for (int i = 0; i < 3; ++i) {
      strips.push_back(MixerStrip_Get(Project_GetAudioBus(project, i), TRUE));
      ASSERT_NE(strips.back(), nullptr);
      strips.back()->saved[3] = KVSTRIPF_SELECTED;
    }
  }
  double Gain(int i, int side) {
    double pair[2] = {};
    Project_GetAudioBus(project, i)->GetChannelGains(pair, 3);
    return pair[side];
  }
  std::vector<tKVMIXERSTRIP*> strips;
};

TEST_F(MixerStripMoveTest, ADragOverSelectedStripsIsOneStep) {
  ASSERT_EQ(Steps(), 0u);
  // Strip 1 moves its channels apart (unlocked), strip 2 by the mean shift.
  strips[1]->saved[3] |= KVSTRIPF_OUTUNLOCKED;
  Project_GetAudioBus(project, 2)->SetChannelGains(std::array<double, 2>{1.0, Gain_FromDbTenths(-100, -720)}.data(), 3);
  tKVGROUPMOVE move{};
  MixerGroupMove_Begin(&move, project, strips[0], strips, 0, 0, 0x1);
  MixerGroupMove_Apply(&move, project, 0, 0);  // nothing moved yet
  EXPECT_EQ(Steps(), 0u);
  for (LONG p : {10, 20, 30}) MixerGroupMove_Apply(&move, project, p, 0);
  MixerGroupMove_End(&move);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_DOUBLE_EQ(Gain(0, 0), Gain_FromDbTenths(30, -720));
  EXPECT_DOUBLE_EQ(Gain(1, 0), Gain_FromDbTenths(30, -720));
  EXPECT_DOUBLE_EQ(Gain(1, 1), 1.0);  // unlocked: only the left thumb's shift
  EXPECT_DOUBLE_EQ(Gain(2, 0), Gain_FromDbTenths(30, -720));
  EXPECT_DOUBLE_EQ(Gain(2, 1), Gain_FromDbTenths(-70, -720));  // locked: both by +30
  // Clamped at the top of the range.
  MixerGroupMove_Begin(&move, project, strips[0], strips, 30, 0, 0x3);
  MixerGroupMove_Apply(&move, project, 130, 100);
  EXPECT_DOUBLE_EQ(Gain(2, 0), Gain_FromDbTenths(KVSTRIP_FADERMAX, -720));
  EXPECT_EQ(Steps(), 1u);  // the same bus's run folds into its step
  double dragged[3][2];
  for (int i = 0; i < 3; ++i)
    for (int side = 0; side < 2; ++side) dragged[i][side] = Gain(i, side);
  Step(true);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(Gain(i, 0), 1.0) << i;
  EXPECT_DOUBLE_EQ(Gain(2, 1), Gain_FromDbTenths(-100, -720));
  // Redo gives every strip of the step its dragged gains back.
  Step(false);
  for (int i = 0; i < 3; ++i)
    for (int side = 0; side < 2; ++side) EXPECT_DOUBLE_EQ(Gain(i, side), dragged[i][side]) << i << side;
  EXPECT_EQ(Steps(), 1u);
}

// The preview fader has one thumb, records no step and sets the metronome's
// level with the preview bus's.
TEST_F(MixerStripMoveTest, ThePreviewFaderSetsTheMetronomeLevelWithoutAStep) {
  IKVMixerIn* preview = Project_GetPreviewBus(project);
  ASSERT_NE(preview, nullptr);
  tKVMIXERSTRIP* strip = MixerStrip_Get(preview, TRUE);
  ASSERT_NE(strip, nullptr);
  Mixer_SetActive(mixer.get());
  tKVGROUPMOVE move{};
  MixerGroupMove_Begin(&move, project, strip, strips, -100, -100, 0x3);
  MixerGroupMove_Apply(&move, project, -60, 120);
  MixerGroupMove_End(&move);
  const double half = std::pow(10.0, -0.3);
  EXPECT_DOUBLE_EQ(mixer->metronome[0], half);
  EXPECT_DOUBLE_EQ(mixer->metronome[1], half);
  double pair[2] = {};
  preview->GetChannelGains(pair, 3);
  EXPECT_DOUBLE_EQ(pair[0], half);
  EXPECT_DOUBLE_EQ(pair[1], half);
  EXPECT_TRUE(MixerStrip_ApplyPositions(project, strip, 0, 0, -1));
  EXPECT_DOUBLE_EQ(mixer->metronome[0], 1.0);
  EXPECT_DOUBLE_EQ(mixer->metronome[1], 1.0);
  EXPECT_EQ(Steps(), 0u);
  EXPECT_DOUBLE_EQ(Gain(0, 0), 1.0) << "the selected strips stay";
  Mixer_SetActive(nullptr);
  Bus_RemoveAttachment(preview, KVMIXSTRIP_NODEKIND);
}

// A channel group's fader of a 5.1 main bus moves only that group's
// speakers, in one undo step that Undo reverses.
TEST_F(MixerStripMoveTest, AChannelGroupFaderMovesOnlyItsSpeakers) {
  IKVMixerIn* main = Project_GetMasterBus(project);
  tKVMIXERSTRIP* strip = MixerStrip_Get(main, TRUE);
  ASSERT_NE(strip, nullptr);
  MixerStrip_SetupGroups(strip, KVMIXER_SURROUND, 6);
  ASSERT_EQ(strip->groupCount, 3);
  auto gains = [&](DWORD mask) {
    std::array<double, 2> pair{};
    main->GetChannelGains(pair.data(), mask);
    return pair;
  };
  tKVGROUPMOVE move{};
  MixerGroupMove_Begin(&move, project, strip, strips, 0, 0, 0x3, 0);  // "Rear"
  MixerGroupMove_Apply(&move, project, -60, -60);
  MixerGroupMove_End(&move);
  const double half = std::pow(10.0, -0.3);
  EXPECT_DOUBLE_EQ(gains(0x30)[0], half);
  EXPECT_DOUBLE_EQ(gains(0x30)[1], half);
  EXPECT_DOUBLE_EQ(gains(3)[0], 1.0) << "the front pair stays";
  EXPECT_DOUBLE_EQ(gains(0x4)[0], 1.0) << "the centre stays";
  EXPECT_EQ(Steps(), 1u);
  Step(true);
  EXPECT_DOUBLE_EQ(gains(0x30)[0], 1.0);
  EXPECT_DOUBLE_EQ(gains(0x30)[1], 1.0);
  Bus_RemoveAttachment(main, KVMIXSTRIP_NODEKIND);
}

}  // namespace
