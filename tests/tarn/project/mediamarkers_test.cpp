// A media file's markers written into its metadata while the media stays
// usable, read back by an independent RIFF walk.
#include "project/mediamarkers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/tarn/tracks/media_fixture.h"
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
  MarkerList_Destroy(markers);
  Media_Destroy(media);

  const char* walk = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'RIFF' and struct.unpack('<I', b[4:8])[0] == len(b) - 8
cues, labels, lengths, data = {}, {}, {}, 0
def walk(at, end, in_list=None):
    global data
    while at + 8 <= end:
        cid, size = b[at:at+4], struct.unpack('<I', b[at+4:at+8])[0]
        body = at + 8
        assert body + size <= end, 'chunk past its parent'
        if cid == b'LIST':
            walk(body + 4, body + size, b[body:body+4])
        elif cid == b'data':
            data = size
        elif cid == b'cue ':
            for i in range(struct.unpack('<I', b[body:body+4])[0]):
                e = b[body+4+24*i: body+28+24*i]
                cues[struct.unpack('<I', e[:4])[0]] = struct.unpack('<I', e[20:24])[0]
        elif in_list == b'adtl' and cid == b'labl':
            labels[struct.unpack('<I', b[body:body+4])[0]] = b[body+4:body+size].split(b'\0')[0].decode()
        elif in_list == b'adtl' and cid == b'ltxt':
            lengths[struct.unpack('<I', b[body:body+4])[0]] = struct.unpack('<I', b[body+4:body+8])[0]
        at = body + size + (size & 1)
walk(12, len(b))
assert data == 16000, data
named = {labels[k]: (cues[k], lengths.get(k)) for k in labels}
assert named == {'Verse': (2000, None), 'Chorus': (4000, 2000)}, named
)PY";
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("walk.py"), walk));
  EXPECT_EQ(std::system(("python3 '" + dir_.file("walk.py") + "' '" + dir_.file("m.wav") + "'").c_str()), 0);
}

}  // namespace
