// Recording and stop-all through the transport controller on the real
// transport, and the frame's handling of the posts that come back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi4/midiengine.h"
#include "project/appupdate.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/messagebox.h"
#include "playback/playctl.h"
#include "playback/takewriter.h"
#include "project/project.h"
#include "support/test_env.h"
#include "transport_fixture.h"

namespace {

// Drives recording, stopping and the frame's message handler through the PlayCtl calls, then
// checks the controller's state, the take writer or MIDI engine, and the message boxes. A hook
// installed in SetUp puts the box texts in this vector, which the tests count and search. The
// vector outlives a single test, so SetUp empties it before the test body runs.
std::vector<std::u16string> g_playCtlRecordBoxes;

// A null text is stored as an empty string, since a string cannot be built from a null pointer;
// the box still counts.
int CALLBACK PlayCtlRecord_BoxHook(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_playCtlRecordBoxes.emplace_back(text ? text : u"");
  return IDOK;
}

class PlayCtlRecord : public tarn_test::TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    project_->audioConfig.props.sampleRate = 44100;
    project_->audioConfig.props.bitsPerSample = 16;
    g_playCtlRecordBoxes.clear();
    KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");  // this thread may hook the boxes
    KvMsgBoxSetHook(&PlayCtlRecord_BoxHook, nullptr);
  }
  // Record_Close and the cleared write error keep a take left open by a failed assertion from
  // reaching the next test. The base fixture goes last, after the recorder has let go.
  void TearDown() override {
    KvMsgBoxSetHook(nullptr, nullptr);
    Record_Close();
    Engine_ClearRecordWriteError();
    TransportFixture::TearDown();
  }
  HRESULT StartRecord(const std::u16string& path, BOOL midi = FALSE) {
    return PlayCtl_StartRecord(project_, path.c_str(), kTakeBoth, tarn_test::kTransportSecond, -1, -1, -1, 1, 0, 0,
                               midi, 0);
  }
  // Matches part of a text in any stored box. Two calls may be satisfied by different boxes, so
  // tests that mean one box also check the count.
  bool BoxSays(const std::u16string& words) const {
    for (const std::u16string& box : g_playCtlRecordBoxes)
      if (box.find(words) != std::u16string::npos) return true;
    return false;
  }

  // Destroyed only after TearDown, so Record_Close runs while the folder object still exists.
  tarn_test::TempDir dir_;
};

TEST_F(PlayCtlRecord, RecordsIntoTheTakeAndStopAllEndsIt) {
  ASSERT_EQ(StartRecord(dir_.winPath("take.wav")), S_OK);
  EXPECT_TRUE(PlayCtl_IsRecording());
  EXPECT_EQ(Position(), tarn_test::kTransportSecond);
  int64_t length = 0;
  controller_.transport->GetLength(&length);
  // Recording opens the length to 2^60 - 1, while plain playback with an open end uses 2^63 - 1.
  EXPECT_EQ(length, 0x0FFFFFFFFFFFFFFFLL);
  EXPECT_NE(Record_Writer()->file, nullptr);  // the take file is open
  // A start while recording is refused without touching the transport.
  EXPECT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), KVS_NOTHINGDONE);
  EXPECT_EQ(PlayCtl_StopAll(0), 0);
  EXPECT_FALSE(PlayCtl_IsRecording());
  EXPECT_TRUE(mixer_.activations.empty());
  EXPECT_TRUE(g_playCtlRecordBoxes.empty());
}

TEST_F(PlayCtlRecord, StartFailuresShowTheRecordingBox) {
  struct Case {
    std::u16string path;
    BOOL midi;
  } cases[] = {
      {u"Q:\\no\\such\\folder\\take.wav", FALSE},  // the take cannot be created
      {dir_.winPath("midi.wav"), TRUE},            // no MIDI engine to record with
  };
  for (const Case& c : cases) {
    // Emptied per case so that the count of 1 below belongs to this start alone.
    g_playCtlRecordBoxes.clear();
    EXPECT_LT(StartRecord(c.path, c.midi), 0);
    EXPECT_FALSE(PlayCtl_IsRecording());
    EXPECT_EQ(g_playCtlRecordBoxes.size(), 1u);
    EXPECT_TRUE(BoxSays(u"An error occurred while recording."));
    EXPECT_TRUE(BoxSays(u"Unable to Start Record."));
  }
}

