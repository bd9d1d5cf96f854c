// The reader's reads: direct-read alignment, issuing planned reads into free
// request slots, completion checks, the reader thread, and flushes.
#include <cstring>

#include "platform/com/unknown.h"
#include "platform/lasterror.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "playback/reader_internal.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"

namespace {

// C++ division truncates toward zero, so a negative quotient with a remainder is moved down by
// one. Block_Align needs this because a sector boundary can lie before the audio data. With a =
// -44 and b = 6, the division gives -7 with remainder -2, and the result is -8.
LONGLONG ReaderFloorDiv(LONGLONG a, LONGLONG b) {
  LONGLONG q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result lies in 0 to b - 1 even when a is negative: -44 and 6 give -44 + 48
// = 4, where the % operator would give -2.
LONGLONG ReaderFloorMod(LONGLONG a, LONGLONG b) { return a - ReaderFloorDiv(a, b) * b; }

// Rounds up to whole sectors: one byte gives one sector, and an exact multiple stays as it is. The
// mask works only while KVREADER_SECTOR is a power of two.
DWORD ReaderSectorBytes(LONG validBytes) {
  return (static_cast<DWORD>(validBytes) + KVREADER_SECTOR - 1) & ~(KVREADER_SECTOR - 1);
}

// Reads the block's sectors from its file handle on this thread.
HRESULT ReaderReadFileNow(tKVREADBLOCK* b) {
  // Only the file position is copied. hEvent stays null, so this read does not touch the slot's
  // event; ReaderThreadMain signals that itself once the status is stored.
  OVERLAPPED ov{};
  ov.u = b->ov.u;
  DWORD got = 0;
  BOOL ok = ReadFile(b->file, b->data, ReaderSectorBytes(b->validBytes), &got, &ov);
  // A handle opened for overlapped access can answer "pending" here as well, and the wait turns
  // that into a synchronous read.
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(b->file, &ov, &got, TRUE);
  if (!ok) return KVERR_FILEREAD;
  const DWORD want = static_cast<DWORD>(b->validBytes);
  // A short read leaves old bytes behind it in the reused buffer, so the rest is cleared up to
  // validBytes. With 5000 wanted and 4096 read, the last 904 bytes become zero.
  if (got < want) std::memset(b->data + got, 0, want - got);
  return S_OK;
}

// Completes a planned or thread read of the block: its status and its slot.
void ReaderFinishSlot(tKVREADBLOCK* b, tKVREADREQ* req) {
  (void)req;
  Block_ReleaseSlot(b);
}

// Tells whether a slot already holds a read for the same stream and generation. Reader_PickNext
// uses it to keep blocks of nonzero priority to one read per stream at a time. A cancelled block
// no longer counts, since its generation was lowered.
bool ReaderStreamBusy(tKVREADER* r, const tKVREADBLOCK* b) {
  for (LONG i = 0; i < r->slotCount; ++i) {
    const tKVREADBLOCK* inFlight = r->slots[i].block;
    if (inFlight && inFlight != KVREADREQ_EXIT && inFlight->stream == b->stream &&
        inFlight->generation == b->generation) {
      return true;
    }
  }
  return false;
}

// Starts the read of a block that holds a slot: 0 done at once, 1 in flight.
HRESULT Block_StartRead(tKVREADER* r, tKVREADBLOCK* b, tKVREADREQ* req) {
  // The thread path reports through req->done rather than the OVERLAPPED, so queuedToThread must
  // be set before the request can be seen in the queue.
  if (r->settings.disableOverlapped) {
    req->queuedToThread = TRUE;
    Reader_QueueToThread(r, req);
    return S_FALSE;
  }
  // The read may finish at once. Block_IsDone then collects the byte count, clears a short tail
  // and returns the slot, just as it does for a read that finishes later.
  if (ReadFile(b->file, b->data, ReaderSectorBytes(b->validBytes), nullptr, &b->ov)) {
    Block_IsDone(b);
    return S_OK;
  }
  if (GetLastError() == ERROR_IO_PENDING) return S_FALSE;
  // A failed read is recorded, as the thread path records it.
  b->status.store(KVERR_FILEREAD);
  // No completion will follow a read that never started, so the slot has to go back here or it
  // would stay taken.
  Block_ReleaseSlot(b);
  return KVERR_FILEREAD;
}

// Looks at each slot's event without waiting and lets Block_IsDone settle the signalled ones,
// which returns their slots to the free queue.
void ReaderPollCompletions(tKVREADER* r) {
  for (LONG i = 0; i < r->slotCount; ++i) {
    tKVREADREQ* req = &r->slots[i];
    if (WaitForSingleObject(req->event, 0) != WAIT_OBJECT_0) continue;
    if (tKVREADBLOCK* b = req->block.load()) {
      Block_IsDone(b);
    } else {
      // An event can still be set on a slot without a block, because Reader_Flush signals it after
      // the release. It is cleared so that it does not pass for a completion.
      ResetEvent(req->event);
    }
  }
}

// Both marks keep ReaderFindCached from handing the block out again: the status is a failure, and
// the generation drops from 0 to -1 and no longer equals kReaderStreamGeneration.
void ReaderCancelBlock(tKVREADBLOCK* b) {
  b->status.store(KVERR_CANCELLED);
  --b->generation;
}

// Takes requests from threadQueue one at a time, reads into the block, stores the status, then
// sets done and the event. It never returns slots itself; Block_IsDone, Reader_Flush or
// Block_Clear do that on other threads.
DWORD WINAPI ReaderThreadMain(LPVOID param) {
  auto* r = static_cast<tKVREADER*>(param);
  r->threadState.store(KVREADER_STARTED);
  bool exiting = false;
  while (!exiting) {
    // The first look does not wait, so the idle state and idle event are set only when the queue
    // is really empty.
    tKVQELM* e = KvQueueRemove(&r->threadQueue, 0);
    if (!e) {
      r->threadState.store(KVREADER_IDLE);
      if (r->idleEvent) SetEvent(r->idleEvent);
      while (!(e = KvQueueRemove(&r->threadQueue, INFINITE))) {
      }
      if (r->idleEvent) ResetEvent(r->idleEvent);
    }
    r->threadState.store(KVREADER_WORKING);
    // During a flush the whole queue is emptied without reading, starting with the element already
    // in hand. Each real request is cancelled and signalled so that its waiters wake up.
    if (r->flushing.load()) {
      for (; e; e = KvQueueRemove(&r->threadQueue, 0)) {
        tKVREADREQ* req = ReaderReqOf(e);
        if (req->block == KVREADREQ_EXIT) {
          exiting = true;
        } else if (req->block) {
          ReaderCancelBlock(req->block);
          req->done.store(TRUE);
          SetEvent(req->event);
        }
      }
      // Signalled only after the queue is empty. The flush request lives on Reader_Flush's stack,
      // so it must be out of the queue before that function can go on.
      SetEvent(r->flushDone);
      continue;
    }
    tKVREADREQ* req = ReaderReqOf(e);
    if (req->block == KVREADREQ_EXIT) break;
    if (!req->block) continue;  // a flush request that found no flush under way
    r->threadState.store(KVREADER_READING);
    tKVREADBLOCK* b = req->block;
    if (b->file) {
      b->status.store(ReaderReadFileNow(b));
    } else {
      // Block_ReadNow stores its own status, and a failure is then replaced by KVERR_FILEREAD, so
      // both kinds of thread read report the same code.
      const HRESULT hr = Block_ReadNow(b, req->read, ReaderBlockAlign(b->stream));
      if (FAILED(hr)) b->status.store(KVERR_FILEREAD);
    }
    // The status is stored before done, and done before the event, so a waiter that wakes finds
    // the read finished and its result in place.
    req->done.store(TRUE);
    SetEvent(req->event);
  }
  r->threadState.store(KVREADER_ENDED);
  return 0;
}

}  // namespace

HRESULT Reader_StartThread(tKVREADER* r) {
  DWORD id = 0;
  r->thread = CreateThread(nullptr, 0, ReaderThreadMain, r, 0, &id);
  if (!r->thread) return E_FAIL;
  r->threadId = id;
  Plat_SetThreadName(r->thread, u"Roroz5Reader");
  return S_OK;
}

// Moves the read back to a sector boundary and records where the first whole frame then starts. If
// the sector were 512 bytes, with data offset 44, 6-byte frames and frame 1000, the offset 6044
// goes back to 5632. That is 2 bytes into a frame, so pad is 4 and firstFrame is (5632 + 4 - 44) /
// 6 = 932.
int Block_Align(tKVREADBLOCK* b, IKvReadAudioStream* read, LONGLONG frame, WORD align) {
  const LONGLONG B = align;
  const LONGLONG D = b->dataOffset;
  const LONGLONG L = b->dataLength;
  LONGLONG offset = frame * B + D;
  LONGLONG pad = 0;
  if (offset % KVREADER_SECTOR != 0) {
    const LONGLONG aligned = offset & ~static_cast<LONGLONG>(KVREADER_SECTOR - 1);
    const LONGLONG roundedOff = offset - aligned;
    offset = aligned;
    LONGLONG r = ReaderFloorMod(offset - D, B);
    if (r != 0 && r > roundedOff) {
      offset -= KVREADER_SECTOR;
      r = ReaderFloorMod(offset - D, B);
    }
    // The outer modulo turns a pad of a full frame into 0 when the boundary already falls on a
    // frame start.
    pad = ReaderFloorMod(B - r, B);
  }
  // This can be negative when the sector starts ahead of the data. Offset 0 with data offset 44
  // and 6-byte frames has pad 2, so firstFrame is (2 - 44) / 6 = -7.
  b->firstFrame = ReaderFloorDiv(offset + pad - D, B);
  b->start = b->data + pad;
  LONGLONG valid = b->capacity;
  // The end of the data cuts the block short, so bytes that follow the audio in the file never
  // count as frames.
  if (offset + valid > D + L) valid = D + L - offset;
  if (valid < 0) valid = 0;
  b->validBytes = static_cast<LONG>(valid);
  // validBytes counts from the sector boundary, validFrames from the first whole frame. With 4096
  // valid bytes, pad 4 and 6-byte frames, that is 4092 / 6 = 682 frames.
  b->validFrames = static_cast<LONG>(valid > pad ? (valid - pad) / B : 0);
  b->ov = OVERLAPPED{};
  b->ov.u.s.Offset = static_cast<DWORD>(offset);
  b->ov.u.s.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32);
  if (frame >= b->firstFrame && frame < b->firstFrame + b->validFrames) return 1;
  // Beyond the data: silence, with no read at all.
  b->firstFrame = frame;
  b->validBytes = static_cast<LONG>(b->capacity);
  b->validFrames = static_cast<LONG>(b->capacity / B);
  b->start = b->data;
  std::memset(b->data, 0, b->capacity);
  b->status.store(S_OK);
  // No read will follow to release the handle, so it is closed here. The null that follows keeps a
  // later Block_Clear from closing it twice.
  read->CloseFileHandle(b->file);
  b->file = nullptr;
  return 0;
}

