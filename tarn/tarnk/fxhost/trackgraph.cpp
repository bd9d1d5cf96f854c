/*
 * Runs blocks of audio through one effect graph and hands back whatever the graph has finished.
 * Feed copies the caller's frames into buffers taken from the graph and delivers them; the graph
 * answers through OutputCallback, which queues finished blocks in a ring, and CopyOut drains that
 * ring into the caller's buffer. The ring and its indices are shared by the callback and the
 * processing calls under lock_. Init or InitWithOutput must come before Start, Stop and the
 * processing calls, while a graph may be set before or after it. Probe and MeasureTail each run a
 * complete session of their own.
 */
#include "tarnk/fxhost/trackgraph.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/com/unknown.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/fxhost/graph.h"

namespace {

// Both queue sizes count blocks, not frames or bytes: the ring starts with 1024 slots and gains
// 256 when a block arrives and finds it full.
constexpr LONG kQueueCapacity = 1024;
constexpr LONG kQueueGrowth = 256;
constexpr LONG kTrackMaximum = 32;
constexpr LONGLONG kTrackDuration = 100000;
// The WAVE_FORMAT_IEEE_FLOAT tag. Probe builds its format with it and MeasureTail refuses any
// other, since both fill buffers of float.
constexpr WORD kTrackTagFloat = 3;
constexpr DWORD kLowestMeasuredRate = 100;
constexpr LONG kProbeFrames = 1024;
constexpr LONGLONG kProbeDuration = 10000000;

// One block of graph output waiting to be read. unread counts down from length as CopyOut takes
// frames, so the next byte to read is at data + (length - unread).
struct QueueEntry {
  LONG length;
  LONG unread;
  BYTE* data;
  IMediaSample* sample;
};

// Converts frames to 100-nanosecond units, rounded to the nearest: 1024 frames at 44100 Hz are
// 232199.55 units, which adding 0.5 and truncating turns into 232200. A rate of 0 gives 0 instead
// of a division by zero.
LONGLONG Hns(LONGLONG frames, DWORD rate) {
  if (!rate) return 0;
  return static_cast<LONGLONG>(static_cast<double>(frames) * 1e7 / rate + 0.5);
}

class CKvTrackGraph final : public PlatComObject<IKvTrkGraph> {
 public:
  HRESULT STDMETHODCALLTYPE GetGraph(IKVGraphBuilder** out) override;
  HRESULT STDMETHODCALLTYPE SetGraph(IKVGraphBuilder* graph) override;
  HRESULT STDMETHODCALLTYPE Init(const WAVEFORMATEX* input, LONGLONG duration, IReferenceClock* clock,
                                 BOOL passWhenDry) override {
    return InitCommon(input, nullptr, duration, clock, passWhenDry);
  }
  HRESULT STDMETHODCALLTYPE InitWithOutput(const WAVEFORMATEX* input, WAVEFORMATEX* output, LONGLONG duration,
                                           IReferenceClock* clock) override {
    return InitCommon(input, output, duration, clock, FALSE);
  }
  HRESULT STDMETHODCALLTYPE Uninit() override;
  HRESULT STDMETHODCALLTYPE Start(LONG position) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE EndOfStream(BOOL flag) override;
  HRESULT STDMETHODCALLTYPE Probe() override;
  HRESULT STDMETHODCALLTYPE MeasureTail(GUID reserved, const WAVEFORMATEX* format, LONGLONG duration,
                                        LONG* tailFrames, IKvProgress* progress) override;
  LONG STDMETHODCALLTYPE ProcessInPlace(void* buffer, LONG position, LONG frames, BOOL restart, BOOL pass) override;
  LONG STDMETHODCALLTYPE Process(void* output, LONG capacity, const void* input, LONG position, LONG frames,
                                 BOOL restart) override;
  LONG STDMETHODCALLTYPE Read(void* buffer, LONG frames) override;
  LONG STDMETHODCALLTYPE GetQueuedFrames() override;
  HRESULT STDMETHODCALLTYPE SetHostCallback(KVHOSTCALLBACK callback, void* context) override {
    hostCallback_ = callback;
    hostContext_ = context;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetNotify(KVTRKNOTIFY notify, void* context) override {
    notify_ = notify;
    notifyContext_ = context;
    return S_OK;
  }

 private:
  // Uninit has to run while graph_ is still set, because Flush gives queued blocks back through
  // the graph. SetGraph(nullptr) then takes the host callback and the clock off the graph, which a
  // caller of GetGraph may still hold.
  ~CKvTrackGraph() override {
    if (initialised_) Uninit();
    if (graph_) SetGraph(nullptr);
    SetClock(nullptr);
  }
  HRESULT InitCommon(const WAVEFORMATEX* input, WAVEFORMATEX* output, LONGLONG duration, IReferenceClock* clock,
                     BOOL passWhenDry);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot drop its last reference in between.
  void SetClock(IReferenceClock* clock) {
    if (clock) KvFx_ClockUnknown(clock)->AddRef();
    if (clock_) KvFx_ClockUnknown(clock_)->Release();
    clock_ = clock;
  }
  HRESULT AttachGraph(IKVGraphBuilder* graph);
  void Feed(const BYTE* source, LONG frames);
  void Enqueue(const QueueEntry& entry);
  void Flush();
  LONG CopyOut(BYTE* buffer, LONG frames);
  LONG QueuedFramesLocked();
  void NotifyDry();
  static LONG OutputCallback(IKVGraphBuilder* graph, UINT code, void* context, IMediaSample* sample, BYTE* data,
                             LONG bytes, LONG flag);
  static HRESULT ForwardHost(IKVGraphBuilder* graph, UINT code, void* context, DWORD nodeId, IMediaParams* params,
                             IMediaParamInfo* info, LONGLONG start, LONGLONG duration, DWORD flags);

  WAVEFORMATEX input_{};
  WAVEFORMATEX output_{};
  // Keeps this default until Init stores the caller's value, so a graph made by GetGraph before
  // Init still receives a duration.
  LONGLONG duration_ = kTrackDuration;
  IReferenceClock* clock_ = nullptr;
  BOOL passWhenDry_ = FALSE;
  // Set when the graph had fewer frames ready than a call asked for. It stays set until the next
  // Init or until the graph reports a connect or disconnect, so with pass-through on, later calls
  // keep going around the graph instead of switching back in mid-stream.
  BOOL dry_ = FALSE;
  BOOL initialised_ = FALSE;
  // Tells Stop that EndOfStream has already stopped the graph.
  BOOL stopped_ = FALSE;
  BOOL outputDiffers_ = FALSE;
  // Initialised by InitCommon and deleted by Uninit, so code that can run outside that span tests
  // ring_ or initialised_ before entering it.
  CRITICAL_SECTION lock_{};
  PlatComPtr<IKVGraphBuilder> graph_;
  LONG maximum_ = kTrackMaximum;
  QueueEntry* ring_ = nullptr;
  LONG capacity_ = kQueueCapacity;
  // read_ is the oldest block and write_ the next free slot. They are equal both when the ring is
  // empty and when it is full; queued_ tells the two apart.
  LONG read_ = 0;
  LONG write_ = 0;
  LONG queued_ = 0;
  // A restart passes through two flags. restartPending_ waits for the next block Feed sends, which
  // is marked as a discontinuity and raises discarding_. While discarding_ is set, the queue
  // counts as empty and late output is given back.
  BOOL restartPending_ = FALSE;
  BOOL discarding_ = FALSE;
  LONG position_ = 0;
  KVHOSTCALLBACK hostCallback_ = nullptr;
  void* hostContext_ = nullptr;
  KVTRKNOTIFY notify_ = nullptr;
  void* notifyContext_ = nullptr;
  BOOL firstOutputNotified_ = FALSE;
};

// Starts a session, ending a running one first. The format is kept without extra bytes (cbSize 0),
// and the output format equals the input unless the caller passed output and a graph is there to
// say otherwise. If the ring cannot be allocated, initialised_ stays FALSE and the lock is never
// created, so Uninit has nothing to undo.
HRESULT CKvTrackGraph::InitCommon(const WAVEFORMATEX* input, WAVEFORMATEX* output, LONGLONG duration,
                                  IReferenceClock* clock, BOOL passWhenDry) {
  if (!input) return E_POINTER;
  if (initialised_) Uninit();
  input_ = *input;
  input_.cbSize = 0;
  output_ = input_;
  duration_ = duration;
  stopped_ = FALSE;
  outputDiffers_ = output != nullptr;
  SetClock(clock);
  if (graph_) {
    graph_->SetProperty(KVGRAPH_PROP_DURATION, &duration_);
    graph_->SetSyncSource(clock_);
    graph_->SetFormat(&input_, outputDiffers_);
    if (outputDiffers_) graph_->GetOutputFormat(&output_);
  }
  if (output) *output = output_;
  passWhenDry_ = passWhenDry;
  dry_ = FALSE;
  ring_ = new (std::nothrow) QueueEntry[kQueueCapacity]();
  if (!ring_) return E_OUTOFMEMORY;
  capacity_ = kQueueCapacity;
  read_ = write_ = queued_ = 0;
  InitializeCriticalSection(&lock_);
  initialised_ = TRUE;
  return S_OK;
}

// Flush must come first: it needs the ring and the lock, and it gives the waiting blocks back. A
// second call answers S_FALSE.
HRESULT CKvTrackGraph::Uninit() {
  if (!initialised_) return S_FALSE;
  Flush();
  delete[] ring_;
  ring_ = nullptr;
  DeleteCriticalSection(&lock_);
  initialised_ = FALSE;
  return S_OK;
}

// Connects a graph to this object with the current duration, clock and format, so a graph set
// before Init works with defaults that InitCommon later replaces. Only the result of the graph's
// own Init is reported.
HRESULT CKvTrackGraph::AttachGraph(IKVGraphBuilder* graph) {
  graph->SetProperty(KVGRAPH_PROP_DURATION, &duration_);
  const HRESULT hr = graph->Init(0, &OutputCallback, this);
  graph->SetSyncSource(clock_);
  graph->SetFormat(&input_, outputDiffers_);
  graph->SetHostCallback(&ForwardHost, this);
  return hr;
}

// Creates the graph on first use and returns the same one afterwards. graph_ keeps one reference
// and Detach hands the local one to the caller, who must release it. The maximum is set only on
// graphs made here, not on those given to SetGraph.
HRESULT CKvTrackGraph::GetGraph(IKVGraphBuilder** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (graph_) return graph_.CopyTo(out);
  PlatComPtr<IKVGraphBuilder> graph;
  KV_RETURN_IF_FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid()));
  HRESULT hr = graph->InitNew();
  if (FAILED(hr)) return hr;
  graph->SetProperty(KVGRAPH_PROP_MAXIMUM, &maximum_);
  hr = AttachGraph(graph.get());
  graph_ = graph;
  *out = graph.Detach();
  return hr;
}

