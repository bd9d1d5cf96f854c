// Media map and groove pool lookups, acquiring a media, and stream counts.
#include "project/mediamaps.h"
#include "project/projcurrent.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Adds nothing to the fixture; it only gives these tests their own suite name.
class MediaMapsTest : public ProjectTest {};

TEST_F(MediaMapsTest, LookupsAnswerByCodeAndKeepTheirComparison) {
  tKVMEDIA* media = nullptr;
  // Never held an entry: E_FAIL.
  EXPECT_EQ(MediaMap_FindNode(&project->mediaMap, u"C:\\a.wav", &media), E_FAIL);
  tKVMEDIA* opened = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Songs\\Kick.wav", &opened, 1);
  EXPECT_EQ(MediaMap_FindNode(&project->mediaMap, u"C:\\Songs\\Kick.wav", &media), S_OK);
  EXPECT_EQ(media, opened);
  // Paths compare as the platform compares them: case matters.
  EXPECT_EQ(MediaMap_FindNode(&project->mediaMap, u"C:\\songs\\kick.wav", &media), KVERR_NOTFOUND);
  // The pointer held the opened media from the lookup before, so null here shows that a miss
  // clears the output.
  EXPECT_EQ(media, nullptr);
  EXPECT_EQ(MediaMap_FindByPath(project, u"C:\\Songs\\Kick.wav"), opened);
  EXPECT_EQ(MediaMap_FindByPath(project, u"C:\\Songs\\Snare.wav"), nullptr);

  // Groove names ignore case.
  tKVGROOVEPOOL pool{};
  // A constructed pool that is still empty answers "not found", while the zeroed one below answers
  // E_FAIL. Callers can tell an empty pool from one that was never made.
  ASSERT_EQ(GroovePool_Construct(&pool, nullptr), S_OK);
  tKVGROOVEPOOLENTRY* entry = nullptr;
  EXPECT_EQ(GroovePool_FindNodeChecked(&pool, u"Swing", &entry), KVERR_NOTFOUND);  // made with the pool
  tKVGROOVEPOOL unmade{};
  EXPECT_EQ(GroovePool_FindNodeChecked(&unmade, u"Swing", &entry), E_FAIL);
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Swing 16", &groove), S_OK);
  ASSERT_EQ(GroovePool_Insert(&pool, groove), S_OK);
  tKVGROOVEREC* found = nullptr;
  EXPECT_EQ(GroovePool_LookupGroove(&pool, u"SWING 16", &found), S_OK);
  EXPECT_EQ(found, groove);
  EXPECT_EQ(GroovePool_LookupGroove(&pool, u"Swing 8", &found), KVERR_NOTFOUND);
  EXPECT_EQ(found, nullptr);
  // The pool goes first because it still lists the groove; freeing the groove before it would
  // leave the pool with a dangling entry.
  GroovePool_Destruct(&pool);
  Groove_Free(groove);  // a pool lists grooves, it does not own them
}

TEST_F(MediaMapsTest, AcquireOpensOnceAndCountsTheCallersUse) {
  tKVMEDIA* a = nullptr;
  // TRUE leaves one use with the caller, so the count is 1 after this call and 2 after the same
  // call again, on the same entry.
  ASSERT_EQ(MediaPool_Acquire(u"C:\\Songs\\Bass.wav", project, &a, TRUE), S_OK);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MediaPool_GetUseCount(&project->mediaMap, a), 1);
  tKVMEDIA* again = nullptr;
  ASSERT_EQ(MediaPool_Acquire(u"C:\\Songs\\Bass.wav", project, &again, TRUE), S_OK);
  EXPECT_EQ(again, a);
  EXPECT_EQ(MediaPool_GetUseCount(&project->mediaMap, a), 2);
  // Without the flag no use is left behind on an existing entry.
  ASSERT_EQ(MediaPool_Acquire(u"C:\\Songs\\Bass.wav", project, &again, FALSE), S_OK);
  EXPECT_EQ(MediaPool_GetUseCount(&project->mediaMap, a), 2);
  EXPECT_EQ(MediaPool_GetCount(&project->mediaMap), 1);
  // Without a project: the current project's entry, never a new one.
  Project_SetCurrent(project);
  EXPECT_EQ(MediaPool_Acquire(u"C:\\Songs\\Bass.wav", nullptr, &again, FALSE), S_OK);
  EXPECT_EQ(again, a);
  // The flag asks for a use, but without a project the path is only looked up, so the count of
  // entries stays at 1.
  EXPECT_EQ(MediaPool_Acquire(u"C:\\Songs\\Lead.wav", nullptr, &again, TRUE), KVERR_NOTFOUND);
  EXPECT_EQ(MediaPool_GetCount(&project->mediaMap), 1);
  // The current project is global state; it is cleared here so that it does not still point at the
  // project when the fixture tears it down.
  Project_SetCurrent(nullptr);
  EXPECT_EQ(MediaPool_Acquire(u"", project, &again, TRUE), E_INVALIDARG);
}