HRESULT Block_ReadNow(tKVREADBLOCK* b, IKvReadAudioStream* read, WORD align) {
  DWORD got = 0;
  HRESULT hr = read->ReadFrames(b->firstFrame, b->start, static_cast<DWORD>(b->validFrames), &got);
  // Reaching the end of the stream is not an error; the frame count tells how much arrived.
  if (hr == S_FALSE || hr == KVERR_ENDOFSTREAM) hr = S_OK;
  // A successful read of no frames becomes silence over the full planned length, so the block
  // still covers the requested frame.
  if (SUCCEEDED(hr) && got == 0) {
    std::memset(b->data, 0, b->capacity);
    got = static_cast<DWORD>(b->validFrames);
  }
  if (SUCCEEDED(hr)) {
    // The block shrinks to what was read, so a later lookup past that point misses and causes a
    // new read.
    b->validFrames = static_cast<LONG>(got);
    b->validBytes = static_cast<LONG>(got * align);
  }
  b->status.store(hr);
  return hr;
}

HRESULT Reader_TakeSlot(tKVREADER* r, tKVREADBLOCK* b, IKvReadAudioStream* read, tKVREADREQ** out) {
  tKVQELM* e;
  // Each failed try waits up to ten seconds for a read to finish. Reader_WaitOne settles finished
  // reads, which puts slots back in the queue, and the loop then tries again.
  while (!(e = KvQueueRemove(&r->freeSlots, 0))) {
    if (FAILED(Reader_WaitOne(10000, r))) return KVERR_READTIMEOUT;
  }
  tKVREADREQ* req = ReaderReqOf(e);
  r->outstanding.fetch_add(1);
  req->queuedToThread = FALSE;
  req->done.store(FALSE);
  req->block = b;
  // The slot needs its own reference because Reader_Request drops its pointer while the read may
  // still be queued. Block_ReleaseSlot clears it.
  read->AddRef();
  req->read = read;
  ResetEvent(req->event);
  b->ov.hEvent = req->event;
  // Stored after the fields above, because Block_IsDone reaches the request through this pointer.
  b->slot.store(req);
  *out = req;
  return S_OK;
}

