// Preview control over the real transport: the preview's range and loop,
// its ownership, the explorer's notifications, MIDI previews against the
// stand-in engine and the position scaling of a preview context.
#include <cmath>
#include <cstdlib>
#include <thread>
#include <tuple>
#include <vector>

#include "eventsource_fixture.h"
#include "midi4/miditrack.h"
#include "playback/midiports.h"
#include "playback/playctl_internal.h"
#include "playback/previewsource.h"
#include "playback/videorange.h"
#include "prefs/prefs.h"
#include "tarnk/engine/synthport.h"
#include "tracks/track.h"
#include "tarnk/loops/loop.h"
#include "transport_fixture.h"

namespace {

using tarn_test::kTransportSecond;

std::vector<UINT> g_previewCtlExplorerSeen;

LRESULT CALLBACK PreviewCtlExplorerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kExplorerMsgPreviewStopped || msg == kExplorerMsgPreviewEnded) g_previewCtlExplorerSeen.push_back(msg);
  return DefWindowProcW(hwnd, msg, w, l);
}

// A soft synth as the engine lists it: only what the port list and the
// preview routing touch.
class PreviewCtlSynth final : public PlatComObject<IKvSynthPort> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_FALSE; }
  LONG STDMETHODCALLTYPE GetPortId() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override {
    *out = GUID{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUserPair(void*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) override {
    *block = nullptr;
    *word = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t, const BYTE*, DWORD) override { return S_OK; }
};

// A MIDI track's object naming one engine port.
class PreviewCtlMidiObject final : public CKvMidiTrack {
 public:
  explicit PreviewCtlMidiObject(LONG port) : port_(port) {}
  ~PreviewCtlMidiObject() override = default;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  LONG PortIndex() const override { return port_; }

 private:
  LONG port_;
};

class PreviewCtl : public tarn_test::TransportFixture {
 protected:
  HWND Explorer() {
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = PreviewCtlExplorerProc;
      wc.lpszClassName = u"PreviewCtlExplorer";
      RegisterClassW(&wc);
      registered = true;
    }
    g_previewCtlExplorerSeen.clear();
    explorer_ = CreateWindowExW(0, u"PreviewCtlExplorer", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    return explorer_;
  }
  void TearDown() override {
    if (explorer_) DestroyWindow(explorer_);
    TransportFixture::TearDown();
  }
  HWND explorer_ = nullptr;
};

TEST_F(PreviewCtl, NegativeStartAndLengthPlayTheWholeFile) {
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, -5, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  EXPECT_TRUE(PlayCtl_IsPreviewing());
  EXPECT_TRUE(PlayCtl_IsAudioPreviewing());
  EXPECT_EQ(Engine_Context()->previewStream.load(), &stream_);
  EXPECT_EQ(PreviewPosition(), 0);
  clock_.AdvanceMs(9900);
  EXPECT_EQ(PreviewPosition(), 99 * kTransportSecond / 10);
  Service();
  EXPECT_TRUE(PlayCtl_IsPreviewing());
  clock_.AdvanceMs(200);
  PreviewPosition();
  Service();
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  EXPECT_EQ(Engine_Context()->previewStream.load(), nullptr);
  // A second preview while one runs is refused.
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  EXPECT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), 1);
  EXPECT_EQ(PlayCtl_StartPreview(nullptr, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(PlayCtl_StopPreview(0), S_OK);
  EXPECT_FALSE(PlayCtl_IsPreviewing());
}

// What the video preview's renderers were told: (renderer, loop, start, length).
std::vector<std::tuple<void*, BOOL, LONGLONG, LONGLONG>> g_previewCtlVideoRanges;
HRESULT PreviewCtlVideoRange(void* renderer, BOOL loop, LONGLONG start, LONGLONG length) {
  g_previewCtlVideoRanges.emplace_back(renderer, loop, start, length);
  return S_OK;
}

// The audio and the video preview agree on whether the preview loops.
TEST_F(PreviewCtl, StartAtTheLoopEndPlaysOnWithoutLooping) {
  int renderer = 0;
  const tKVVIDEORANGESINK sink{&PreviewCtlVideoRange, {&renderer, nullptr}};
  VideoPreview_SetRangeSink(&sink);
  struct Case {
    int64_t start;
    int64_t after2s;  // preview position two seconds later
    BOOL videoLoops;
  } cases[] = {
      {3 * kTransportSecond, 3 * kTransportSecond, TRUE},   // 5 s wraps into the 2-4 s loop
      {4 * kTransportSecond, 6 * kTransportSecond, FALSE},  // loop requested but not active
  };
  const auto range = [](BOOL loop) {
    return std::make_tuple(static_cast<void*>(nullptr), loop, 2 * kTransportSecond, 2 * kTransportSecond);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    g_previewCtlVideoRanges.clear();
    ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, c.start, -1, 2 * kTransportSecond, 2 * kTransportSecond, 1,
                                   1.0, 0, 0),
              S_OK);
    clock_.AdvanceMs(2000);
    EXPECT_EQ(PreviewPosition(), c.after2s);
    // Moving the preview tells the renderers again.
    ASSERT_EQ(PlayCtl_UpdatePreview(kTransportSecond, -1, 2 * kTransportSecond, 2 * kTransportSecond, 1), S_OK);
    ASSERT_EQ(g_previewCtlVideoRanges.size(), 2u);
    for (auto& call : g_previewCtlVideoRanges) {
      EXPECT_EQ(std::get<0>(call), &renderer);
      std::get<0>(call) = nullptr;
    }
    EXPECT_EQ(g_previewCtlVideoRanges[0], range(c.videoLoops));
    EXPECT_EQ(g_previewCtlVideoRanges[1], range(TRUE));
    PlayCtl_StopPreview(0);
  }
  // The project's play tells them too.
  g_previewCtlVideoRanges.clear();
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 5 * kTransportSecond, -1, 2 * kTransportSecond, 2 * kTransportSecond, 1,
                                  1, 1.0),
            S_OK);
  ASSERT_EQ(g_previewCtlVideoRanges.size(), 1u);
  EXPECT_EQ(std::get<1>(g_previewCtlVideoRanges[0]), FALSE);
  PlayCtl_StopAll(0);
  VideoPreview_SetRangeSink(nullptr);
}

