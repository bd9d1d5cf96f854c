// Fakes for the mixing-graph tests: a wave output whose frame counter the
// test sets, and the program's track client, which writes a known level per
// bus (its user value) and records the requests it was sent.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/unknown.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/loops/peaks/findpeaks.h"

namespace graph_test {

class FakeWaveOut final : public PlatComObject<IKvWaveOutput> {
 public:
  std::atomic<int64_t> position{0};
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (b && n > 3) {
      b[0] = u'O';
      b[1] = u'u';
      b[2] = u't';
      b[3] = 0;
    }
    return S_OK;
  }
  WAVEFORMATEX negotiated{};
  HRESULT STDMETHODCALLTYPE NegotiateOutputFormat(WAVEFORMATEXTENSIBLE* f) override {
    negotiated = f->Format;
    return S_OK;
  }
  KVWAVEOUTCALLBACK callback = nullptr;
  DWORD_PTR context = 0;
  int opens = 0, closes = 0, starts = 0, stops = 0;
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK cb,
                                 DWORD_PTR ctx) override {
    if (callback) return KVERR_ALLOCATED;
    callback = cb;
    context = ctx;
    ++opens;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    callback = nullptr;
    ++closes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override {
    ++starts;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    ++stops;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cue() override { return S_OK; }
  // The device thread's request for a block; the frame counter moves on.
  LONG Pump(std::vector<float>& out, LONG frames) {
    out.assign(static_cast<size_t>(frames) * 2, -99.0f);
    const LONG n = callback ? callback(this, KVWO_RENDER, context, 0, out.data(), frames, frames, 0) : -1;
    position += frames;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override {
    *out = position.load();
    return S_OK;
  }
};

struct TrackRequest {
  DWORD message;
  DWORD_PTR port;
  int64_t position;
  DWORD frames;
  DWORD flags;
};

// The client: per user value a level; a user value listed in `answer`
// gets that answer instead of audio.
struct TrackClient {
  std::vector<TrackRequest> log;
  bool logging = true;
  float levels[16] = {};
  LONG answers[16] = {};  // 0: write audio
  int tracksPerBus = 1;   // tracks mixed into each request
  LONG cueAnswer = 0;     // the answer to the cue message (8): below 0 when the tracks cannot get ready

  static LONG Callback(kvengine::_tmixercb* r, DWORD message, void* context, DWORD_PTR port, DWORD_PTR a4,
                       DWORD_PTR a10, DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<TrackClient*>(context);
    if (self->logging)
      self->log.push_back({message, port, r->position, static_cast<DWORD>(a10), r->requestFlags});
    if (message == 8) return self->cueAnswer;
    if (message < 22 || message > 26) return 0;
    const DWORD k = static_cast<DWORD>(port) & 15;
    if (self->answers[k]) return self->answers[k];
    auto* out = reinterpret_cast<float*>(a4);
    const size_t n = static_cast<size_t>(a10) * r->format.nChannels;
    // Each of the bus's tracks adds its share: the sum is the bus's level.
    const float share = self->levels[k] / static_cast<float>(self->tracksPerBus);
    for (size_t i = 0; i < n; ++i) out[i] = 0.0f;
    for (int t = 0; t < self->tracksPerBus; ++t)
      for (size_t i = 0; i < n; ++i) out[i] += share;
    return static_cast<LONG>(a10);
  }
};

inline WAVEFORMATEX FloatFormat(WORD channels, DWORD rate = 44100) {
  WAVEFORMATEX f{};
  f.wFormatTag = 3;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 32;
  f.nBlockAlign = static_cast<WORD>(4 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

inline constexpr DWORD kPlayingBits = kvengine::kPortResetForPlay | kvengine::kPortStarted;

// A context with one hardware output, a main bus and `subs` sub buses
// routed to the main bus; user values: main 0, sub i gets i.
struct Graph {
  kvengine::KvRenderContext ctx;
  TrackClient client;
  FakeWaveOut* device = nullptr;
  kvengine::CKvHardwarePort* hw = nullptr;
  std::vector<kvengine::CKvMixerBus*> buses;  // [0] main
  WAVEFORMATEX format;

  explicit Graph(int subs, DWORD block = 256, WORD channels = 2) : format(FloatFormat(channels)) {
    ctx.SetFormat(format);
    ctx.source = &TrackClient::Callback;
    ctx.sourceContext = &client;
    device = new FakeWaveOut();
    hw = new kvengine::CKvHardwarePort(&ctx);
    hw->SetDevice(device, block);
    auto* main = new kvengine::CKvMixerBus(&ctx, KVBUS_MAIN);
    main->SetUserValue(0);
    main->Route(hw, 3);
    buses.push_back(main);
    ctx.mainSub.push_back(main);
    for (int i = 1; i <= subs; ++i) {
      auto* b = new kvengine::CKvMixerBus(&ctx, KVBUS_SUB);
      b->SetUserValue(static_cast<DWORD_PTR>(i));
      b->SetNumber(i);
      b->Route(main, 3);
      buses.push_back(b);
      ctx.mainSub.push_back(b);
    }
    for (int i = 0; i < 16; ++i) client.levels[i] = 0.125f * static_cast<float>(1 << (i % 8));
  }
  ~Graph() {
    // Every route is taken down before any port goes.
    for (auto* b : ctx.fx) b->Disconnect();
    for (auto* b : buses) b->Disconnect();
    for (auto* b : ctx.fx) b->Release();
    for (auto* b : buses) b->Release();
    hw->Disconnect();
    hw->Release();
    device->Release();
  }
  kvengine::CKvMixerBus* AddFx(DWORD_PTR user, kvengine::CKvMixerPort* target) {
    auto* b = new kvengine::CKvMixerBus(&ctx, KVBUS_FX);
    b->SetUserValue(user);
    b->Route(target, 3);
    ctx.fx.push_back(b);
    return b;
  }
  // Connects every bus (the main bus first, so the sub buses find it) and
  // puts every port in the playing state.
  void Prepare() {
    for (auto* b : buses) ASSERT_TRUE(SUCCEEDED(b->Connect(format, false)));
    for (auto* b : ctx.fx) ASSERT_TRUE(SUCCEEDED(b->Connect(format, false)));
    for (auto* b : buses) b->SetFlags(kPlayingBits);
    for (auto* b : ctx.fx) b->SetFlags(kPlayingBits);
    hw->SetFlags(kPlayingBits);
    ASSERT_TRUE(SUCCEEDED(hw->StartStream()));
    ctx.engineState |= kvengine::kEsDeviceActive;
    ctx.transportState |= kvengine::kTsPlaying;
  }
  // Pulls one block straight from the hardware port.
  HRESULT Pull(std::vector<float>& out, DWORD frames, int64_t position = 0, DWORD flags = 0) {
    out.assign(static_cast<size_t>(frames) * format.nChannels, -99.0f);
    kvengine::KvBlockCall c;
    c.destination = out.data();
    c.position = position;
    c.frames = frames;
    c.flags = flags;
    c.loop = &ctx.TransportLoop();
    return hw->ProcessBlockCall(c);
  }
};

inline void SetLoop(kvengine::KvRenderContext& ctx, int64_t start, int64_t length, bool on = true) {
  _tag_looppoint& L = ctx.TransportLoop();
  L.startFrames = start;
  L.lengthFrames = length;
  L.looping = on ? 1 : 0;
  L.kind = 2;
}

}  // namespace graph_test
