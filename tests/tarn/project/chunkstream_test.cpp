// The chunk-bounded stream over an open file.
#include <string>

#include <gtest/gtest.h>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "support/test_env.h"

namespace {

// Every test gets the same 20-byte file, in which the byte tells its own offset: '4' stands at 4,
// 'A' at 10, 'J' at 19. What a read returns therefore shows which part of the file the stream
// touched.
class ChunkStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("c.bin"), "0123456789ABCDEFGHIJ"));
    file = CreateFileW(dir.winPath("c.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ChunkStream_ConstructOnFile(&stream, file);
  }
  void TearDown() override {
    // The stream goes before the handle it was constructed on is closed.
    ChunkStream_Destruct(&stream);
    CloseHandle(file);
  }
  // The returned position means something only when success is expected. The calls that expect
  // STG_E_INVALIDFUNCTION ignore it.
  ULONGLONG Seek(LONGLONG move, DWORD origin, HRESULT expected = S_OK) {
    LARGE_INTEGER m;
    m.QuadPart = move;
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream.Seek(m, origin, &at), expected);
    return at.QuadPart;
  }
  tarn_test::TempDir dir;
  HANDLE file = nullptr;
  CKvChunkStream stream;
};

TEST_F(ChunkStreamTest, ReadsStopAtTheChunkEnd) {
  // The chunk starts at file offset 4 and is 6 bytes long, so it covers "456789", and stream
  // positions run from 0 to 6.
  ASSERT_EQ(ChunkStream_SetBounds(&stream, 1, 1, 4, 6), S_OK);
  EXPECT_EQ(Seek(0, STREAM_SEEK_SET), 0u);
  char buffer[16] = {};
  ULONG got = 0;
  EXPECT_EQ(stream.Read(buffer, 10, &got), S_FALSE);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(buffer, got), "456789");
  EXPECT_EQ(stream.Read(buffer, 1, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Seek(0, STREAM_SEEK_END), 6u);
  // These three aim at 7, -1 and 7, all outside 0 to 6. A refused seek leaves the position alone:
  // it is still 6 when the next step moves back 2 and lands on 4.
  Seek(1, STREAM_SEEK_END, STG_E_INVALIDFUNCTION);
  Seek(-7, STREAM_SEEK_END, STG_E_INVALIDFUNCTION);
  Seek(7, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Seek(-2, STREAM_SEEK_CUR), 4u);
  Seek(-5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
}

TEST_F(ChunkStreamTest, WritesPastTheEndMoveItAndBeforeTheStartAreRefused) {
  ASSERT_EQ(ChunkStream_SetBounds(&stream, 1, 1, 4, 2), S_OK);
  Seek(2, STREAM_SEEK_SET);
  ULONG put = 0;
  // Three bytes written at position 2 end at 5, so the chunk grows from 2 to 5.
  EXPECT_EQ(stream.Write("xyz", 3, &put), S_OK);
  EXPECT_EQ(stream.length, 5u);
  // All zeros clear the bounds; without this the next call would be refused as a second set.
  ASSERT_EQ(ChunkStream_SetBounds(&stream, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(ChunkStream_SetBounds(&stream, 0, 1, 10, 0), S_OK);
  Seek(2, STREAM_SEEK_SET);  // guard only: positions still count from its start
  LARGE_INTEGER to;
  to.QuadPart = 3;
  // Moves the file's own pointer behind the stream's back, to 3, ahead of the chunk start at 10.
  // The write has to notice where the file really stands.
  ASSERT_TRUE(SetFilePointerEx(file, to, nullptr, FILE_BEGIN));
  EXPECT_EQ(stream.Write("q", 1, &put), STG_E_ACCESSDENIED);
}

TEST_F(ChunkStreamTest, BoundsTwiceAndMissingArgumentsAreRefused) {
  ASSERT_EQ(ChunkStream_SetBounds(&stream, 1, 0, 0, 4), S_OK);
  EXPECT_EQ(ChunkStream_SetBounds(&stream, 1, 0, 2, 4), E_INVALIDARG);
  // The refused call changed nothing: the start is still the first call's 0, not 2.
  EXPECT_EQ(stream.start, 0u);
  EXPECT_EQ(ChunkStream_SetFile(&stream, nullptr), E_INVALIDARG);
  EXPECT_EQ(stream.Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  ULARGE_INTEGER huge;
  huge.QuadPart = 0x7FFFFFFFFFFFFFFFull;
  EXPECT_EQ(stream.CopyTo(&stream, huge, nullptr, nullptr), STG_E_INVALIDPOINTER);
  CKvChunkStream none;
  ChunkStream_Construct(&none);
  char c;
  EXPECT_EQ(none.Read(&c, 1, nullptr), STG_E_READFAULT);
  EXPECT_EQ(none.Write(&c, 1, nullptr), STG_E_WRITEFAULT);
  // Starts out non-null, so the null afterwards shows that QueryInterface clears it even when it
  // fails.
  void* out = &c;
  EXPECT_EQ(none.QueryInterface(IID_IStream, &out), E_NOTIMPL);
  EXPECT_EQ(out, nullptr);
}

// The embedded stream belongs to its creator: a reader's extra releases
// report 0 and leave it usable; a heap stream goes with its last release.
TEST_F(ChunkStreamTest, EmbeddedStreamOutlivesStrayReleases) {
  EXPECT_EQ(stream.AddRef(), 2u);
  EXPECT_EQ(stream.Release(), 1u);
  EXPECT_EQ(stream.Release(), 0u);
  EXPECT_EQ(stream.Release(), 0u);
  // The count stopped at 0 instead of wrapping below it, so one AddRef brings it to 1.
  EXPECT_EQ(stream.AddRef(), 1u);
  EXPECT_EQ(Seek(3, STREAM_SEEK_SET), 3u);
  ChunkStream_Destruct(&stream);
  EXPECT_EQ(stream.Release(), 0u);
  // Constructed again so that TearDown has a live stream to destruct; the count starts over at 1.
  ChunkStream_ConstructOnFile(&stream, file);
  EXPECT_EQ(stream.AddRef(), 2u);
  stream.Release();

  CKvChunkStream* heap = nullptr;
  ASSERT_EQ(ChunkStream_Create(file, &heap), S_OK);
  EXPECT_EQ(heap->AddRef(), 2u);
  EXPECT_EQ(heap->Release(), 1u);
  EXPECT_EQ(heap->Release(), 0u);
}

TEST_F(ChunkStreamTest, CopyToReadsThenWrites) {
  ASSERT_EQ(ChunkStream_SetBounds(&stream, 1, 1, 10, 5), S_OK);
  Seek(0, STREAM_SEEK_SET);
  IStream* target = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
  ULARGE_INTEGER ask, read, written;
  ask.QuadPart = 8;
  // Asking for 8 bytes of a 5-byte chunk copies 5 and still answers S_OK, where Read answers
  // S_FALSE for a short count.
  EXPECT_EQ(stream.CopyTo(target, ask, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 5u);
  EXPECT_EQ(written.QuadPart, 5u);
  target->Release();
}

}  // namespace
