// A media stream that goes away takes its cached blocks out of the engine's
// reader: a block left behind would be read through the freed stream, or
// served to a new stream that reuses its address.
#include <gtest/gtest.h>

#include <cstring>

#include "playback/reader.h"
#include "playback/reader_internal.h"
#include "reader_fixture.h"
#include "tracks/media.h"

namespace {

class ReaderMediaDestroy : public tarn_test::ReaderFixture {
 protected:
  // Cached blocks of `stream` (none of them in use).
  LONG CachedBlocksOf(const tKVMEDIASTREAM* stream) {
    LONG n = 0;
    for (tKVQELM* e = reader->blockList.next; e != reinterpret_cast<tKVQELM*>(&reader->blockList); e = e->next)
      n += ReaderBlockOf(e)->stream == stream;
    return n;
  }
};

TEST_F(ReaderMediaDestroy, ADestroyedStreamLeavesNoCachedBlock) {
  WriteAudio(4000);
  Make();
  tKVREADER* previous = Reader_Get();
  Reader_Set(reader);
  tarn_test::FakeStream model;
  Bind(model, 4000);
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(u"", &media), S_OK);
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
  std::memcpy(s->format, model.stream.format, sizeof s->format);
  s->audio.read = &model.fake;
  model.fake.AddRef();  // the stream's reference, released as the media goes
  s->audio.frames = 4000;
  HRESULT hr = S_OK;
  tKVREADBLOCK* b = Reader_Request(1, reader, s, KVREAD_DIRECT, 0, 0, &hr);
  ASSERT_NE(b, nullptr) << hr;
  ASSERT_EQ(Block_WaitRead(b, 10000), S_OK);
  Block_Release(b);
  ASSERT_GT(CachedBlocksOf(s), 0) << "the read stays cached";
  const tKVMEDIASTREAM* gone = s;
  Media_Destroy(media);
  EXPECT_EQ(CachedBlocksOf(gone), 0);
  Reader_Set(previous);
}

}  // namespace
