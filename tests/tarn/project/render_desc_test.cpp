// Render descriptions filled from the project, the tracks' states kept
// around a render, and per-track output names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "project/buses.h"
#include "project/render.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/imixerin.h"
#include "tests/tarn/project/project_fixture.h"
#include "prefs/prefs.h"
#include "tarnk/loops/loop.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

// Checks what the render code works out around a render: the description of a project's content
// and formats, the solo and mute flags saved and put back, the file name for each track and the
// loop information for a range. The RenderDesc fixture builds projects by hand from AddTrack and
// AddMainBus, and a project without AddMainBus has no bus to mix into. The buses are stubs whose
// AddRef and Release count nothing, because the fixture's buses_ owns them. They outlive TearDown,
// which takes the list of plain pointers to them out of the project first.
struct RenderDescBus : IKVMixerIn {
  explicit RenderDescBus(EBUSTYPE t) : type(t) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return 0; }
  HRESULT STDMETHODCALLTYPE HasChainOutput() override { return S_OK; }
  EBUSTYPE type;
};

class RenderDesc : public ProjectTest {
 protected:
  // The list is destroyed and the pointer cleared before the base class tears the project down, so
  // that step meets no list of stubs.
  void TearDown() override {
    if (project->audioConfig.buses) {
      KvList_Destroy(project->audioConfig.buses);
      project->audioConfig.buses = nullptr;
    }
    ProjectTest::TearDown();
  }
  void AddMainBus() {
    Project_InitAudioConfig(&project->audioConfig);
    // The elements are pointers, hence the element size; KvList_InsertPtr at index -1 appends, so
    // the preview bus comes before the main bus.
    KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 4, 4, 0, 0, 0, 0);
    for (EBUSTYPE type : {KVBUS_PREVIEW, KVBUS_MAIN}) {
      buses_.push_back(std::make_unique<RenderDescBus>(type));
      KvList_InsertPtr(project->audioConfig.buses, -1, buses_.back().get());
    }
    // A failed ASSERT here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(Project_NameAndSortBuses(project), S_OK);
  }
  // Track_Create is followed by an explicit insertion into the project's list. The flags are added
  // with OR so those set at creation stay.
  tKVTRACK* AddTrack(DWORD kind, DWORD flags = 0) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    t->flags |= flags;
    KvList_InsertPtr(project->tracks, -1, t);
    return t;
  }
  std::vector<std::unique_ptr<RenderDescBus>> buses_;
};

TEST_F(RenderDesc, OnlyAudioThatReachesABusIsSomethingToRender) {
  tKVRENDERDESC desc{};
  AddTrack(KVSTREAM_AUDIO);
  EXPECT_EQ(Render_GetProjectFormat(project, &desc), KVRENDER_S_NOTHING) << "no bus to mix into";
  AddMainBus();
  // Cleared so that values left by the first call cannot satisfy the checks below.
  desc = {};
  EXPECT_EQ(Render_GetProjectFormat(project, &desc), S_OK);
  EXPECT_EQ(desc.content, KVRENDER_CONTENT_SET | KVRENDER_CONTENT_AUDIO);
  EXPECT_EQ(desc.formatChosen, 1u);
  EXPECT_EQ(desc.stereoPairs, 1u);
  EXPECT_EQ(desc.mixFormat.nChannels, 2);
  // Only the relations between the fields are fixed, not depth or rate: 16 bits at 44100 Hz would
  // give 4 bytes a frame and 176400 bytes a second.
  EXPECT_EQ(desc.mixFormat.nBlockAlign, desc.mixFormat.wBitsPerSample / 8 * 2);
  EXPECT_EQ(desc.mixFormat.nAvgBytesPerSec, desc.mixFormat.nBlockAlign * desc.mixFormat.nSamplesPerSec);
  EXPECT_EQ(desc.outputFormat.nChannels, 2);
  EXPECT_EQ(desc.mixerType, 1u);
}

TEST_F(RenderDesc, MidiOnlyOrRenderMutedTracksRenderNothing) {
  AddMainBus();
  AddTrack(KVSTREAM_MIDI);
  AddTrack(KVSTREAM_AUDIO, KVTRACK_RENDERMUTED);
  tKVRENDERDESC desc{};
  EXPECT_EQ(Render_GetProjectFormat(project, &desc), KVRENDER_S_NOTHING);
  // The render-muted audio track does not count as content, so the project still reads as MIDI
  // only.
  EXPECT_EQ(desc.content, KVRENDER_CONTENT_SET | KVRENDER_CONTENT_MIDIONLY);
  desc = {};
  EXPECT_EQ(Render_DescribeMix(project, u"C:\\x.wav", &desc), KVRENDER_E_NOTHING)
      << "a file asked for and nothing to put in it is a failure";
}

