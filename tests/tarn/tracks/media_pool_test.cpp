// Media pools: use counts, case-sensitive keys, rename, purge and the
// memory total.
#include <gtest/gtest.h>

#include "project/project.h"
#include "tracks/media.h"

namespace {

class MediaPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { MediaMap_Init(&pool, nullptr); }
  void TearDown() override { MediaMap_Free(&pool); }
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
  EXPECT_EQ(MediaPool_Rename(&pool, a, u"C:\\b.wav"), E_FAIL);  // already pooled
  EXPECT_EQ(MediaMap_Lookup(&pool, u"C:\\a.wav"), a);
  ASSERT_EQ(MediaPool_Rename(&pool, a, u"C:\\c.wav"), S_OK);
  EXPECT_EQ(MediaMap_Lookup(&pool, u"C:\\c.wav"), a);
  EXPECT_EQ(std::u16string(a->sourcePath), u"C:\\c.wav");
  EXPECT_EQ(MediaPool_GetUseCount(&pool, a), 1);
  tKVMEDIA* unused = nullptr;
  ASSERT_EQ(Media_Create(u"C:\\d.wav", &unused), KVERR_NOTFOUND);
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
  s->audio.memoryBytes = 1572864;
  EXPECT_EQ(MediaPool_GetMemoryUse(&pool), 1u);
  s->audio.memoryBytes = 6ULL << 30;
  EXPECT_EQ(MediaPool_GetMemoryUse(&pool), 6144u);
  s->audio.memory = nullptr;
  s->audio.inMemory = 0;
  MediaPool_ClearChangeFlags(&pool);
  EXPECT_FALSE(b->flags & KVMEDIA_CHANGED);
}

}  // namespace
