// The global media pool: two pools share one record per file, each names it
// by its own id, the global pool keeps a media it released closed for the
// next open, purges only unused media, and frees its media at exit.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "project/project.h"
#include "tests/tarn/tracks/media_fixture.h"

namespace {

class MediaGlobalPoolTest : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    MediaMap_Init(&a, nullptr);
    MediaMap_Init(&b, nullptr);
  }
  void TearDown() override {
    MediaMap_Free(&a);
    MediaMap_Free(&b);
    MediaPool_FreeGlobal();
  }
  // A short 16-bit mono WAV written here, so no outside tool is needed.
  std::u16string Wav(const std::string& name) {
    const DWORD frames = 800, rate = 8000, bytes = frames * 2;
    std::vector<BYTE> f(44 + bytes);
    auto put32 = [&](size_t at, DWORD v) { std::memcpy(&f[at], &v, 4); };
    auto put16 = [&](size_t at, WORD v) { std::memcpy(&f[at], &v, 2); };
    std::memcpy(&f[0], "RIFF", 4);
    put32(4, 36 + bytes);
    std::memcpy(&f[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&f[36], "data", 4);
    put32(40, bytes);
    for (DWORD i = 0; i < frames; ++i) put16(44 + i * 2, static_cast<WORD>((i % 40) * 400));
    std::ofstream(dir_.file(name), std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
    return dir_.winPath(name);
  }
  static tKVMEDIA* Open(tKVMEDIAMAP* pool, const std::u16string& path, HRESULT expected = S_OK) {
    tKVMEDIA* m = nullptr;
    EXPECT_EQ(MediaPool_OpenMedia(pool, path.c_str(), &m, KVMEDIAPOOL_TOLERATE), expected);
    return m;
  }
  tKVMEDIAMAP a{}, b{};
};

TEST_F(MediaGlobalPoolTest, TwoPoolsShareOneRecordUntilTheLastLetsGo) {
  const std::u16string path = Wav("shared.wav");
  tKVMEDIA* m = Open(&a, path);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(Open(&b, path), m);
  tKVMEDIAMAP* global = MediaPool_Get();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(MediaMap_Lookup(global, path.c_str()), m);
  EXPECT_EQ(MediaPool_GetUseCount(global, m), 0);
  EXPECT_EQ(m->useCount, 2);

  // Each pool names the media by its own id.
  ASSERT_EQ(MediaMap_SetId(&a, m, 3), S_OK);
  ASSERT_EQ(MediaMap_SetId(&b, m, 7), S_OK);
  tKVMEDIA* found = nullptr;
  EXPECT_EQ(MediaPool_FindById(&a, 3, &found), S_OK);
  EXPECT_EQ(found, m);
  EXPECT_EQ(MediaPool_FindById(&b, 7, &found), S_OK);
  EXPECT_EQ(MediaPool_FindById(&a, 7, &found), KVERR_NOTFOUND);
  EXPECT_GT(Media_NextId(), 7u);  // fresh ids never meet a loaded one

  // A rename moves the media in every pool that holds it.
  const std::u16string renamed = dir_.winPath("renamed.wav");
  ASSERT_EQ(MediaPool_Rename(&a, m, renamed.c_str()), S_OK);
  EXPECT_EQ(MediaMap_Lookup(&b, renamed.c_str()), m);
  EXPECT_EQ(MediaMap_Lookup(global, renamed.c_str()), m);
  EXPECT_EQ(MediaMap_Lookup(global, path.c_str()), nullptr);
  EXPECT_EQ(MediaMap_GetId(&b, m), 7u);
  EXPECT_EQ(MediaPool_Rename(&b, m, renamed.c_str()), E_FAIL);  // already pooled

  // Closing one pool's use keeps the media open for the other.
  MediaPool_ReleaseMedia(&a, m);
  EXPECT_EQ(MediaMap_Lookup(&a, renamed.c_str()), nullptr);
  EXPECT_FALSE(m->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(m->useCount, 1);
  EXPECT_EQ(MediaPool_PurgeUnused(global), S_OK);  // b still holds it
  EXPECT_EQ(MediaMap_Lookup(global, renamed.c_str()), m);
  // The last use frees it, and the global entry goes with it.
  MediaPool_ReleaseMedia(&b, m);
  EXPECT_EQ(MediaMap_Lookup(global, renamed.c_str()), nullptr);
  EXPECT_EQ(MediaPool_GetCount(&b), 0);
}

TEST_F(MediaGlobalPoolTest, TakingASharedMediaKeepsTheTakersIdsUnique) {
  const std::u16string one = Wav("one.wav"), two = Wav("two.wav");
  tKVMEDIA* first = Open(&a, one);
  tKVMEDIA* second = Open(&b, two);
  ASSERT_TRUE(first && second);
  // b already names another media by the id the shared record carries.
  ASSERT_EQ(MediaMap_SetId(&b, second, first->id), S_OK);
  EXPECT_EQ(Open(&b, one), first);
  EXPECT_NE(MediaMap_GetId(&b, first), first->id);
  EXPECT_EQ(MediaMap_GetId(&a, first), first->id);
}

TEST_F(MediaGlobalPoolTest, TheGlobalPoolKeepsWhatItReleasedClosedForTheNextOpen) {
  const std::u16string path = Wav("preview.wav");
  tKVMEDIAMAP* global = MediaPool_Get();
  ASSERT_NE(global, nullptr);
  tKVMEDIA* m = Open(global, path);
  ASSERT_NE(m, nullptr);
  tKVMEDIASTREAM* stream = Media_FindStreamN(m, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(MediaPool_AllUnused());
  MediaPool_ReleaseMedia(global, m);
  EXPECT_TRUE(m->flags & KVMEDIA_OFFLINE);  // its file is closed...
  EXPECT_EQ(MediaMap_Lookup(global, path.c_str()), m);  // ...but it stays
  EXPECT_TRUE(MediaPool_AllUnused());

  // A pool that opens the file takes that record and reopens it in place.
  EXPECT_EQ(Open(&a, path), m);
  EXPECT_FALSE(m->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(Media_FindStreamN(m, KVMEDIASTREAM_AUDIO, 0), stream);
  // Its last use there frees it: no pool uses it any more.
  MediaPool_ReleaseMedia(&a, m);
  EXPECT_EQ(MediaMap_Lookup(global, path.c_str()), nullptr);

  // Asked to, the global pool drops what it released instead of keeping it.
  tKVMEDIA* dropped = Open(global, path);
  LONG left = -1;
  EXPECT_EQ(MediaPool_ReleaseMedia(global, dropped, TRUE, &left), S_OK);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(MediaMap_Lookup(global, path.c_str()), nullptr);

  // A file gone while its record stayed pooled is found missing by the next taker.
  tKVMEDIA* gone = Open(global, Wav("gone.wav"));
  std::filesystem::remove(dir_.file("gone.wav"));
  EXPECT_EQ(Open(&b, dir_.winPath("gone.wav")), gone);
  EXPECT_TRUE(gone->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(gone->error, KVERR_NOTFOUND);
  MediaPool_ReleaseMedia(global, gone);
}

TEST_F(MediaGlobalPoolTest, PurgeFreesOnlyUnusedMediaAndExitFreesTheRest) {
  tKVMEDIAMAP* global = MediaPool_Get();
  ASSERT_NE(global, nullptr);
  const std::u16string used = Wav("used.wav"), unused = Wav("unused.wav"), held = Wav("held.wav");
  tKVMEDIA* u = Open(global, used);
  MediaPool_ReleaseMedia(global, Open(global, unused));
  // a holds this one without a use (as a loaded project's media list does).
  tKVMEDIA* h = Open(&b, held);
  ASSERT_TRUE(u && h);
  ASSERT_EQ(MediaPool_Insert(&a, h), S_OK);
  MediaPool_ReleaseMedia(&b, h);
  ASSERT_EQ(MediaMap_Lookup(&a, held.c_str()), h);
  EXPECT_EQ(MediaPool_GetUseCount(&a, h), 0);

  EXPECT_EQ(MediaPool_PurgeUnused(global), S_OK);
  EXPECT_EQ(MediaMap_Lookup(global, used.c_str()), u);
  EXPECT_EQ(MediaMap_Lookup(global, unused.c_str()), nullptr);
  EXPECT_EQ(MediaMap_Lookup(global, held.c_str()), h);  // a owns it still
  EXPECT_EQ(MediaPool_RemoveByPath(global, used.c_str()), E_FAIL);  // in use

  // At exit the global pool's media go, the used one too; what an owner
  // still holds stays valid for it.
  MediaPool_FreeGlobal();
  EXPECT_EQ(MediaMap_Lookup(&a, held.c_str()), h);
  EXPECT_EQ(std::u16string(h->path), held);
  tKVMEDIAMAP* fresh = MediaPool_Get();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(MediaPool_GetCount(fresh), 0);
}

TEST_F(MediaGlobalPoolTest, CloseAllPicksByFilterAndReopenOfflineBringsBackWhatIsUsed) {
  const std::u16string kept = Wav("kept.wav"), lost = Wav("lost.wav"), idle = Wav("idle.wav");
  tKVMEDIA* k = Open(&a, kept);
  tKVMEDIA* l = Open(&a, lost);
  tKVMEDIAMAP* global = MediaPool_Get();
  ASSERT_NE(global, nullptr);
  tKVMEDIA* i = Open(global, idle);
  ASSERT_TRUE(k && l && i);
  auto onlyKept = [](tKVMEDIA* m, void* context) -> BOOL {
    return std::u16string(m->path) == *static_cast<const std::u16string*>(context);
  };
  MediaPool_CloseAll(&a, onlyKept, const_cast<std::u16string*>(&kept));
  EXPECT_TRUE(k->flags & KVMEDIA_OFFLINE);
  EXPECT_FALSE(l->flags & KVMEDIA_OFFLINE);
  MediaPool_CloseAll(&a, nullptr, nullptr);
  EXPECT_TRUE(l->flags & KVMEDIA_OFFLINE);
  MediaPool_ReleaseMedia(global, i);  // unused: closed and left so
  ASSERT_TRUE(i->flags & KVMEDIA_OFFLINE);

  std::filesystem::remove(dir_.file("lost.wav"));
  EXPECT_EQ(MediaPool_ReopenOffline(global), KVS_SOMEOFFLINE);
  EXPECT_FALSE(k->flags & KVMEDIA_OFFLINE);
  EXPECT_TRUE(l->flags & KVMEDIA_OFFLINE);
  EXPECT_TRUE(i->flags & KVMEDIA_OFFLINE) << "nobody uses it";
  // A file already missing at load is not counted again.
  l->flags |= KVMEDIA_MISSING;
  EXPECT_EQ(MediaPool_ReopenOffline(&a), S_OK);
}

}  // namespace
