// Writing one track (or a whole disc) through the recorder's write entry.
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/threads/clock.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/sync.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Writes one track or a whole disc by sending open, write and close requests to the recorder.
// WriteTrack opens the port, works out the length and phase times, starts the reader's ring unless
// a fill pattern is set, and runs one of two loops: WriteBuffers empties the ring, WriteFill
// repeats one block. Both loops update the status under lock_ and look for an abort between
// writes. WriteTrack then closes the track and releases the ring and the port.
constexpr DWORD kWriteStarvedWaitMs = 20000;
constexpr int kWriteRateEvery = 10;
// The recorder's expected lead-in and lead-out run this much longer.
constexpr double kWriteTimeMargin = 1.3;
constexpr DWORD kFillBlockBytes = 65536;
constexpr DWORD kFillBlockSectors = kFillBlockBytes / kCdDataSectorBytes;

}  // namespace

// Also sets bytesPerFrame_, which PrepareBuffers needs for its sizes. A whole disc uses the first
// track's frame size throughout and counts from that track's pregap: a start of 0 and a lead-out
// at 20000 give 20000 frames.
DWORD CdRecorderWorker::FramesToWrite() {
  if (request_.flags & KVCDX_REQ_TRACKATONCE) {
    cdrtrack_FillBytesPerFrameTAO(request_.track);
    bytesPerFrame_ = request_.track->bytesPerFrame;
    return request_.track->sectors;
  }
  cdrtoc_FillBytesPerFrame(request_.toc);
  const _track* first = cdrtoc_GetTrack(request_.toc, 0);
  bytesPerFrame_ = first->bytesPerFrame;
  return request_.toc->leadOut - first->pregapStart;
}

HRESULT CdRecorderWorker::OpenTrack(DWORD frames) {
  bool trackAtOnce = (request_.flags & KVCDX_REQ_TRACKATONCE) != 0;
  tKVCDOPENREQ open{};
  // The recorder gets either the toc or the track, not both.
  open.toc = trackAtOnce ? nullptr : request_.toc;
  open.track = trackAtOnce ? request_.track : nullptr;
  open.extra = (request_.flags & KVCDX_REQ_EXTRA) ? request_.extra : nullptr;
  open.frames = frames;
  open.writeType = request_.mode == KVCDX_MODE_AUDIO ? KVCDWRITE_AUDIO
                   : request_.mode == KVCDX_MODE_VCD ? KVCDWRITE_MODE2
                                                     : KVCDWRITE_DATA;
  open.option = (request_.flags & KVCDX_REQ_OPTION) && !fillBytes_ ? 1 : 0;
  HKVCD recorder = request_.recorder;
  HRESULT hr = recorder->write(KVCDREQ_OPEN, recorder, &open);
  return hr != S_OK ? cdr_TestIOCTLError(recorder, hr) : S_OK;
}

HRESULT CdRecorderWorker::WriteTrack() {
  HKVCD recorder = request_.recorder;
  if ((request_.flags & KVCDX_REQ_TRACKATONCE) ? !request_.track : !cdrtoc_GetTrack(request_.toc, 0))
    return KVCD_E_NOTRACKS;
  {
    PlatCriticalSectionLock guard(&lock_);
    status_.done = status_.total = 0;
    status_.readSpeed = status_.writeRate = 0;
  }
  recorder->phaseProc = [](void* context, DWORD code) { static_cast<CdRecorderWorker*>(context)->SetPhase(code); };
  recorder->phaseContext = this;
  HRESULT hr = cdr_TestConfigured(&recorder->description);
  if (FAILED(hr)) return hr;
  port_ = nullptr;
  // A simulator has no port; port_ then stays null and is passed on as such to the buffer sizing
  // and KvScsi_Close.
  if (!cdr_IsSimulator(&recorder->description)) {
    const INT32* address = recorder->description.id.address;
    if (address[0] < 0 || address[1] < 0 || FAILED(KvScsi_Open(address[0], address[1], &port_, nullptr)))
      return KVCD_E_NOPORT;
  }
  DWORD frames = FramesToWrite();
  totalFrames_ = frames;
  // With a leadInMs of 60000 and a factor of 4 the phase is shown as 60000 / 4 * 1.3 = 19500 ms.
  leadInMs_ = static_cast<DWORD>(caps_.leadInMs / speedFactor_ * kWriteTimeMargin);
  leadOutMs_ = static_cast<DWORD>(caps_.leadOutMs / speedFactor_ * kWriteTimeMargin);
  hr = fillBytes_ ? S_OK : PrepareBuffers();
  if (FAILED(hr)) {
    KvScsi_Close(port_);
    port_ = nullptr;
    return hr;
  }
  // Switched back on at the end of this method, so a return added in between would leave it off.
  AutoInsert_HotEnable(FALSE);
  SetPhase(0);
  if (request_.flags & KVCDX_REQ_TRACKATONCE) SetPhase(KVCDPHASE_LEADIN);
  hr = OpenTrack(frames);
  if (SUCCEEDED(hr)) {
    hr = fillBytes_ ? WriteFill(frames) : WriteBuffers(frames);
    // The close request is sent even after a failed write and could replace the recorder's error
    // state. Saving and restoring it keeps the first failure for the caller; the close's own
    // result counts only when the writing succeeded.
    tCDR_ERRORDATA saved{};
    if (FAILED(hr)) cdr_GetErrorState(recorder, &saved);
    tKVCDCLOSEREQ close{request_.toc, request_.track, hr};
    HRESULT closed = recorder->write(KVCDREQ_CLOSE, recorder, &close);
    if (FAILED(hr)) cdr_SetErrorState(recorder, &saved);
    else hr = cdr_TestIOCTLError(recorder, closed);
  }
  // After an abort or a failed write the reader may still be running or waiting for a free buffer,
  // so it is stopped here on success and failure alike.
  if (!fillBytes_) StopReader();
  KvScsi_Close(port_);
  port_ = nullptr;
  AutoInsert_HotEnable(TRUE);
  return hr;
}

