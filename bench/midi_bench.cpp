// MIDI message paths in messages per second beside a MIDI cable's rate
// (31,250 baud: about 1,000 three-byte messages per second, the anchor):
// the input port's short-message path (filter, stamp, pack, hand-over to
// its dispatcher), and filling one 32,768-byte stream buffer with 2,730
// events in time order and shuffled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "tarnk/devices/midistreambuffer.h"
#include "tarnk/engine/midiinport.h"

namespace {

constexpr double kCableMessagesPerSecond = 31250.0 / 10.0 / 3.0;

// A device that accepts everything: the port's own path is what is timed.
class BenchMidiDevice final : public PlatComObject<IKvMIDIInput> {
 public:
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetInfo(const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (b && n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(BYTE**, DWORD*, DWORD*, KVMIDIINCALLBACK, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(BYTE**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueueBuffer(BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddBuffer(BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddListener(IKvMIDIOutPort*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveListener(IKvMIDIOutPort*) override { return S_OK; }
};

void Report(benchmark::State& state, double messages) {
  state.counters["msgs_s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["cable_msgs_s"] = kCableMessagesPerSecond;
}

void BM_MidiInputShortMessage(benchmark::State& state) {
  auto* device = new BenchMidiDevice();
  auto* port = new kvengine::CKvMIDIInputPort(nullptr, device, 0);
  port->SetActive(TRUE);
  port->Open();
  port->Arm();
  port->Listen();
  DWORD i = 0;
  for (auto _ : state) {
    const DWORD msg = 0x90u | ((i & 0x7F) << 8) | (0x40u << 16);
    port->OnDeviceMessage(MIM_DATA, msg, i, 0, nullptr, 0);
    ++i;
  }
  Report(state, static_cast<double>(state.iterations()));
  port->StopListening();
  port->Disarm();
  port->Close();
  port->Release();
  device->Release();
}
BENCHMARK(BM_MidiInputShortMessage);

void BM_MidiStreamBufferFill(benchmark::State& state) {
  constexpr int kEvents = 2730;
  std::vector<int64_t> times(kEvents);
  std::iota(times.begin(), times.end(), 0);
  for (int64_t& t : times) t *= 10000;  // one event per millisecond
  if (state.range(0)) std::shuffle(times.begin(), times.end(), std::mt19937(7));
  kvdevices::CKvMIDIStreamBuffer* b = kvdevices::CKvMIDIStreamBuffer::Create(nullptr, kvdevices::kMidiStreamBufferBytes);
  for (auto _ : state) {
    b->Reset(0, 0);
    for (int64_t t : times) b->AddShortEvent(t, 0x00403C90, 0);
    benchmark::DoNotOptimize(b->UsedBytes());
  }
  Report(state, static_cast<double>(state.iterations()) * kEvents);
  b->Release();
}
BENCHMARK(BM_MidiStreamBufferFill)->Arg(0)->Arg(1)->ArgNames({"shuffled"});

}  // namespace