// One second of 16-bit stereo with a click on each of its two beats, held
// in memory as a loaded stream holds it; the caller frees it.
void PreviewCtlLoadLoop(tKVMEDIASTREAM* s, DWORD flags) {
  const DWORD frames = 44100;
  auto* pcm = static_cast<int16_t*>(std::calloc(frames, 4));
  for (DWORD beat = 0; beat < 2; ++beat)
    for (DWORD i = 0; i < 2000; ++i)
      pcm[2 * (beat * frames / 2 + i)] = pcm[2 * (beat * frames / 2 + i) + 1] =
          static_cast<int16_t>(20000.0 * std::sin(i * 0.1) * (1.0 - i / 2000.0));
  s->audio.memory = reinterpret_cast<BYTE*>(pcm);
  s->audio.memoryBytes = frames * 4;
  s->audio.memoryFormat = tarn_test::SourceTestFormat(tarn_test::kTagPcm, 2, 44100, 16);
  s->audio.loopInfoPresent = 1;
  s->audio.loopInfo = tKVLOOPINFO{flags, 60, 0, 2, 4, 4, 120.0f};
}

// A loop file previewed on its own renders through the loop engine, which
// follows the project's tempo; a one-shot file, or a file previewed for a
// track, plays as it is. The loop record goes when the preview stops.
TEST_F(PreviewCtl, ALoopFileOnItsOwnPlaysThroughTheLoopEngine) {
  PreviewCtlLoadLoop(&stream_, 0);
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  tKVLOOP* loop = Preview_GetLoop();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->info.beats, 2u);
  EXPECT_EQ(loop->audio, reinterpret_cast<void**>(&stream_.audio.memory));
  EXPECT_EQ(loop->audioBytes, 44100u * 4);
  ASSERT_NE(loop->segments, nullptr);
  EXPECT_GT(loop->segments->count, 0);
  PlayCtl_StopPreview(0);
  EXPECT_EQ(Preview_GetLoop(), nullptr);

  stream_.audio.loopInfo.flags = 1;  // a one-shot
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  EXPECT_EQ(Preview_GetLoop(), nullptr);
  PlayCtl_StopPreview(0);
  stream_.audio.loopInfo.flags = 0;
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_AUDIO), S_OK);
  PlayCtl_SetPreviewContext(track);
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  EXPECT_EQ(Preview_GetLoop(), nullptr) << "the track's own loop plays";
  PlayCtl_StopPreview(0);
  PlayCtl_SetPreviewContext(nullptr);
  Track_Destroy(project_, track);
  std::free(stream_.audio.memory);
  stream_.audio.memory = nullptr;
}

