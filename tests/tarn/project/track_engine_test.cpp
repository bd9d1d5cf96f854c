// Where a track's sound goes: the output mixer of a MIDI track, the mix
// target of every kind of track against a fake engine host, and the row
// of a track's node in the tree.
#include "project/project.h"
#include "tracks/track.h"
#include "tarnk/engine/imixerin.h"
#include "tests/tarn/project/midi_fake.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/tracktree.h"

namespace {

// A soft synth's input: the port number it reports.
class EngineTestSynthIn final : public IKVMixerIn {
 public:
  // Refuses every interface and leaves the out pointer alone: the tests reach this object through
  // the mixer below, not by querying it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // The count is only kept, never acted on, because the object is a global. It starts at 1, so a
  // count of 1 after a test means each AddRef was matched by a Release.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // 61 differs from every other answer expected in the mix target table, so seeing it proves the
  // port came from here.
  LONG STDMETHODCALLTYPE GetPortNumber() override { return 61; }
  ULONG refs = 1;
};

// An engine mixer of a kind, with or without an input interface.
class EngineTestMixer final : public IUnknown {
 public:
  EngineTestMixer(DWORD k, IKVMixerIn* i) : kind(k), in(i) {}
  // Answers for the input interface alone. The reference is added to the input, not to the mixer,
  // so a caller has two separate counts to give back: one here and one from getPortMixer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IKVMixerIn || !in) return E_NOINTERFACE;
    in->AddRef();
    *out = in;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  DWORD kind;
  IKVMixerIn* in;
  ULONG refs = 1;
};

EngineTestSynthIn g_engineSynthIn;
EngineTestMixer g_engineSynth(KVTRACK_MIXERSOFTSYNTH, &g_engineSynthIn);  // port 0
EngineTestMixer g_engineBareSynth(KVTRACK_MIXERSOFTSYNTH, nullptr);       // port 1
// Has an input interface but is not of the soft synth kind, which shows that the kind decides the
// route and not the presence of the input.
EngineTestMixer g_engineMidiOut(1, &g_engineSynthIn);                     // port 2
// The mixer last given to setAutoRouteTarget, kept for comparison only, with no reference taken.
IUnknown* g_engineAutoRoute = nullptr;

// These four callbacks are empty because the tests only compare their addresses to see which
// source was picked.
void EngineTestAudio() {}
void EngineTestSynth() {}
void EngineTestMidi() {}
void EngineTestFallback() {}
// Only the addresses of the elements matter. Their order is that of the sources in EngineTestHost
// and of the context column in the table.
int g_engineContexts[4];

tKVTRACKENGINE EngineTestHost() {
  tKVTRACKENGINE e{};
  // Ports 0 to 2 pick a mixer; 3 and above give null and E_FAIL. A mixer handed out carries a
  // reference that the caller must release.
  e.getPortMixer = [](tKVPROJECT*, LONG port, IUnknown** out) -> HRESULT {
    IUnknown* mixers[] = {&g_engineSynth, &g_engineBareSynth, &g_engineMidiOut};
    *out = port < 3 ? mixers[port] : nullptr;
    if (*out) (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
  };
  // The cast holds because getPortMixer hands out nothing but EngineTestMixer objects.
  e.mixerKind = [](IUnknown* m) { return static_cast<EngineTestMixer*>(m)->kind; };
  // Bus 0 becomes 100 and bus 3 becomes 103, well apart from the MIDI answers.
  e.busPort = [](tKVPROJECT*, LONG bus) { return 100 + bus; };
  e.setAutoRouteTarget = [](IUnknown* m, BOOL) { g_engineAutoRoute = m; };
  e.audioSource = {EngineTestAudio, &g_engineContexts[0]};
  e.softSynth = {EngineTestSynth, &g_engineContexts[1]};
  e.midi = {EngineTestMidi, &g_engineContexts[2]};
  e.fallback = {EngineTestFallback, &g_engineContexts[3]};
  return e;
}

class TrackEngineTest : public ProjectTest {
 protected:
  // The base fixture comes first because Make needs its project. The fake MIDI factory has to be
  // in place before a test makes a MIDI track and looks it up with midifake::Of.
  void SetUp() override {
    ProjectTest::SetUp();
    const tKVTRACKENGINE e = EngineTestHost();
    Track_SetEngine(&e);
    midifake::Install();
  }
  void TearDown() override {
    // The engine and the factory are set without naming a project, so they would outlast this test
    // if they were not taken out here.
    Track_SetEngine(nullptr);
    Track_SetMidiFactory(nullptr);
    ProjectTest::TearDown();
  }
  tKVTRACK* Make(DWORD kind) {
    tKVTRACK* t = nullptr;
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this helper
    // returns a track.
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    EXPECT_EQ(Track_Setup(project, t, FALSE), S_OK);
    KvList_InsertPtr(project->tracks, -1, t);
    return t;
  }
};

TEST_F(TrackEngineTest, MixTargetByKindAndPort) {
  const struct {
    DWORD kind;
    LONG port;  // MIDI object's port; the audio track's output bus
    // The number tells the path taken: bus 3 gives 103, the synth at port 0 gives 61, the synth
    // without an input at port 1 gives 28, and the MIDI output at port 2 keeps its 2.
    LONG answer;
    void (*callback)();
    int context;
  } cases[] = {
      {KVSTREAM_AUDIO, 0, 100, EngineTestAudio, 0},     // main output
      {KVSTREAM_AUDIO, 3, 103, EngineTestAudio, 0},     // audio bus 3
      {KVSTREAM_MIDI, 0, 61, EngineTestSynth, 1},       // the synth's own port
      {KVSTREAM_MIDI, 1, 1 + 27, EngineTestMidi, 2},    // a synth without its input interface
      {KVSTREAM_MIDI, 2, 2, EngineTestMidi, 2},         // a MIDI output
      {KVSTREAM_MIDI, 7, 40, EngineTestFallback, 3},    // no mixer behind the port
      {KVSTREAM_MIDI, -1, 40, EngineTestFallback, 3},   // no port
  };
  for (const auto& c : cases) {
    tKVTRACK* t = Make(c.kind);
    // The same column fills a different field by kind: an audio track holds its bus itself, a MIDI
    // track's port is in its fake MIDI object.
    if (c.kind == KVSTREAM_AUDIO)
      t->mixer.outputBus = c.port;
    else
      midifake::Of(t)->port = c.port;
    // Fresh in each round, so a callback or context left from the row before cannot pass for this
    // one.
    void (*callback)() = nullptr;
    void* context = nullptr;
    EXPECT_EQ(Track_GetMixTarget(t, &callback, &context), c.answer) << c.kind << " " << c.port;
    EXPECT_EQ(callback, c.callback);
    EXPECT_EQ(context, &g_engineContexts[c.context]);
  }
  // Every reference taken on the way was given back.
  EXPECT_EQ(g_engineSynth.refs, 1u);
  // The bare synth's reference must come back even though asking it for its input failed.
  EXPECT_EQ(g_engineBareSynth.refs, 1u);
  EXPECT_EQ(g_engineSynthIn.refs, 1u);
}

TEST_F(TrackEngineTest, OutputMixerOfMidiTracksOnly) {
  tKVTRACK* audio = Make(KVSTREAM_AUDIO);
  tKVTRACK* midi = Make(KVSTREAM_MIDI);
  // An audio track has no output mixer even with an engine set and mixers behind the ports.
  EXPECT_EQ(Track_GetOutputMixer(audio), nullptr);
  EXPECT_FALSE(Track_PlaysThroughSoftSynth(audio));

  midifake::Of(midi)->port = 0;
  IUnknown* mixer = Track_GetOutputMixer(midi);
  EXPECT_EQ(mixer, &g_engineSynth);
  // The returned mixer carries a reference. Without this Release the count checked further down
  // would be 2.
  if (mixer) mixer->Release();
  IKVMixerIn* in = Track_GetOutputMixerInterface(midi);
  EXPECT_EQ(in, &g_engineSynthIn);
  if (in) in->Release();
  EXPECT_TRUE(Track_PlaysThroughSoftSynth(midi));
  Track_RefreshSynthPort(midi);
  EXPECT_EQ(g_engineAutoRoute, &g_engineSynth);

  // The port is changed on the same track, so each query has to look the mixer up again.
  midifake::Of(midi)->port = 2;
  EXPECT_FALSE(Track_PlaysThroughSoftSynth(midi));
  midifake::Of(midi)->port = 1;
  EXPECT_EQ(Track_GetOutputMixerInterface(midi), nullptr);
  EXPECT_EQ(g_engineSynth.refs, 1u);
  EXPECT_EQ(g_engineSynthIn.refs, 1u);

  // Without an engine host nothing is behind any port.
  Track_SetEngine(nullptr);
  midifake::Of(midi)->port = 0;
  EXPECT_EQ(Track_GetOutputMixer(midi), nullptr);
  // Starts as a real callback, so the null seen afterwards must have been written by the call. The
  // context argument may be null, and the answer is still 40.
  void (*callback)() = EngineTestMidi;
  EXPECT_EQ(Track_GetMixTarget(midi, &callback, nullptr), 40);
  EXPECT_EQ(callback, nullptr);
}

TEST_F(TrackEngineTest, TreeRowCountsFoldersAndTheirChildren) {
  tKVTRACK* a = Make(KVSTREAM_AUDIO);
  tKVTRACK* b = Make(KVSTREAM_AUDIO);
  tKVTRACK* c = Make(KVSTREAM_AUDIO);
  // -1 sets a track without a node apart from row 0, the first row.
  EXPECT_EQ(Track_GetTreeNodeValue(a), -1);  // no node yet
  tKVTRACKNODE* folder = nullptr;
  TrackNode_CreateFolder(project, u"F", &folder);
  TrackNode_SetParent(folder, project->treeRoot, -1, TRUE);
  // Only a goes inside the folder; b and c are placed without naming a parent.
  ASSERT_EQ(Track_CreateTreeNode(a, folder, -1), S_OK);
  ASSERT_EQ(Track_CreateTreeNodeAt(b, -1), S_OK);
  ASSERT_EQ(Track_CreateTreeNodeAt(c, 0), S_OK);  // before the folder
  EXPECT_EQ(Track_GetTreeNodeValue(c), 0);
  EXPECT_EQ(Track_GetTreeNodeValue(a), 2);  // c, the folder, then a inside it
  // Rows run c 0, folder 1, a 2, b 3: a folder takes one row for itself and one for the child in
  // it.
  EXPECT_EQ(Track_GetTreeNodeValue(b), 3);
}

TEST_F(TrackEngineTest, SurroundMarksTracksMovingToOrFromTheMainOutput) {
  const struct {
    EMIXERTYPE type;
    LONG from, to;
    // The name bit expected: set when bus 0 is either end of the move in surround, 0 for a move
    // between buses 1 and 2 or for any move in stereo.
    DWORD name;
  } cases[] = {
      {KVMIXER_SURROUND, 0, 2, KVDIRTY_TRACKNAME}, {KVMIXER_SURROUND, 2, 0, KVDIRTY_TRACKNAME},
      {KVMIXER_SURROUND, 1, 2, 0},                 {KVMIXER_STEREO, 0, 2, 0},
  };
  tKVTRACK* t = Make(KVSTREAM_AUDIO);
  for (const auto& c : cases) {
    project->audioConfig.props.mixerType = c.type;
    t->mixer.outputBus = c.from;
    // Dirty bits add up, so they are cleared after the starting bus is set and before the call
    // under test.
    project->ownDirty = 0;
    EXPECT_EQ(Track_SetOutputBus(t, c.to), 1);
    EXPECT_EQ(Dirty() & KVDIRTY_TRACKNAME, c.name) << c.type << " " << c.from << "->" << c.to;
    // The properties are marked in all four cases, whether or not the name is.
    EXPECT_NE(Dirty() & KVDIRTY_TRACKPROPS, 0u);
  }
  // Setting the bus it already has returns 0 for no change, against 1 above.
  EXPECT_EQ(Track_SetOutputBus(t, t->mixer.outputBus), 0);
}

}  // namespace