TEST_F(MediaMapsTest, StreamCountsByKindMaskAndOrder) {
  tKVMEDIA* m = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Clips\\take.avi", &m, 1);
  ASSERT_NE(m, nullptr);
  tKVMEDIASTREAM* s = nullptr;
  // Each pass overwrites s, so after the loop it points at the last stream added, the third audio
  // one, which is then flagged.
  for (DWORD kind : {KVMEDIASTREAM_AUDIO, KVMEDIASTREAM_VIDEO, KVMEDIASTREAM_AUDIO, KVMEDIASTREAM_MIDI,
                     KVMEDIASTREAM_AUDIO})
    ASSERT_EQ(Media_AddStream(m, kind, &s), S_OK);
  s->flags |= 0x2;  // the third audio stream is removed
  // Five streams were added and one is flagged as removed, which leaves four, two of them audio.
  EXPECT_EQ(Media_CountStreams(m), 4);
  EXPECT_EQ(Media_CountStreamsOfKind(m, KVMEDIASTREAM_AUDIO), 2);
  EXPECT_EQ(Media_CountStreamsOfKind(m, KVMEDIASTREAM_OTHER), 0);
  // With kinds FALSE the streams that match the mask are counted, with TRUE the different kinds
  // among them. Mask 0 means no filter: four streams, but three kinds. Mask 0x3 with TRUE gives 2,
  // although three streams match it, because the two audio streams are one kind.
  struct Case {
    DWORD mask;
    BOOL kinds;
    LONG expected;
  };
  for (const Case& c : {Case{0, FALSE, 4}, Case{0x1, FALSE, 2}, Case{0x2, FALSE, 1}, Case{0x4, FALSE, 1},
                        Case{0x6, FALSE, 2}, Case{0, TRUE, 3}, Case{0x3, TRUE, 2}, Case{0x8, FALSE, 0}}) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " kinds " << c.kinds);
    EXPECT_EQ(Media_CountStreamsByMask(m, c.mask, c.kinds), c.expected);
  }
  EXPECT_EQ(Media_CountStreams(nullptr), 0);
  // Places past the fifth, and negative ones, answer 0, so a caller can step through the order
  // until it meets a zero.
  const DWORD order[] = {3, 2, 1, 4, 5, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(StreamKind_ByOrder(i), order[i]);
  EXPECT_EQ(StreamKind_ByOrder(-1), 0u);
}

}  // namespace

namespace {

TEST_F(MediaMapsTest, WalkVisitsEntriesInPathOrderAndStaysAtTheEnd) {
  tKVMEDIAMAPWALK walk{};
  EXPECT_EQ(MediaMap_Begin(&project->mediaMap, &walk), nullptr);  // never held an entry
  EXPECT_EQ(MediaMap_Next(&walk), nullptr);
  tKVMEDIA* m = nullptr;
  // Opened as b, a, c on purpose: only a walk sorted by path can give "abc".
  for (LPCWSTR path : {u"C:\\b.wav", u"C:\\a.wav", u"C:\\c.wav"}) MediaPool_OpenMedia(&project->mediaMap, path, &m, 1);
  std::u16string seen;
  // Index 3 is the letter just after "C:\".
  for (tKVMEDIA* it = MediaMap_Begin(&project->mediaMap, &walk); it; it = MediaMap_Next(&walk)) seen += it->path[3];
  EXPECT_EQ(seen, u"abc");
  // The walk has already returned null once; another step must stay at the end and not start over
  // or run past it.
  EXPECT_EQ(MediaMap_Next(&walk), nullptr);
}

}  // namespace