TEST_F(RenderDesc, TrackStatesComeBackAfterARender) {
  constexpr DWORD kSolo = KVTRACKF_SOLO, kMute = KVTRACKF_MUTE;
  const DWORD before[] = {0, kSolo, kMute, kSolo | kMute, KVTRACK_RENDERMUTED | kMute};
  std::vector<tKVTRACK*> tracks;
  for (DWORD f : before) tracks.push_back(AddTrack(KVSTREAM_AUDIO, f));
  tKVLIST* states = nullptr;
  ASSERT_EQ(Render_SaveTrackStates(&states, project->tracks), S_OK);
  ASSERT_NE(states, nullptr);
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Saving also changes the live flags: a soloed track loses both solo and mute, while a track
    // that was only muted stays muted. So kSolo | kMute becomes 0 and kMute alone is kept.
    const bool soloed = before[i] & kSolo;
    EXPECT_EQ(tracks[i]->flags & (kSolo | kMute), soloed ? 0u : before[i] & kMute) << i;
  }
  // What a separate render does in between.
  Track_SetFlags(tracks[0], kMute, kMute);
  Track_SetFlags(tracks[2], kSolo, kSolo | kMute);
  Render_RestoreTrackStates(&states);
  // Restoring uses up the saved list and clears the caller's pointer.
  EXPECT_EQ(states, nullptr);
  for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(tracks[i]->flags & (kSolo | kMute), before[i] & (kSolo | kMute)) << i;
}

TEST_F(RenderDesc, TrackOutputsAreNamedByNumberAndMedia) {
  tKVTRACK* t = AddTrack(KVSTREAM_AUDIO);
  tKVMEDIA media{};
  // The folder and extension come from the template, the number is the index plus one in two
  // digits (11 gives 12), and the media adds its name without folder or last extension. A dot in a
  // folder, as in out.d, is not taken for an extension, and a character not allowed in file names
  // becomes an underscore.
  struct Case {
    LPCWSTR templ;
    LONG index;
    LPCWSTR media;
    LPCWSTR expected;
  } cases[] = {
      {u"C:\\out\\mix.wav", 0, u"D:\\loops\\Drum Loop.wav", u"C:\\out\\Track 01 Drum Loop.wav"},
      {u"C:\\out\\mix.w64", 11, nullptr, u"C:\\out\\Track 12.w64"},
      {u"C:\\out.d\\mix", 2, u"D:\\a.b\\bass.take.aif", u"C:\\out.d\\Track 03 bass.take"},
      {u"mix.wav", 0, u"what?.wav", u"Track 01 what_.wav"},
  };
  for (const Case& c : cases) {
    if (c.media) lstrcpynW(media.path, c.media, KVMEDIA_PATHCHARS);
    t->media = c.media ? &media : nullptr;
    WCHAR path[260];
    lstrcpynW(path, c.templ, 260);
    Render_MakeTrackFileName(c.index, t, path, 260);
    EXPECT_EQ(std::u16string(path), std::u16string(c.expected));
  }
  // The media is a local of this test, while the track lives until TearDown, so the track must let
  // go of it here.
  t->media = nullptr;
}

TEST_F(RenderDesc, LoopInformationFollowsTheRenderedLength) {
  // The limits are global preferences, so they are set to their defaults for this test and put
  // back at its end.
  const tKVPREFS saved = g_kvPrefs;
  g_kvPrefs.oneShotLengthLimit = g_kvPrefsDefaults.oneShotLengthLimit;  // 0.5 s
  g_kvPrefs.loopLengthLimit = g_kvPrefsDefaults.loopLengthLimit;        // 30 s
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  constexpr LONGLONG kQuarter = 24576;
  // Tempos are microseconds per quarter note: 60000000 / 500000 is 120, and 60000000 / 666667 is
  // about 90.
  constexpr DWORD kBpm120 = 500000, kBpm90 = 666667;
  struct Case {
    const char* name;
    LONGLONG seconds10;  // tenths of a second
    DWORD key;
    bool tempoChange;
    DWORD flags, beats;
    float tempo;
    DWORD root;
  } cases[] = {
      {"2 s at 120 BPM: four beats", 20, KVTEMPO_NOKEY, false, 0x0, 4, 120.0f, 0},
      {"0.4 s: a one-shot", 4, KVTEMPO_NOKEY, false, 0x1, 4, 0.0f, 0},
      {"40 s: follows the tempo", 400, KVTEMPO_NOKEY, false, 0x1C, 0, 120.0f, 0},
      {"40 s over a tempo change: a one-shot", 400, KVTEMPO_NOKEY, true, 0x1, 4, 0.0f, 0},
      {"a key is the root", 20, 5, false, 0x2, 4, 120.0f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous row's events, or the tempo change of the fourth row would carry over into
    // the fifth.
    TempoMapFreeEvents(map);
    ASSERT_EQ(TempoMapInit(map, kBpm120, c.key, KVTEMPO_TIMESIG(4, 4)), S_OK);
    if (c.tempoChange) {
      // Eight quarters at 120 BPM are 4 seconds, well inside the 40-second range.
      ASSERT_EQ(TempoMapSetEvent(map, 8 * kQuarter, kBpm90, c.key, 0), S_OK);
    }
    ASSERT_EQ(TempoMapRecalc(map), S_OK);
    // Time is in units of 100 ns, so 20 tenths become 20000000, which is 2 seconds or four
    // quarters at 120 BPM.
    const LONGLONG time = c.seconds10 * 1000000;
    const LONGLONG ticks = TempoMapTimeToTicks(map, time);
    tKVLOOPINFO info{};
    ASSERT_EQ(Render_LoopInfoForRange(project, 0, ticks, time, &info), S_OK);
    EXPECT_EQ(info.flags, c.flags);
    EXPECT_EQ(info.beats, c.beats);
    EXPECT_FLOAT_EQ(info.tempo, c.tempo);
    EXPECT_EQ(info.rootNote, c.root);
    EXPECT_EQ(info.meterNumerator, 4);
    EXPECT_EQ(info.meterDenominator, 4);
  }
  g_kvPrefs = saved;
}

}  // namespace
