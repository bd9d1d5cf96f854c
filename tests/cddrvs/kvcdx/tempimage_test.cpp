// The temporary image: its two sources, its stamp, and the prerenders that
// write it, reuse it or leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cddrvs/kvcdx/burn_test_support.h"
#include "cddrvs/kvcdx/tempimage.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The image's path in the form the tested functions take. The tests reach the same file through
// dir.file, which gives a narrow string.
std::u16string TmpImgTestPath(const tarn_test::TempDir& dir) { return dir.winPath("taotemp.dat"); }

// Replaces the file's contents. The stream is a temporary, so it is flushed and closed by the end
// of the statement and the file can be read at once.
void TmpImgTestWrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(TempImageSource, SilenceThenFileFramesAndTheDiscVariantsLength) {
  tarn_test::TempDir dir;
  const std::u16string path = TmpImgTestPath(dir);
  std::string file = burn_test::Audio(7, 3);
  TmpImgTestWrite(dir.file("taotemp.dat"), file);

  IKvCDAudioSource* tao = nullptr;
  // The 7 is the length in frames and the 3 the frames of silence ahead of them. A read of 10
  // frames thus gives 3 of silence and the file's 7.
  ASSERT_EQ(CdxTempImage_CreateTao(path.c_str(), 7, 3, &tao), S_OK);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(tao->QueryInterface(IID_IKvCDAudioSource, &other), E_NOTIMPL);
  // Starts at 99 so that the zero seen after the refused read must have been written by it.
  DWORD got = 99;
  char buffer[10 * 4];
  EXPECT_EQ(tao->Read(buffer, 10, &got), E_UNEXPECTED);  // not open
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(tao->Open(), S_OK);
  // The length is that of the audio. The silence in front is delivered by Read but not counted
  // here.
  EXPECT_EQ(tao->GetLength(), 7);
  EXPECT_EQ(tao->GetFormat()->nAvgBytesPerSec, 176400u);
  // Filled with another value first, so the zeros found below were put there by Read.
  memset(buffer, 0x77, sizeof buffer);
  ASSERT_EQ(tao->Read(buffer, 10, &got), S_OK);
  EXPECT_EQ(got, 10u);
  // Three frames of 4 bytes are 12 bytes of silence, and the 28 bytes after them are the 7 frames
  // of the file.
  EXPECT_EQ(std::string(buffer, 12), std::string(12, '\0'));
  EXPECT_EQ(std::string(buffer + 12, 28), file);
  ASSERT_EQ(tao->Read(buffer, 10, &got), S_OK);  // the file's end is no error
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(tao->Close(), S_OK);
  EXPECT_EQ(tao->Close(), S_OK);
  EXPECT_EQ(tao->Release(), 0u);

  // Ten bytes are two whole frames and 2 bytes over, so the length is expected to be 2.
  TmpImgTestWrite(dir.file("taotemp.dat"), std::string(10, '\1'));
  IKvCDDiscAudioSource* dao = nullptr;
  ASSERT_EQ(CdxTempImage_CreateDao(path.c_str(), &dao), S_OK);
  // The length is not known until Open has looked at the file.
  EXPECT_EQ(dao->GetLength(), 0);
  ASSERT_EQ(dao->Open(), S_OK);
  EXPECT_EQ(dao->GetLength(), 2);
  tCDSOURCENOTICE notice;
  // Set to all ones so that a flag of 0 shows the call has filled it in.
  memset(&notice, 0xFF, sizeof notice);
  EXPECT_EQ(dao->GetDiscInfo(&notice), 1);
  EXPECT_EQ(notice.flag, 0u);
  dao->Release();

  const std::u16string missing = dir.winPath("none.dat");
  // Creating a source does not look at the file. One that does not exist is reported by Open.
  ASSERT_EQ(CdxTempImage_CreateDao(missing.c_str(), &dao), S_OK);
  EXPECT_EQ(dao->Open(), KVERR_FILEOPEN);
  dao->Release();
}

