// An offline render: 64 sources (8 tracks on each of 8 buses) mixed by the
// mixer and read through a bus render stream into a 16-bit WAV file, beside
// `sox -m` mixing the same 64 WAV files into one in the same run. Counters:
// seconds of ours and of sox per render, and speed_vs_sox (above 1: ours is
// faster). The sources are in memory for us; sox reads its files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "tarnk/engine/mixer.h"
#include "tarnk/engine/renderstream.h"

namespace {

// Times a complete offline render to disk and sets it against an external mix of the same signals.
// Setup writes each source both to memory and to a WAV file, then builds a mixer on stub device
// and client objects. Each iteration creates a stream, prepares and starts the render, reads
// blocks until the stream ends, and tears the render down before the sox command runs.
// RsSources::Callback finds its samples from the request's position alone, so every iteration can
// start again from zero.
constexpr int kRsTracks = 64;
constexpr int kRsBuses = 8;
constexpr int64_t kRsFrames = 44100 * 5;
// 220,500 frames make 53 full blocks and a last one of 3,412 frames.
constexpr DWORD kRsBlock = 4096;

// Enumerates a single output. The pointer is borrowed, with no reference of its own, so the
// enumerator must not outlive the device that holds the output.
class RsNoOutputs final : public PlatComObject<IKvEnumWaveOutputs> {
 public:
  explicit RsNoOutputs(IKvWaveOutput* only) : only_(only) {}
  // Returns S_OK only when the full count was delivered: a first Next(1) gives S_OK, a second
  // gives S_FALSE with zero fetched, and Next(4) gives S_FALSE with one.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvWaveOutput** out, ULONG* fetched) override {
    ULONG n = 0;
    if (count && !done_) {
      out[0] = only_;
      // The caller receives its own reference and has to release it.
      only_->AddRef();
      n = 1;
      done_ = true;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    done_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<IKvWaveOutput>**) override { return E_NOTIMPL; }

 private:
  IKvWaveOutput* only_;
  bool done_ = false;
};

// An output that is never opened: a render touches no device.
class RsOutput final : public PlatComObject<IKvWaveOutput> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK, DWORD_PTR) override {
    // Fails instead of pretending, so a render that did try to open the device would be told so.
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue() override { return S_OK; }
};

// Presents one output port and no inputs. It holds a reference to its output from construction to
// destruction, and the port counts must agree with what EnumOutputs hands out.
class RsDevice final : public PlatComObject<IKvMultiPortDevice> {
 public:
  RsOutput* out = new RsOutput();
  ~RsDevice() override { out->Release(); }
  HRESULT STDMETHODCALLTYPE Acquire() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsFree() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR) override { return S_OK; }
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD* k) override {
    *k = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* o, DWORD* i) override {
    *o = 1;
    *i = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Prepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unprepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override { return E_NOTIMPL; }
  // The pointer is cleared before failing, so the caller is not left with an uninitialised one.
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** o) override {
    *o = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** o) override {
    *o = new RsNoOutputs(out);
    return S_OK;
  }
};

class RsClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

// The 64 sources, as floats; track t plays on bus t / 8.
struct RsSources {
  // Interleaved stereo, 441,000 floats per track, indexed by track number. All are filled before
  // the first render and only read afterwards.
  std::vector<std::vector<float>> tracks;
  static LONG Callback(kvengine::_tmixercb* r, DWORD message, void* context, DWORD_PTR bus, DWORD_PTR out,
                       DWORD_PTR frames, DWORD_PTR, DWORD_PTR) {
    if (message < 22 || message > 26) return 0;
    auto* self = static_cast<RsSources*>(context);
    auto* dst = reinterpret_cast<float*>(out);
    // Two channels are assumed here, so the mixing format has to stay stereo.
    const size_t n = static_cast<size_t>(frames) * 2;
    // Clearing first serves both the summing below and the early return, which then delivers
    // silence.
    std::memset(dst, 0, n * sizeof(float));
    const int64_t at = r->position;
    // A block reaching even one frame past the sources is silent throughout: at position 217,088 a
    // request for 3,412 frames is filled, one for 4,096 is not.
    if (at < 0 || at + static_cast<int64_t>(frames) > kRsFrames) return static_cast<LONG>(frames);
    // Bus 3 sums tracks 24 to 31. The bus number is not checked, so the user values set on the
    // ports must stay within 0 to 7.
    for (int t = static_cast<int>(bus) * (kRsTracks / kRsBuses); t < static_cast<int>(bus + 1) * (kRsTracks / kRsBuses);
         ++t) {
      const float* s = self->tracks[t].data() + at * 2;
      for (size_t i = 0; i < n; ++i) dst[i] += s[i];
    }
    return static_cast<LONG>(frames);
  }
};

