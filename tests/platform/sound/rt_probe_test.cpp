// The real-time probe, and the wave devices' feeding threads proved with
// it: over 1,000 steady-state buffers they allocate nothing and wait only
// at the device.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>

#include "platform/threads/critical_section.h"
#include "platform/memory.h"
#include "platform/threads/rtprobe.h"
#include "support/rt_alloc_probe.h"
#include "platform/threads/timeapi.h"
#include "sound_support.h"
#include "support/test_env.h"

namespace {

using namespace sound_test;

TEST(RtProbe, CountsAllocationsAndWaitsOnlyInsideASpan) {
  Plat_RtProbeReset();
  delete new int(1);  // outside a span: not counted
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  {
    PlatRtSpan span;
    EXPECT_TRUE(Plat_RtProbeActive());
    int* volatile kept = new int(2);  // volatile: the pair is not optimised away
    delete kept;
  }
  EXPECT_FALSE(Plat_RtProbeActive());
  PlatRtProbeCounts c = Plat_RtProbeTotals();
  EXPECT_EQ(c.spans, 1u);
  EXPECT_EQ(c.allocations, 1u);
  {
    // malloc itself counts, as code that bypasses operator new calls it.
    PlatRtSpan span;
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void* volatile block = allocate(16);
    std::free(block);
  }
  EXPECT_EQ(Plat_RtProbeTotals().allocations, 2u);
  {
    PlatRtSpan span;
    GlobalFree(GlobalAlloc(GMEM_FIXED, 16));  // the layer's own allocator (and its bookkeeping)
    Sleep(1);
    EnterCriticalSection(&cs);  // free: not a wait
    LeaveCriticalSection(&cs);
  }
  c = Plat_RtProbeTotals();
  EXPECT_GE(c.allocations, 3u);
  EXPECT_EQ(c.waits, 1u);  // Sleep

  // A lock held by another thread is a wait.
  std::atomic<bool> held{false};
  std::thread holder([&] {
    EnterCriticalSection(&cs);
    held = true;
    while (Plat_RtProbeTotals().waits < 2) sched_yield();  // until the other thread waits
    LeaveCriticalSection(&cs);
  });
  while (!held) sched_yield();
  {
    PlatRtSpan span;
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  holder.join();
  DeleteCriticalSection(&cs);
  c = Plat_RtProbeTotals();
  EXPECT_EQ(c.waits, 2u);
}

bool FifoAllowed() {
  bool allowed = false;
  std::thread([&] {
    sched_param p{};
    p.sched_priority = 1;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  }).join();
  return allowed;
}

// The kernel's priority of a thread (field 18 of its stat line): -1 less
// its real-time priority for a real-time thread.
int KernelPriority(DWORD tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 18; ++i) fields >> field;
  return std::atoi(field.c_str());
}

TEST(RtProbe, ACriticalSectionsHolderTakesOnItsWaitersPriority) {
  if (!FifoAllowed()) GTEST_SKIP() << "real-time scheduling is not allowed here";
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  std::atomic<DWORD> holderTid{0};
  std::atomic<bool> release{false};
  std::atomic<int> lent{0};
  std::thread holder([&] {
    sched_param p{};
    p.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    EnterCriticalSection(&cs);
    holderTid = GetCurrentThreadId();
    while (!release) sched_yield();
    lent = KernelPriority(GetCurrentThreadId());
    LeaveCriticalSection(&cs);
  });
  while (!holderTid) sched_yield();
  std::thread waiter([&] {
    sched_param p{};
    p.sched_priority = 50;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  });
  // Once the waiter blocks, the holder runs at its priority.
  for (int i = 0; i < 100000 && KernelPriority(holderTid) != -51; ++i) sched_yield();
  release = true;
  holder.join();
  waiter.join();
  EXPECT_EQ(lent, -51);
  DeleteCriticalSection(&cs);
}

TEST(RtProbe, AudioPrioritiesUseTheFifoClassWhereAllowed) {
  // Whether this process may use the class at all decides what to expect.
  sched_param probe{};
  probe.sched_priority = 1;
  std::thread([&] {
    const bool allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &probe) == 0;
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    for (int level : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST}) {
      ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), level));
      EXPECT_EQ(GetThreadPriority(GetCurrentThread()), level);
      // Asked of the system: the thread library's cache may not know.
      EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, allowed ? SCHED_FIFO : SCHED_OTHER) << level;
    }
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
  }).join();
}

