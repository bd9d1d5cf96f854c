// A current project of audio tracks whose segment lists play fake media
// streams through the real event sources and reader, with the engine
// services started; blocks are played by sending the mixer's source
// messages to the callback.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "playback/enginecallbacks.h"
#include "playback/reader.h"
#include "playback/trackbuffer.h"
#include "playback/trackgraph.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "reader_fixture.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/rendercontext.h"
#include "tracks/segments.h"

namespace tarn_test {

constexpr DWORD kGraphRate = 44100;

inline LONGLONG GraphTime(LONGLONG frames) { return frames * 10000000 / kGraphRate; }

struct GraphSlot {
  double pitchRatio = 1.0;
  double tempoValue = 1.0;
  DWORD flags = 0;  // rate mode in bits 4-5
  LONGLONG anchorMediaTime = 0;
  LONGLONG eventId = 1;
};

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    ProjPrefs_SetDword(kPrefAlwaysWaitForDiskReads, 1);  // every read completes before it is mixed
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    previous = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    const tKVPLAYGRAPHBUSES buses{1, 1, 1, KVMIXER_STEREO};
    PlayGraph_SetBusSource(&buses);
    ASSERT_EQ(Engine_StartServices(), S_OK);
    ASSERT_EQ(Engine_PrepareMixScratch(4096, 8), S_OK);
    record.format.wFormatTag = 3;
    record.format.nChannels = 2;
    record.format.nSamplesPerSec = kGraphRate;
    record.format.wBitsPerSample = 32;
    record.format.nBlockAlign = 8;
    record.format.nAvgBytesPerSec = 8 * kGraphRate;
    record.rate = 1.0;
    record.mixerType = KVMIXER_STEREO;
    context.project = project;
  }
  void TearDown() override {
    Engine_SourceMessage(&record, 1, &context, &record.format, nullptr, 0, 0, 1.0, 0, 0, 0, 0);
    Engine_StopServices();
    Engine_FreeMixScratch();
    PlayGraph_SetBusSource(nullptr);
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }

  // A media stream of frames frames read through a fake.
  FakeStream* AddStream(LONGLONG frames) {
    streams.push_back(std::make_unique<FakeStream>());
    FakeStream* s = streams.back().get();
    s->fake.direct = false;
    s->SetFrames(frames);
    s->stream.length = GraphTime(frames);
    s->stream.streamId = static_cast<LONG>(streams.size());
    s->stream.object = &s->fake;
    return s;
  }

  // An audio track whose list is a gap until startFrame, one piece of the
  // stream from there, then the end marker.
  tKVTRACK* AddTrack(DWORD type, FakeStream* stream, LONGLONG startFrame, const GraphSlot& slot,
                     DWORD kind = KVSEGKIND_ONESHOT) {
    tKVTRACK* track = nullptr;
    EXPECT_EQ(Track_Create(project, &track, KVSTREAM_AUDIO), S_OK);
    EXPECT_EQ(Track_Setup(project, track, FALSE), S_OK);
    track->type = type;
    track->mixer.volume = 1.0f;
    KvList_InsertPtr(project->tracks, -1, track);
    EXPECT_EQ(KvList_CreateExZ(&track->segments, sizeof(tKVSEGMENT), 8, 8, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0),
              S_OK);
    tKVSEGMENT gap{};
    gap.slot1.eventId = gap.slot2.eventId = -1;
    gap.kind = kind;
    KvList_InsertOne(track->segments, -1, &gap);
    if (stream) {
      tKVSEGMENT piece{};
      piece.startTime = GraphTime(startFrame);
      piece.anchorTime = piece.startTime;
      piece.kind = kind;
      piece.slot1.stream = &stream->stream;
      piece.slot1.startGain = piece.slot1.endGain = 1.0f;
      piece.slot1.duration = stream->stream.length;
      piece.slot1.pitchRatio = slot.pitchRatio;
      piece.slot1.tempoValue = slot.tempoValue;
      piece.slot1.flags = slot.flags;
      piece.slot1.anchorTime = piece.startTime;
      piece.slot1.anchorMediaTime = slot.anchorMediaTime;
      piece.slot1.eventId = slot.eventId;
      piece.slot2.eventId = -1;
      KvList_InsertOne(track->segments, -1, &piece);
    }
    tKVSEGMENT end{};
    end.startTime = KVSEGMENT_ENDTIME;
    end.slot1.eventId = end.slot2.eventId = -1;
    KvList_InsertOne(track->segments, -1, &end);
    return track;
  }

  static void SendToSub(tKVTRACK* track, LONG bus, float level) {
    std::memcpy(&track->mixer.assigns[bus].words[0], &level, sizeof level);
  }
  static void SendToFx(tKVTRACK* track, LONG bus, float level) {
    std::memcpy(&track->mixer.sends[bus].words[0], &level, sizeof level);
  }

  LONG Message(DWORD message, LONGLONG position, void* buffer = nullptr, DWORD_PTR port = 0, LONG frames = 0) {
    record.position = position;
    return Engine_SourceMessage(&record, message, &context, &record.format, buffer, port, record.requestFlags,
                                record.rate, position, frames, 0, 0);
  }

  // One bus pull of frames at position; silence when nothing was mixed.
  std::vector<float> Pull(DWORD message, DWORD_PTR port, LONGLONG position, LONG frames) {
    std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
    if (Message(message, position, out.data(), port, frames) == -2) std::fill(out.begin(), out.end(), 0.0f);
    return out;
  }

  // Plays total frames from start in blocks: a tick, then the main bus, sub
  // bus 1 and effect bus 0 in the given order; the three outputs joined.
  struct Played {
    std::vector<float> bus[3];
  };
  Played Play(LONG block, LONG total, bool reversed, LONGLONG start = 0) {
    Played p;
    Message(6, start);
    for (LONG done = 0; done < total; done += block) {
      const LONG n = std::min(block, total - done);
      const LONGLONG at = start + done;
      Message(11, at);
      const int order[3] = {reversed ? 2 : 0, 1, reversed ? 0 : 2};
      for (int k : order) {
        const DWORD message = k == 2 ? 25u : 22u;
        const DWORD_PTR port = k == 1 ? 1 : 0;
        const std::vector<float> v = Pull(message, port, at, n);
        p.bus[k].insert(p.bus[k].end(), v.begin(), v.end());
      }
    }
    return p;
  }

  tKVPROJECT* project = nullptr;
  tKVPROJECT* previous = nullptr;
  kvengine::_tmixercb record{};
  EngineContextRecord context;
  std::vector<std::unique_ptr<FakeStream>> streams;
};

}  // namespace tarn_test