TEST_F(PreviewCtl, OnlyTheOwnerStopsItsPreview) {
  int owner = 0, other = 0;
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, &owner, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  EXPECT_EQ(PlayCtl_StopPreviewFor(&other), 1);
  EXPECT_TRUE(PlayCtl_IsPreviewing());
  EXPECT_EQ(PlayCtl_StopPreviewFor(&owner), S_OK);
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  // An owner view may not start a preview while recording.
  controller_.state = kPlayCtlRecording;
  EXPECT_EQ(PlayCtl_StartPreview(&stream_, &owner, 0, -1, -1, -1, 0, 1.0, 0, 0), E_UNEXPECTED);
}

TEST_F(PreviewCtl, SuspensionStopsAndRestartsThePreviewWithoutTellingTheExplorer) {
  PlayCtl_SetExplorerWindow(Explorer());
  ProjPrefs_SetDword(kPrefPreviewNotify, 1);
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, kTransportSecond, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  clock_.AdvanceMs(2000);
  Transport_SuspendEx();
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  EXPECT_TRUE(g_previewCtlExplorerSeen.empty());
  Transport_ResumeEx(0);
  EXPECT_TRUE(PlayCtl_IsPreviewing());
  EXPECT_EQ(PreviewPosition(), 3 * kTransportSecond);
  // It still ends with the file, and that end is reported.
  clock_.AdvanceMs(7100);
  PreviewPosition();
  Service();
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  EXPECT_EQ(g_previewCtlExplorerSeen, (std::vector<UINT>{kExplorerMsgPreviewEnded}));
  // A user's stop is reported.
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  PlayCtl_StopPreview(0);
  EXPECT_EQ(g_previewCtlExplorerSeen, (std::vector<UINT>{kExplorerMsgPreviewEnded, kExplorerMsgPreviewStopped}));
}

TEST_F(PreviewCtl, MidiPreviewControlPaths) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_MIDI), S_OK);
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  // The MIDI preview stops playback first.
  ASSERT_EQ(PlayCtl_StartMidiPreview(track, -1, 4 * kTransportSecond, -1, -1, 0, nullptr), S_OK);
  EXPECT_FALSE(PlayCtl_IsPlaying());
  EXPECT_EQ(controller_.state.load() & (kPlayCtlPreviewing | kPlayCtlMidiPreviewing),
            kPlayCtlPreviewing | kPlayCtlMidiPreviewing);
  EXPECT_FALSE(PlayCtl_IsAudioPreviewing());
  EXPECT_EQ(PlayCtl_GetPreviewContext(), track);
  EXPECT_EQ(PlayCtl_SeekMidiPreview(kTransportSecond, kTransportSecond, -1, -1, 0), S_OK);
  EXPECT_EQ(PreviewPosition(), kTransportSecond);
  // A suspension restarts the MIDI preview where it stopped.
  clock_.AdvanceMs(500);
  Transport_SuspendEx();
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  Transport_ResumeEx(0);
  EXPECT_EQ(controller_.state.load() & kPlayCtlMidiPreviewing, kPlayCtlMidiPreviewing);
  EXPECT_EQ(PlayCtl_GetPreviewContext(), track);
  EXPECT_EQ(PreviewPosition(), 3 * kTransportSecond / 2);
  EXPECT_EQ(PlayCtl_StopPreview(0), S_OK);
  EXPECT_EQ(controller_.state.load() & (kPlayCtlPreviewing | kPlayCtlMidiPreviewing), 0u);
  EXPECT_EQ(PlayCtl_GetPreviewContext(), nullptr);
  // A track naming no soft synth previews through the mixer's preview synth,
  // and the stop hands the preview back to it.
  ASSERT_FALSE(mixer_.routes.empty());
  for (IKvSynthPort* route : mixer_.routes) EXPECT_EQ(route, nullptr);
  Track_Destroy(project_, track);
}

