// The project video stream: its answers to writers (duration, format sizes,
// byte positions, interfaces) and frames composed through the frame supply.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/tarn/video/project_video_fixture.h"
#include "video/projectvideostream.h"

namespace {

using videotest::PixelOf;
using videotest::ProjectVideoTest;
using videotest::SolidStream;

// The block carries its own size in the first four bytes and the frame rate as a double at offset
// 16; the rest is zero. All calls share one static buffer, so a result holds only until the next
// call.
BYTE* PvsFormatBlock(double rate) {
  static BYTE block[64];
  std::memset(block, 0, sizeof block);
  const DWORD size = 64;
  std::memcpy(block, &size, 4);
  std::memcpy(block + 16, &rate, 8);
  return block;
}

// The image size is 16 * 12 * 4 = 768 bytes, the unit in which the seek test counts positions.
BITMAPINFOHEADER PvsBitmap(DWORD compression = BI_RGB) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 16;
  h.biHeight = 12;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = compression;
  h.biSizeImage = 16 * 12 * 4;
  return h;
}

class ProjectVideoStreamTest : public ProjectVideoTest {};

TEST_F(ProjectVideoStreamTest, DurationFormatSeekAndInterfaces) {
  SetUpVideo(nullptr, SIZE{16, 12}, 25.0);
  struct Case {
    int64_t frames;
    double rate;
    LONGLONG duration;
  };
  // Durations are frames over rate in 100 ns units, rounded to nearest: 29 / 30 s is 9,666,666.67
  // units and must give 9,666,667, where truncation would lose one.
  for (const Case& c : {Case{29, 30.0, 9666667}, Case{90, 29.97, 30030030}, Case{50, 30.0, 16666667}}) {
    IKvReadVideoStream* s = nullptr;
    const BITMAPINFOHEADER bmp = PvsBitmap();
    ASSERT_EQ(ProjectVideoStream_Create(project, 0, &bmp, PvsFormatBlock(c.rate), 0, c.frames, 0, 0, &s), S_OK);
    LONGLONG d = 0;
    EXPECT_EQ(s->GetLength(&d), S_OK);
    EXPECT_EQ(d, c.duration) << c.frames << " at " << c.rate;
    s->Release();
  }
  // A bit-field format is its header and three masks.
  IKvReadVideoStream* s = nullptr;
  // 40 bytes of header and three 4-byte masks make the 52 bytes that GetFormat has to ask for.
  BYTE bitfields[52] = {};
  const BITMAPINFOHEADER bmp = PvsBitmap(BI_BITFIELDS);
  std::memcpy(bitfields, &bmp, sizeof bmp);
  ASSERT_EQ(ProjectVideoStream_Create(project, 0, reinterpret_cast<BITMAPINFOHEADER*>(bitfields), PvsFormatBlock(30),
                                      0, 0, 0, 7, &s),
            S_OK);
  BYTE buffer[64];
  DWORD needed = 0, blockNeeded = 0;
  // A buffer that holds the bare header but not the masks is refused, yet the needed size is still
  // reported so that the caller can retry.
  EXPECT_EQ(s->GetFormat(reinterpret_cast<BITMAPINFOHEADER*>(buffer), 40, &needed, nullptr, 0, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(needed, 52u);
  // Null buffers with zero sizes only ask for the sizes, which is a success. A buffer one byte
  // short of the 64-byte block is refused just below.
  EXPECT_EQ(s->GetFormat(nullptr, 0, &needed, nullptr, 0, &blockNeeded), S_OK);
  EXPECT_EQ(blockNeeded, 64u);
  EXPECT_EQ(s->GetFormat(nullptr, 0, nullptr, buffer, 63, nullptr), E_OUTOFMEMORY);
  // An empty stream: no frame, and IStream reads report the end.
  void* pixels = nullptr;
  EXPECT_EQ(s->ReadFrame(0, &pixels, nullptr, nullptr, 0, nullptr, 0, nullptr), S_FALSE);
  IStream* bytes = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IStream, reinterpret_cast<void**>(&bytes)), S_OK);
  // Starts at 5 so that the zero checked below must have been written by Read.
  ULONG read = 5;
  EXPECT_EQ(bytes->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 0u);
  LONGLONG base = 0;
  // The 7 given as the last number at creation comes back unchanged as the stream value.
  s->GetStreamValue(&base);
  EXPECT_EQ(base, 7);
  IUnknown* other = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_IKvMediaStream, reinterpret_cast<void**>(&other)), S_OK);
  EXPECT_EQ(other->Release(), 2u);  // the IStream reference and the creator's
  bytes->Release();
  s->Release();
}