HRESULT CKvTrackGraph::SetGraph(IKVGraphBuilder* graph) {
  if (graph_) {
    graph_->SetHostCallback(nullptr, nullptr);
    graph_->SetSyncSource(nullptr);
  }
  graph_ = PlatComPtr<IKVGraphBuilder>(graph);
  if (!graph) return S_OK;
  return AttachGraph(graph);
}

// Rebuilds the connection for a new run. Old blocks are flushed once the graph is disconnected, so
// none of them is read as output of the new run. dry_ is not reset here but by the connect and
// disconnect codes that reach OutputCallback.
HRESULT CKvTrackGraph::Start(LONG position) {
  if (!initialised_) return E_UNEXPECTED;
  stopped_ = FALSE;
  if (graph_) {
    graph_->Stop(FALSE);
    graph_->Disconnect();
    Flush();
    graph_->SetFormat(&input_, outputDiffers_);
    graph_->Connect();
    graph_->Run(KvSamplesToNanoTime(position, input_.nSamplesPerSec));
  }
  position_ = position;
  return S_OK;
}

HRESULT CKvTrackGraph::Stop() {
  if (!initialised_) return E_UNEXPECTED;
  if (graph_) {
    if (!stopped_) graph_->Stop(FALSE);
    stopped_ = FALSE;
    Flush();
    graph_->Disconnect();
    // Blocks queued after the first Flush and before Disconnect finished are given back here.
    Flush();
  }
  return S_OK;
}

