// The graph's transport, formats, buffers and the path of a delivered block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/fxhost/fxguard.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/mediatype.h"

namespace {

constexpr WORD kGraphDefaultTag = 3;
constexpr LONG kGraphBufferCount = 4;
constexpr UINT kPlugInChainBoxStyle = 0x30;

// Stereo 32-bit float at 44100 Hz: 2 channels of 4 bytes make a block align of 8, and 44100 * 8
// gives 352800 bytes a second.
WAVEFORMATEX DefaultFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = kGraphDefaultTag;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.nAvgBytesPerSec = 352800;
  f.nBlockAlign = 8;
  f.wBitsPerSample = 32;
  f.cbSize = 0;
  return f;
}

// Rounds up, so 12 gives 16 and 8 stays 8; anything below 2 gives 1. The callers pass a 16-bit
// block align, so the shift cannot overflow.
LONG PowerOfTwoAtLeast(LONG n) {
  LONG p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

// The duration is in units of 100 ns: 1000000 at 44100 Hz is 4410 frames, and with a block align
// of 8 the buffer gets 35280 bytes.
void CKvGraph::SetAllocatorProperties(const WAVEFORMATEX& format, bool powerOfTwoAlign) {
  // Whole frames, in doubles so that no duration a stream carries can
  // overflow; a buffer holds at most what an allocator hands out.
  const double frames = std::floor(static_cast<double>(duration_) * 1e-7 * format.nSamplesPerSec + 0.5);
  props_.cBuffers = kGraphBufferCount;
  // Frames are limited before the multiplication and bytes after it, so the value converted to
  // LONG is in range.
  const double bytes = std::clamp(frames, 0.0, static_cast<double>(kKvMaxSampleBuffer)) * format.nBlockAlign;
  props_.cbBuffer = static_cast<LONG>(std::min(bytes, static_cast<double>(kKvMaxSampleBuffer)));
  props_.cbAlign = powerOfTwoAlign ? PowerOfTwoAtLeast(format.nBlockAlign ? format.nBlockAlign : 1)
                                   : (format.nBlockAlign ? format.nBlockAlign : 1);
  props_.cbPrefix = 0;
}

// An existing allocator is set up again rather than replaced, because the hosts were given its
// pointer in Prepare.
void CKvGraph::MakeOrReinitAllocator() {
  if (!pool_) return;
  pool_->SetProperties(props_, props_);
  if (allocator_)
    pool_->ReinitAllocator(allocator_.get(), allocatorFlags_, props_);
  else
    allocator_ = PlatComPtr<CKvAllocatorProxy>(pool_->CreateAllocator(allocatorFlags_, props_));
}

// Brings the buffers, the output type and, while the chain is not connected, every host in line
// with the input type. Without an input type it goes through SetFormat, which calls back into this
// method once the default type is in place; the outer call then continues with that type.
void CKvGraph::BufferSetup() {
  if (!pool_) pool_ = new (std::nothrow) CKvSamplePool(this);
  if (!inputType_) {
    const WAVEFORMATEX format = DefaultFormat();
    SetFormat(&format, followOutput_);
  }
  // From here both members may share one media type. Code that deletes or replaces either has to
  // compare them first.
  if (!outputType_) outputType_ = inputType_;
  const WAVEFORMATEX* format = KvMediaType_Wave(inputType_);
  if (!format || !pool_) return;
  SetAllocatorProperties(*format, true);
  MakeOrReinitAllocator();
  if (!connected_) {
    if (followOutput_) {
      if (outputType_ != inputType_) KvMediaType_Delete(outputType_);
      outputType_ = KvMediaType_Create(inputType_);
      // If the copy fails, the output shares the input type again instead of staying null.
      if (!outputType_) outputType_ = inputType_;
    }
    const AM_MEDIA_TYPE* type = followOutput_ ? outputType_ : inputType_;
    for (tKVCHAINNODE* n = head_; n; n = n->next) {
      if (!n->host) continue;
      // The plug-in is disconnected before Prepare changes the type and allocator beneath it, then
      // connected with the new type.
      n->host->DisconnectPlugIn();
      n->host->Prepare(type, allocator_.get());
      n->host->ConnectPlugIn(type);
      if (n->host->Proxy()) n->host->Proxy()->SetSkipBypassed(skipBypassed_);
    }
  }
  BuildStates();
}

HRESULT CKvGraph::SetFormat(const WAVEFORMATEX* format, BOOL followOutput) {
  if (!format) return E_POINTER;
  if (!format->nBlockAlign || !format->nChannels || !format->nSamplesPerSec) return E_INVALIDARG;
  // A usable format ends the deferral even when the call goes on to return S_FALSE, so a later
  // Init runs BufferSetup.
  deferSetup_ = FALSE;
  if (connected_) return S_FALSE;
  followOutput = followOutput ? TRUE : FALSE;
  const WAVEFORMATEX* current = KvMediaType_Wave(inputType_);
  if (current && KvAudio_IsEqualFormat(current, format) && followOutput == followOutput_) return S_OK;
  // Formats beyond the extensible record are not accepted.
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE_TAG && format->cbSize > sizeof(WAVEFORMATEXTENSIBLE) - 18)
    return E_INVALIDARG;
  AM_MEDIA_TYPE* fresh = KvMediaType_Create(KvMediaType_BuildAudio(format));
  if (!fresh) return E_OUTOFMEMORY;
  // Sharing has to be noted before the delete; afterwards outputType_ would still hold the freed
  // pointer.
  const bool outputWasInput = outputType_ == inputType_;
  KvMediaType_Delete(inputType_);
  inputType_ = fresh;
  if (outputWasInput) outputType_ = inputType_;
  followOutput_ = followOutput;
  BufferSetup();
  return S_OK;
}