TEST(TempImageStamp, BytesRoundTripAndDamageIsRefused) {
  // The frame count needs more than 32 bits on purpose. It is stored from byte 8, lowest byte
  // first, as 89 67 45 23 01, so byte 12 shows that the upper half is kept.
  const tCDXIMAGESTAMP stamp{0x123456789ull, KVCDX_STAMP_TAO | KVCDX_STAMP_SELECTION};
  BYTE bytes[KVCDX_STAMP_BYTES];
  CdxImageStamp_Write(&stamp, bytes);
  // The length is given because the expected string contains zero bytes, at which a plain literal
  // would end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), std::string("TCDI\1\0\0\0", 8));
  EXPECT_EQ(bytes[8], 0x89);
  EXPECT_EQ(bytes[12], 0x01);
  tCDXIMAGESTAMP back{};
  ASSERT_TRUE(CdxImageStamp_Parse(bytes, sizeof bytes, &back));
  EXPECT_EQ(back.frames, stamp.frames);
  EXPECT_EQ(back.flags, stamp.flags);
  EXPECT_FALSE(CdxImageStamp_Parse(bytes, sizeof bytes - 1, &back));
  // One bit is flipped at a time in a fresh copy: in the letters, the byte after them, the frame
  // count and further on. A changed frame count still looks like a number, so refusing it takes a
  // check over the contents.
  for (size_t at : {0u, 4u, 9u, 16u, 23u}) {
    BYTE damaged[KVCDX_STAMP_BYTES];
    memcpy(damaged, bytes, sizeof damaged);
    damaged[at] ^= 0x10;
    EXPECT_FALSE(CdxImageStamp_Parse(damaged, sizeof damaged, &back)) << at;
  }
}

TEST(TempImagePrerender, TrackAtOnceRendersReusesAndRendersAgain) {
  tarn_test::TempDir dir;
  const std::u16string path = TmpImgTestPath(dir);
  const std::string image = dir.file("taotemp.dat");
  // 300,000 frames are more than one chunk and fewer than three, so the loop, the progress calls
  // and a short last chunk are all used.
  const std::string whole = burn_test::Audio(300000, 1), selection = burn_test::Audio(1000, 2);
  burn_test::Source source(whole, selection);
  struct Shown {
    int calls = 0;
    DWORD lastDone = 0, total = 0;
  } shown;
  // The lambda captures nothing, so it can be passed as a plain function pointer, and the counters
  // reach it through the context pointer. FALSE means carry on.
  tCDXPRERENDERUI ui{[](void* c, const tCDBURNSTATUS* s) -> BOOL {
                       auto* seen = static_cast<Shown*>(c);
                       ++seen->calls;
                       EXPECT_EQ(s->phase, static_cast<DWORD>(KVCDX_PHASE_PRERENDER));
                       seen->lastDone = s->done;
                       seen->total = s->total;
                       return FALSE;
                     },
                     &shown};
  DWORD frames = 0;
  ASSERT_EQ(Tao_Prerender(&source, &ui, FALSE, FALSE, path.c_str(), &frames), S_OK);
  EXPECT_EQ(frames, 300000u);
  EXPECT_TRUE(tarn_test::ReadFile(image) == whole);
  // The image is written under this second name, which must be gone once the render has succeeded.
  EXPECT_FALSE(std::filesystem::exists(image + ".part"));
  EXPECT_EQ(shown.calls, 2);  // before each of the two chunks
  // The status is shown before a chunk is read, so at the last call just the first chunk is done.
  EXPECT_EQ(shown.lastDone, kCdxPrerenderChunkFrames);
  EXPECT_EQ(shown.total, 300000u);
  // Back to the test's own reference: whatever the prerender took it has released.
  EXPECT_EQ(source.refs.load(), 1u);

  // The same audio again: the image is burned as it is, the source not read.
  source.reads = 0;
  ASSERT_EQ(Tao_Prerender(&source, nullptr, FALSE, FALSE, path.c_str(), &frames), S_OK);
  EXPECT_EQ(source.reads, 0);
  // The source was not read, yet the length is still reported.
  EXPECT_EQ(frames, 300000u);

  // "Burn selection only" changed: rendered again from the selection.
  ASSERT_EQ(Tao_Prerender(&source, nullptr, TRUE, FALSE, path.c_str(), &frames), S_OK);
  EXPECT_EQ(source.selectionOnly, 1u);
  EXPECT_EQ(frames, 1000u);
  EXPECT_TRUE(tarn_test::ReadFile(image) == selection);

  // A damaged stamp or an image of another size: rendered again.
  for (int damage = 0; damage < 2; ++damage) {
    // Byte 10 lies in the frame count, which for 1,000 frames is E8 03 00 and zeros, so 7F does
    // change it. Opening for both input and output keeps the other bytes, where output alone would
    // empty the file.
    if (damage == 0) {
      std::fstream stamp(image + ".stamp", std::ios::in | std::ios::out | std::ios::binary);
      stamp.seekp(10);
      stamp.put('\x7F');
    } else {
      // Four bytes more make 4,004 instead of 4,000, so the stamp is intact but no longer fits the
      // image.
      std::ofstream(image, std::ios::app | std::ios::binary) << "more";
    }
    source.reads = 0;
    ASSERT_EQ(Tao_Prerender(&source, nullptr, TRUE, FALSE, path.c_str(), &frames), S_OK);
    // One read is enough because 1,000 frames fit in a chunk. The new render also gives the next
    // round an undamaged image to start from.
    EXPECT_EQ(source.reads, 1) << damage;
    EXPECT_TRUE(tarn_test::ReadFile(image) == selection) << damage;
  }
}