// Stops the graph but leaves the queue alone, so Read can still fetch the finished frames. Stop
// empties it later.
HRESULT CKvTrackGraph::EndOfStream(BOOL flag) {
  if (!initialised_) return E_UNEXPECTED;
  if (graph_) {
    graph_->Stop(flag);
    stopped_ = TRUE;
  }
  return S_OK;
}

// Splits the input over as many graph buffers as it needs: with 8-byte frames and 4096-byte
// buffers, 1024 frames go out as two blocks of 512. Each buffer obtained is either delivered,
// which passes it to the graph, or released here. Frames the graph has no buffer for are dropped,
// not kept for the next call.
void CKvTrackGraph::Feed(const BYTE* source, LONG frames) {
  const LONG align = input_.nBlockAlign;
  while (frames > 0 && graph_ && align) {
    BYTE* data = nullptr;
    LONG bytes = 0;
    if (graph_->GetBuffer(&data, &bytes) != S_OK || !data) return;
    const LONG n = std::min(bytes / align, frames);
    if (n <= 0) {
      CKvSamplePool::SampleFromData(data)->Release();
      return;
    }
    std::memcpy(data, source, static_cast<size_t>(n) * align);
    const LONGLONG start = Hns(position_, input_.nSamplesPerSec);
    const LONGLONG duration = Hns(n, input_.nSamplesPerSec);
    BOOL discontinuity = FALSE;
    // Only the first block after a restart carries the discontinuity. discarding_ is raised before
    // Deliver because output may come back while that call is still running.
    if (restartPending_) {
      discontinuity = TRUE;
      discarding_ = TRUE;
      restartPending_ = FALSE;
    }
    if (FAILED(graph_->Deliver(data, n * align, start, duration, discontinuity))) {
      // A refused block is still ours to give back.
      CKvSamplePool::SampleFromData(data)->Release();
      return;
    }
    position_ += n;
    source += static_cast<size_t>(n) * align;
    frames -= n;
  }
}