void Block_ReleaseSlot(tKVREADBLOCK* b) {
  // The exchange lets one caller only return the slot. A second one, racing from another thread,
  // gets null and leaves.
  tKVREADREQ* req = b->slot.exchange(nullptr);
  if (!req) return;
  b->ov.hEvent = nullptr;
  // The handle is closed through the read interface, so this must come before the reference is
  // cleared.
  if (b->file && req->read) req->read->CloseFileHandle(b->file);
  b->file = nullptr;
  PlatComClear(req->read);
  req->block = nullptr;
  req->queuedToThread = FALSE;
  ResetEvent(req->event);
  KvQueueInsert(&b->owner->freeSlots, &req->link);
  // Lowered only after the slot is queued, so a thread that sees the smaller count can find the
  // slot.
  b->owner->outstanding.fetch_sub(1);
}

void Reader_QueueToThread(tKVREADER* r, tKVREADREQ* req) { KvQueueInsert(&r->threadQueue, &req->link); }

// TRUE means that no read is pending, not that it went well; the result is in b->status. The call
// also does the finishing work: it clears a short tail and returns the slot.
BOOL Block_IsDone(tKVREADBLOCK* b) {
  // A planned block has no slot yet and would look finished to the test below, so this one must
  // come first.
  if (b->state & KVBLOCK_PLANNED) return FALSE;
  tKVREADREQ* req = b->slot.load();
  if (!req) return TRUE;
  // The thread reads with an OVERLAPPED of its own, so b->ov says nothing about such a read and
  // the done flag decides.
  if (req->queuedToThread) {
    if (!req->done.load()) return FALSE;
    ReaderFinishSlot(b, req);
    return TRUE;
  }
  DWORD got = 0;
  if (!GetOverlappedResult(b->file, &b->ov, &got, FALSE)) {
    if (GetLastError() == ERROR_IO_INCOMPLETE) return FALSE;
    // A failed direct read is recorded, as the thread path records it.
    b->status.store(KVERR_FILEREAD);
  } else if (got < static_cast<DWORD>(b->validBytes)) {
    std::memset(b->data + got, 0, static_cast<size_t>(b->validBytes) - got);
  }
  ReaderFinishSlot(b, req);
  return TRUE;
}