HRESULT CdRecorderWorker::WriteFill(DWORD frames) {
  HKVCD recorder = request_.recorder;
  BYTE* block = static_cast<BYTE*>(malloc(kFillBlockBytes));
  if (!block) return E_OUTOFMEMORY;
  // Ends exactly at the block's end only because SetFill accepts nothing but divisors of 65536.
  for (DWORD at = 0; at < kFillBlockBytes; at += fillBytes_) memcpy(block + at, fill_, fillBytes_);
  bool discAtOnce = (request_.flags & KVCDX_REQ_TRACKATONCE) == 0;
  DWORD written = 0;
  int writes = 0;
  INT64 writeMs = 0;
  HRESULT hr = S_OK;
  while (written < frames) {
    if (Aborted()) {
      hr = KVERR_CANCELLED;
      break;
    }
    // The last write takes only what the track has left: past its end a
    // recorder would refuse it or write outside the track.
    DWORD count = frames - written < kFillBlockSectors ? frames - written : kFillBlockSectors;
    INT64 began = Plat_NowMs();
    tKVCDWRITEREQ write{block, count, kCdDataSectorBytes};
    hr = recorder->write(KVCDREQ_WRITE, recorder, &write);
    // The rate is an average since the track began, renewed at every tenth write: 10 writes in 500
    // ms give 65536 * 1000 * 10 / 500 = 1310720 bytes per second.
    writeMs += Plat_NowMs() - began;
    if (FAILED(hr)) {
      hr = cdr_TestUnderRunTAO(recorder, cdr_TestIOCTLError(recorder, hr), discAtOnce);
      break;
    }
    ++writes;
    written += count;
    PlatCriticalSectionLock guard(&lock_);
    // A clock that did not move gives no rate rather than a division by zero.
    if (writes % kWriteRateEvery == 0 && writeMs > 0)
      status_.writeRate = static_cast<DWORD>(static_cast<INT64>(kFillBlockBytes) * 1000 * writes / writeMs);
    status_.done += count;
    // Tested again after the write, so an abort during the last one is still reported as
    // cancelled.
    if (abort_) {
      hr = KVERR_CANCELLED;
      break;
    }
  }
  free(block);
  return hr;
}

HRESULT CdRecorderWorker::WriteBuffers(DWORD frames) {
  HKVCD recorder = request_.recorder;
  bool discAtOnce = (request_.flags & KVCDX_REQ_TRACKATONCE) == 0;
  DWORD written = 0;
  int writes = 0;
  INT64 writeMs = 0;
  HRESULT hr = S_OK;
  // The loop ends on the frame count, so after a good burn the end marker stays unread in the full
  // queue until StopReader frees it.
  while (written < frames) {
    if (Aborted()) {
      hr = KVERR_CANCELLED;
      break;
    }
    // The reader signals when the ring is full again or it has finished, so a nearly empty ring
    // gets time to refill, 20 s at most. With fewer than 3 frames left the pause is skipped.
    if (recorder->underrunProtect && filled_ < 2 && frames - written >= 3)
      WaitForSingleObject(readerEvent_, kWriteStarvedWaitMs);
    // Needs no timeout while the reader lives up to its side: it ends by queuing the end marker,
    // even after an error.
    WaitForSingleObject(full_.items, INFINITE);
    int index = CdxQueue_Pop(&full_);
    filled_.fetch_sub(1);
    CdxBuffer& buffer = buffers_[index];
    if (buffer.error != S_OK) {
      // The reader stopped before the end without a failure of its own.
      hr = buffer.error == kCdxEndMarker ? KVERR_FILEREAD : buffer.error;
      // The end marker has no memory behind it and must not enter the free queue, where it would
      // be taken for a buffer to fill.
      if (index != kCdxBufferCount) CdxQueue_Push(&free_, index);
      break;
    }
    INT64 began = Plat_NowMs();
    tKVCDWRITEREQ write{buffer.data, buffer.frames, buffer.bytesPerFrame};
    hr = recorder->write(KVCDREQ_WRITE, recorder, &write);
    // Only time inside the recorder is counted, so waiting for the reader does not lower the
    // reported rate.
    writeMs += Plat_NowMs() - began;
    if (FAILED(hr)) {
      hr = cdr_TestUnderRunTAO(recorder, cdr_TestIOCTLError(recorder, hr), discAtOnce);
      CdxQueue_Push(&free_, index);
      break;
    }
    ++writes;
    written += buffer.frames;
    {
      PlatCriticalSectionLock guard(&lock_);
      // A clock that did not move gives no rate rather than a division by zero.
      if (writes % kWriteRateEvery == 0 && writeMs > 0)
        status_.writeRate = static_cast<DWORD>(static_cast<INT64>(bufferSize_) * 1000 * writes / writeMs);
      status_.done += buffer.frames;
      status_.filledLow = static_cast<DWORD>(filled_.load());
      // Only notes the abort; the loop is left after the buffer has gone back to the free queue.
      if (abort_) hr = KVERR_CANCELLED;
    }
    CdxQueue_Push(&free_, index);
    if (FAILED(hr)) break;
  }
  return hr;
}
