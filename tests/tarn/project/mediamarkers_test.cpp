// A media file's markers written into its metadata while the media stays
// usable, read back by an independent RIFF walk and by the file's reader.
#include "project/mediamarkers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarnk/media/fileio/mediaread.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media_open.h"
#include "tracks/marker.h"

namespace {

class MediaMarkersTest : public tarn_test::MediaReaderTest {};

TEST_F(MediaMarkersTest, MarkersReachTheFileAndTheMediaIsReopened) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(Sox("m.wav", "-r 8000 -c 1 -b 16", "synth 1 sine 440").c_str(), &media), S_OK);
  tKVLIST* markers = nullptr;
  ASSERT_EQ(MarkerList_Create(&markers), S_OK);
  MarkerList_Add(markers, 2500000, 0, 1, 0, u"Verse", nullptr);
  MarkerList_Add(markers, 5000000, 2500000, 2, KVMARKER_REGION, u"Chorus", nullptr);
  EXPECT_EQ(Media_SaveMarkers(nullptr, markers), E_INVALIDARG);
  ASSERT_EQ(Media_SaveMarkers(media, markers), S_OK);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);
  EXPECT_NE(Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0), nullptr);
  // The file's reader hands them back as they were saved.
  IKvMediaFile* reader = nullptr;
  ASSERT_EQ(Media_OpenReader(media, &reader), S_OK);
  MarkerList_Clear(markers);
  EXPECT_EQ(Media_ReadMarkers(reader, markers, TRUE), S_OK);
  reader->Release();
  ASSERT_EQ(markers->count, 2);
  const auto* verse = static_cast<_kvtarnmarker**>(markers->items)[0];
  const auto* chorus = static_cast<_kvtarnmarker**>(markers->items)[1];
  EXPECT_EQ(std::u16string(verse->name), u"Verse");
  EXPECT_EQ(verse->position, 2500000);
  EXPECT_EQ(verse->flags & KVMARKER_REGION, 0u);
  EXPECT_EQ(std::u16string(chorus->name), u"Chorus");
  EXPECT_EQ(chorus->position, 5000000);
  EXPECT_EQ(chorus->length, 2500000);
  EXPECT_EQ(chorus->flags & KVMARKER_REGION, KVMARKER_REGION);
  MarkerList_Destroy(markers);
  Media_Destroy(media);

  // The shared RIFF walker lists cue points as "<label> <frame> <length>".
  const std::string cmd =
      "python3 '" + tarn_test::DataDir() + "/../tarn/shell/wavcues.py' '" + dir_.file("m.wav") + "'";
  FILE* walk = popen(cmd.c_str(), "r");
  std::string listed;
  char line[128];
  while (walk && fgets(line, sizeof line, walk)) listed += line;
  EXPECT_EQ(walk ? pclose(walk) : -1, 0) << "the file does not walk as RIFF WAVE";
  EXPECT_EQ(listed, "Verse 2000 -\nChorus 4000 2000\n");
  // The audio is untouched.
  EXPECT_EQ(std::system(("sndfile-info '" + dir_.file("m.wav") + "' 2>&1 | grep -q 'Frames      : 8000'").c_str()), 0);
}

}  // namespace
