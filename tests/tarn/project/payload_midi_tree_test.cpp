// The dispatchers' MIDI kinds (34, 37) against a fake MIDI engine, and the
// track-tree kinds (77-79 below the root, 80 the root).
#include <vector>

#include "project/payloads.h"
#include "tests/tarn/project/midi_fake.h"
#include "tests/tarn/project/payload_fixture.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/media.h"
#include "tracks/tracktree.h"

namespace {

class PayloadMidiTreeTest : public ProjectTest {
 protected:
  void TearDown() override {
    Track_SetMidiFactory(nullptr);
    ProjectTest::TearDown();
  }
  tKVTRACK* AddTrack(DWORD kind) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    EXPECT_EQ(Track_Setup(project, t, FALSE), S_OK);
    KvList_InsertPtr(project->tracks, -1, t);
    return t;
  }
  tKVTRACKNODE* Child(tKVTRACKNODE* folder, LONG i) { return static_cast<tKVTRACKNODE**>(folder->children->items)[i]; }
};

TEST_F(PayloadMidiTreeTest, MidiObjectAndEventStreamRoundTrip) {
  midifake::Install();
  tKVTRACK* from = AddTrack(KVSTREAM_MIDI);
  tKVTRACK* to = AddTrack(KVSTREAM_MIDI);
  ASSERT_NE(from->midi, nullptr);
  midifake::Of(from)->state = {1, 2, 3};
  PayloadStream s;
  ULONGLONG written = 0, read = 0;
  ASSERT_EQ(Project_PersistObject(from, kObjMidiObject, nullptr, s.get(), TRUE, &written), S_OK);
  EXPECT_EQ(written, 7u);
  // The object the reader fills is dropped first, so loading creates one
  // and hands it the MIDI data of the track's media.
  to->midi->Release();
  to->midi = nullptr;
  tKVMEDIA* media = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Songs\\tune.mid", &media, 1);
  ASSERT_NE(media, nullptr);
  Media_AddStream(media, KVSTREAM_MIDI, nullptr);
  to->media = media;
  s.Rewind();
  ASSERT_EQ(Project_CreateObject(kObjMidiObject, project, to, -1, s.get(), TRUE, &read), S_OK);
  EXPECT_EQ(read, 7u);
  ASSERT_NE(to->midi, nullptr);
  EXPECT_EQ(midifake::Of(to)->state, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(midifake::Of(to)->mediaData, media);

  // An event without a MIDI stream gets a new one from its track's object.
  tKVEVENT* e = nullptr;
  Event_Create(&e, project, from, 0, 24576, 0);
  Track_InsertEvent(from, e);
  IKvMidiEventStream* stream = nullptr;
  ASSERT_EQ(Track_NewMidiEventStream(&stream), S_OK);
  static_cast<midifake::EventStream*>(stream)->bytes = {7, 7};
  e->sourceObject = stream;
  PayloadStream es;
  ASSERT_EQ(Project_PersistObject(e, kObjEventMidi, nullptr, es.get(), TRUE, nullptr), S_OK);
  tKVEVENT* copy = nullptr;
  Event_Create(&copy, project, to, 0, 24576, 0);
  Track_InsertEvent(to, copy);
  es.Rewind();
  ASSERT_EQ(Project_CreateObject(kObjEventMidi, project, copy, -1, es.get(), TRUE, nullptr), S_OK);
  ASSERT_NE(copy->sourceObject, nullptr);
  EXPECT_EQ(static_cast<midifake::EventStream*>(static_cast<IKvMidiEventStream*>(copy->sourceObject))->bytes,
            (std::vector<BYTE>{7, 7}));
}

TEST_F(PayloadMidiTreeTest, MidiKindsRefuseWrongObjectsAndAMissingEngine) {
  tKVTRACK* audio = AddTrack(KVSTREAM_AUDIO);
  tKVTRACK* midi = AddTrack(KVSTREAM_MIDI);  // no MIDI engine: no object
  tKVEVENT* e = nullptr;
  Event_Create(&e, project, midi, 0, 1, 0);
  Track_InsertEvent(midi, e);
  PayloadStream s(std::vector<BYTE>{0, 0, 0, 0});
  const struct {
    DWORD kind;
    void* object;
    HRESULT persist;
    HRESULT create;
  } cases[] = {
      {kObjMidiObject, e, E_INVALIDARG, E_INVALIDARG},       // an event is no track
      {kObjMidiObject, audio, E_INVALIDARG, E_INVALIDARG},   // an audio track has no MIDI object
      {kObjMidiObject, midi, E_UNEXPECTED, E_UNEXPECTED},    // nothing to write, nothing to create it
      {kObjEventMidi, midi, E_INVALIDARG, E_INVALIDARG},     // a track is no event
      {kObjEventMidi, e, E_UNEXPECTED, E_UNEXPECTED},        // no stream and no object to make one
  };
  for (const auto& c : cases) {
    PayloadStream out;
    EXPECT_EQ(Project_PersistObject(c.object, c.kind, nullptr, out.get(), FALSE, nullptr), c.persist) << c.kind;
    EXPECT_EQ(out.Bytes().size(), 0u);
    s.Rewind();
    EXPECT_EQ(Project_CreateObject(c.kind, project, c.object, -1, s.get(), FALSE, nullptr), c.create) << c.kind;
  }
}

TEST_F(PayloadMidiTreeTest, NodeIsRecreatedUnderItsFolderAtItsPosition) {
  tKVTRACK* a = AddTrack(KVSTREAM_AUDIO);
  tKVTRACK* b = AddTrack(KVSTREAM_AUDIO);
  tKVTRACKNODE* folder = nullptr;
  TrackNode_CreateFolder(project, u"Drums", &folder);
  TrackNode_SetParent(folder, project->treeRoot, -1, TRUE);
  tKVTRACKNODE* na = nullptr;
  TrackNode_CreateTrack(project, a->id, &na);
  TrackNode_SetParent(na, folder, -1, TRUE);
  tKVTRACKNODE* nb = nullptr;
  TrackNode_CreateTrack(project, b->id, &nb);
  TrackNode_SetParent(nb, project->treeRoot, -1, TRUE);
  TrackTree_RelinkTracks(project->treeRoot);

  // The folder with its child, as the undo journal keeps a removed node.
  PayloadStream s;
  ASSERT_EQ(Project_PersistObject(folder, kObjTrackNodeFirst + 1, nullptr, s.get(), TRUE, nullptr), S_OK);
  const DWORD folderId = folder->id;
  TrackNode_Destroy(folder);
  EXPECT_EQ(a->treeNode, nullptr);
  s.Rewind();
  ASSERT_EQ(Project_CreateObject(kObjTrackNodeFirst + 1, project, project->treeRoot, 1, s.get(), TRUE, nullptr), S_OK);
  ASSERT_EQ(project->treeRoot->children->count, 2);
  tKVTRACKNODE* back = Child(project->treeRoot, 1);
  EXPECT_EQ(back->id, folderId);
  EXPECT_EQ(std::u16string(back->name), u"Drums");
  ASSERT_EQ(back->children->count, 1);
  EXPECT_EQ(a->treeNode, Child(back, 0));  // bound again to its track
  EXPECT_EQ(Child(back, 0)->track, a);

  // A position past the end appends; a track node is no parent; nor is a
  // root given as a node below the root.
  s.Rewind();
  ASSERT_EQ(Project_CreateObject(kObjTrackNodeFirst + 1, project, project->treeRoot, 99, s.get(), TRUE, nullptr), S_OK);
  EXPECT_EQ(project->treeRoot->children->count, 3);
  // Both copies show track a; destroying it leaves neither node pointing at it.
  KvList_DeleteList(project->tracks, 0, 1, FALSE);
  Track_Destroy(project, a);
  EXPECT_EQ(Child(Child(project->treeRoot, 1), 0)->track, nullptr);
  EXPECT_EQ(Child(Child(project->treeRoot, 2), 0)->track, nullptr);
  s.Rewind();
  EXPECT_EQ(Project_CreateObject(kObjTrackNodeFirst, project, nb, -1, s.get(), TRUE, nullptr), E_INVALIDARG);
  PayloadStream none;
  EXPECT_EQ(Project_PersistObject(project->treeRoot, kObjTrackNodeFirst, nullptr, none.get(), TRUE, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(Project_PersistObject(back, kObjTrackTreeRoot, nullptr, none.get(), TRUE, nullptr), E_INVALIDARG);
}

TEST_F(PayloadMidiTreeTest, RootIsReplacedWholeAndKeptOnAFailedRead) {
  tKVTRACK* a = AddTrack(KVSTREAM_AUDIO);
  ASSERT_EQ(Track_CreateTreeNodeAt(a, -1), S_OK);
  tKVTRACKNODE* folder = nullptr;
  TrackNode_CreateFolder(project, u"Empty", &folder);
  TrackNode_SetParent(folder, project->treeRoot, -1, TRUE);
  PayloadStream s;
  ASSERT_EQ(Project_PersistObject(project->treeRoot, kObjTrackTreeRoot, nullptr, s.get(), TRUE, nullptr), S_OK);
  const std::vector<BYTE> whole = s.Bytes();

  // A tree edited since: one more folder; reading the record restores the saved tree.
  tKVTRACKNODE* extra = nullptr;
  TrackNode_CreateFolder(project, u"Later", &extra);
  TrackNode_SetParent(extra, project->treeRoot, -1, TRUE);
  tKVTRACKNODE* before = project->treeRoot;
  s.Rewind();
  ASSERT_EQ(Project_CreateObject(kObjTrackTreeRoot, project, nullptr, -1, s.get(), TRUE, nullptr), S_OK);
  EXPECT_NE(project->treeRoot, before);
  ASSERT_EQ(project->treeRoot->children->count, 2);
  EXPECT_EQ(a->treeNode, Child(project->treeRoot, 0));

  // Cut short at every length, the record leaves the tree as it was.
  tKVTRACKNODE* kept = project->treeRoot;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    PayloadStream shortRead(std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_TRUE(FAILED(Project_CreateObject(kObjTrackTreeRoot, project, nullptr, -1, shortRead.get(), TRUE, nullptr)))
        << cut;
    ASSERT_EQ(project->treeRoot, kept);
  }
  EXPECT_EQ(a->treeNode, Child(project->treeRoot, 0));
}

}  // namespace
