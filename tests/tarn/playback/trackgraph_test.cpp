// The track playback graph driven through the source messages: tracks
// rendered once per block whichever bus asks first, identical audio for
// any pull order and block size, trimming, the silence rule and seeks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "playback/readahead.h"
#include "playback/segrender.h"
#include "playback/trackmix.h"
#include "trackgraph_fixture.h"

namespace {

using tarn_test::FakeStream;
using tarn_test::GraphSlot;

class PlayGraph : public tarn_test::GraphTest {
 protected:
  // A one-shot feeding the main bus and sub bus 1, a sped-up one-shot on the
  // main bus and the effect bus, and a tempo-stretched track keeping its
  // pitch on the main bus.
  void AddThreeTracks() {
    tKVTRACK* a = AddTrack(KVTRACKTYPE_ONESHOT, AddStream(30000), 300, GraphSlot{});
    SendToSub(a, 1, 0.5f);
    GraphSlot fast;
    fast.pitchRatio = 1.25;
    fast.flags = 0x10;  // rate mode 1: resampled and stretched by the pitch ratio
    tKVTRACK* b = AddTrack(KVTRACKTYPE_ONESHOT, AddStream(30000), 0, fast);
    SendToFx(b, 0, 0.75f);
    GraphSlot kept;
    kept.pitchRatio = 1.0;
    kept.tempoValue = 0.8;
    tKVTRACK* c = AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(30000), 1000, kept, KVSEGKIND_KEEPPITCH);
    c->flags |= KVTRACKF_KEEPPITCH;
  }
  static bool Audible(const std::vector<float>& v) {
    for (float x : v)
      if (x != 0.0f) return true;
    return false;
  }
};

TEST_F(PlayGraph, PullOrderAndBlockSizeGiveIdenticalSamples) {
  AddThreeTracks();
  const LONG total = 6000;
  const Played forward = Play(512, total, false);
  ASSERT_TRUE(Audible(forward.bus[0]));
  ASSERT_TRUE(Audible(forward.bus[1]));
  ASSERT_TRUE(Audible(forward.bus[2]));
  // The gap before the first piece of the sub bus's only track is silence.
  for (LONG i = 0; i < 2 * 300; ++i) ASSERT_EQ(forward.bus[1][static_cast<size_t>(i)], 0.0f) << i;
  const Played reversed = Play(512, total, true);
  const Played small = Play(441, total, false);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(forward.bus[b], reversed.bus[b]) << "bus " << b;
    EXPECT_EQ(forward.bus[b], small.bus[b]) << "bus " << b;
  }
  // A seek while playing restarts the graph there: the sub bus's plain
  // one-shot sounds as it did at those frames the first time.
  const Played later = Play(512, 512, false, 4096);
  const std::vector<float> expected(forward.bus[1].begin() + 2 * 4096, forward.bus[1].begin() + 2 * 4608);
  EXPECT_EQ(later.bus[1], expected);
}

TEST_F(PlayGraph, TracksRenderOncePerBlockAndTrimToTheSlowestPulledBus) {
  tKVTRACK* a = AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, GraphSlot{});
  SendToSub(a, 1, 0.5f);
  SendToFx(a, 0, 0.5f);  // an effect bus that is never pulled
  tKVTRACKPLAY* play = nullptr;
  Message(6, 0);
  play = TrackPlay_Get(a);
  ASSERT_NE(play, nullptr);
  const LONG block = 256;
  for (int i = 0; i < 6; ++i) {
    const LONGLONG at = static_cast<LONGLONG>(i) * block;
    Message(11, at);
    Pull(22, 0, at, block);
    EXPECT_EQ(play->renderedPosition, at + block);  // rendered by the first bus
    Pull(22, 1, at, block);
    EXPECT_EQ(play->renderedPosition, at + block);  // the second bus only mixes
    if (i < 2) {
      EXPECT_EQ(play->buffer->GetStart(), 0) << "no trimming in the first two ticks";
    }
  }
  // Trimmed to what both pulled buses have consumed; the effect bus that was
  // never pulled holds nothing back.
  Message(11, 6 * block);
  EXPECT_EQ(play->buffer->GetStart(), 6 * block);

  // A track that feeds no bus is not rendered and starts cleanly once routed.
  tKVPLAYGRAPH* g = PlayGraph_Get();
  a->mixer.volume = 0.0f;
  SendToSub(a, 1, 0.0f);
  SendToFx(a, 0, 0.0f);
  const LONGLONG rendered = play->renderedPosition;
  EXPECT_EQ(PlayGraph_FillTrack(g, a, 0, rendered, block, TRUE, 0, &record), 0);
  EXPECT_EQ(play->resetFlag, 1u);
  EXPECT_EQ(play->renderedPosition, rendered);
}

