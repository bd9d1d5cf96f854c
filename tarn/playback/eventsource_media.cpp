// The media read node: frames of a media stream out of the asynchronous
// reader's blocks, handed on in place when no conversion is needed.
#include <cstring>

#include "playback/eventsource_internal.h"
#include "playback/reader.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tracks/media.h"

// Delivers media frames at the start of a source chain, either by pointing into one loaded reader
// block or by assembling the run in scratch buffer 0. Init fixes the formats, stream length and
// copy routine that Read relies on, so it has to succeed first. Read fetches blocks through
// GetBlock, which keeps the latest one in block_ so that neighbouring reads share a request.
// Output handed on in place leans on that kept reference, so it must not be used after Clear or a
// later read.
HRESULT CMediaReadNode::Init(tKVMEDIASTREAM* stream, LONGLONG startFrame, INT32 requestArg, BOOL loopMedia,
                             const WAVEFORMATEX& format, INT32 requestClass) {
  Clear();
  stream_ = stream;
  startFrame_ = startFrame;
  requestArg_ = requestArg;
  loopMedia_ = loopMedia != 0;
  requestClass_ = requestClass;
  format_ = SourceFormat_Normalised(format);
  std::memcpy(&mediaFormat_, stream->format, sizeof mediaFormat_);
  mediaFrames_ = stream->audio.frames;
  const KVSAMPLETYPE out = KvAudio_GetSampleType(&format_);
  const KVSAMPLETYPE in = KvAudio_GetSampleType(&mediaFormat_);
  needsConversion_ = out != in;
  // Needed even when the sample types match, because a run that spans blocks is still copied
  // together.
  copy_ = KvAudio_GetCopyFunction2(out, in);
  if (!copy_ || mediaFormat_.nBlockAlign == 0) return E_NOTIMPL;
  return S_OK;
}

void CMediaReadNode::Clear() {
  if (block_) Block_Release(block_);
  block_ = nullptr;
}

// Sized for the copying path whatever the position, since whether a read can be handed on in place
// is known only once its block is there.
DWORD CMediaReadNode::GetScratchBytes(LONGLONG, LONG frames) {
  return static_cast<DWORD>(frames) * format_.nBlockAlign;
}

namespace {
bool MediaBlockHolds(const tKVREADBLOCK* b, LONGLONG frame) {
  return frame >= b->firstFrame && frame < b->firstFrame + b->validFrames;
}
// The remainder keeps its sign, so a position before the media's start stays negative and Read
// gives silence for it.
LONGLONG MediaWrap(LONGLONG v, LONGLONG length) { return length > 0 ? v % length : v; }
}  // namespace

// The block holding frame, with one reference for the caller.
HRESULT CMediaReadNode::GetBlock(LONGLONG frame, bool wait, DWORD waitMs, tKVREADBLOCK** out) {
  *out = nullptr;
  // A hit adds a second reference for the caller; the node's own stays in block_.
  if (block_ && block_->stream == stream_ && MediaBlockHolds(block_, frame)) {
    Block_AddRef(block_);
  } else {
    if (block_) Block_Release(block_);
    block_ = nullptr;
    tKVREADER* reader = Reader_Get();
    if (!reader) return KVREADER_E_NOREADER;
    HRESULT hr = S_OK;
    tKVREADBLOCK* b = Reader_Request(static_cast<DWORD>(requestClass_), reader, stream_,
                                     static_cast<DWORD>(requestArg_), frame, 0, &hr);
    if (!b) return FAILED(hr) ? hr : S_FALSE;
    block_ = b;  // the request's reference is the node's
    Block_AddRef(b);
  }
  tKVREADBLOCK* b = block_;
  if (!Block_IsDone(b)) {
    if (!wait) {
      // Only the caller's reference goes; block_ keeps the pending block, so a later read of this
      // frame finds it without a new request.
      Block_Release(b);
      return E_FAIL;
    }
    const HRESULT hr = Block_WaitRead(b, waitMs);
    if (FAILED(hr)) {
      Block_Release(b);
      return hr;
    }
  }
  *out = b;
  return S_OK;
}