// A MIDI track previews through the soft synth its object names, as does a
// MIDI file with that track as its context; a port past the engine's list
// falls back to the mixer's preview synth.
TEST_F(PreviewCtl, MidiPreviewsPlayThroughTheTracksSoftSynth) {
  PreviewCtlSynth synth;
  synth.AddRef();
  mixer_.midiOuts = {static_cast<IKvSynthPort*>(&synth)};
  const DWORD savedType = g_kvPrefs.midiDriverType;
  const BYTE enabled[1] = {1};
  Engine_SetMidiPortFlags(enabled, 1, nullptr, 0);
  ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
  ASSERT_EQ(Engine_GetMidiOut(0), &synth);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_MIDI), S_OK);
  struct Case {
    LONG port;
    IKvSynthPort* want;
  };
  for (const Case& c : {Case{0, &synth}, Case{1, nullptr}}) {
    SCOPED_TRACE(c.port);
    PreviewCtlMidiObject object(c.port);
    track->midi = &object;
    mixer_.routes.clear();
    ASSERT_EQ(PlayCtl_StartMidiPreview(track, 0, kTransportSecond, -1, -1, 0, nullptr), S_OK);
    ASSERT_EQ(mixer_.routes.size(), 1u);
    EXPECT_EQ(mixer_.routes[0], c.want);
    PlayCtl_StopPreview(0);
    EXPECT_EQ(mixer_.routes.back(), nullptr);  // handed back when it stops

    tKVMEDIASTREAM midi = stream_;
    midi.kind = KVMEDIASTREAM_MIDI;
    mixer_.routes.clear();
    PlayCtl_SetPreviewContext(track);
    PlayCtl_StartPreview(&midi, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0);
    ASSERT_FALSE(mixer_.routes.empty());
    EXPECT_EQ(mixer_.routes[0], c.want);
    PlayCtl_StopPreviewSource();
    PlayCtl_SetPreviewContext(nullptr);
    track->midi = nullptr;
  }
  Track_Destroy(project_, track);
  EngineHost_ReleaseMidiPorts();
  Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
  g_kvPrefs.midiDriverType = savedType;
  mixer_.midiOuts.clear();
}

// A MIDI file plays through a preview synth; an audio file leaves the MIDI
// preview target alone, also when its start fails.
TEST_F(PreviewCtl, OnlyMidiMediaTakesThePreviewSynth) {
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  PlayCtl_StopPreview(0);
  EXPECT_TRUE(mixer_.routes.empty());
  tKVMEDIASTREAM midi = stream_;
  midi.kind = KVMEDIASTREAM_MIDI;
  PlayCtl_StartPreview(&midi, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0);
  ASSERT_FALSE(mixer_.routes.empty());
  EXPECT_EQ(mixer_.routes.front(), nullptr);
  PlayCtl_StopPreviewSource();
  EXPECT_EQ(mixer_.routes.back(), nullptr);
  EXPECT_FALSE(PlayCtl_IsPreviewing());
}

TEST_F(PreviewCtl, OneShotContextScalesPositionsByItsPitch) {
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_AUDIO), S_OK);
  track->type = KVTRACKTYPE_ONESHOT;
  track->pitch = 12.0f;
  int64_t position = 1000;
  EXPECT_EQ(PlayCtl_ScalePreviewPos(nullptr, nullptr, &position), 0);  // no preview context
  PlayCtl_SetPreviewContext(track);
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  EXPECT_EQ(PlayCtl_ScalePreviewPos(nullptr, nullptr, &position), 2000);
  EXPECT_EQ(position, 2000);
  PlayCtl_StopPreview(0);
  Track_Destroy(project_, track);
}

// The kernel-thread side, in its own suite for the thread sanitizer run.
class PreviewCtlThreads : public PreviewCtl {};

TEST_F(PreviewCtlThreads, PreviewStopOffTheGuiThreadIsFinishedByMessage1560) {
  PlayCtl_SetExplorerWindow(Explorer());
  PlayCtl_SetPreviewWindow(explorer_);
  ProjPrefs_SetDword(kPrefPreviewNotify, 1);
  ASSERT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), S_OK);
  std::thread kernel([] {
    DWORD f = 0xA0000000u;
    PlayCtl_TransportCallback(nullptr, 0x8007, &f, 0, nullptr, 0);
  });
  kernel.join();
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  // Until the GUI thread handles the stop, a new preview waits.
  EXPECT_EQ(PlayCtl_StartPreview(&stream_, nullptr, 0, -1, -1, -1, 0, 1.0, 0, 0), 1);
  Pump();
  EXPECT_EQ(Engine_Context()->previewStream.load(), nullptr);
  EXPECT_EQ(g_previewCtlExplorerSeen, (std::vector<UINT>{kExplorerMsgPreviewEnded}));
  controller_.transport->StopPreview(0xA0000000u);
}

}  // namespace