TEST_F(PlayGraph, SilentBlockFlagSkipsRenderingAndResetsSingleRouteTracks) {
  tKVTRACK* a = AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, GraphSlot{});
  tKVTRACK* b = AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, GraphSlot{});
  SendToSub(b, 1, 0.5f);
  Message(6, 0);
  Message(11, 0);
  record.requestFlags = kPlaySilentBlock;
  std::vector<float> out(512, 1.0f);
  EXPECT_EQ(Message(22, 0, out.data(), 0, 256), -2);
  EXPECT_EQ(TrackPlay_Get(a)->resetFlag, 1u);  // one route: reset
  EXPECT_EQ(TrackPlay_Get(b)->resetFlag, 0u);  // two routes: left alone
  record.requestFlags = 0;
}

TEST_F(PlayGraph, GapsBecomeSilenceAndMarkWhereTheTrackWentQuiet) {
  tKVTRACK* a = AddTrack(KVTRACKTYPE_ONESHOT, nullptr, 0, GraphSlot{});
  Message(6, 0);
  tKVTRACKPLAY* play = TrackPlay_Get(a);
  ASSERT_NE(play, nullptr);
  // Leftovers in the buffer's memory must not reach the bus.
  ASSERT_EQ(play->buffer->Extend(64), S_OK);
  void* data = nullptr;
  LONG run = 0;
  ASSERT_EQ(play->buffer->GetReadPointer(0, &data, &run), S_OK);
  std::fill(static_cast<float*>(data), static_cast<float*>(data) + 2 * run, 7.0f);
  play->buffer->Reset(0);
  Message(11, 0);
  const std::vector<float> out = Pull(22, 0, 0, 64);
  for (float x : out) ASSERT_EQ(x, 0.0f);
  EXPECT_EQ(play->silenceStart, 0);
  // No effects hold a tail: the track's audio ends with the block rendered.
  EXPECT_EQ(play->audioEnd, 64);
  // A new start clears the marks.
  Message(6, 0);
  EXPECT_EQ(play->silenceStart, kTrackPlayNone);
}

TEST_F(PlayGraph, ASeekRestartsTheReadAheadWindowAtTheNewPosition) {
  FakeStream* s = AddStream(400000);
  tKVTRACK* a = AddTrack(KVTRACKTYPE_ONESHOT, s, 0, GraphSlot{});
  Message(6, 0);
  tKVTRACKPLAY* play = TrackPlay_Get(a);
  ASSERT_NE(play, nullptr);
  EXPECT_GE(ReadAhead_FindCovering(play->readAhead.list, &s->stream, 0, 0), 0);
  const LONGLONG target = 300000;
  EXPECT_EQ(ReadAhead_FindCovering(play->readAhead.list, &s->stream, target, 0), -1);
  Message(10, target);
  EXPECT_GE(play->readAhead.horizon, target);
  EXPECT_GE(ReadAhead_FindCovering(play->readAhead.list, &s->stream, target, 0), 0);
  EXPECT_EQ(ReadAhead_FindCovering(play->readAhead.list, &s->stream, 0, 0), -1) << "blocks behind are let go";
}