// Waits until no read is pending for the block, issuing its plan first if need be. S_OK also
// covers a read that failed, so callers must still look at b->status.
HRESULT Block_WaitRead(tKVREADBLOCK* b, DWORD timeoutMs) {
  constexpr DWORD kReaderWaitStepMs = 20;
  tKVREADER* r = b->owner;
  DWORD waited = 0;
  while (!Block_IsDone(b)) {
    tKVREADREQ* req = b->slot.load();
    if (!req) {
      // Planned and not issued yet.
      if (FAILED(Reader_Issue(r, TRUE))) return KVERR_FILEREAD;
      // The block can remain planned after the issue, for instance under a hold or while its
      // stream is busy, so the wait is for some other read to finish.
      if ((b->state & KVBLOCK_PLANNED) && Reader_WaitOne(timeoutMs, r) == KVERR_READTIMEOUT) {
        return KVERR_READTIMEOUT;
      }
      continue;
    }
    // Another thread may finish this read and release its slot, resetting
    // the event, between the look above and the wait: wait in short steps
    // and look again.
    const DWORD step = timeoutMs == INFINITE ? kReaderWaitStepMs
                                             : (timeoutMs - waited < kReaderWaitStepMs ? timeoutMs - waited
                                                                                        : kReaderWaitStepMs);
    if (WaitForSingleObject(req->event, step) == WAIT_OBJECT_0) continue;
    // Counts the steps waited, not clock time. A time-out of 50 ms runs as steps of 20, 20 and 10.
    waited += step;
    if (timeoutMs != INFINITE && waited >= timeoutMs) return KVERR_READTIMEOUT;
  }
  return S_OK;
}

