// A raw audio file (a header, then 6-byte frames whose bytes tell their
// frame) behind a fake audio read interface that hands out direct handles,
// reads frames, fails on request or holds a read at a gate.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "playback/reader.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"

namespace tarn_test {

// Gives tests a file and a fake stream whose contents can be checked byte by byte. WriteAudio lays
// down the file, Bind points a FakeStream at it, and Make creates the reader that requests go
// through. Data then comes by one of two paths: GetFileSpan opens the file for direct reads, or
// ReadFrames computes the same bytes without touching it. Both follow ReaderByteOf, so ExpectFrame
// checks a block the same way whichever path filled it.
constexpr WORD kReaderFrameBytes = 6;  // 24-bit stereo
constexpr LONGLONG kReaderHeader = 44;

// Frame 0 gives 1, 32, 63, 94, 125, 156 and frame 1 gives 8, 39, 70, 101, 132, 163, so data
// shifted by a byte or a frame shows up. The pattern repeats every 256 frames.
inline BYTE ReaderByteOf(LONGLONG frame, int k) { return static_cast<BYTE>((frame * 7 + k * 31 + 1) & 0xFF); }

class FakeAudioRead : public IKvReadAudioStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  // Only counts: the object lives inside a FakeStream, so reaching zero must not delete it.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    *frames = totalFrames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    // Counted before the gate, so a test that sees the count rise knows a read is inside.
    ++frameReads;
    if (gate) WaitForSingleObject(gate, INFINITE);
    *read = 0;
    if (failReads) return E_FAIL;
    if (position >= totalFrames) return S_FALSE;
    // A read across the end is cut short: 100 frames from 2950 of 3000 give 50.
    LONGLONG n = totalFrames - position;
    if (n > frames) n = frames;
    auto* out = static_cast<BYTE*>(buffer);
    for (LONGLONG f = 0; f < n; ++f) {
      for (int k = 0; k < kReaderFrameBytes; ++k) out[f * kReaderFrameBytes + k] = ReaderByteOf(position + f, k);
    }
    *read = static_cast<DWORD>(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG* offset, LONGLONG* length, HANDLE* file) override {
    *offset = kReaderHeader;
    *length = claimedFrames * kReaderFrameBytes;
    *file = nullptr;
    if (!direct) return S_OK;
    // Windows accepts only sector-aligned offsets and lengths on an unbuffered handle, so a
    // misaligned read fails here.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    if (h == INVALID_HANDLE_VALUE) return E_FAIL;
    // Counted only for a successful open, to pair with the non-null handles CloseFileHandle
    // counts.
    ++opens;
    *file = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE file) override {
    if (!file) return S_OK;
    ++closes;
    CloseHandle(file);
    return S_OK;
  }

  std::atomic<LONG> refs{1};
  std::u16string path;
  LONGLONG totalFrames = 0;
  LONGLONG claimedFrames = 0;  // the data length the file span reports
  bool direct = true;
  std::atomic<bool> failReads{false};
  HANDLE gate = nullptr;
  std::atomic<LONG> frameReads{0};
  std::atomic<LONG> opens{0};
  std::atomic<LONG> closes{0};
};

// One audio stream over the file, read through `fake`.
struct FakeStream {
  FakeStream() {
    std::memset(&stream, 0, sizeof stream);
    stream.kind = KVMEDIASTREAM_AUDIO;
    // Points into this same object, so a FakeStream must not be copied or moved.
    stream.audio.read = &fake;
    WAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 24;
    f.nBlockAlign = kReaderFrameBytes;
    f.nAvgBytesPerSec = 44100 * kReaderFrameBytes;
    std::memcpy(stream.format, &f, sizeof f);
  }
  void SetFrames(LONGLONG frames) {
    // The lengths start equal; a test that wants the span to overstate the data changes
    // claimedFrames afterwards.
    fake.totalFrames = fake.claimedFrames = frames;
    stream.audio.frames = frames;
  }
  FakeAudioRead fake;
  tKVMEDIASTREAM stream;
};

class ReaderFixture : public ::testing::Test {
 protected:
  void WriteAudio(LONGLONG frames) {
    std::string bytes(static_cast<size_t>(kReaderHeader), 'H');
    for (LONGLONG f = 0; f < frames; ++f) {
      for (int k = 0; k < kReaderFrameBytes; ++k) bytes.push_back(static_cast<char>(ReaderByteOf(f, k)));
    }
    // A read that overruns the last frame meets these bytes before the end of the file. 1000
    // frames make 44 + 6000 + 14 = 6058 bytes.
    bytes += "trailing chunk";
    ASSERT_TRUE(WriteFile(dir.file("a.raw"), bytes));
  }
  void Bind(FakeStream& s, LONGLONG frames) {
    s.fake.path = dir.winPath("a.raw");
    s.SetFrames(frames);
  }
  void Make(const tKVREADERSETTINGS& settings = {}) { ASSERT_EQ(Reader_Create(&settings, &reader), S_OK); }
  // Runs after the test body, when its local streams are already gone, so no read may still be
  // under way.
  void TearDown() override { Reader_Delete(&reader); }
  static void ExpectFrame(const tKVREADBLOCK* b, LONGLONG frame) {
    ASSERT_GE(frame, b->firstFrame);
    ASSERT_LT(frame, b->firstFrame + b->validFrames);
    // In a block whose firstFrame is 990, frame 1000 lies 60 bytes past start.
    const BYTE* p = b->start + (frame - b->firstFrame) * kReaderFrameBytes;
    for (int k = 0; k < kReaderFrameBytes; ++k) ASSERT_EQ(p[k], ReaderByteOf(frame, k)) << "frame " << frame;
  }

  TempDir dir;
  tKVREADER* reader = nullptr;
};

}  // namespace tarn_test
