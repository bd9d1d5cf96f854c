// Media pools: use counts, case-sensitive keys, rename, purge, the memory
// total, searching a pool and taking in another pool's media.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/project.h"
#include "tracks/media.h"

namespace {

// Checks a media pool through its public calls, using paths to files that don't exist, so no real
// audio is needed. SetUp readies the pool and TearDown frees it with whatever a test left inside,
// so tests share nothing. Open supplies the media: it puts an offline record in the pool and
// counts one use for it. The tests then follow two counts, the one a pool keeps for its entry and
// the media's own total, which part ways once two pools hold the same media.
class MediaPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { MediaMap_Init(&pool, nullptr); }
  void TearDown() override { MediaMap_Free(&pool); }
  // The final 1 asks for tolerance: the call still reports KVERR_NOTFOUND but hands out a media.
  // EXPECT is used because googletest's ASSERT macros need a function returning void.
  tKVMEDIA* Open(LPCWSTR path) {
    tKVMEDIA* media = nullptr;
    EXPECT_EQ(MediaPool_OpenMedia(&pool, path, &media, 1), KVERR_NOTFOUND);  // no such file
    return media;
  }
  tKVMEDIAMAP pool{};
};

TEST_F(MediaPoolTest, UsesAreCountedPerEntryAndPerMedia) {
  tKVMEDIA* a = Open(u"C:\\loops\\a.wav");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(a->version, KVMEDIA_VERSION);
  EXPECT_EQ(Open(u"C:\\loops\\a.wav"), a);
  EXPECT_EQ(a->useCount, 2);
  // Paths compare as the file system does: case matters.
  tKVMEDIA* upper = Open(u"C:\\loops\\A.wav");
  EXPECT_NE(upper, a);
  EXPECT_EQ(MediaPool_GetCount(&pool), 2);
  // Without tolerance a missing file leaves nothing in the pool.
  tKVMEDIA* none = nullptr;
  EXPECT_EQ(MediaPool_OpenMedia(&pool, u"C:\\loops\\b.wav", &none, 0), KVERR_NOTFOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(MediaPool_GetCount(&pool), 2);
  // AddUse returns the new count, 2 + 1 = 3. Two releases bring it to 1, and the entry's count
  // must agree with the media's own while one pool holds it.
  EXPECT_EQ(MediaPool_AddUse(&pool, a), 3);
  for (int i = 0; i < 2; ++i) MediaPool_ReleaseMedia(&pool, a);
  EXPECT_EQ(MediaPool_GetUseCount(&pool, a), 1);
  EXPECT_EQ(a->useCount, 1);
  MediaPool_ReleaseMedia(&pool, a);  // the last use frees it
  EXPECT_EQ(MediaPool_GetCount(&pool), 1);
  EXPECT_EQ(MediaMap_Lookup(&pool, u"C:\\loops\\a.wav"), nullptr);
  tKVMEDIA* found = nullptr;
  EXPECT_EQ(MediaPool_FindById(&pool, upper->id, &found), S_OK);
  EXPECT_EQ(found, upper);
  EXPECT_EQ(MediaPool_FindById(&pool, upper->id + 1000, &found), KVERR_NOTFOUND);
}

TEST_F(MediaPoolTest, RenamePurgeAndMemoryTotal) {
  tKVMEDIA* a = Open(u"C:\\a.wav");
  tKVMEDIA* b = Open(u"C:\\b.wav");
  // A rename onto a path in use must fail and change nothing, so a is still found under its old
  // path.
  EXPECT_EQ(MediaPool_Rename(&pool, a, u"C:\\b.wav"), E_FAIL);  // already pooled
  EXPECT_EQ(MediaMap_Lookup(&pool, u"C:\\a.wav"), a);
  ASSERT_EQ(MediaPool_Rename(&pool, a, u"C:\\c.wav"), S_OK);
  EXPECT_EQ(MediaMap_Lookup(&pool, u"C:\\c.wav"), a);
  EXPECT_EQ(std::u16string(a->sourcePath), u"C:\\c.wav");
  EXPECT_EQ(MediaPool_GetUseCount(&pool, a), 1);
  tKVMEDIA* unused = nullptr;
  ASSERT_EQ(Media_Create(u"C:\\d.wav", &unused), KVERR_NOTFOUND);
  // Insert adds an entry with no use, so d.wav is the one the purge removes; a and b keep theirs
  // from Open.
  ASSERT_EQ(MediaPool_Insert(&pool, unused), S_OK);
  EXPECT_EQ(MediaPool_GetCount(&pool), 3);
  ASSERT_EQ(MediaPool_PurgeUnused(&pool), S_OK);
  EXPECT_EQ(MediaPool_GetCount(&pool), 2);
  EXPECT_EQ(MediaMap_Lookup(&pool, u"C:\\d.wav"), nullptr);
  // Audio held in memory, counted in whole megabytes past 4 GB.
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(b, KVMEDIASTREAM_AUDIO, &s), S_OK);
  BYTE byte = 0;
  s->audio.inMemory = 1;
  s->audio.memory = &byte;  // the count is what matters here
  // 1572864 bytes are 1.5 MB; the fraction is dropped, so the total reads 1.
  s->audio.memoryBytes = 1572864;
  EXPECT_EQ(MediaPool_GetMemoryUse(&pool), 1u);
  // 6 GB is 6 * 1024 = 6144 MB. Cut to 32 bits, the byte count would be 2 GB and read as 2048.
  s->audio.memoryBytes = 6ULL << 30;
  EXPECT_EQ(MediaPool_GetMemoryUse(&pool), 6144u);
  // The pointer refers to a local variable, so it must be gone before TearDown frees the pool.
  s->audio.memory = nullptr;
  s->audio.inMemory = 0;
  MediaPool_ClearChangeFlags(&pool);
  EXPECT_FALSE(b->flags & KVMEDIA_CHANGED);
}

}  // namespace