void CKvTrackGraph::Enqueue(const QueueEntry& entry) {
  PlatCriticalSectionLock held(&lock_);
  if (queued_ == capacity_) {
    auto* grown = new (std::nothrow) QueueEntry[capacity_ + kQueueGrowth]();
    if (!grown) {
      entry.sample->Release();
      return;
    }
    // Unrolls the ring so that the oldest block lands in slot 0. With capacity 1024 and read_ at
    // 1000, block 24 comes from slot (1000 + 24) % 1024 = 0. Copying the slots straight across
    // would break the order at the wrap.
    for (LONG i = 0; i < queued_; ++i) grown[i] = ring_[(read_ + i) % capacity_];
    delete[] ring_;
    ring_ = grown;
    read_ = 0;
    write_ = queued_;
    capacity_ += kQueueGrowth;
  }
  ring_[write_] = entry;
  write_ = (write_ + 1) % capacity_;
  ++queued_;
}

// Gives back every queued block and resets the indices. Without a ring there may be no lock
// either, hence the test before it is entered.
void CKvTrackGraph::Flush() {
  if (!ring_) return;
  PlatCriticalSectionLock held(&lock_);
  while (queued_ > 0) {
    QueueEntry& e = ring_[read_];
    if (graph_) graph_->ReleaseBuffer(e.data, e.sample);
    else if (e.sample) e.sample->Release();
    e = QueueEntry{};
    read_ = (read_ + 1) % capacity_;
    --queued_;
  }
  read_ = write_ = 0;
}

// Counts whole output frames that CopyOut could deliver now. The caller must already hold lock_.
LONG CKvTrackGraph::QueuedFramesLocked() {
  if (discarding_ || !output_.nBlockAlign) return 0;
  LONG frames = 0;
  for (LONG i = 0; i < queued_; ++i) {
    const QueueEntry& e = ring_[(read_ + i) % capacity_];
    if (e.unread <= 0) break;
    frames += e.unread / output_.nBlockAlign;
  }
  return frames;
}