HRESULT CKvGraph::GetInputFormat(WAVEFORMATEX* format) {
  const WAVEFORMATEX* f = KvMediaType_Wave(inputType_);
  if (!format) return E_POINTER;
  if (!f) return S_FALSE;
  // Only the 18 base bytes are copied. For an extensible format cbSize still counts extra bytes
  // that the caller does not get.
  std::memcpy(format, f, sizeof(WAVEFORMATEX));
  return S_OK;
}

HRESULT CKvGraph::GetOutputFormat(WAVEFORMATEX* format) {
  const WAVEFORMATEX* f = KvMediaType_Wave(outputType_);
  if (!format) return E_POINTER;
  if (!f) return S_FALSE;
  std::memcpy(format, f, sizeof(WAVEFORMATEX));
  return S_OK;
}

HRESULT CKvGraph::Init(DWORD allocatorFlags, KVGRAPHCALLBACK callback, void* context) {
  allocatorFlags_ = allocatorFlags;
  callback_ = callback;
  context_ = context;
  // A loaded chain keeps the name from its stream.
  if (!loaded_) SetName(u"New Graph");
  if (!deferSetup_) BufferSetup();
  if (callback_) callback_(this, KVGRAPH_CB_INIT, context_, nullptr, nullptr, 0, 0);
  return S_OK;
}

HRESULT CKvGraph::Connect() {
  if (connected_) return S_OK;
  if (!head_) return S_FALSE;
  // Deliver feeds this proxy. If the first node has no host it stays null, and blocks go straight
  // to OutputStep.
  firstInput_ = PlatComPtr<CKvSourceProxy>(head_->host ? head_->host->Proxy() : nullptr);
  for (tKVCHAINNODE* n = head_; n; n = n->next) {
    if (!n->host) continue;
    n->host->ChainConnected(n->next ? n->next->host.get() : nullptr);
    connected_ = TRUE;
    // Overwritten on each pass, so it ends as the sink of the last node that has a host.
    lastOutput_ = PlatComPtr<CKvSinkFilter>(n->host->Sink());
  }
  if (callback_) callback_(this, KVGRAPH_CB_CONNECTED, context_, nullptr, nullptr, 0, 0);
  return connected_ ? S_OK : S_FALSE;
}

HRESULT CKvGraph::Disconnect() {
  if (!connected_) {
    if (pool_) pool_->Decommit();
    return S_OK;
  }
  firstInput_ = nullptr;
  for (tKVCHAINNODE* n = head_; n; n = n->next)
    if (n->host) n->host->ChainDisconnected(n->next != nullptr);
  lastOutput_ = nullptr;
  connected_ = FALSE;
  if (pool_) pool_->Decommit();
  if (callback_) callback_(this, KVGRAPH_CB_DISCONNECTED, context_, nullptr, nullptr, 0, 0);
  return S_OK;
}

HRESULT CKvGraph::Run(REFERENCE_TIME start) {
  if (!pool_) return E_UNEXPECTED;
  // Buffers are committed before any plug-in starts. Any answer other than S_OK, success codes
  // included, is returned with the hosts untouched.
  const HRESULT committed = pool_->Commit();
  if (committed != S_OK) return committed;
  for (tKVCHAINNODE* n = head_; n; n = n->next) {
    if (!n->host) continue;
    n->host->Pause();
    n->host->Run(start);
  }
  framesDelivered_ = 0;
  running_ = TRUE;
  // Makes the next Deliver mark its block as a discontinuity and reset the hosts' stream time.
  restartPending_ = TRUE;
  return S_OK;
}

HRESULT CKvGraph::Pause() {
  if (pool_) pool_->Commit();
  for (tKVCHAINNODE* n = head_; n; n = n->next)
    if (n->host) n->host->Pause();
  return S_OK;
}

HRESULT CKvGraph::Stop(BOOL endOfStream) {
  // The end of stream is sent while the plug-ins still run, because the loop below stops them.
  if (connected_ && endOfStream && firstInput_ && firstInput_->EndOfStream() == KVERR_EXCEPTION) {
    // The plug-in's exception is in the error details already; the box
    // shows it and the chain stops as usual.
    KvErrorHandler_MsgBox(reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)), kPlugInChainBoxStyle, 0,
                          KVERR_EXCEPTION, nullptr, FALSE);
  }
  for (tKVCHAINNODE* n = head_; n; n = n->next)
    if (n->host) n->host->Stop();
  running_ = FALSE;
  return S_OK;
}