// Chooses the planned block with the lowest priority number; on a tie the one nearer the front
// wins. Priority 0 ends the search at once and ignores the one-read-per-stream rule. Null can also
// mean that the planned blocks are all waiting for their streams.
tKVREADBLOCK* Reader_PickNext(tKVREADER* r) {
  PlatCriticalSectionLock g(&r->listLock);
  tKVREADBLOCK* pick = nullptr;
  for (tKVQELM* e = r->blockList.next; e != reinterpret_cast<tKVQELM*>(&r->blockList); e = e->next) {
    tKVREADBLOCK* b = ReaderBlockOf(e);
    if (!(b->state & KVBLOCK_PLANNED)) continue;
    if (!pick) {
      if (b->priority == 0 || !ReaderStreamBusy(r, b)) pick = b;
      if (pick && pick->priority == 0) return pick;
      continue;
    }
    if (b->priority < pick->priority && (b->priority == 0 || !ReaderStreamBusy(r, b))) {
      pick = b;
      if (pick->priority == 0) return pick;
    }
  }
  return pick;
}

HRESULT Reader_Issue(tKVREADER* r, BOOL blocking) {
  PlatCriticalSectionLock g(&r->listLock);
  if (!blocking) {
    // Settling finished reads first may free slots, so the full check below sees the current
    // count.
    ReaderPollCompletions(r);
    if (r->outstanding.load() >= r->slotCount) return S_OK;
  }
  tKVREADBLOCK* b = Reader_PickNext(r);
  if (!b) return S_FALSE;
  // Under a hold the plans stay in place and start with a later call.
  if (r->hold.load() != 0) return S_OK;
  while (b) {
    if (blocking && r->outstanding.load() >= r->slotCount) Reader_WaitOne(INFINITE, r);
    tKVQELM* e = KvQueueRemove(&r->freeSlots, 0);
    if (!e) break;
    tKVREADREQ* req = ReaderReqOf(e);
    IKvReadAudioStream* read = nullptr;
    const HRESULT hr = ReaderGetReadInterface(b->stream, &read);
    if (FAILED(hr)) {
      // The slot goes back unused and the block stays planned, so a later call can try again.
      KvQueueInsert(&r->freeSlots, e);
      return hr;
    }
    r->outstanding.fetch_add(1);
    req->queuedToThread = FALSE;
    req->done.store(FALSE);
    req->block = b;
    // The reference obtained above passes to the slot, and Block_ReleaseSlot gives it up.
    req->read = read;
    ResetEvent(req->event);
    b->ov.hEvent = req->event;
    r->planned.fetch_sub(1);
    // The flag is cleared and the slot stored before the read starts. A read that finishes at once
    // goes straight to Block_IsDone, which would answer FALSE for a block still planned.
    b->state &= ~KVBLOCK_PLANNED;
    b->slot.store(req);
    Block_StartRead(r, b, req);
    // Picked afresh each time, since the read just started may have made its stream busy for other
    // blocks.
    b = Reader_PickNext(r);
  }
  return S_OK;
}