HRESULT CMediaReadNode::Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags,
                             LONG* outFrames, tKVSOURCEBUF** out) {
  const bool wait = (flags & KVSOURCE_READ_WAIT) != 0;
  const bool bounded = scratch && scratch->readWaitMs != 0;
  const DWORD waitMs = bounded ? scratch->readWaitMs : CKvStreamBlockReader::kReadWaitMs;
  LONGLONG v = startFrame_ + position;
  LONGLONG e = v + frames;
  if (loopMedia_) {
    v = MediaWrap(v, mediaFrames_);
    e = MediaWrap(e, mediaFrames_);
  }
  HRESULT zeroCopy = S_OK;
  // With looping, e below v means the run crosses the stream's end and has to be pieced together:
  // 1000 media frames, v 900 and 300 frames give e 200.
  if (!needsConversion_ && v >= 0 && v <= e && e < mediaFrames_) {
    tKVREADBLOCK* b = nullptr;
    zeroCopy = GetBlock(v, wait, waitMs, &b);
    if (b) {
      const bool whole = SUCCEEDED(b->status.load()) && b->firstFrame + b->validFrames - v >= frames;
      if (whole) {
        SourceNode_SetForeignOutput(b->start + (v - b->firstFrame) * mediaFormat_.nBlockAlign, &buf);
        // The data outlives this release because block_ still holds the block.
        Block_Release(b);
        if (outFrames) *outFrames = frames;
        if (out) *out = &buf;
        return S_OK;
      }
      Block_Release(b);
    }
  }
  buf = {scratch->aligned[0], 0, 0};
  BYTE* dst = static_cast<BYTE*>(buf.data);
  const LONG align = format_.nBlockAlign;
  LONG filled = 0;
  if (v < 0) {
    // With v at -30 and 100 frames wanted, 30 silent frames come first and the other 70 start at
    // media frame 0.
    const LONG n = -v < frames ? static_cast<LONG>(-v) : frames;
    std::memset(dst, 0, static_cast<SIZE_T>(n) * align);
    filled += n;
    v += n;
  }
  // A bounded wait that ran out plays silence rather than stalling the caller again.
  const bool timedOut = bounded && zeroCopy == KVERR_READTIMEOUT;
  if (FAILED(zeroCopy) && !timedOut) {
    if (outFrames) *outFrames = 0;
    if (out) *out = &buf;
    return zeroCopy;
  }
  while (!timedOut && filled < frames && v < mediaFrames_) {
    tKVREADBLOCK* b = nullptr;
    if (GetBlock(v, wait, waitMs, &b) != S_OK || !b || FAILED(b->status.load())) {
      if (b) Block_Release(b);
      break;
    }
    LONGLONG n = frames - filled;
    const LONGLONG inBlock = b->firstFrame + b->validFrames - v;
    if (n > inBlock) n = inBlock;
    // Stops exactly at the stream's end so that the wrap below continues at frame 0.
    if (loopMedia_ && n > mediaFrames_ - v) n = mediaFrames_ - v;
    // A block with nothing at v would otherwise keep the loop from advancing.
    if (n <= 0) {
      Block_Release(b);
      break;
    }
    // The count is in samples, not frames: 256 stereo frames are 512.
    copy_(dst + static_cast<SIZE_T>(filled) * align, b->start + (v - b->firstFrame) * mediaFormat_.nBlockAlign,
          static_cast<LONG>(n * mediaFormat_.nChannels), 1.0f);
    Block_Release(b);
    filled += static_cast<LONG>(n);
    v += n;
    if (loopMedia_) v = MediaWrap(v, mediaFrames_);
  }
  // Past the end, offline or not loaded: silence.
  if (filled < frames) std::memset(dst + static_cast<SIZE_T>(filled) * align, 0, static_cast<SIZE_T>(frames - filled) * align);
  if (outFrames) *outFrames = frames;
  if (out) *out = &buf;
  return S_OK;
}