namespace {

// The test's answer per media: 0 for the wanted path, a failure for the
// poisoned one, else 1 (go on); every media asked is recorded.
struct MediaPoolFindQuery {
  std::u16string wanted, poisoned;
  std::vector<std::u16string> asked;
};
HRESULT MediaPoolFindTest(tKVMEDIA* media, tKVMEDIA* same, void* context) {
  auto* q = static_cast<MediaPoolFindQuery*>(context);
  EXPECT_EQ(media, same);
  // Recorded before the answer is chosen, so asked includes the media that ended the search.
  q->asked.emplace_back(media->path);
  if (q->poisoned == media->path) return E_ABORT;
  return q->wanted == media->path ? 0 : 1;
}

TEST_F(MediaPoolTest, FindIfAsksInPathOrderAndStopsAtAMatchOrAFailure) {
  // Opened as c, a, b so that path order can be told apart from opening order.
  tKVMEDIA* c = Open(u"C:\\c.wav");
  Open(u"C:\\a.wav");
  Open(u"C:\\b.wav");
  MediaPoolFindQuery query{u"C:\\c.wav", u"", {}};
  tKVMEDIA* found = nullptr;
  EXPECT_EQ(MediaPool_FindIf(&pool, MediaPoolFindTest, &query, &found), S_OK);
  EXPECT_EQ(found, c);
  EXPECT_EQ(query.asked, (std::vector<std::u16string>{u"C:\\a.wav", u"C:\\b.wav", u"C:\\c.wav"}));
  query = {u"C:\\c.wav", u"C:\\b.wav", {}};
  // found still points to c from the first search, so the null below shows that a failed search
  // clears it.
  EXPECT_EQ(MediaPool_FindIf(&pool, MediaPoolFindTest, &query, &found), E_ABORT);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(query.asked.size(), 2u);
  query = {u"C:\\none.wav", u"", {}};
  EXPECT_EQ(MediaPool_FindIf(&pool, MediaPoolFindTest, &query, &found), KVERR_NOTFOUND);
  EXPECT_EQ(query.asked.size(), 3u);
}

TEST_F(MediaPoolTest, InsertAllTakesTheOtherPoolsMediaWithoutUsesAndKeepsItsOwn) {
  tKVMEDIA* a = Open(u"C:\\a.wav");
  tKVMEDIAMAP other{};
  MediaMap_Init(&other, nullptr);
  tKVMEDIA* b = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(&other, u"C:\\b.wav", &b, 1), KVERR_NOTFOUND);
  // Now a sits in both pools, so InsertAll meets one media new to the target and one it already
  // holds.
  ASSERT_EQ(MediaPool_Insert(&other, a), S_OK);
  ASSERT_EQ(MediaPool_InsertAll(&pool, &other), S_OK);
  EXPECT_EQ(MediaPool_GetCount(&pool), 2);
  EXPECT_EQ(MediaMap_Lookup(&pool, u"C:\\b.wav"), b);
  EXPECT_EQ(MediaPool_GetUseCount(&pool, b), 0) << "an inserted media has no use here";
  EXPECT_EQ(MediaPool_GetUseCount(&pool, a), 1) << "a media held already keeps its uses";
  EXPECT_EQ(b->useCount, 1) << "the other pool's use only";
  EXPECT_EQ(MediaPool_InsertAll(&pool, &pool), S_OK);
  EXPECT_EQ(MediaPool_GetCount(&pool), 2);
  MediaPool_ReleaseMedia(&other, b);
  // The fixture frees only its own pool.
  MediaMap_Free(&other);
}

}  // namespace
