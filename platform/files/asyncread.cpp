// The I/O thread that completes uncached overlapped reads: requests queue in
// order, one is read at a time with pread, and each completion sets the
// OVERLAPPED's status and event. CancelIo takes a handle's queued reads back
// and waits out the one under way.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/files/fileobject_internal.h"
#include "platform/lasterror.h"
#include "platform/threads/sync.h"

namespace {

struct PlatIoRequest {
  // Keeps the file, and with it the descriptor, alive until the read is done, even if its handle
  // is closed meanwhile.
  std::shared_ptr<PlatFile> file;
  void* buffer;
  DWORD count;
  int64_t offset;
  LPOVERLAPPED ov;
};

// Reads until count is met, the file ends or an error occurs. With 1000 bytes left and 4096 asked,
// it returns 1000 without error; only a read that gets nothing reports ERROR_HANDLE_EOF.
DWORD PlatIoRead(const PlatIoRequest& r, DWORD* error) {
  *error = ERROR_SUCCESS;
  DWORD done = 0;
  while (done < r.count) {
    const ssize_t n = pread(r.file->fd, static_cast<char*>(r.buffer) + done, r.count - done, r.offset + done);
    // A signal interrupted the call before any data was read, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Plat_Win32ErrorFromErrno(errno);
      return done;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (done == 0 && r.count > 0) *error = ERROR_HANDLE_EOF;
  return done;
}

class PlatIoWorker {
 public:
  ~PlatIoWorker() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    work_.notify_all();
    // The loop in Run leaves only once the queue is empty, so reads still queued are completed
    // before the join returns.
    if (thread_.joinable()) thread_.join();
  }

  void Queue(PlatIoRequest request) {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(std::move(request));
    // The thread starts with the first request; it then waits for lock_, which is held here until
    // the request is queued.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    work_.notify_one();
  }

  void Cancel(const PlatFile* file) {
    std::unique_lock<std::mutex> g(lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->file.get() == file) {
        Plat_FileCompleteOverlapped(it->ov, ERROR_OPERATION_ABORTED, 0);
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    // Once this returns, no read for the file is under way and its buffer is no longer written to.
    done_.wait(g, [&] { return busy_ != file; });
    // Wakes threads in Wait whose requests were aborted above.
    done_.notify_all();
  }

  void Wait(LPOVERLAPPED ov) {
    std::unique_lock<std::mutex> g(lock_);
    std::atomic_ref<ULONG_PTR> status(ov->Internal);
    done_.wait(g, [&] { return status.load(std::memory_order_acquire) != STATUS_PENDING; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      work_.wait(g, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      PlatIoRequest request = std::move(queue_.front());
      queue_.pop_front();
      busy_ = request.file.get();
      g.unlock();
      DWORD error;
      const DWORD done = PlatIoRead(request, &error);
      // Dropped before completion is signalled and outside the lock, so the request no longer
      // holds the file when the caller sees the result.
      request.file.reset();
      g.lock();
      // Status and busy_ change under one hold of the lock, so neither Wait nor Cancel can miss
      // the notification.
      Plat_FileCompleteOverlapped(request.ov, error, done);
      busy_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<PlatIoRequest> queue_;
  const PlatFile* busy_ = nullptr;
  bool stop_ = false;
  std::thread thread_;
};

PlatIoWorker& PlatIo() {
  static PlatIoWorker worker;
  return worker;
}

}  // namespace

PLATAPI void Plat_FileQueueRead(std::shared_ptr<PlatFile> f, void* buffer, DWORD count, int64_t offset,
                                LPOVERLAPPED ov) {
  std::atomic_ref<ULONG_PTR>(ov->InternalHigh).store(0, std::memory_order_relaxed);
  // Set before queueing; done later, it could overwrite a result the worker had already stored.
  // The event is reset early for the same reason.
  std::atomic_ref<ULONG_PTR>(ov->Internal).store(STATUS_PENDING, std::memory_order_release);
  // Win32 lets callers set the handle's lowest bit as a completion port flag, so it is masked off:
  // 0x1235 becomes 0x1234.
  HANDLE ev = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(ov->hEvent) & ~uintptr_t{1});
  if (ev) ResetEvent(ev);
  PlatIo().Queue(PlatIoRequest{std::move(f), buffer, count, offset, ov});
}

PLATAPI void Plat_FileWaitOverlapped(LPOVERLAPPED ov) { PlatIo().Wait(ov); }

extern "C" PLATAPI BOOL CancelIo(HANDLE h) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return FALSE;
  // Matches by file object, so reads queued by other threads are taken back too.
  PlatIo().Cancel(f.get());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