// On success the caller holds one reference to the sample behind the data. It ends in
// ReleaseBuffer or in a Deliver that accepts the block.
HRESULT CKvGraph::GetBuffer(BYTE** data, LONG* bytes) {
  if (bytes) *bytes = 0;
  if (!data) return E_POINTER;
  *data = pool_ && allocator_ ? pool_->GetBuffer(allocator_.get()) : nullptr;
  if (!*data) return S_FALSE;
  if (bytes) *bytes = CKvSamplePool::SampleFromData(*data)->GetSize();
  return S_OK;
}

HRESULT CKvGraph::ReleaseBuffer(BYTE* data, IMediaSample* sample) {
  if (!data || !sample) return S_FALSE;
  sample->Release();
  return S_OK;
}

// The early returns leave the caller's reference alone. Past the size check the block is used up:
// it is stamped, sent to the first plug-in or to OutputStep, and released even if setting its
// length fails.
HRESULT CKvGraph::Deliver(BYTE* data, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME duration,
                          BOOL discontinuity) {
  // A refused block stays the caller's, to deliver later or give back.
  if (!running_) return E_UNEXPECTED;
  if (allocator_ && !allocator_->DeliveryAllowed()) return E_UNEXPECTED;
  CKvMediaSample* sample = CKvSamplePool::SampleFromData(data);
  // Only a buffer GetBuffer handed out can be delivered.
  if (!sample) return E_INVALIDARG;
  if (bytes < 0 || bytes > sample->GetSize()) return E_INVALIDARG;
  const REFERENCE_TIME end = start + duration;
  sample->SetTimes(start, duration, -1, -1);
  sample->SetDiscontinuity(restartPending_ || discontinuity);
  REFERENCE_TIME s = start;
  REFERENCE_TIME e = end;
  sample->SetTime(&s, &e);
  // Rearms the flags from which OutputStep recognises the first block after a start.
  if (restartPending_) {
    firstOutputPending_ = TRUE;
    outputLatch_ = FALSE;
  }
  if (restartPending_ || discontinuity) {
    for (tKVCHAINNODE* n = head_; n; n = n->next)
      if (n->host) n->host->ResetTime(start);
  }
  restartPending_ = FALSE;
  const WAVEFORMATEX* format = KvMediaType_Wave(inputType_);
  // The media time is the length of all blocks before this one: after 4410 frames at 44100 Hz it
  // is 1000000. The frame count is therefore raised after the stamp.
  LONGLONG position = 0;
  if (format && format->nSamplesPerSec)
    position = static_cast<LONGLONG>(static_cast<double>(framesDelivered_) * 1e7 / format->nSamplesPerSec + 0.5);
  sample->SetMediaTime(&position, &position);
  if (format && format->nBlockAlign) framesDelivered_ += bytes / format->nBlockAlign;
  HRESULT hr = sample->SetActualDataLength(bytes);
  if (SUCCEEDED(hr)) {
    // Blocks are never refused once they are on their way; what the
    // receiver answers is its own business.
    if (connected_ && firstInput_) {
      firstInput_->DeliverToPlugIn(sample);
    } else {
      OutputStep(sample);
    }
  }
  // The reference GetBuffer gave the caller ends here.
  sample->Release();
  return hr;
}

// The block goes to the callback with one reference that is not released here, so the callback
// takes it over. Without a callback it is released at once.
HRESULT CKvGraph::OutputStep(IMediaSample* sample) {
  IMediaSample* handed = nullptr;
  IKvMediaSampleEx* ex = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IKvMediaSampleEx, reinterpret_cast<void**>(&ex))) && ex) {
    handed = ex;
  } else {
    // A plug-in's own sample travels on inside one of ours.
    BYTE* data = pool_ && allocator_ ? pool_->GetBuffer(allocator_.get()) : nullptr;
    CKvMediaSample* wrapper = data ? CKvSamplePool::SampleFromData(data) : nullptr;
    // With no free buffer to wrap it in, the block is dropped and the plug-in still gets S_OK.
    if (!wrapper) return S_OK;
    sample->AddRef();
    wrapper->SetInner(sample);
    handed = wrapper;
  }
  if (!callback_) {
    handed->Release();
    return S_OK;
  }
  // The flag is 1 for a discontinuity or the first block after a start, otherwise 0. If that first
  // block arrives without a discontinuity mark, the latch is set and later blocks get 2 until the
  // next restart.
  LONG flag = 0;
  if (outputLatch_) {
    flag = 2;
  } else if (handed->IsDiscontinuity() == S_OK) {
    flag = 1;
    firstOutputPending_ = FALSE;
  } else if (firstOutputPending_) {
    flag = 1;
    firstOutputPending_ = FALSE;
    outputLatch_ = TRUE;
  }
  BYTE* data = nullptr;
  handed->GetPointer(&data);
  return callback_(this, KVGRAPH_CB_OUTPUT, context_, handed, data, handed->GetActualDataLength(), flag);
}
