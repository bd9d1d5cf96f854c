// Processed blocks given back from another thread than the one delivering.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Delivers blocks on the test's thread and gives the processed ones back from another. The
// callback only queues each output pointer and sample; the consumer thread takes them off, reads
// the data and calls ReleaseBuffer. The mutex guards the queue and the done flag. The consumer
// must be joined before the graph is stopped and disconnected, since it still uses the graph until
// then.
struct HandBack {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::pair<BYTE*, IMediaSample*>> queue;
  bool done = false;
  LONG received = 0;
  double sum = 0;

  static LONG Callback(IKVGraphBuilder*, UINT code, void* context, IMediaSample* sample, BYTE* data, LONG,
                       LONG) {
    if (code != KVGRAPH_CB_OUTPUT) return 1;
    auto* self = static_cast<HandBack*>(context);
    std::lock_guard<std::mutex> held(self->lock);
    self->queue.emplace_back(data, sample);
    self->ready.notify_one();
    return 1;
  }
};

TEST(FxChainThreads, SamplesReturnFromAnotherThread) {
  fxtest::RegisterKit();
  fxtest::ComScope com;
  HandBack back;
  PlatComPtr<IKVGraphBuilder> graph;
  ASSERT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
  ASSERT_EQ(graph->InitNew(), S_OK);
  LONGLONG duration = 100000;
  graph->SetProperty(KVGRAPH_PROP_DURATION, &duration);
  ASSERT_EQ(graph->Init(0, &HandBack::Callback, &back), S_OK);
  const WAVEFORMATEX format = fxtest::FloatStereo();
  graph->SetFormat(&format, FALSE);
  fxtest::SetGain(fxtest::Add(graph.get(), CLSID_FxKitGain).get(), 0.5f);
  fxtest::Add(graph.get(), CLSID_FxKitPcm16);
  ASSERT_EQ(graph->Connect(), S_OK);
  ASSERT_EQ(graph->Run(0), S_OK);

  std::thread consumer([&] {
    std::unique_lock<std::mutex> held(back.lock);
    for (;;) {
      back.ready.wait(held, [&] { return back.done || !back.queue.empty(); });
      // After the wait, an empty queue means done is set. Checking the queue rather than the flag
      // makes the thread drain what is left before it ends.
      if (back.queue.empty()) return;
      auto [data, sample] = back.queue.front();
      back.queue.pop_front();
      // The lock is dropped while the buffer is read and released, so the callback can queue
      // further blocks meanwhile.
      held.unlock();
      back.sum += reinterpret_cast<float*>(data)[0];
      graph->ReleaseBuffer(data, sample);
      held.lock();
      ++back.received;
    }
  });
  const auto signal = fxtest::Signal(441 * 2);
  for (int i = 0; i < 300; ++i) {
    BYTE* data = nullptr;
    LONG bytes = 0;
    ASSERT_EQ(graph->GetBuffer(&data, &bytes), S_OK);
    std::memcpy(data, signal.data(), signal.size() * sizeof(float));
    ASSERT_EQ(graph->Deliver(data, static_cast<LONG>(signal.size() * sizeof(float)), 0, 0, FALSE), S_OK);
  }
  {
    std::lock_guard<std::mutex> held(back.lock);
    // Setting the flag under the lock means the consumer can't miss the wake-up between testing
    // its condition and going to sleep.
    back.done = true;
    back.ready.notify_one();
  }
  consumer.join();
  // Reading the count without the lock is fine after the join, as the thread that wrote it has
  // ended.
  EXPECT_EQ(back.received, 300);
  graph->Stop(FALSE);
  graph->Disconnect();
}

}  // namespace