LONG CKvTrackGraph::GetQueuedFrames() {
  if (!initialised_) return 0;
  PlatCriticalSectionLock held(&lock_);
  return QueuedFramesLocked();
}

// Moves up to the requested number of frames from the oldest blocks to the buffer and returns how
// many it got. A block may be used up over several calls: with length 4096 and unread 1024,
// copying resumes at byte 3072.
LONG CKvTrackGraph::CopyOut(BYTE* buffer, LONG frames) {
  const LONG align = output_.nBlockAlign;
  if (discarding_ || !align) return 0;
  LONG copied = 0;
  while (copied < frames) {
    QueueEntry entry{};
    {
      PlatCriticalSectionLock held(&lock_);
      if (queued_ == 0 || ring_[read_].unread <= 0) break;
      entry = ring_[read_];
    }
    const LONG n = std::min(frames - copied, entry.unread / align);
    if (n <= 0) break;
    std::memcpy(buffer + static_cast<size_t>(copied) * align, entry.data + (entry.length - entry.unread),
                static_cast<size_t>(n) * align);
    copied += n;
    PlatCriticalSectionLock held(&lock_);
    QueueEntry& e = ring_[read_];
    e.unread -= n * align;
    // Less than one whole frame left means the block is finished; a partial frame at its end is
    // dropped with it.
    if (e.unread < align) {
      if (graph_) graph_->ReleaseBuffer(e.data, e.sample);
      e = QueueEntry{};
      read_ = (read_ + 1) % capacity_;
      --queued_;
    }
  }
  return copied;
}

LONG CKvTrackGraph::Read(void* buffer, LONG frames) {
  if (!initialised_) return E_UNEXPECTED;
  if (!buffer || frames <= 0) return 0;
  return CopyOut(static_cast<BYTE*>(buffer), frames);
}

// Marks the chain as dry and tells the listener with flag 0. Setting firstOutputNotified_ keeps
// OutputCallback from announcing a first output afterwards, until the graph connects or
// disconnects again.
void CKvTrackGraph::NotifyDry() {
  dry_ = TRUE;
  if (notify_) {
    notify_(this, KVTRK_NOTIFY_OUTPUT, notifyContext_, 0);
    firstOutputNotified_ = TRUE;
  }
}

// Feeds the block, then overwrites it from the start with finished output. If 512 frames go in and
// 300 are ready, the chain is dry: with pass-through the call returns 512 and leaves the input
// untouched, otherwise it returns 300 and the rest of the buffer still holds input.
LONG CKvTrackGraph::ProcessInPlace(void* buffer, LONG position, LONG frames, BOOL restart, BOOL pass) {
  if (!initialised_) return E_UNEXPECTED;
  if ((passWhenDry_ || pass) && dry_) {
    position_ += frames;
    return frames;
  }
  if (restart) {
    restartPending_ = TRUE;
    position_ = position;
  }
  Feed(static_cast<const BYTE*>(buffer), frames);
  const LONG queued = GetQueuedFrames();
  if (queued < frames && !dry_) NotifyDry();
  if ((passWhenDry_ || pass) && dry_) {
    position_ += frames;
    return frames;
  }
  const LONG copied = queued > 0 ? CopyOut(static_cast<BYTE*>(buffer), frames) : 0;
  if (copied < frames) dry_ = TRUE;
  position_ += frames;
  restartPending_ = FALSE;
  return copied;
}