// Waits until some slot finishes or changes hands, then settles whatever is complete. S_FALSE
// means nothing was in flight.
HRESULT Reader_WaitOne(DWORD timeoutMs, tKVREADER* r) {
  // Another thread may finish a read and release its slot, resetting the
  // slot's event, between the look below and the wait: the wait goes in
  // short steps, and a slot that changed hands meanwhile counts as done.
  constexpr DWORD kReaderWaitOneStepMs = 20;
  // The handles go to WaitForMultipleObjects together, so KVREADER_MAXSLOTS must not exceed
  // MAXIMUM_WAIT_OBJECTS.
  HANDLE busy[KVREADER_MAXSLOTS];
  LONG index[KVREADER_MAXSLOTS];
  tKVREADBLOCK* seen[KVREADER_MAXSLOTS];
  DWORD count = 0;
  for (LONG i = 0; i < r->slotCount; ++i) {
    tKVREADBLOCK* block = r->slots[i].block;
    if (!block) continue;
    busy[count] = r->slots[i].event;
    index[count] = i;
    seen[count++] = block;
  }
  if (count == 0) return S_FALSE;
  DWORD waited = 0;
  for (;;) {
    const DWORD step = timeoutMs == INFINITE ? kReaderWaitOneStepMs
                                             : (timeoutMs - waited < kReaderWaitOneStepMs ? timeoutMs - waited
                                                                                          : kReaderWaitOneStepMs);
    if (WaitForMultipleObjects(count, busy, FALSE, step) != WAIT_TIMEOUT) break;
    bool changed = false;
    for (DWORD k = 0; k < count && !changed; ++k) changed = r->slots[index[k]].block != seen[k];
    if (changed) break;
    waited += step;
    if (timeoutMs != INFINITE && waited >= timeoutMs) return KVERR_READTIMEOUT;
  }
  ReaderPollCompletions(r);
  return S_OK;
}

// Issues and waits in turn until nothing is planned or in flight. The time-out applies to each
// wait, not to the whole drain.
HRESULT Reader_Drain(tKVREADER* r, DWORD timeoutMs) {
  for (;;) {
    Reader_Issue(r, FALSE);
    if (r->outstanding.load() == 0 && r->planned.load() == 0) return S_OK;
    if (r->outstanding.load() == 0 && r->hold.load() != 0) return S_FALSE;  // held: nothing will start
    const HRESULT hr = Reader_WaitOne(timeoutMs, r);
    if (hr == KVERR_READTIMEOUT) return hr;
  }
}

// Holds are counted, so each one needs its own release before planned reads start again. Reads
// already in flight carry on.
void Reader_Hold(tKVREADER* r, BOOL on) {
  if (on) {
    r->hold.fetch_add(1);
  } else {
    r->hold.fetch_sub(1);
  }
}

HRESULT Reader_Flush(tKVREADER* r, BOOL endThread) {
  PlatCriticalSectionLock g(&r->lock);
  if (r->thread) {
    tKVREADREQ flush{};
    flush.block = endThread ? KVREADREQ_EXIT : nullptr;
    ResetEvent(r->flushDone);
    // Set before the request is queued, so the thread finds the flag when it wakes. The request
    // itself mainly serves to wake it.
    r->flushing.store(TRUE);
    Reader_QueueToThread(r, &flush);
    WaitForSingleObject(r->flushDone, INFINITE);
    // The thread must be gone before its handle is closed below and before Reader_Delete closes
    // the events it uses.
    if (endThread) WaitForSingleObject(r->thread, INFINITE);
    r->flushing.store(FALSE);
  }
  for (LONG i = 0; i < r->slotCount; ++i) {
    tKVREADREQ* req = &r->slots[i];
    tKVREADBLOCK* b = req->block;
    if (b && b != KVREADREQ_EXIT) {
      if (!req->queuedToThread && b->file) CancelIo(b->file);
      ReaderCancelBlock(b);
      req->done.store(TRUE);
      Block_ReleaseSlot(b);
      // A thread waiting on this read wakes to find it cancelled; left reset,
      // the event would hold it until its time-out.
      SetEvent(req->event);
      continue;
    }
    ResetEvent(req->event);
  }
  {
    PlatCriticalSectionLock list(&r->listLock);
    for (tKVQELM* e = r->blockList.next; e != reinterpret_cast<tKVQELM*>(&r->blockList); e = e->next) {
      tKVREADBLOCK* b = ReaderBlockOf(e);
      if (!(b->state & KVBLOCK_PLANNED)) continue;
      PlatComPtr<IKvReadAudioStream> read;
      if (b->file && SUCCEEDED(ReaderGetReadInterface(b->stream, read.put()))) {
        read->CloseFileHandle(b->file);
        read = nullptr;
      }
      b->file = nullptr;
      b->state &= ~KVBLOCK_PLANNED;
      // A plan dropped by a flush no longer matches its stream.
      ReaderCancelBlock(b);
    }
    // Every planned block in the list was just cleared under the same lock, so the count can be
    // set rather than lowered one by one.
    r->planned.store(0);
  }
  if (endThread && r->thread) {
    CloseHandle(r->thread);
    r->thread = nullptr;
  }
  return S_OK;
}