TEST_F(PlayGraph, BusProgressCountersFollowPullsAndTicks) {
  const tKVPLAYGRAPHBUSES surround{1, 2, 2, KVMIXER_SURROUND};
  PlayGraph_SetBusSource(&surround);
  tKVPLAYGRAPH* g = PlayGraph_Get();
  g->started = 1;
  ASSERT_EQ(PlayGraph_AllocBusProgress(g), S_OK);
  EXPECT_EQ(g->pairCount, 3u);
  EXPECT_EQ(g->busCount, 3u);
  EXPECT_EQ(g->fxBusCount, 2u);
  struct Case {
    DWORD kind;
    DWORD mask;
    LONG index;
    const tKVBUSPROGRESS* counter;
  };
  const Case cases[] = {{KVMIXBUS_AUDIO, 0x03, 0, &g->pairs[0]}, {KVMIXBUS_AUDIO, 0x30, 0, &g->pairs[1]},
                        {KVMIXBUS_AUDIO, 0x0C, 0, &g->pairs[2]}, {KVMIXBUS_AUDIO, 0x00, 0, &g->buses[0]},
                        {KVMIXBUS_AUDIO, 0x03, 2, &g->buses[2]}, {KVMIXBUS_EFFECT, 0x03, 1, &g->fxBuses[1]}};
  LONGLONG frames = 10;
  for (const Case& c : cases) {
    PlayGraph_AddBusProgress(g, c.kind, KVMIXER_SURROUND, c.mask, c.index, frames);
    EXPECT_EQ(c.counter->framesPulled, frames);
    EXPECT_EQ(PlayGraph_GetBusProgress(g, c.kind, KVMIXER_SURROUND, c.mask, c.index), frames);
    ++frames;
  }
  PlayGraph_TickBusProgress(g);
  EXPECT_EQ(g->pairs[0].pulledTicks, 1u);
  EXPECT_EQ(g->buses[1].neverPulled, 1u);
  EXPECT_EQ(g->fxBuses[0].neverPulled, 1u);
  EXPECT_EQ(g->fxBuses[1].neverPulled, 0u);
  // Out-of-range buses and other kinds count nothing.
  PlayGraph_AddBusProgress(g, KVMIXBUS_EFFECT, KVMIXER_SURROUND, 0, 5, 99);
  PlayGraph_AddBusProgress(g, 7, KVMIXER_SURROUND, 0, 0, 99);
  EXPECT_EQ(PlayGraph_GetBusProgress(g, KVMIXBUS_EFFECT, KVMIXER_SURROUND, 0, 5), 0);
  g->started = 0;
  PlayGraph_FreeBusProgress(g);
}

TEST_F(PlayGraph, SynchronisedModeScalesSegmentsAndIgnoresSmallDrift) {
  tKVSEGMENT s{};
  s.kind = KVSEGKIND_METERLOOMED;
  s.startTime = 1000;
  s.anchorTime = 500;
  s.slot1.duration = 300;
  s.slot1.pitchRatio = 1.0;
  s.slot1.tempoValue = 2.0;
  Segments_Scale(&s, 120.0 / 60.0);
  EXPECT_EQ(s.startTime, 2000);
  EXPECT_EQ(s.anchorTime, 1000);
  EXPECT_EQ(s.slot1.duration, 600);
  EXPECT_DOUBLE_EQ(s.slot1.pitchRatio, 0.5);
  EXPECT_DOUBLE_EQ(s.slot1.tempoValue, 1.0);

  tKVPLAYSTATE* state = PlayState_Get();
  record.requestFlags = kPlaySyncFlags;
  record.tempo = 120.0;
  record.infoTicksPerQuarter = 960;
  record.infoSignature = 960 * 4;  // four beats: two seconds at 120 BPM
  Message(11, 0);
  EXPECT_EQ(state->syncPosition, 2 * 44100);
  state->syncPosition += 3;  // within 5 frames: kept
  Message(11, 0);
  EXPECT_EQ(state->syncPosition, 2 * 44100 + 3);
  state->syncPosition += 10;
  Message(11, 0);
  EXPECT_EQ(state->syncPosition, 2 * 44100);
  record.requestFlags = 0;
}

