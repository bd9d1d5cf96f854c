// The record calls: the header each kind writes and which repeats within one
// step are skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window/modal.h"
#include "project/groovepool.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"
#include "tracks/marker.h"
#include "tracks/tracktree.h"

namespace {

// TearDown unregisters from this same list, so a kind added here is set up and taken down
// together. Each entry must be exactly four characters, which is why "mxf " and "grv " carry a
// trailing space.
const char* const kRecordCallKinds[] = {"tkev", "grev", "tvtk", "tklo", "tkfx", "tkml", "tkmk", "mkls", "mark",
                                        "cmrk", "dmrk", "tmrk", "prvm", "mxf ", "mxfl", "tkau", "tkes", "mxfc",
                                        "grv ", "grvp", "mide", "midt"};

// Succeeds without writing a byte, so each record in these tests is a bare header and only the
// header fields matter.
HRESULT RecordCalls_Write(tKVUNDOJOURNAL*, IStream*, tKVUNDORECORD*) { return S_OK; }

class UndoRecordCallsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // UndoFourCC is handed an array of five chars, but the list holds plain pointers. The cast
    // holds only because each string is four characters plus its terminator.
    for (const char* k : kRecordCallKinds)
      UndoKinds_Register(tKVUNDOKIND{UndoFourCC(*reinterpret_cast<const char(*)[5]>(k)), RecordCalls_Write, nullptr});
    // The journal is recreated inside dir so that Records() can open its file there by name.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    // Fetched after the create, because a pointer taken earlier would belong to the destroyed
    // journal.
    j = Project_GetUndoManager(project);
  }
  void TearDown() override {
    for (const char* k : kRecordCallKinds) UndoKinds_Unregister(UndoFourCC(*reinterpret_cast<const char(*)[5]>(k)));
    // Answers are queued outside the fixture, so one left unused would otherwise reach a later
    // test.
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  // The headers of the open step, read back from the undo file.
  std::vector<tKVUNDORECORD> Records() {
    // The path is in Windows form. Only the part after the last backslash is kept, narrowed
    // character by character, and looked up in the test folder.
    std::u16string w = j->undo.path;
    std::string name;
    for (size_t i = w.find_last_of(u'\\') + 1; i < w.size(); ++i) name += static_cast<char>(w[i]);
    const std::string bytes = tarn_test::ReadFile(dir.file(name));
    std::vector<tKVUNDORECORD> out;
    // While a step is open, write still holds the step's start, and the records follow its header.
    // For the first step in a fresh file that is 12 + 300 = 312.
    size_t at = static_cast<size_t>(j->undo.write) + KVUNDO_STEPHEADER;
    // Stops as soon as a whole header no longer fits, so a short tail is never decoded.
    while (at + KVUNDO_RECORDHEADER <= bytes.size()) {
      tKVUNDORECORD r;
      UndoRecord_Decode(reinterpret_cast<const BYTE*>(bytes.data()) + at, &r);
      out.push_back(r);
      // size leaves out the eight bytes of fourcc and size, and an odd size is followed by one pad
      // byte: 36 advances by 44, 39 by 48.
      at += 8 + r.size + (r.size & 1);
    }
    return out;
  }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
};

// Holds the first two arguments only; a test that cares about later ones compares them itself.
struct Expect {
  const char* fourcc;
  DWORD subKind, objectId, arg0, arg1;
};

void RecordCalls_Check(const std::vector<tKVUNDORECORD>& got, const std::vector<Expect>& want) {
  // A failed ASSERT leaves this helper but not the calling test. It keeps the loop from indexing
  // past the end of got.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].fourcc, UndoFourCC(*reinterpret_cast<const char(*)[5]>(want[i].fourcc)));
    EXPECT_EQ(got[i].subKind, want[i].subKind);
    EXPECT_EQ(got[i].objectId, want[i].objectId);
    EXPECT_EQ(got[i].args[0], want[i].arg0);
    EXPECT_EQ(got[i].args[1], want[i].arg1);
  }
}