// Returns a stream's blocks to the free queue, or those of all streams when stream is null. Blocks
// still referenced, or whose stream is building a proxy, stay listed. The flush cancels reads of
// every stream. It runs before listLock is taken because it takes r->lock and then listLock
// itself.
HRESULT Reader_DropStream(tKVREADER* r, tKVMEDIASTREAM* stream) {
  Reader_Flush(r, FALSE);
  PlatCriticalSectionLock g(&r->listLock);
  tKVQELM* e = r->blockList.next;
  while (e != reinterpret_cast<tKVQELM*>(&r->blockList)) {
    // Saved first, since moving the block to another queue rewrites its links.
    tKVQELM* next = e->next;
    tKVREADBLOCK* b = ReaderBlockOf(e);
    const bool building = b->stream && (b->stream->flags & KVMEDIASTREAMF_PROXYBUILD);
    if ((!stream || b->stream == stream) && !building && b->refs.load() <= 0) {
      KvQueueFindAndRemove(
          &r->blockList, [](tKVQELM* x, LPVOID c) -> BOOL { return x == c; }, e);
      Block_Clear(b);
      KvQueueInsertHead(&r->freeBlocks, &b->link);
    }
    e = next;
  }
  return S_OK;
}

// Takes back every block of one stream, whatever its reference count, and leaves other streams'
// reads alone. Callers must no longer be using those blocks.
void Reader_DiscardStream(tKVREADER* r, tKVMEDIASTREAM* stream) {
  PlatCriticalSectionLock g(&r->listLock);
  tKVQELM* e = r->blockList.next;
  while (e != reinterpret_cast<tKVQELM*>(&r->blockList)) {
    tKVQELM* next = e->next;
    tKVREADBLOCK* b = ReaderBlockOf(e);
    if (b->stream == stream) {
      KvQueueFindAndRemove(
          &r->blockList, [](tKVQELM* x, LPVOID c) -> BOOL { return x == c; }, e);
      if (tKVREADREQ* req = b->slot.load()) {
        if (req->queuedToThread) {
          // Taken out of the queue, the request can no longer reach the thread after its block has
          // been reused.
          KvQueueFindAndRemove(
              &r->threadQueue, [](tKVQELM* x, LPVOID c) -> BOOL { return x == c; }, &req->link);
          // A read the thread already took is waited out before the block is reused.
          if (!req->done.load() && req->link.next == nullptr) WaitForSingleObject(req->event, INFINITE);
        } else if (b->file) {
          CancelIo(b->file);
        }
      }
      ReaderCancelBlock(b);
      Block_Clear(b);
      KvQueueInsertHead(&r->freeBlocks, &b->link);
    }
    e = next;
  }
}

// Waits out the stream's planned and running reads one block at a time, searching the list again
// after each. The lock is dropped for the wait so that other threads can use the list.
void Reader_WaitStream(tKVREADER* r, tKVMEDIASTREAM* stream) {
  for (;;) {
    tKVREADBLOCK* waiting = nullptr;
    {
      PlatCriticalSectionLock g(&r->listLock);
      for (tKVQELM* e = r->blockList.next; e != reinterpret_cast<tKVQELM*>(&r->blockList); e = e->next) {
        tKVREADBLOCK* b = ReaderBlockOf(e);
        if (b->stream == stream && ((b->state & KVBLOCK_PLANNED) || b->slot.load())) {
          waiting = b;
          break;
        }
      }
      // At the front, the block wins against others of equal priority in Reader_PickNext.
      if (waiting) Reader_ToFront(r, waiting);
    }
    if (!waiting) return;
    if (FAILED(Block_WaitRead(waiting, INFINITE))) return;
  }
}
