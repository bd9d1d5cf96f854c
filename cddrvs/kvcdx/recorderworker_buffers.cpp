// The worker's ring of 256 buffers and the reader thread that fills them.
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdrecorder.h"
#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Reads track data ahead on a second thread so that the writer can take it from memory.
// PrepareBuffers cuts one block into 256 buffers, queues their indices as free and starts the
// reader, which fills a free buffer through the request's read routine and queues it as full; the
// writer returns each index after use. One more entry, without memory, marks the end. Whoever pops
// a queue must first have waited successfully on its semaphore.
constexpr DWORD kBufFirstWaitMs = 20000;
constexpr DWORD kBufStopWaitMs = 360000;
// Bytes a sector takes in the buffer sizing of every mode but DVD.
constexpr DWORD kBufSizingSectorBytes = 2480;

bool BufQueueInit(CdxQueue* q) {
  InitializeCriticalSection(&q->lock);
  q->head = q->count = 0;
  q->items = CreateSemaphoreW(nullptr, 0, kCdxBufferCount + 1, nullptr);
  return q->items != nullptr;
}

void BufQueueFree(CdxQueue* q) {
  // The semaphore handle doubles as the sign that the queue exists, so freeing twice, or before
  // any setup, does nothing.
  if (!q->items) return;
  CloseHandle(q->items);
  q->items = nullptr;
  DeleteCriticalSection(&q->lock);
}

}  // namespace

void CdxQueue_Push(CdxQueue* q, int index) {
  {
    PlatCriticalSectionLock guard(&q->lock);
    // There are 257 slots for 256 buffers and the end marker, so the queue cannot overflow. With
    // head 250 and count 10 the index lands in slot 260 % 257 = 3.
    q->slots[(q->head + q->count) % (kCdxBufferCount + 1)] = index;
    ++q->count;
  }
  ReleaseSemaphore(q->items, 1, nullptr);
}

// Does not check for an empty queue: without a prior wait on items it would return a stale slot
// and make count negative.
int CdxQueue_Pop(CdxQueue* q) {
  PlatCriticalSectionLock guard(&q->lock);
  int index = q->slots[q->head];
  q->head = (q->head + 1) % (kCdxBufferCount + 1);
  --q->count;
  return index;
}


HRESULT CdRecorderWorker::PrepareBuffers() {
  framesToRead_ = FramesToWrite();
  framesRead_ = 0;
  readerFinished_ = 0;
  readerStop_ = 0;
  filled_ = 0;
  bufferSize_ = KvScsi_GetIOBufferSize(port_) / kCdDataSectorBytes * kCdDataSectorBytes;
  if (bufferSize_ == 0) bufferSize_ = kCdDataSectorBytes * 32;
  // The extra sector leaves room for the offset below, which can move all the buffers up by one
  // sector.
  block_ = static_cast<BYTE*>(malloc(static_cast<size_t>(kCdxBufferCount) * bufferSize_ + kCdDataSectorBytes));
  if (!block_ || !BufQueueInit(&free_) || !BufQueueInit(&full_)) {
    StopReader();
    return E_OUTOFMEMORY;
  }
  // Buffers start on a 2 KB boundary of the block's address where they can.
  size_t offset = (reinterpret_cast<UINT_PTR>(block_) & 0x800) == 0 ? kCdDataSectorBytes : 0;
  // Outside DVD mode a 65536-byte buffer takes 65536 / 2480 = 26 frames, whether a frame has 2048
  // or 2352 bytes.
  DWORD perBuffer = bufferSize_ / (request_.mode == KVCDX_MODE_DVD ? bytesPerFrame_ : kBufSizingSectorBytes);
  if (perBuffer == 0) perBuffer = 1;
  for (int i = 0; i < kCdxBufferCount; ++i) {
    CdxBuffer& buffer = buffers_[i];
    buffer.data = block_ + static_cast<size_t>(i) * bufferSize_ + offset;
    buffer.frames = perBuffer;
    buffer.bytesPerFrame = bytesPerFrame_;
    buffer.bytes = perBuffer * bytesPerFrame_;
    buffer.error = S_OK;
    CdxQueue_Push(&free_, i);
  }
  buffers_[kCdxBufferCount] = CdxBuffer{nullptr, 0, 0, bytesPerFrame_, kCdxEndMarker};
  readerEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (readerEvent_ && stopEvent_) reader_ = CreateThread(nullptr, 0, ReaderThread, this, 0, nullptr);
  if (!reader_) {
    StopReader();
    return E_OUTOFMEMORY;
  }
  {
    PlatCriticalSectionLock guard(&lock_);
    status_.buffersLow = kCdxBufferCount;
  }
  // The reader sets this event when it runs out of free buffers or ends, so the wait is for a full
  // ring or a whole short track. A timeout is not an error.
  if (request_.flags & KVCDX_REQ_WAITFIRST) WaitForSingleObject(readerEvent_, kBufFirstWaitMs);
  return S_OK;
}