TEST_F(UndoRecordCallsTest, TrackLevelCallsKeyEveryItemOnce) {
  tKVTRACK* a = nullptr;
  tKVTRACK* b = nullptr;
  // Creation order fixes the object ids expected below: A is 0 and B is 1.
  ASSERT_EQ(Project_CreateTrackAt(&a, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
  ASSERT_EQ(Project_CreateTrackAt(&b, project, KVSTREAM_AUDIO, -1, u"B"), S_OK);
  tKVEVENT* e0 = nullptr;
  tKVEVENT* e1 = nullptr;
  ASSERT_EQ(Event_Create(&e0, project, b, 0, 100, 0), S_OK);
  ASSERT_EQ(Event_Create(&e1, project, b, 500, 100, 0), S_OK);
  ASSERT_EQ(Undo_Begin(project, 55, nullptr), S_OK);
  // e1 goes first and is repeated only after e0, so the skip has to look further back than the
  // latest record.
  EXPECT_EQ(Undo_RecordEvent(project, e1, kUndoKindEvent, 0), S_OK);
  EXPECT_EQ(Undo_RecordEvent(project, e0, kUndoKindEvent, 0), S_OK);
  EXPECT_EQ(Undo_RecordEvent(project, e1, kUndoKindEvent, 0), S_OK);  // already saved
  EXPECT_EQ(Undo_RecordEvent(project, e1, kUndoKindEvent, 1), S_OK);  // forced
  EXPECT_EQ(Undo_RecordTrackFx(project, a, 3, kUndoKindTrackEffect), S_OK);
  EXPECT_EQ(Undo_RecordTrackFx(project, a, 3, kUndoKindTrackEffect), S_OK);
  // This call and the next leave just two records between them, tkau and tkes, both for track 1.
  EXPECT_EQ(Undo_RecordFxBusEdit(project, b, 0, kUndoKindTrackMixerEnvelopes), S_OK);
  EXPECT_EQ(Undo_RecordFxBusEdit(project, b, 0, kUndoKindTrackMixer), S_OK);  // the track is in the FX-bus set
  // With no track given, the number 4 becomes the object id.
  EXPECT_EQ(Undo_RecordFxBusEdit(project, nullptr, 4, kUndoKindFxBusRemoved), S_OK);
  // The numbers change places on the way into the header: 3, 2, 1 is stored as object 2 with
  // arguments 3 and 1.
  EXPECT_EQ(Undo_RecordMixerFx(project, 3, 2, 1, kUndoKindBusEffect), S_OK);
  EXPECT_EQ(Undo_RecordMixerFx(project, 3, 2, 1, kUndoKindBusEffect), S_OK);
  EXPECT_EQ(Undo_RecordTrackTree(project, kUndoKindTrackTree), S_OK);
  // Read before Undo_End, because the step is never marked as changed and ending it drops its
  // records.
  RecordCalls_Check(Records(), {{"tkev", 0, 1, 1, 0},
                                {"tkev", 0, 1, 0, 0},
                                {"tkev", 0, 1, 1, 0},
                                {"tkfx", 0, 0, 3, 0},
                                {"tkau", 0, 1, 0, 0},
                                {"tkes", 0, 1, 0, 0},
                                {"mxfc", 1, 4, 0, 0},
                                {"mxf ", 0, 2, 3, 1},
                                {"tklo", 0, 0, 0, 0}});
  Undo_End(project, 0);
}

TEST_F(UndoRecordCallsTest, MarkersGroovesAndMidiRanges) {
  for (DWORD n : {1u, 2u}) ASSERT_EQ(MarkerList_Add(project->markers, n * 100, 0, n, 0, u"", nullptr), S_OK);
  // The records name a marker by its index in this list, not by the n it was added with: m[1]
  // gives object 1, m[0] gives 0.
  _kvtarnmarker* m[2] = {static_cast<_kvtarnmarker**>(project->markers->items)[0],
                         static_cast<_kvtarnmarker**>(project->markers->items)[1]};
  ASSERT_EQ(Undo_Begin(project, 7, nullptr), S_OK);
  EXPECT_EQ(Undo_RecordMarker(project, nullptr, kUndoKindMarkers), S_OK);
  EXPECT_EQ(Undo_RecordMarker(project, m[1], kUndoKindMarker), S_OK);
  EXPECT_EQ(Undo_RecordMarker(project, m[0], kUndoKindMarker), S_OK);  // another marker of the same kind
  EXPECT_EQ(Undo_RecordMarker(project, m[1], kUndoKindMarker), S_OK);
  EXPECT_EQ(Undo_RecordPreview(project, kUndoKindPreviewMarkers), S_OK);
  tKVGROOVEREC groove{};
  groove.id = 9;
  EXPECT_EQ(Undo_RecordGroove(project, kUndoKindGroovePool, nullptr), S_OK);
  EXPECT_EQ(Undo_RecordGroove(project, kUndoKindGroovePool, nullptr), S_OK);  // the pool once per step
  EXPECT_EQ(Undo_RecordGroove(project, kUndoKindGrooveAdded, &groove), S_OK);
  // Distinct values, so that a number landing in the wrong header slot shows up.
  const DWORD six[6] = {1, 2, 3, 4, 5, 6};
  const DWORD three[3] = {7, 8, 9};
  EXPECT_EQ(Undo_RecordMidiEvents(project, six, kUndoKindMidiEventsExchanged), S_OK);
  EXPECT_EQ(Undo_RecordMidiTrack(project, three, kUndoKindMidiBlockInserted), S_OK);
  EXPECT_EQ(Undo_RecordMidiTrack(project, three, kUndoKindMidiBlockInserted), S_OK);
  RecordCalls_Check(Records(), {{"mkls", 0, 0, 0, 0},
                                {"mark", 0, 1, 0, 0},
                                {"mark", 0, 0, 0, 0},
                                {"prvm", 0, 0, 0, 0},
                                {"grvp", 0, 0, 0, 0},
                                {"grv ", 2, 9, 0, 0},
                                {"mide", 4, 1, 2, 3},
                                {"midt", 2, 7, 8, 9}});
  const std::vector<tKVUNDORECORD> got = Records();
  EXPECT_EQ(got[6].args[5], 3u);
  // The 1 is not among the 7, 8, 9 passed in, so the call itself supplies this argument.
  EXPECT_EQ(got[7].args[2], 1u);
  Undo_End(project, 0);
  // A marker that is in no list, or an unknown kind, fails and resets.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, 1);
  ASSERT_EQ(Undo_Begin(project, 7, nullptr), S_OK);
  // A real object, so the call fails because the list lookup finds nothing, not because of a null
  // pointer.
  _kvtarnmarker stranger{};
  EXPECT_EQ(Undo_RecordMarker(project, &stranger, kUndoKindMarker), E_INVALIDARG);
  Undo_End(project, 0);
}

}  // namespace