TEST(TempImagePrerender, FailuresLeaveNothingToReuse) {
  tarn_test::TempDir dir;
  const std::u16string path = TmpImgTestPath(dir);
  const std::string image = dir.file("taotemp.dat");
  // Not zero, so the check below shows that the count is cleared on failure too.
  DWORD frames = 5;
  EXPECT_EQ(Tao_Prerender(nullptr, nullptr, FALSE, FALSE, path.c_str(), &frames), KVERR_NOAUDIO);
  EXPECT_EQ(frames, 0u);

  // A zero-length source gives an empty image of length 0.
  burn_test::Source empty{std::string()};
  ASSERT_EQ(Tao_Prerender(&empty, nullptr, FALSE, FALSE, path.c_str(), &frames), S_OK);
  EXPECT_EQ(frames, 0u);
  EXPECT_TRUE(std::filesystem::exists(image));
  EXPECT_EQ(std::filesystem::file_size(image), 0u);

  // failAtRead is the number of the read that fails, and 0 lets them all through.
  struct Case {
    const char* name;
    int failAtRead;
    bool deliverNothing;
    HRESULT result;
  } cases[] = {
      {"source fails on its second read", 2, false, E_FAIL},
      {"source answers success with no frames", 0, true, KVERR_FILEREAD},
  };
  for (const Case& c : cases) {
    // Two chunks long, so a failure on the second read comes when part of the image has already
    // been written.
    burn_test::Source source(burn_test::Audio(300000, 4));
    source.failAtRead = c.failAtRead;
    source.deliverNothing = c.deliverNothing;
    // The source's own error is passed on. Success without a frame becomes a read error, since the
    // render would otherwise get no further.
    EXPECT_EQ(Tao_Prerender(&source, nullptr, FALSE, FALSE, path.c_str(), &frames), c.result) << c.name;
    // The empty image rendered above was still there before the first case, so this also shows
    // that an older image does not survive a failed render.
    EXPECT_FALSE(std::filesystem::exists(image)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(image + ".part")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(image + ".stamp")) << c.name;
  }

  // A folder that cannot hold the image.
  const std::u16string nowhere = dir.winPath("no/such/folder/taotemp.dat");
  burn_test::Source source(burn_test::Audio(10, 5));
  EXPECT_EQ(Tao_Prerender(&source, nullptr, FALSE, FALSE, nowhere.c_str(), &frames), KVERR_FILECREATE);
}

