// The track record: creation, setup by kind and its property operations.
#include <string>

#include "project/projprefs.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tests/tarn/project/midi_fake.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"
#include "tracks/tracktree.h"

namespace {

using FakeMidiObject = midifake::Object;

// Takes a track record through creation, setup, property changes and destruction, and checks what
// each step leaves in the record. Most tests get their track from Make, which creates it, sets it
// up and then puts it in the project's track list, so a test that destroys such a track itself
// must first take it out of that list. Preferences and the default groove have to be in place
// before Make, because setup is what reads them. The MIDI tests plug a fake object into the track
// and watch the values and reference counts that reach it.
class TrackTest : public ProjectTest {
 protected:
  tKVTRACK* Make(DWORD kind) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Track_Create(project, &t, kind), S_OK);
    EXPECT_EQ(Track_Setup(project, t, TRUE), S_OK);
    // Index -1 appends, so the track made last is the last one in the list; the tree and MIDI
    // tests rely on that when they remove a track by index.
    KvList_InsertPtr(project->tracks, -1, t);
    return t;
  }
};

TEST_F(TrackTest, AudioTrackSetupTakesTheDefaults) {
  tKVTRACK* t = Make(KVSTREAM_AUDIO);
  EXPECT_EQ(t->tag, KVTRACK_TAG);
  EXPECT_EQ(t->height, 46u);
  EXPECT_EQ(t->mediaLength, KVTRACK_DEFAULTMEDIALENGTH);
  EXPECT_EQ(t->mixer.tag, KVTRACKMIXER_TAG);
  EXPECT_EQ(t->mixer.sends[31].flags, 0x6u);
  EXPECT_EQ(t->mixer.assigns[25].flags, 0x1u);
  EXPECT_EQ(t->mixer.stretchMode, 4u);
  EXPECT_EQ(t->loop.info.flags, KVLOOP_ONESHOT);
  EXPECT_EQ(t->loop.info.rootNote, 0x8000003Cu);
  EXPECT_EQ(t->loop.info.tempo, 120.0f);
  EXPECT_EQ(Track_GetFxCount(t), 0);  // all four insert settings empty
  EXPECT_STREQ(reinterpret_cast<const char*>(std::u16string(Track_GetName(t)).c_str()),
               reinterpret_cast<const char*>(std::u16string(u"Untitled Track").c_str()));
  EXPECT_NE(t->id, 0u);
}

TEST_F(TrackTest, ReadBufferIsMadeAtTheFirstReadOnly) {
  tKVTRACK* audio = Make(KVSTREAM_AUDIO);
  EXPECT_EQ(audio->readBuffer, nullptr) << "a set-up track holds no read buffer before a read";
  void* buffer = Track_GetReadBuffer(audio);
  ASSERT_NE(buffer, nullptr);
  static_cast<char*>(buffer)[KVTRACK_READBUFFERBYTES - 1] = 1;  // the whole block is there
  EXPECT_EQ(Track_GetReadBuffer(audio), buffer) << "later reads share the first one's buffer";
  tKVTRACK* midi = Make(KVSTREAM_MIDI);
  EXPECT_EQ(Track_GetReadBuffer(midi), nullptr) << "a MIDI track reads no audio";
}

TEST_F(TrackTest, NewTrackTakesTheDefaultGroove) {
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Feel", &groove), S_OK);
  ASSERT_EQ(GroovePool_Insert(&project->groovePool, groove), S_OK);
  // Set before Make, because setup gives a new track its first region from this id. The region
  // refers to the pool's own groove, not to a copy, and runs from 0 with the to-the-end marker as
  // its length.
  project->defaultGrooveId = groove->id;
  tKVTRACK* t = Make(KVSTREAM_AUDIO);
  ASSERT_EQ(t->grooveRegions->count, 1);
  const tKVGROOVEREGION* region = static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[0];
  EXPECT_EQ(region->groove, groove);
  EXPECT_EQ(region->start, 0);
  EXPECT_EQ(region->length, KVGROOVEREGION_TOEND);
}