// A float stereo stream whose every other run of 64 frames is NaN, with
// +inf in the right channel of the frames between.
class GraphNanFloatRead : public tarn_test::FakeAudioRead {
 public:
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    *read = 0;
    if (position >= totalFrames) return S_FALSE;
    const LONGLONG n = std::min<LONGLONG>(totalFrames - position, frames);
    auto* out = static_cast<float*>(buffer);
    for (LONGLONG f = 0; f < n; ++f) {
      const bool nan = ((position + f) / 64) % 2 == 0;
      out[2 * f] = nan ? std::nanf("") : 0.25f;
      out[2 * f + 1] = nan ? std::nanf("") : INFINITY;
    }
    *read = static_cast<DWORD>(n);
    return S_OK;
  }
};

TEST_F(PlayGraph, ANonFiniteSampleIsSilencedAtItsTrackAndNeverReachesTheBus) {
  tKVTRACK* good = AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, GraphSlot{});
  FakeStream* bad = AddStream(20000);
  GraphNanFloatRead nanRead;
  nanRead.totalFrames = nanRead.claimedFrames = 20000;
  nanRead.direct = false;
  bad->stream.audio.read = &nanRead;
  bad->stream.object = &nanRead;
  WAVEFORMATEX f{};
  f.wFormatTag = 3;
  f.nChannels = 2;
  f.nSamplesPerSec = tarn_test::kGraphRate;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = 8 * tarn_test::kGraphRate;
  std::memcpy(bad->stream.format, &f, sizeof f);
  tKVTRACK* broken = AddTrack(KVTRACKTYPE_ONESHOT, bad, 100, GraphSlot{});

  broken->flags |= KVTRACKF_MIXMUTED;
  const Played without = Play(512, 6000, false);
  ASSERT_TRUE(Audible(without.bus[0]));
  EXPECT_FALSE(TrackPlay_NonFiniteSilenced(broken));
  broken->flags &= ~KVTRACKF_MIXMUTED;
  for (const LONG block : {512, 441}) {
    const Played with = Play(block, 6000, false);
    for (float x : with.bus[0]) ASSERT_TRUE(std::isfinite(x)) << "block " << block;
    EXPECT_EQ(with.bus[0], without.bus[0]) << "block " << block;
  }
  EXPECT_TRUE(TrackPlay_NonFiniteSilenced(broken));
  EXPECT_FALSE(TrackPlay_NonFiniteSilenced(good));
}

TEST_F(PlayGraph, ATrackThatCannotBePreparedFailsTheStartWithItsReason) {
  AddTrack(KVTRACKTYPE_ONESHOT, AddStream(20000), 0, GraphSlot{});
  GraphSlot kept;
  kept.tempoValue = 0.8;
  tKVTRACK* stretched = AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(20000), 0, kept, KVSEGKIND_KEEPPITCH);
  stretched->flags |= KVTRACKF_KEEPPITCH;
  stretched->mixer.stretchMode = 999;  // no such method: its stretcher cannot be made
  EXPECT_EQ(Message(6, 0), static_cast<LONG>(E_INVALIDARG));
  tKVPLAYGRAPH* g = PlayGraph_Get();
  EXPECT_EQ(g->started, 0u);
  EXPECT_EQ(g->prepared, 0u);
  // Nothing plays from a graph that did not start, not even the sound track.
  Message(11, 0);
  std::vector<float> out(2 * 512, 1.0f);
  EXPECT_EQ(Message(22, 0, out.data(), 0, 512), -2);

  stretched->mixer.stretchMode = 0;
  EXPECT_EQ(Message(6, 0), 0);
  EXPECT_EQ(g->started, 1u);
  Message(11, 0);
  EXPECT_EQ(Message(22, 0, out.data(), 0, 512), 512);
}

}  // namespace
