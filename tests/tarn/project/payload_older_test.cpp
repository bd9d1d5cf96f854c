// Older forms of the media, media stream and video payloads, and the
// groove folder a project of an earlier version loads.
#include <string>

#include "project/payloads.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tests/tarn/project/payload_fixture.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Feeds hand-built records of older sizes to the media, video and header readers and checks which
// sizes load and what the loaded objects hold. The first two tests run on the fixture's project.
// The groove test makes its own project and a temporary folder, and the groove path must be set
// before the header is read, because that read is what loads the folder.
TEST_F(ProjectTest, MediaAndStreamPayloadsOfEveryAcceptedSize) {
  const struct {
    DWORD mediaSize;
    DWORD streamSize;
    HRESULT expected;
  } cases[] = {
      {20, 24, KVS_MEDIAMISSING},
      {16, 20, KVS_MEDIAMISSING},
      {20, 28, KVPAYLOAD_BADSIZE},
      {18, 24, KVPAYLOAD_BADSIZE},
  };
  // Numbers the paths take0.wav to take3.wav, so no case can meet a media that an earlier one put
  // in the map.
  int n = 0;
  for (const auto& c : cases) {
    const std::u16string path = u"Q:\\gone\\take" + std::u16string(1, static_cast<char16_t>(u'0' + n++)) + u".wav";
    PayloadBlock m(c.mediaSize);
    // The length at offset 4 is in bytes and counts the terminator: 17 characters give 2 * 18 =
    // 36.
    m.U32(0, c.mediaSize).U32(4, static_cast<DWORD>(2 * (path.size() + 1))).U32(8, 1).U32(12, 4000);
    m.Text(path);
    // The 20-byte form has a second text length at offset 16. Its 2 bytes are a lone terminator,
    // which must follow the path and precede the stream record.
    if (c.mediaSize == 20) {
      m.U32(16, 2);
      m.bytes.push_back(0);
      m.bytes.push_back(0);
    }
    PayloadBlock s(c.streamSize);
    s.U32(0, c.streamSize).U32(4, KVSTREAM_AUDIO).U32(8, 1).U32(12, 1);
    m.Append(s.bytes);
    PayloadStream in(m.bytes);
    tKVMEDIA* media = nullptr;
    EXPECT_EQ(Media_CreateFromStream(in.get(), &project->mediaMap, &media, project->filePath, nullptr, nullptr, FALSE,
                                     FALSE),
              c.expected)
        << c.mediaSize << " " << c.streamSize;
    if (c.expected == KVS_MEDIAMISSING) {
      ASSERT_NE(media, nullptr);
      EXPECT_EQ(media->id, 4000u);
      // An offline media takes the streams the project names, up to the ordinal.
      ASSERT_EQ(media->streams->count, 2);
      EXPECT_TRUE(Media_FindStreamN(media, KVSTREAM_AUDIO, 1)->flags & 0x80u);
    }
  }
}

TEST_F(ProjectTest, VideoPayloadOfBothSizes) {
  for (DWORD size : {64u, 56u}) {
    PayloadBlock v(size);
    const std::u16string path = u"Q:\\clips\\a.avi";
    // The fields set here end at offset 40, so the same values fit both the 64-byte and the
    // 56-byte form.
    v.U32(0, size).U64(8, 24576).U64(16, 777).U64(24, 5).U32(32, static_cast<DWORD>(2 * (path.size() + 1))).U32(36, 2);
    v.Text(path);
    PayloadStream in(v.bytes);
    EXPECT_EQ(ProjectVideo_Create(in.get(), project, TRUE), S_OK) << size;
    ASSERT_NE(project->videoMedia, nullptr);
    EXPECT_EQ(project->videoSource.lengthTime, 777);
    EXPECT_EQ(project->videoStreamIndex, 2u);
    // The 24576 ticks at offset 8 come back as half a second in units of 100 ns.
    EXPECT_EQ(project->videoSource.startTime, 5000000);  // a quarter at 120 BPM
  }
  PayloadBlock none(64);
  // The path length stays zero, and such a record is answered with S_FALSE and not with an error.
  none.U32(0, 64);
  PayloadStream in(none.bytes);
  EXPECT_EQ(ProjectVideo_Create(in.get(), project, TRUE), S_FALSE);
}

TEST(ProjectGrooveFolder, EveryGrooveFileIsListedEvenWhenItDoesNotRead) {
  ProjPrefs_Reset();
  tarn_test::TempDir dir;
  tKVGROOVEREC* g = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"x", &g), S_OK);
  ASSERT_EQ(Groove_WriteFile(g, dir.winPath("good.groove").c_str()), S_OK);
  Groove_Free(g);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("broken.groove"), "not a groove"));
  ProjPrefs_SetString(kPrefGroovePath, dir.winPath().c_str());
  tKVPROJECT* p = Project_Create();
  PayloadBlock h(80);
  h.U32(0, 80).U32(4, 0x10004);
  PayloadStream in(h.bytes);
  ASSERT_EQ(Project_CreateHeader(in.get(), FALSE, p, nullptr), S_OK);  // an earlier version loads the folder
  EXPECT_EQ(p->groovePool.count, 2);
  tKVGROOVEPOOLENTRY* good = GroovePool_Lookup(&p->groovePool, u"good");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->groove->points->count, 4);
  tKVGROOVEPOOLENTRY* broken = GroovePool_Lookup(&p->groovePool, u"broken");
  ASSERT_NE(broken, nullptr);
  // A file that does not parse still takes a pool entry under its name, with an empty point list,
  // where the default groove has 4 points.
  EXPECT_EQ(broken->groove->points->count, 0);
  Project_Destroy(p, 0);
  ProjPrefs_Reset();
}

}  // namespace
