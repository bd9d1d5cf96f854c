// Media files changed on disk while the program was away: the project sees
// the change, lets go of its files when asked, and Project_RecheckMedia
// reads a changed file again with its new length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "project/project.h"
#include "project/project_mediacheck.h"
#include "tests/tarn/tracks/media_fixture.h"

namespace {

constexpr DWORD kMediaCheckRate = 8000;

class ProjectMediaCheckTest : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
  }
  void TearDown() override {
    Project_Destroy(project_, 0);
    MediaPool_FreeGlobal();
  }
  // A 16-bit mono WAV of `frames` frames, its write time moved by `age`
  // seconds so that two writes never share a time stamp.
  std::u16string Wav(DWORD frames, int age) {
    const DWORD bytes = frames * 2;
    std::vector<BYTE> f(44 + bytes);
    auto put32 = [&](size_t at, DWORD v) { std::memcpy(&f[at], &v, 4); };
    auto put16 = [&](size_t at, WORD v) { std::memcpy(&f[at], &v, 2); };
    std::memcpy(&f[0], "RIFF", 4);
    put32(4, 36 + bytes);
    std::memcpy(&f[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kMediaCheckRate);
    put32(28, kMediaCheckRate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&f[36], "data", 4);
    put32(40, bytes);
    for (DWORD i = 0; i < frames; ++i) put16(44 + i * 2, static_cast<WORD>((i % 40) * 400));
    const std::string path = dir_.file("loop.wav");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(f.data()), f.size());
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
    return dir_.winPath("loop.wav");
  }
  static LONGLONG Length(tKVMEDIA* media) {
    tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
    return s ? s->length : -1;
  }
  tKVPROJECT* project_ = nullptr;
};

TEST_F(ProjectMediaCheckTest, AFileChangedOnDiskIsReopenedWithItsNewLength) {
  const std::u16string path = Wav(800, 60);  // 0.1 s
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(&project_->mediaMap, path.c_str(), &media, KVMEDIAPOOL_TOLERATE), S_OK);
  EXPECT_EQ(Length(media), 1000000);
  EXPECT_FALSE(Project_MediaChangedOnDisk(project_));

  Wav(1600, 30);  // 0.2 s, written while the media is open
  EXPECT_TRUE(Project_MediaChangedOnDisk(project_));
  EXPECT_EQ(Project_RecheckMedia(project_), S_OK);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(Length(media), 2000000);
  EXPECT_FALSE(Project_MediaChangedOnDisk(project_));
}

TEST_F(ProjectMediaCheckTest, ReleasedFilesGoOfflineUntilTheRecheck) {
  const std::u16string path = Wav(800, 60);
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(&project_->mediaMap, path.c_str(), &media, KVMEDIAPOOL_TOLERATE), S_OK);
  Project_ReleaseMediaFiles(project_);
  EXPECT_TRUE(media->flags & KVMEDIA_OFFLINE);
  EXPECT_TRUE(Project_MediaChangedOnDisk(project_));
  Wav(2400, 30);  // another program wrote it meanwhile
  EXPECT_EQ(Project_RecheckMedia(project_), S_OK);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(Length(media), 3000000);
}

}  // namespace