TEST_F(PlayCtlRecord, AMidiTakeIsTheMidiEnginesToSaveWhereTheStartAsked) {
  IKVMidiEngine* engine = nullptr;
  ASSERT_EQ(MidiEngineCreate(&engine), S_OK);
  MidiEngine_Install(engine);
  // Drops the test's own reference, and only after the install: the engine has to stay alive for
  // MidiEngine_Get below.
  engine->Release();
  const std::u16string path = dir_.winPath("take.mid");
  ASSERT_EQ(StartRecord(path, TRUE), S_OK);
  EXPECT_TRUE(PlayCtl_IsRecording());
  EXPECT_EQ(std::u16string(MidiEngine_Get()->takePath), path);
  EXPECT_EQ(Record_Writer()->file, nullptr);  // no audio take
  EXPECT_EQ(PlayCtl_StopAll(0), 0);
  EXPECT_FALSE(PlayCtl_IsRecording());
  // A path no file can have never starts.
  EXPECT_LT(StartRecord(std::u16string(300, u'a'), TRUE), 0);
  EXPECT_FALSE(PlayCtl_IsRecording());
  // The list was not cleared in between, so this one box is the refused start's; the good take and
  // its stop added none.
  EXPECT_EQ(g_playCtlRecordBoxes.size(), 1u);
  // Uninstalls the engine, because the failure test above counts on having none to record with.
  MidiEngine_Install(nullptr);
}

TEST_F(PlayCtlRecord, StopAllStopsPlaybackAndDeactivatesOnlyWhenAsked) {
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  EXPECT_EQ(PlayCtl_StopAll(0), 0);
  EXPECT_FALSE(PlayCtl_IsPlaying());
  EXPECT_TRUE(mixer_.activations.empty());
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  EXPECT_EQ(PlayCtl_StopAll(1), 0);
  EXPECT_FALSE(PlayCtl_IsPlaying());
  // Exactly one entry: the first stop, with 0, added nothing, and the stop with 1 added a single
  // deactivation.
  EXPECT_EQ(mixer_.activations, std::vector<DWORD>{0});
  // Nothing running: nothing to do.
  EXPECT_EQ(PlayCtl_StopAll(0), 0);
}

TEST_F(PlayCtlRecord, FrameMessagesUpdateTheStateAndAskForAFrameUpdate) {
  // A start post arriving after its stop leaves the state alone.
  EXPECT_EQ(PlayCtl_HandleFrameMessage(kPlayCtlMsgStarted, 0x20000000, 0), 0u);
  EXPECT_FALSE(PlayCtl_IsPlaying());
  // With the playing bit set the start post no longer counts as late. Its flags 0x30800000 hold
  // 0x00800000 beside 0x10000000, which means monitoring instead of recording.
  controller_.state = kPlayCtlPlaying;
  EXPECT_EQ(PlayCtl_HandleFrameMessage(kPlayCtlMsgStarted, 0x30800000, 0), KVAPPUPDATE_TOOLBARSTATES);
  EXPECT_TRUE(PlayCtl_IsMonitoring());
  controller_.state = 0;
  EXPECT_EQ(PlayCtl_HandleFrameMessage(kPlayCtlMsgPreviewStarted, 0x20000000, 0), 0u);
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  EXPECT_EQ(PlayCtl_HandleFrameMessage(kPlayCtlMsgRefresh, 0, 0), KVAPPUPDATE_TOOLBARSTATES);
  EXPECT_EQ(PlayCtl_HandleFrameMessage(kPlayCtlMsgOpenLength, 0, 0), KVAPPUPDATE_TOOLBARSTATES);
  int64_t length = 0;
  controller_.transport->GetLength(&length);
  EXPECT_EQ(length, 0x0FFFFFFFFFFFFFFFLL);
  EXPECT_TRUE(g_playCtlRecordBoxes.empty());
}

TEST_F(PlayCtlRecord, AFailedStopShowsOneBoxNamingTheRecordingWhenTheTakeFailed) {
  const HRESULT failure = KVERR_DISKFULL;
  // The last argument carries the stop's result. The toolbar update is asked for whether that
  // result is a failure or S_OK; only the box depends on it.
  EXPECT_EQ(PlayCtl_HandleFrameMessage(kPlayCtlMsgStopped, 0x20000000, failure), KVAPPUPDATE_TOOLBARSTATES);
  ASSERT_EQ(g_playCtlRecordBoxes.size(), 1u);
  EXPECT_TRUE(BoxSays(u"An error occurred while starting playback."));
  // A successful stop shows nothing.
  EXPECT_EQ(PlayCtl_HandleFrameMessage(kPlayCtlMsgStopped, 0x20000000, S_OK), KVAPPUPDATE_TOOLBARSTATES);
  EXPECT_EQ(g_playCtlRecordBoxes.size(), 1u);
}

}  // namespace