TEST_F(TrackTest, InsertEffectSettingsAddEffects) {
  fxfake::Register(CLSID{0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}});
  ProjPrefs_SetString(kPrefInsertEffect1 + 1, u"{12345678-1234-1234-1234-123456789ABC}");
  ProjPrefs_SetString(kPrefInsertEffect1 + 2, u"{00000000-0000-0000-0000-000000000000}");
  tKVTRACK* t = Make(KVSTREAM_AUDIO);
  // The effect comes from the second setting yet sits at entry 0: entries follow the effects that
  // were added, not the number of the setting.
  ASSERT_EQ(Track_GetFxCount(t), 1);
  EXPECT_EQ(Track_GetFxEntry(t, 0)->clsid.Data1, 0x12345678u);
}

TEST_F(TrackTest, OtherKindsAreRefused) {
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Track_Create(project, &t, KVSTREAM_VIDEO), S_OK);
  // Creation accepts the kind and only setup refuses it. The refused track still belongs to the
  // caller, and since it never entered the project's list it is destroyed directly.
  EXPECT_EQ(Track_Setup(project, t, TRUE), E_UNEXPECTED);
  Track_Destroy(project, t);
}

TEST_F(TrackTest, IdsAreUniqueAndNeverZero) {
  tKVTRACK* a = Make(KVSTREAM_AUDIO);
  tKVTRACK* b = Make(KVSTREAM_AUDIO);
  EXPECT_NE(a->id, b->id);
  // Forces a clash: both tracks are in the project with the same id, and assigning again has to
  // find a different one for b.
  b->id = a->id;
  Track_AssignId(project, b);
  EXPECT_NE(a->id, b->id);
  EXPECT_NE(b->id, 0u);
}

TEST_F(TrackTest, NameIsCutToItsLimit) {
  tKVTRACK* t = Make(KVSTREAM_AUDIO);
  const std::u16string longName(200, u'x');
  // 200 characters go in and 127 come back; the call still succeeds, so a caller is not told of
  // the cut.
  ASSERT_EQ(Track_SetName(project, t, longName.c_str()), S_OK);
  EXPECT_EQ(std::u16string(Track_GetName(t)).size(), 127u);
  EXPECT_TRUE(Dirty() & KVDIRTY_TRACKNAME);
  // A null name is not an error but brings the default name back.
  ASSERT_EQ(Track_SetName(project, t, nullptr), S_OK);
  EXPECT_EQ(std::u16string(Track_GetName(t)), u"Untitled Track");
}

// Audio keeps fractions and is only limited to the range -24 to 24. MIDI also rounds to whole
// steps, so 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2, and the track stores the same rounded
// value that it hands to its object.
TEST_F(TrackTest, PitchIsClampedAndMidiRoundsHalvesAway) {
  tKVTRACK* audio = Make(KVSTREAM_AUDIO);
  const struct {
    float in;
    float out;
  } audioCases[] = {{30.0f, 24.0f}, {-30.0f, -24.0f}, {2.5f, 2.5f}};
  for (const auto& c : audioCases) {
    Track_SetPitchShift(audio, c.in);
    EXPECT_EQ(audio->pitch, c.out) << c.in;
  }
  FakeMidiObject midiObject(false);
  tKVTRACK* midi = Make(KVSTREAM_MIDI);
  midi->midi = &midiObject;
  midiObject.refs = 2;
  const struct {
    float in;
    LONG out;
  } midiCases[] = {{2.5f, 3}, {-2.5f, -3}, {2.4f, 2}, {30.0f, 24}};
  for (const auto& c : midiCases) {
    Track_SetPitchShift(midi, c.in);
    EXPECT_EQ(midiObject.pitch, c.out) << c.in;
    EXPECT_EQ(midi->pitch, static_cast<float>(c.out));
  }
  // The last case, 30, was limited to 24, so this call asks for the value already held.
  EXPECT_EQ(Track_SetPitchShift(midi, 24.0f), 0);  // unchanged
  EXPECT_TRUE(Dirty() & KVDIRTY_TRACKPITCH);
  // The fake is a local of this test and is gone before TearDown runs, so the track must not still
  // point to it by then.
  midi->midi = nullptr;
}