class RtFeeding : public SoundTest {};

// Keeps `depth` buffers queued for `count` buffers; `step` moves time on
// for one buffer.
template <class Step>
void Feed(HWAVEOUT out, Event& done, int count, size_t bytes, Step step, PlatRtProbeCounts* counts) {
  constexpr int kDepth = 4;
  std::vector<Buffer> buffers;
  for (int i = 0; i < kDepth; ++i) buffers.emplace_back(Ramp(bytes, static_cast<unsigned>(i)));
  for (Buffer& b : buffers) {
    ASSERT_EQ(waveOutPrepareHeader(out, &b.header, sizeof(WAVEHDR)), kOk);
    ASSERT_EQ(waveOutWrite(out, &b.header, sizeof(WAVEHDR)), kOk);
  }
  for (int i = 0; i < count; ++i) {
    if (i == 8) Plat_RtProbeReset();  // steady state from here
    Buffer& b = buffers[static_cast<size_t>(i) % kDepth];
    step();
    while (!b.Done()) done.Wait();
    ASSERT_EQ(waveOutWrite(out, &b.header, sizeof(WAVEHDR)), kOk);
  }
  *counts = Plat_RtProbeTotals();  // before the reset holds the thread
  ASSERT_EQ(waveOutReset(out), kOk);
  ASSERT_EQ(waveOutClose(out), kOk);
}

TEST_F(RtFeeding, TheVirtualFeedingThreadAllocatesNothingAndWaitsOnlyAtTheDevice) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Device(u"Out"));
  Install(config);
  const WAVEFORMATEX format = Pcm(2, 48000, 16);
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, done.AsCallback(), 0, CALLBACK_EVENT), kOk);
  PlatRtProbeCounts c;
  Feed(out, done, 1008, 480 * 4, [&] { clock_.AdvanceMs(10); }, &c);
  EXPECT_EQ(c.allocations, 0u);
  EXPECT_EQ(c.waits, 0u);
  EXPECT_EQ(c.idleWaits, 0u);
  EXPECT_GT(c.deviceWaits, 0u);
}

TEST(RtFeedingAlsa, TheAlsaFeedingThreadAllocatesNothingAndWaitsOnlyAtTheDevice) {
  struct stat st;
  if (stat("/usr/share/alsa/alsa.conf", &st) != 0) GTEST_SKIP() << "no ALSA configuration";
  tarn_test::TempDir dir;
  std::ofstream(dir.file("asound.conf")) << "</usr/share/alsa/alsa.conf>\npcm.tarnnull { type null }\n";
  setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
  setenv("TARN_ALSA_PCMS", "tarnnull", 1);
  setenv("TARN_SOUND_BACKEND", "alsa", 1);
  Plat_SetSoundBackend(nullptr);
  const WAVEFORMATEX format = Pcm(2, 48000, 16);
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, done.AsCallback(), 0, CALLBACK_EVENT), kOk);
  PlatRtProbeCounts c;
  Feed(out, done, 1008, 512 * 4, [] {}, &c);
  // The null PCM takes everything at once, so the thread also waits for
  // work; it never allocates or waits on anything else.
  EXPECT_EQ(c.allocations, 0u);
  EXPECT_EQ(c.waits, 0u);
  unsetenv("ALSA_CONFIG_PATH");
  unsetenv("TARN_ALSA_PCMS");
  unsetenv("TARN_SOUND_BACKEND");
  Plat_SetSoundBackend(nullptr);
}

}  // namespace