// Builds the 44-byte header of a 16-bit stereo 44.1 kHz PCM file. Integers are copied in host byte
// order, so the host must be little-endian as the format requires.
std::string RsWavHeader(uint32_t frames) {
  std::string h = "RIFF";
  auto u32 = [&](uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size leaves out its own first 8 bytes: 220,500 frames give 882,000 data bytes and
  // 882,036 here.
  u32(36 + frames * 4);
  h += "WAVEfmt ";
  u32(16);
  u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
  h += "data";
  u32(frames * 4);
  return h;
}

void BM_RenderSixtyFourSourcesToWav(benchmark::State& state) {
  char folder[] = "/tmp/tarn_render_bench_XXXXXX";
  // mkdtemp replaces the X characters in place, which is why folder is a writable array and not a
  // pointer to a literal.
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temp folder");
    return;
  }
  const std::string dir = folder;
  // The same signals for both: quiet sines at different pitches.
  RsSources sources;
  std::string soxCommand = "sox -m";
  std::vector<int16_t> pcm(kRsFrames * 2);
  for (int t = 0; t < kRsTracks; ++t) {
    std::vector<float> f(kRsFrames * 2);
    for (int64_t i = 0; i < kRsFrames; ++i) {
      // A peak of 400 keeps the plain sum of 64 sources at 25,600 or less, inside the 16-bit
      // range.
      const int16_t v = static_cast<int16_t>(400.0 * __builtin_sin(0.01 * (t + 1) * static_cast<double>(i)));
      pcm[2 * i] = pcm[2 * i + 1] = v;
      // Derived from the rounded integer, not the sine, so memory and file hold the same signal.
      f[2 * i] = f[2 * i + 1] = static_cast<float>(v) / 32768.0f;
    }
    sources.tracks.push_back(std::move(f));
    const std::string path = dir + "/t" + std::to_string(t) + ".wav";
    FILE* out = std::fopen(path.c_str(), "wb");
    const std::string header = RsWavHeader(kRsFrames);
    std::fwrite(header.data(), 1, header.size(), out);
    std::fwrite(pcm.data(), 2, pcm.size(), out);
    std::fclose(out);
    soxCommand += " '" + path + "'";
  }
  // The output file has to come last, after all the inputs.
  soxCommand += " '" + dir + "/sox.wav' 2>/dev/null";
  const bool haveSox = std::system("sox --version >/dev/null 2>&1") == 0;

  RsDevice* device = new RsDevice();
  RsClient client;
  // The client lives on the stack, so its count must not fall to zero; this reference is never
  // released.
  client.AddRef();
  kvengine::Mixer* mixer = kvengine::NewMixer(nullptr, device, kvengine::MixerDriverSlot::WaveDevice);
  // The main bus carries tracks too, so only seven sub buses are needed to make eight.
  mixer->InitMixer(KVMIXER_STEREO, 2, kRsBuses - 1);
  for (LONG b = 0; b < kRsBuses; ++b) {
    IKVMixerIn* p = nullptr;
    // Bus 0 is the main bus and buses 1 to 7 are sub buses 0 to 6; the user value keeps the
    // overall number that Callback turns into tracks.
    mixer->GetPort(&p, b == 0 ? KVBUS_MAIN : KVBUS_SUB, b == 0 ? 0 : b - 1);
    p->SetUserValue(static_cast<DWORD_PTR>(b));
    p->Release();
  }
  tMIXERPLAYCONFIG config{};
  // Mixing is in 32-bit float, 8 bytes a frame, as Callback writes it; the stream delivers 16-bit
  // PCM, 4 bytes a frame.
  WAVEFORMATEX fl{3, 2, 44100, 44100 * 8, 8, 32, 0};
  WAVEFORMATEX p16{1, 2, 44100, 44100 * 4, 4, 16, 0};
  config.mixingFormat = fl;
  config.outputFormat = p16;
  config.source = &RsSources::Callback;
  config.sourceContext = &sources;
  std::vector<int16_t> block(kRsBlock * 2);
  const std::string ourPath = dir + "/ours.wav";

  using Clock = std::chrono::steady_clock;
  double ours = 0, sox = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    IKvReadAudioStream* stream = nullptr;
    mixer->CreateBusRenderStream2(&stream, static_cast<DWORD>(-1), 3, 0, KvFramesToTime(kRsFrames, 44100), nullptr,
                                  &p16, 0, 0);
    mixer->PrepareRender(&client, &config, 0xFFFFFFFFu);
    mixer->StartRender(0, KvFramesToTime(kRsFrames, 44100));
    FILE* out = std::fopen(ourPath.c_str(), "wb");
    // The length is written before any audio is read and not patched later, so the stream must
    // deliver exactly kRsFrames for the header to match.
    const std::string header = RsWavHeader(kRsFrames);
    std::fwrite(header.data(), 1, header.size(), out);
    for (int64_t at = 0;;) {
      DWORD n = 0;
      const HRESULT hr = stream->ReadFrames(at, block.data(), kRsBlock, &n);
      // Written before the result is checked, so frames that arrive together with an end or error
      // code are kept.
      std::fwrite(block.data(), 4, n, out);
      at += n;
      if (hr != S_OK || n == 0) break;
    }
    std::fclose(out);
    mixer->StopRender();
    mixer->UnprepareRender(0);
    stream->Release();
    // Our time includes creating the stream, writing the file and tearing the render down; sox's
    // includes starting its process.
    const auto t1 = Clock::now();
    if (haveSox && std::system(soxCommand.c_str()) != 0) state.SkipWithError("sox failed");
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    sox += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["seconds_ours"] = ours / n;
  if (haveSox) {
    state.counters["seconds_sox"] = sox / n;
    state.counters["speed_vs_sox"] = sox / ours;
  }
  // The mixer goes first, since it was built on the device.
  mixer->Release();
  device->Release();
  std::system(("rm -rf '" + dir + "'").c_str());
}
// The framework's own time covers both renders in an iteration; only the counters tell them apart.
BENCHMARK(BM_RenderSixtyFourSourcesToWav)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