TEST_F(TrackTest, FlagsThatAlreadyHoldChangeNothing) {
  tKVTRACK* t = Make(KVSTREAM_AUDIO);
  t->flags = 0x1;
  // Cleared so that the exact comparisons below see only the bits that Track_SetFlags adds.
  project->ownDirty = 0;
  EXPECT_EQ(Track_SetFlags(t, 0x1, 0x3), 1);
  EXPECT_EQ(Dirty(), 0u);
  // The second argument holds the new bits and the third the mask of bits to replace: 0x1 with
  // value 0x2 under mask 0x3 loses bit 0 and gains bit 1.
  EXPECT_EQ(Track_SetFlags(t, 0x2, 0x3), 0);
  EXPECT_EQ(t->flags, 0x2u);
  EXPECT_EQ(Dirty(), KVDIRTY_TRACKPROPS | KVDIRTY_TRACKLIST);
  EXPECT_EQ(Track_SetFlags(t, 0x4, 0x4), 0);
  EXPECT_EQ(t->number, 1u);
  EXPECT_TRUE(Dirty() & KVDIRTY_TRACKORDER);
}

TEST_F(TrackTest, LoopTempoAndDownbeatOffset) {
  tKVTRACK* t = Make(KVSTREAM_AUDIO);
  Track_SetLoopTempo(t, 95.0f);
  EXPECT_EQ(Track_GetLoopTempo(t), 95.0f);
  EXPECT_EQ(t->loop.info.flags & 0xCu, 0xCu);
  EXPECT_TRUE(t->flags & KVTRACKF_CHANGED);
  tKVEVENT* e = nullptr;
  ASSERT_EQ(Event_Create(&e, project, t, 0, 100, 5000), S_OK);
  ASSERT_EQ(Track_InsertEvent(t, e), S_OK);
  EXPECT_EQ(Track_GetDownbeatOffset(t), 0);  // not Meterloomed
  t->type = KVTRACKTYPE_METERLOOMED;
  // The offset goes from 0 to 12340 and the event already on the track moves by the same amount,
  // from 5000 to 17340.
  Track_SetDownbeatOffset(t, 12340, TRUE);
  EXPECT_EQ(Track_GetDownbeatOffset(t), 12340);
  EXPECT_EQ(e->mediaOffset, 5000 + 12340);
  t->type = KVTRACKTYPE_ONESHOT;  // destroyed with its own loop data
}

TEST_F(TrackTest, TreeNodeFollowsItsTrack) {
  tKVTRACK* a = Make(KVSTREAM_AUDIO);
  tKVTRACK* b = Make(KVSTREAM_AUDIO);
  ASSERT_EQ(Track_CreateTreeNodeAt(a, -1), S_OK);
  // Position 0 puts b in front of a, which was appended with -1, so a's node ends up at index 1.
  ASSERT_EQ(Track_CreateTreeNodeAt(b, 0), S_OK);
  ASSERT_EQ(project->treeRoot->children->count, 2);
  EXPECT_EQ(static_cast<tKVTRACKNODE**>(project->treeRoot->children->items)[0], b->treeNode);
  EXPECT_EQ(b->treeNode->track, b);
  // Takes a out of the list without destroying it, so that Track_Destroy below is the only call
  // that frees it.
  KvList_DeleteList(project->tracks, 0, 1, FALSE);
  Track_Destroy(project, a);  // its node stays in the tree without a track
  EXPECT_EQ(static_cast<tKVTRACKNODE**>(project->treeRoot->children->items)[1]->track, nullptr);
}

TEST_F(TrackTest, MidiTrackReleasesItsObject) {
  FakeMidiObject midiObject(false);
  tKVTRACK* t = Make(KVSTREAM_MIDI);
  t->midi = &midiObject;
  EXPECT_EQ(Track_GetVolume(t, 0), 0.5f);
  IKVMidiTrack* got = Track_GetMidiObject(t);
  EXPECT_EQ(got, &midiObject);
  // The getter adds a reference for its caller, here from 1 to 2, and the caller has to release
  // it. Destroying the track later drops the remaining one, which gives the final 0.
  EXPECT_EQ(midiObject.refs, 2u);
  got->Release();
  Track_SetFlag17(t, TRUE);
  EXPECT_TRUE(midiObject.option);
  KvList_DeleteList(project->tracks, project->tracks->count - 1, 1, FALSE);
  Track_Destroy(project, t);
  EXPECT_TRUE(midiObject.stopped);
  EXPECT_EQ(midiObject.refs, 0u);
}

}  // namespace