// Like ProcessInPlace, but with separate buffers and possibly different formats: frames counts
// input and capacity counts output. Here pass-through depends on passWhenDry_ alone and has to
// copy through KvAudio_Copy, since the output buffer does not already hold the input.
LONG CKvTrackGraph::Process(void* output, LONG capacity, const void* input, LONG position, LONG frames,
                            BOOL restart) {
  if (!initialised_) return E_UNEXPECTED;
  auto passThrough = [&] {
    const LONG n = std::min(capacity, frames);
    KvAudio_Copy(&output_, output, &input_, input, n, 1.0f);
    position_ += frames;
    return n;
  };
  if (passWhenDry_ && dry_) return passThrough();
  if (restart) {
    restartPending_ = TRUE;
    position_ = position;
  }
  Feed(static_cast<const BYTE*>(input), frames);
  if (GetQueuedFrames() < capacity && !dry_) dry_ = TRUE;
  if (passWhenDry_ && dry_) return passThrough();
  const LONG copied = CopyOut(static_cast<BYTE*>(output), capacity);
  if (copied < capacity) dry_ = TRUE;
  position_ += frames;
  restartPending_ = FALSE;
  return copied;
}

// Receives the graph's events and finished blocks. A block that arrives here is either queued or
// given back at once. A block without data, or one that comes when there is no ring, is never
// queued.
LONG CKvTrackGraph::OutputCallback(IKVGraphBuilder* graph, UINT code, void* context, IMediaSample* sample,
                                   BYTE* data, LONG bytes, LONG flag) {
  auto* self = static_cast<CKvTrackGraph*>(context);
  switch (code) {
    case KVGRAPH_CB_INIT: self->firstOutputNotified_ = FALSE; return 1;
    case KVGRAPH_CB_CONNECTED:
    case KVGRAPH_CB_DISCONNECTED:
      self->dry_ = FALSE;
      self->firstOutputNotified_ = FALSE;
      return 1;
    case KVGRAPH_CB_PAGESCLOSED: return 0;
    case KVGRAPH_CB_OUTPUT: break;
    default: return 1;
  }
  // Bit 2 ends discarding and keeps what is queued. Bit 1 marks the block that ends discarding by
  // flushing the old run's queue first.
  if (flag & 2) self->discarding_ = FALSE;
  if (self->discarding_ && !(flag & 1)) {
    // A late block of the previous run.
    graph->ReleaseBuffer(data, sample);
  } else {
    if (self->discarding_) {
      self->Flush();
      self->discarding_ = FALSE;
    }
    if (bytes > 0 && self->ring_) {
      self->Enqueue(QueueEntry{bytes, bytes, data, sample});
    } else {
      graph->ReleaseBuffer(data, sample);
    }
  }
  if (!self->firstOutputNotified_) {
    if (self->notify_) self->notify_(self, KVTRK_NOTIFY_OUTPUT, self->notifyContext_, self->dry_ ? 0 : 1);
    self->firstOutputNotified_ = TRUE;
  }
  return 1;
}

// Passes the graph's host calls on with the context given to SetHostCallback in place of this
// object. Without a callback it answers 1.
HRESULT CKvTrackGraph::ForwardHost(IKVGraphBuilder* graph, UINT code, void* context, DWORD nodeId,
                                   IMediaParams* params, IMediaParamInfo* info, LONGLONG start, LONGLONG duration,
                                   DWORD flags) {
  auto* self = static_cast<CKvTrackGraph*>(context);
  if (!self->hostCallback_) return 1;
  return self->hostCallback_(graph, code, self->hostContext_, nodeId, params, info, start, duration, flags);
}

// Tests whether the chain returns 1024 frames of silence in the same call that supplied them: 0 if
// it does, 1 if it ran dry. Both are success codes. A session already running is ended by Init.
HRESULT CKvTrackGraph::Probe() {
  WAVEFORMATEX format{};
  format.wFormatTag = kTrackTagFloat;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.nAvgBytesPerSec = 352800;
  format.nBlockAlign = 8;
  format.wBitsPerSample = 32;
  KV_RETURN_IF_FAILED(Init(&format, kProbeDuration, nullptr, FALSE));
  auto* block = new (std::nothrow) float[kProbeFrames * 2];
  if (!block) {
    Uninit();
    return E_OUTOFMEMORY;
  }
  Start(0);
  std::fill(block, block + kProbeFrames * 2, 0.0f);
  ProcessInPlace(block, 0, kProbeFrames, FALSE, FALSE);
  // Read before Stop, because the disconnect there clears dry_.
  const BOOL ranDry = dry_;
  Stop();
  Uninit();
  delete[] block;
  return ranDry ? 1 : 0;
}

