// The audio reader's throughput (MB/s of audio) and its time to the first
// block over 32 WAV files, beside libsndfile reading the same files
// ("speed_vs_anchor": libsndfile's time over ours). Direct reads bypass the
// cache as far as the system lets them; both sides meet the same page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef TARN_BENCH_SNDFILE
#include <sndfile.h>
#endif

#include "platform/win32.h"
#include "playback/reader.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"

namespace {

constexpr int kFiles = 32;
// At 4 bytes a frame this is 1,048,576 bytes per file, so one pass over the 32 files reads exactly
// 32 MB.
constexpr LONGLONG kFramesPerFile = 262144;  // 1 MB of 16-bit stereo
// 12 bytes of RIFF header, 24 of the format chunk and 8 of the data chunk's header. It has to
// match what BenchFolder writes, as GetFileSpan gives it as the offset of the audio.
constexpr LONGLONG kHeader = 44;

// Turns /tmp/a.wav into Z:\tmp\a.wav, the form Wine uses for the Linux root. Bytes are widened one
// at a time, so this holds for ASCII paths only.
std::u16string BenchWinPath(const std::string& linux) {
  std::u16string s = u"Z:";
  for (char c : linux) s.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  return s;
}

// Appends the lowest n bytes, low byte first: 44,100 (0xAC44) with n = 4 becomes 44 AC 00 00. Bits
// above those n bytes are dropped.
void BenchLe(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

struct BenchFolder {
  std::string path;
  std::vector<std::string> files;
  BenchFolder() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/reader_bench_XXXXXX";
    path = mkdtemp(tmpl);
    for (int f = 0; f < kFiles; ++f) {
      std::string wav = "RIFF";
      const uint32_t data = static_cast<uint32_t>(kFramesPerFile * 4);
      // The RIFF size leaves out its own first 8 bytes: 44 + 1,048,576 - 8 = 1,048,612.
      BenchLe(wav, 36 + data, 4);
      wav += "WAVEfmt ";
      BenchLe(wav, 16, 4);
      BenchLe(wav, 1, 2);
      BenchLe(wav, 2, 2);
      BenchLe(wav, 44100, 4);
      BenchLe(wav, 44100 * 4, 4);
      BenchLe(wav, 4, 2);
      BenchLe(wav, 16, 2);
      wav += "data";
      BenchLe(wav, data, 4);
      for (LONGLONG i = 0; i < kFramesPerFile * 2; ++i) BenchLe(wav, static_cast<uint32_t>((i * 37 + f) & 0xFFFF), 2);
      const std::string name = path + "/f" + std::to_string(f) + ".wav";
      FILE* out = std::fopen(name.c_str(), "wb");
      std::fwrite(wav.data(), 1, wav.size(), out);
      std::fclose(out);
      files.push_back(name);
    }
  }
  ~BenchFolder() {
    // The overload with an error code does not throw on a failed removal, which matters inside a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The files are written on the first call and removed at program exit. BenchStreams makes that
// call before the timed loop, so writing them is not measured.
BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

// The read interface of a WAV file's data chunk: direct handles only.
class BenchAudioRead final : public IKvReadAudioStream {
 public:
  explicit BenchAudioRead(std::u16string p) : path(std::move(p)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    *frames = kFramesPerFile;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override { return E_NOTIMPL; }
  // Frames cannot be had this way, so every request in this benchmark has to ask for
  // KVREAD_DIRECT.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  // Each call opens a new handle, which the caller gives back through CloseFileHandle. A file that
  // does not open still returns S_OK; the null handle is what tells the caller.
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG* offset, LONGLONG* length, HANDLE* file) override {
    *offset = kHeader;
    *length = kFramesPerFile * 4;
    *file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    if (*file == INVALID_HANDLE_VALUE) *file = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE file) override {
    if (file) CloseHandle(file);
    return S_OK;
  }
  std::u16string path;
};

// The streams point at the read objects, which this type owns and deletes whatever their reference
// counts say. It must therefore outlive the reader that uses them.
struct BenchStreams {
  std::vector<BenchAudioRead*> reads;
  std::vector<tKVMEDIASTREAM> streams;
  BenchStreams() : streams(kFiles) {
    for (int f = 0; f < kFiles; ++f) {
      reads.push_back(new BenchAudioRead(BenchWinPath(Folder().files[f])));
      tKVMEDIASTREAM& s = streams[f];
      std::memset(&s, 0, sizeof s);
      s.kind = KVMEDIASTREAM_AUDIO;
      s.audio.read = reads.back();
      s.audio.frames = kFramesPerFile;
      WAVEFORMATEX fmt{};
      fmt.nChannels = 2;
      fmt.nSamplesPerSec = 44100;
      fmt.wBitsPerSample = 16;
      fmt.nBlockAlign = 4;
      std::memcpy(s.format, &fmt, sizeof fmt);
    }
  }
  ~BenchStreams() {
    for (auto* r : reads) delete r;
  }
};

// Reads every block of every file through the reader; returns the seconds
// to the first finished block.
double ReadAll(tKVREADER* reader, BenchStreams& s) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  double first = -1;
  // Each pass asks all files for the block holding the same frame, then moves on to the earliest
  // end among them. If one block ends at 8,192 and the rest at 16,384, the next pass starts at
  // 8,192, so no file skips audio.
  for (LONGLONG frame = 0; frame < kFramesPerFile;) {
    LONGLONG next = kFramesPerFile;
    for (int f = 0; f < kFiles; ++f) {
      HRESULT hr;
      tKVREADBLOCK* b = Reader_Request(1, reader, &s.streams[f], KVREAD_DIRECT, frame, 1, &hr);
      // A file without a block does not hold back the step. If none delivers one, next keeps the
      // file length and the loop ends.
      if (!b) continue;
      // The samples and the valid count are used only after the read has finished, and the block
      // is released only after their last use.
      Block_WaitRead(b, INFINITE);
      if (first < 0) first = std::chrono::duration<double>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(b->start[0]);
      const LONGLONG end = b->firstFrame + b->validFrames;
      if (end < next) next = end;
      Block_Release(b);
    }
    // A block with no valid frames could leave next at or before frame; stepping one frame on
    // keeps the loop from running for ever.
    frame = next > frame ? next : frame + 1;
  }
  return first;
}

void BM_ReaderBeside_libsndfile(benchmark::State& state) {
  BenchStreams streams;
  tKVREADER* reader = nullptr;
  if (FAILED(Reader_Create(nullptr, &reader))) {
    state.SkipWithError("no reader");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double ours = 0, anchor = 0, firstBlock = 0;
  for (auto _ : state) {
    // Done ahead of t0, so dropping what the last pass left in the reader is not part of the
    // measured time.
    Reader_DropStream(reader, nullptr);
    const auto t0 = Clock::now();
    firstBlock += ReadAll(reader, streams);
    const auto t1 = Clock::now();
#ifdef TARN_BENCH_SNDFILE
    std::vector<short> buf(8192 * 2);
    for (const std::string& file : Folder().files) {
      SF_INFO info{};
      SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
      while (sf && sf_readf_short(sf, buf.data(), 8192) > 0) benchmark::DoNotOptimize(buf[0]);
      if (sf) sf_close(sf);
    }
#endif
    const auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    // Only our time is reported as the iteration's; libsndfile's reads in the same iteration reach
    // the result through the counters alone.
    state.SetIterationTime(o);
    ours += o;
    anchor += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mb = static_cast<double>(state.iterations()) * kFiles * kFramesPerFile * 4 / 1048576.0;
  state.counters["MB_s"] = mb / ours;
  state.counters["first_block_ms"] = firstBlock / static_cast<double>(state.iterations()) * 1000.0;
#ifdef TARN_BENCH_SNDFILE
  state.counters["anchor_MB_s"] = mb / anchor;
  state.counters["speed_vs_anchor"] = anchor / ours;
#endif
  // The reader goes before streams leaves scope, as it may still refer to them.
  Reader_Delete(&reader);
}
BENCHMARK(BM_ReaderBeside_libsndfile)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