TEST(TempImagePrerender, DiscAtOnceRendersOnAWorkerAndStopsWhenCancelled) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("daotemp.dat");
  const std::string image = dir.file("daotemp.dat");
  const std::string audio = burn_test::Audio(300000, 6);

  // A disc source over the same bytes as the test's track source.
  class DiscSource final : public IKvCDDiscAudioSource {
   public:
    explicit DiscSource(const std::string& bytes) : inner(bytes) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // The count is kept by the inner source, where the test reads it afterwards.
    ULONG STDMETHODCALLTYPE AddRef() override { return inner.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return inner.Release(); }
    HRESULT STDMETHODCALLTYPE Open() override { return inner.Open(); }
    HRESULT STDMETHODCALLTYPE Read(void* b, DWORD f, DWORD* r) override {
      // With a gate, the second read waits (bounded) for the caller's second show.
      for (int spins = 0; gate && inner.reads == 1 && gate->load() < 2 && spins < 20000; ++spins)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return inner.Read(b, f, r);
    }
    HRESULT STDMETHODCALLTYPE Close() override {
      // Counted because the test opens the source itself and leaves closing it to the prerender,
      // which must do so once.
      ++closes;
      return inner.Close();
    }
    const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return nullptr; }
    LONGLONG STDMETHODCALLTYPE GetLength() override { return inner.GetLength(); }
    HRESULT STDMETHODCALLTYPE GetDiscInfo(tCDSOURCENOTICE* n) override {
      memset(n, 0, sizeof *n);
      return S_OK;
    }
    burn_test::Source inner;
    int closes = 0;
    // Null for the plain run, where reads do not wait. It is atomic because the caller's thread
    // raises it while the worker polls it in Read.
    std::atomic<int>* gate = nullptr;
  };

  DiscSource source(audio);
  source.Open();
  std::atomic<int> shows{0};
  tCDXPRERENDERUI ui{[](void* c, const tCDBURNSTATUS* s) -> BOOL {
                       ++*static_cast<std::atomic<int>*>(c);
                       EXPECT_LE(s->done, s->total);
                       return FALSE;
                     },
                     &shows};
  ASSERT_EQ(Dao_Prerender(&source, path.c_str(), &ui, 300000, nullptr), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(image) == audio);
  EXPECT_EQ(source.closes, 1);
  EXPECT_EQ(source.inner.refs.load(), 1u);
  EXPECT_EQ(Dao_Prerender(nullptr, path.c_str(), &ui, 10, nullptr), KVERR_NOAUDIO);

  // Cancelled once the caller has shown a status: the worker's second read
  // waits until the caller has passed its first answer on.
  source.Open();
  // The wait in Read looks for exactly one finished read, so the count left by the first render
  // has to go.
  source.inner.reads = 0;
  struct Gate {
    std::atomic<int> shows{0};
    DiscSource* source;
  } gate{{0}, &source};
  // The worker is held before its second read until the status has been shown twice, 20,000 waits
  // of 1 ms at the longest. A second show means the first TRUE has been passed on, so the outcome
  // does not depend on which thread is faster.
  source.gate = &gate.shows;
  tCDXPRERENDERUI cancel{[](void* c, const tCDBURNSTATUS*) -> BOOL {
                           ++static_cast<Gate*>(c)->shows;
                           return TRUE;
                         },
                         &gate};
  EXPECT_EQ(Dao_Prerender(&source, path.c_str(), &cancel, 300000, nullptr), KVERR_CANCELLED);
  // The first render left a complete image under this name, so the cancelled one has removed that
  // as well.
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_FALSE(std::filesystem::exists(image + ".part"));
}