// Sends one second of tone and then silence through the chain, and counts output frames until ten
// seconds in a row are silent or 31 seconds have passed. Neither form of pass-through is on, so
// only the chain's own output is judged. It refuses to run inside an existing session.
HRESULT CKvTrackGraph::MeasureTail(GUID reserved, const WAVEFORMATEX* format, LONGLONG duration, LONG* tailFrames,
                                   IKvProgress* progress) {
  if (!format || !tailFrames) return E_POINTER;
  // Below 100 Hz the tone's step would divide by zero.
  if (initialised_ || reserved != GUID_NULL || format->wFormatTag != kTrackTagFloat ||
      format->nSamplesPerSec < kLowestMeasuredRate || !format->nBlockAlign || !format->nChannels)
    return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(Init(format, duration, nullptr, FALSE));
  const LONG rate = static_cast<LONG>(format->nSamplesPerSec);
  *tailFrames = rate;
  const LONG channels = format->nChannels;
  auto* buffer = new (std::nothrow) float[static_cast<size_t>(rate) * channels]();
  if (!buffer) {
    Uninit();
    return E_OUTOFMEMORY;
  }
  double p = 0;
  // p swings between -1 and 1 in steps of 1/441 at 44100 Hz, so a full cycle takes 1764 frames, a
  // tone of about 25 Hz. It goes to the first two channels; further ones stay silent.
  double step = 1.0 / (rate / 100);
  for (LONG i = 0; i < rate; ++i) {
    const float s = static_cast<float>(std::sin(p));
    buffer[static_cast<size_t>(i) * channels] = s;
    if (channels >= 2) buffer[static_cast<size_t>(i) * channels + 1] = s;
    p += step;
    if (p >= 1.0 || p <= -1.0) step = -step;
  }
  const LONG limit = 31 * rate;
  const LONG silenceNeeded = 10 * rate;
  Start(0);
  if (progress) progress->Start(0, limit);
  LONG processed = 0;
  LONG run = 0;
  LONG counted = 0;
  bool done = false;
  bool cancelled = false;
  while (processed < limit && !done) {
    const LONG k = ProcessInPlace(buffer, processed, rate, FALSE, FALSE);
    // A chain that gave nothing back still moved on by a second.
    processed += k > 0 ? k : rate;
    if (progress && progress->Report(processed) == KVERR_CANCELLED) {
      cancelled = true;
      break;
    }
    for (LONG i = 0; i < k && !done; ++i) {
      if (KvAudio_HasSound(format, buffer + static_cast<size_t>(i) * channels, 1) == 1) {
        run = 0;
      } else if (++run >= silenceNeeded) {
        done = true;
      }
      ++counted;
    }
    // After the first pass the input is silence. The buffer must be cleared each time because
    // ProcessInPlace left output in it.
    std::fill(buffer, buffer + static_cast<size_t>(rate) * channels, 0.0f);
  }
  Stop();
  Uninit();
  delete[] buffer;
  HRESULT status = S_OK;
  if (progress) status = progress->Report(limit);
  if (cancelled) {
    *tailFrames = 0;
    return KVERR_CANCELLED;
  }
  if (!done) {
    *tailFrames = 30 * rate;
    return status;
  }
  // Takes off the tone's second and the closing silence. At 44100 Hz, an echo lasting two seconds
  // past the tone gives 573300 counted frames, less 485100, so 88200. A chain without a tail gives
  // 0 or less and answers S_FALSE.
  const LONG tail = counted - (rate + silenceNeeded);
  *tailFrames = std::clamp<LONG>(tail, 0, processed);
  return tail <= 0 ? S_FALSE : S_OK;
}

}  // namespace

HRESULT KvMixer_CreateTrackGraph(IKvTrkGraph** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* track = new (std::nothrow) CKvTrackGraph();
  if (!track) return E_OUTOFMEMORY;
  *out = track;
  return S_OK;
}

HRESULT KvAudio_CreateTrackGraph(IKvTrkGraph** out) { return KvMixer_CreateTrackGraph(out); }
