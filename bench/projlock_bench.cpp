// The project lock's fast read path beside std::shared_mutex: uncontended,
// and while another thread keeps taking the write lock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <shared_mutex>
#include <thread>

#include "project/project.h"

namespace {

// A project whose owner is no running thread, so every read counts.
tKVPROJECT* BenchProject() {
  tKVPROJECT* p = Project_Create();
  Project_SetOwnerThread(p, 0);
  return p;
}

void BM_ProjectLockFastRead(benchmark::State& state) {
  tKVPROJECT* p = BenchProject();
  for (auto _ : state) {
    Project_LockFast(p, 0);
    Project_Unlock(p, 0);
  }
  Project_Destroy(p, 0);
}
BENCHMARK(BM_ProjectLockFastRead);

void BM_SharedMutexRead(benchmark::State& state) {
  std::shared_mutex m;
  for (auto _ : state) {
    m.lock_shared();
    m.unlock_shared();
  }
}
BENCHMARK(BM_SharedMutexRead);

// A writer thread that takes the write lock again and again.
template <class Take, class Give>
struct BenchWriter {
  BenchWriter(Take take, Give give)
      : thread([=, this] {
          while (!stop.load()) {
            take();
            for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(i);
            give();
          }
        }) {}
  ~BenchWriter() {
    stop.store(true);
    thread.join();
  }
  std::atomic<bool> stop{false};
  std::thread thread;
};

void BM_ProjectLockFastReadWithWriter(benchmark::State& state) {
  tKVPROJECT* p = BenchProject();
  p->wait = 1;
  {
    BenchWriter writer([p] { Project_LockEx(p, 1); }, [p] { Project_Unlock(p, 1); });
    for (auto _ : state) {
      Project_LockFast(p, 0);
      Project_Unlock(p, 0);
    }
  }
  Project_Destroy(p, 0);
}
BENCHMARK(BM_ProjectLockFastReadWithWriter)->Iterations(200);

void BM_SharedMutexReadWithWriter(benchmark::State& state) {
  std::shared_mutex m;
  {
    BenchWriter writer([&m] { m.lock(); }, [&m] { m.unlock(); });
    for (auto _ : state) {
      m.lock_shared();
      m.unlock_shared();
    }
  }
}
BENCHMARK(BM_SharedMutexReadWithWriter)->Iterations(200);

}  // namespace