DWORD WINAPI CdRecorderWorker::ReaderThread(LPVOID self) {
  static_cast<CdRecorderWorker*>(self)->ReaderProcedure();
  return 0;
}

void CdRecorderWorker::ReaderProcedure() {
  while (framesRead_ < framesToRead_ && !readerStop_) {
    if (WaitForSingleObject(free_.items, 0) != WAIT_OBJECT_0) {
      // Starved of free buffers: wake a writer that waits for the first ones.
      SetEvent(readerEvent_);
      HANDLE waits[2] = {free_.items, stopEvent_};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    }
    int index = CdxQueue_Pop(&free_);
    CdxBuffer& buffer = buffers_[index];
    DWORD perBuffer = buffer.bytes / bytesPerFrame_;
    DWORD left = framesToRead_ - framesRead_;
    // The last buffer may be partial: 1000 frames at 26 each make 38 full buffers and one of 12.
    buffer.frames = left < perBuffer ? left : perBuffer;
    DWORD asked = buffer.frames * bytesPerFrame_;
    INT64 began = Plat_NowMs();
    DWORD got = request_.read ? request_.read(request_.readContext, buffer.data, asked) : 0;
    INT64 elapsed = Plat_NowMs() - began;
    {
      // For 2048-byte frames, 153600 bytes in 1000 ms give 100, the single rate.
      PlatCriticalSectionLock guard(&lock_);
      // No time measured (a fast source or a still clock) leaves the last speed.
      if (elapsed > 0)
        status_.readSpeed = static_cast<DWORD>(static_cast<INT64>(got) * 100000 / (bytesPerFrame_ * 75) / elapsed);
    }
    // A short read travels as an error inside the buffer, so the writer meets it only after the
    // good buffers queued before it.
    buffer.error = got < asked ? KVERR_FILEREAD : S_OK;
    framesRead_ += buffer.frames;
    buffer.bytes = perBuffer * bytesPerFrame_;
    filled_.fetch_add(1);
    CdxQueue_Push(&full_, index);
    if (buffer.error != S_OK) break;
  }
  SetEvent(readerEvent_);
  filled_.fetch_add(1);
  // Sent on every way out of the loop, because the writer waits on the full queue without a
  // timeout.
  CdxQueue_Push(&full_, kCdxBufferCount);
  readerFinished_ = 1;
}

void CdRecorderWorker::StopReader() {
  readerStop_ = 1;
  if (stopEvent_) SetEvent(stopEvent_);
  // The reader sees a stop only once its current read returns. It has to be joined before the
  // queues and the block it uses are freed.
  if (reader_) {
    WaitForSingleObject(reader_, kBufStopWaitMs);
    CloseHandle(reader_);
    reader_ = nullptr;
  }
  if (readerEvent_) CloseHandle(readerEvent_);
  if (stopEvent_) CloseHandle(stopEvent_);
  readerEvent_ = stopEvent_ = nullptr;
  BufQueueFree(&free_);
  BufQueueFree(&full_);
  free(block_);
  block_ = nullptr;
  PlatCriticalSectionLock guard(&lock_);
  status_.buffersLow = 0;
}