TEST_F(ProjectVideoStreamTest, SeekWorksInFramesOfTheImageSize) {
  SetUpVideo(nullptr, SIZE{16, 12}, 25.0);
  IKvReadVideoStream* s = nullptr;
  const BITMAPINFOHEADER bmp = PvsBitmap();
  ASSERT_EQ(ProjectVideoStream_Create(project, 0, &bmp, PvsFormatBlock(25), 0, 10, 0, 0, &s), S_OK);
  IStream* bytes = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IStream, reinterpret_cast<void**>(&bytes)), S_OK);
  ULARGE_INTEGER at{};
  LARGE_INTEGER move{};
  // The end is 10 frames * 768 = 7,680 bytes, although no frame has been composed.
  EXPECT_EQ(bytes->Seek(move, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 10u * bmp.biSizeImage);
  ULONG read = 1;
  EXPECT_EQ(bytes->Read(nullptr, 0, &read), S_OK);
  move.QuadPart = 3 * LONGLONG(bmp.biSizeImage);
  EXPECT_EQ(bytes->Seek(move, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 3u * bmp.biSizeImage);
  // Read succeeds with nothing at the end, but at byte 2,304, the start of frame 3, there is data
  // and Read does not deliver it; frames come through ReadFrame.
  EXPECT_EQ(bytes->Read(nullptr, 0, &read), E_NOTIMPL);
  bytes->Release();
  s->Release();
}

TEST_F(ProjectVideoStreamTest, FramesAreComposedOnTheReadersThread) {
  auto* media = new SolidStream(16, 12, 25.0, 20);
  SetUpVideo(media, SIZE{16, 12}, 25.0);
  IKvReadVideoStream* s = nullptr;
  const BITMAPINFOHEADER bmp = PvsBitmap();
  // The stream covers project frames 5 to 7, and its own numbering starts at 0.
  ASSERT_EQ(ProjectVideoStream_Create(project, 0, &bmp, PvsFormatBlock(25), 5, 3, 0, 0, &s), S_OK);
  // The order 0, 2, 1 includes a step back, so a reader that only moves forward would fail.
  for (LONGLONG n : {0, 2, 1}) {
    void* pixels = nullptr;
    LONG stride = 0;
    LONGLONG index = -1;
    ASSERT_EQ(s->ReadFrame(n, &pixels, &stride, nullptr, 0, &index, 0, nullptr), S_OK) << n;
    // The reported index is the stream's own, while the pixel shows the project frame: n = 2 reads
    // project frame 7, whose first byte is 70.
    EXPECT_EQ(index, n);
    EXPECT_EQ(static_cast<BYTE*>(pixels)[0], BYTE((5 + n) * 10)) << "project frame " << 5 + n;
    EXPECT_EQ(stride, 16 * 4);
    s->ReleaseFrame(pixels);
  }
  void* pixels = nullptr;
  // Index 3 is one past the last of three frames, which is an end and not an error.
  EXPECT_EQ(s->ReadFrame(3, &pixels, nullptr, nullptr, 0, nullptr, 0, nullptr), S_FALSE);
  // Every media frame borrowed for composing must have gone back by now, even while the project
  // stream still exists.
  EXPECT_EQ(media->returned, media->lent);
  s->Release();
  media->Release();
}

}  // namespace

namespace {

// The render job's steps one by one: a constructed object holds nothing
// until it is opened, every interface asked adds one reference, and only
// its own objects can be opened.
TEST_F(ProjectVideoStreamTest, ConstructedThenOpenedAsTheRenderJobDoes) {
  auto* media = new SolidStream(16, 12, 25.0, 20);
  SetUpVideo(media, SIZE{16, 12}, 25.0);
  IStream* object = ProjectVideoStream_Construct();
  ASSERT_NE(object, nullptr);
  IKvReadVideoStream* video = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IKvReadVideoStream, reinterpret_cast<void**>(&video)), S_OK);
  void* pixels = nullptr;
  // Before opening, reading a frame looks like an empty stream (S_FALSE), whereas questions about
  // format and rate fail outright.
  EXPECT_EQ(video->ReadFrame(0, &pixels, nullptr, nullptr, 0, nullptr, 0, nullptr), S_FALSE) << "not opened";
  EXPECT_EQ(video->GetFormat(nullptr, 0, nullptr, nullptr, 0, nullptr), E_FAIL);
  double rate = 0.0;
  EXPECT_EQ(video->GetFrameRate(&rate), E_FAIL);

  const BITMAPINFOHEADER bmp = PvsBitmap();
  // Opening goes through the IStream pointer, yet the video interface obtained earlier sees the
  // result, as both belong to one object.
  EXPECT_EQ(ProjectVideoStream_Open(object, project, 0, &bmp, PvsFormatBlock(25), 2, 4, 0, 0), S_OK);
  EXPECT_EQ(video->GetFrameRate(&rate), S_OK);
  EXPECT_DOUBLE_EQ(rate, 25.0);
  LONG stride = 0;
  ASSERT_EQ(video->ReadFrame(1, &pixels, &stride, nullptr, 0, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(static_cast<BYTE*>(pixels)[0], BYTE(30)) << "project frame 2 + 1";
  video->ReleaseFrame(pixels);

  IUnknown* media2 = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IKvMediaStream, reinterpret_cast<void**>(&media2)), S_OK);
  EXPECT_EQ(media2->Release(), 2u) << "the construction reference and the video interface's";
  EXPECT_EQ(video->Release(), 1u);

  // This stream has the right interface but is of another class, so Open has to recognise its own
  // objects and cannot rely on the pointer's type.
  IStream* foreign = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &foreign), S_OK);
  EXPECT_EQ(ProjectVideoStream_Open(foreign, project, 0, &bmp, PvsFormatBlock(25), 0, 1, 0, 0), E_INVALIDARG);
  foreign->Release();
  // The count reaches zero here, so the open object is destroyed before the check that all media
  // frames were returned.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(media->returned, media->lent);
  media->Release();
}

}  // namespace
