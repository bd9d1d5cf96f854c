// The render pass: one device block for a hardware port. The port plays its
// staging block out at the varispeed rate and refills it by pulling a new
// source block through the graph; every request to the program goes through
// CallSource. Nothing here allocates or waits beyond the mixer lock.
#include <cstring>

#include "tarnk/core/startup/timebase.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mixchannels.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/looparith.h"
#include "tarnk/engine/tempoticks.h"

namespace kvengine {

// Renders one device block at a time for a hardware port, from the driver's buffer down to the
// program's source callback. RenderBlock takes in the driver's record, holds the mixer lock and
// chooses between silence, monitoring and play. For play, RenderPort drains the staging block
// through CopyStaged at rate 1 or ProduceAtRate at other rates, and calls RenderSourceBlock only
// once staged_ has dropped to 0. RenderSourceBlock pulls the graph into the staging block and then
// moves the play position and the loop state. The calls to the program share one record in the
// context, so a field that a call doesn't write keeps its earlier value.
KvRenderContext::KvRenderContext() {
  InitializeCriticalSection(&lock);
  record.mixerType = KVMIXER_STEREO;
}

KvRenderContext::~KvRenderContext() { DeleteCriticalSection(&lock); }

// Both copies have to change together: the loop arithmetic and the mix call read format_, while
// the program sees the record's copy.
void KvRenderContext::SetFormat(const WAVEFORMATEX& format) {
  format_ = format;
  record.format = format;
}

// Fills the shared record, then hands it to the program and returns its answer. A message outside
// 4 to 42, one not handled by the switch, or a repeated position report is answered 0 here without
// reaching the program.
LONG KvRenderContext::CallSource(CKvMixerPort* port, DWORD message, void* buffer, DWORD flags, DWORD_PTR request,
                                 double rate, int64_t position, DWORD_PTR a10, DWORD_PTR a12, DWORD_PTR a13,
                                 const KvBlockInfo* info) {
  if (!source) return -1;
  if (message < 4 || message > 42) return 0;
  _tmixercb& r = record;
  r.mixer = mixer;
  r.rate = rate;
  r.position = position;
  r.mixerType = mixerType;
  r.source = static_cast<IKVMixerIn*>(port);  // the program reads the port through its interface
  r.busType = port ? port->GetBusType() : 0;
  r.tempo = 0.0;
  r.requestFlags = 0;
  if (info) {
    // The valid word decides which driver fields are copied. Fields left out keep the values of an
    // earlier call, so the program must test requestFlags, which starts from zero on each call,
    // before it reads them.
    const DWORD valid = info->At<DWORD>(kBlockInfoValid);
    r.requestFlags |= kCbInfoGiven;
    r.infoTicksPerQuarter = info->At<DWORD>(kBlockInfoTicksPerQuarter);
    if (valid & 0x10) {
      r.tempo = info->At<double>(kBlockInfoTempo);
      r.requestFlags |= kCbTempoValid;
    }
    if (valid & 0x20) {
      r.infoSignature = info->At<int64_t>(kBlockInfoSignature);
      r.requestFlags |= kCbSignatureValid;
    }
    if (valid & 0x40) {
      r.infoLoopWords[0] = info->At<int64_t>(kBlockInfoTickLoopStart);
      r.infoLoopWords[1] = info->At<int64_t>(kBlockInfoTickLoopEnd);
      r.infoLoopFlag = info->At<DWORD>(kBlockInfoLoopOn);
      r.requestFlags |= kCbLoopWordsValid;
    }
    if (valid & 0x80) {
      r.infoSamplePosition = info->At<int64_t>(kBlockInfoTickPosition);
      r.requestFlags |= kCbSamplePositionValid;
    }
  }
  DWORD_PTR portValue = 0;
  switch (message) {
    case 4:
    case 8:
    case 12:
      // These messages concern the whole mixer, so the record names no source even when a port was
      // passed in.
      r.source = nullptr;
      break;
    case kMsgPositionReport:
      // A report that repeats the last one sent is dropped. With a driver record its tick position
      // is compared and the position argument plays no part; without one the argument is compared.
      // The two memories are separate, so switching between the cases doesn't disturb either.
      if (info) {
        const int64_t at = info->At<int64_t>(kBlockInfoTickPosition);
        if (at == lastSentInfoPosition) return 0;
        lastSentInfoPosition = at;
      } else {
        if (position == lastSentPosition) return 0;
        lastSentPosition = position;
      }
      break;
    case kMsgTrackAudio: {
      r.requestValue = request;
      // The program gets a message number that depends on the bus: 23 for hardware, 25 for
      // effects, 26 for preview, and 22 for the others. Bit 0x01000000 makes the call a preview
      // whatever the port is. For example, flags 0x09000000 on a hardware port send message 26
      // with 0x08000000 set in requestFlags.
      r.requestFlags |= flags & (0x20000000 | 0x10000000 | 0x04000000 | 0x08000000);
      if (flags & 0x01000000) r.busType = KVBUS_PREVIEW;
      switch (r.busType) {
        case KVBUS_HARDWARE: message = 23; break;
        case KVBUS_FX: message = 25; break;
        case KVBUS_PREVIEW: message = 26; break;
        default: break;
      }
      portValue = port ? port->UserValue() : 0;
      break;
    }
    case 31:
    case 32:
    case 33:
    case 34:
      r.requestValue = request;
      if (message == 32) r.requestFlags |= flags & 0x10000000;
      portValue = port ? port->UserValue() : 0;
      break;
    case 42:
      r.requestValue = 0;
      break;
    default:
      // Only the listed numbers pass through unchanged. Message 5, for instance, is answered 0,
      // and so is a 23, 25 or 26 given by the caller, since those go out only as rewritten forms
      // of 22.
      if (message != 6 && message != 7 && message != 9 && message != 10 && message != 13 && message != 14 &&
          message != 15 && message != 18)
        return 0;
      break;
  }
  return source(&r, message, sourceContext, portValue, reinterpret_cast<DWORD_PTR>(buffer), a10, a12, a13);
}

// Reuses the record that CallSource fills but sets only four of its fields, so the others still
// describe an earlier call. Source and destination are both given as the mixing format, so buffers
// in another format must be converted before they come here.
LONG KvRenderContext::MixThroughCallback(CKvMixerPort* src, DWORD_PTR a3, int64_t position, LONG frames,
                                         void* destination, const void* sourceBuffer) {
  if (!src) return 1;
  record.rate = 1.0;
  record.position = position;
  record.mixerType = mixerType;
  record.source = static_cast<IKVMixerIn*>(src);
  if (!mix) return 1;
  double values[5];
  src->PanValues(values);
  return mix(&record, &format_, destination, &format_, sourceBuffer, frames, values, src->ChannelGains(), a3,
             src->PanWord(), 0);
}

bool KvBlockInfoFramesUsable(int64_t frames) { return frames >= 0 && frames <= kMaxDriverFrames; }

KvBlockTicks KvBlockInfoTicks(const KvBlockInfo* info, DWORD mixingRate) {
  KvBlockTicks t;
  if (!info || !(info->At<DWORD>(kBlockInfoValid) & 0x80)) return t;
  t.position = info->At<int64_t>(kBlockInfoPosition);
  t.tick = info->At<int64_t>(kBlockInfoTickPosition);
  // A fresh result is returned so that the rejected position and tick don't leak out beside given
  // = false.
  if (!KvBlockInfoFramesUsable(t.position) || t.tick < 0) return KvBlockTicks{};
  t.given = true;
  const double tempo = info->At<double>(kBlockInfoTempo);
  const DWORD ppq = info->At<DWORD>(kBlockInfoTicksPerQuarter);
  const DWORD rate = info->At<DWORD>(kBlockInfoSampleRate);
  // A tempo outside what any transport plays gives no tick rate rather than
  // an infinite or negative one.
  if (tempo > 0.0 && tempo < 10000.0)
    t.framesPerTick =
        60.0 * static_cast<double>(rate ? rate : mixingRate) / (tempo * (ppq ? ppq : KVTEMPO_TICKSPERQUARTER));
  return t;
}

void KvRenderContext::UpdateTransportLoop(const KvBlockInfo& info) {
  _tag_looppoint& L = record.loop;
  const DWORD rate = format_.nSamplesPerSec;
  const int kind = static_cast<int>(info.At<DWORD>(kBlockInfoKind));
  // The record comes from the driver: a loop it cannot mean (negative, past
  // any project, or ending before it starts) leaves the loop as it is.
  if (kind == 1 && (!KvBlockInfoFramesUsable(info.At<int64_t>(kBlockInfoLoopStart)) ||
                    !KvBlockInfoFramesUsable(info.At<int64_t>(kBlockInfoLoopLength)))) {
    return;
  }
  if (kind == 2 && (!KvBlockInfoFramesUsable(info.At<int64_t>(kBlockInfoTickLoopStart)) ||
                    !KvBlockInfoFramesUsable(info.At<int64_t>(kBlockInfoTickLoopEnd)) ||
                    info.At<int64_t>(kBlockInfoTickLoopEnd) < info.At<int64_t>(kBlockInfoTickLoopStart))) {
    return;
  }
  if (kind == 1) {
    // The driver gives frames; the time fields follow from them in 100-ns
    // units, so that a loop read back as time is right.
    const int64_t start = info.At<int64_t>(kBlockInfoLoopStart);
    if (start != L.startFrames) {
      L.startFrames = start;
      L.startTime = KvSamplesToNanoTime(start, rate);
    }
    const int64_t length = info.At<int64_t>(kBlockInfoLoopLength);
    if (length != L.lengthFrames) {
      L.lengthFrames = length;
      L.lengthTime = KvSamplesToNanoTime(length, rate);
    }
    L.kind = 1;
    L.looping = static_cast<int32_t>(info.At<DWORD>(kBlockInfoLoopOn));
  } else if (kind == 2) {
    bool changed = false;
    const int64_t start = info.At<int64_t>(kBlockInfoTickLoopStart);
    const int64_t end = info.At<int64_t>(kBlockInfoTickLoopEnd);
    if (L.startFrames + L.lengthFrames != end) {
      L.lengthFrames = end - start;
      L.lengthTime = -1;
      changed = true;
    }
    if (L.startFrames != start) {
      L.startFrames = start;
      L.startTime = -1;
      changed = true;
    }
    L.kind = 2;
    const int32_t enabled = static_cast<int32_t>(info.At<DWORD>(kBlockInfoTickLoopOn));
    if (L.looping != enabled) {
      L.looping = enabled;
      changed = true;
    }
    // The driver may repeat the same loop with every block, so the program hears message 7 only
    // when something differs. The call doesn't go through CallSource: requestFlags is added to
    // rather than cleared, and the rest of the record stays as the last call left it.
    if (changed) {
      record.requestFlags |= 0x20000;
      record.infoTicksPerQuarter = info.At<DWORD>(kBlockInfoTicksPerQuarter);
      if (source) source(&record, 7, sourceContext, 0, 0, 0, 0, 0);
    }
  }
  L.reserved0 = 0;
  L.reserved1 = 0;
}

LONG KvRenderContext::RenderBlock(CKvHardwarePort* port, void* buffer, LONG frames, const KvBlockInfo* info) {
  if (!port || !buffer || frames <= 0) return 0;
  if (info) UpdateTransportLoop(*info);
  // Held until the block is finished, so the program's source callbacks run inside the mixer lock.
  PlatCriticalSectionLock hold(&lock);
  if (info) {
    // The graph is given the context's own copy, not the driver's pointer. Without a record the
    // pointer is cleared, so that nothing reads the previous block's values.
    blockInfo = *info;
    blockInfoPtr = &blockInfo;
  } else {
    blockInfoPtr = nullptr;
  }
  const DWORD ts = transportState.load(std::memory_order_acquire);
  const WAVEFORMATEX& fmt = port->PortFormat();
  if (!(engineState.load(std::memory_order_acquire) & kEsDeviceActive) || (ts & (kTsSeeking | kTsSeeking2))) {
    KvAudio_FillSilence(&fmt, buffer, static_cast<DWORD>(frames));
  } else if (!(ts & (kTsPlaying | kTsPreview))) {
    if (ts & kTsArmed)
      port->MonitorBlock(buffer, frames, blockInfoPtr);
    else
      KvAudio_FillSilence(&fmt, buffer, static_cast<DWORD>(frames));
  } else {
    if ((ts & kTsPlaying) && playStartSample < 0) playStartSample = port->SampleCounter();
    if (ts & kTsPreview) port->MarkPreviewDeviceStart();
    port->RenderPort(buffer, frames, blockInfoPtr);
  }
  // Each active port brings its own block for the same stretch of time, so the frame counter moves
  // once per round. With two ports and 512 frames, the first call only counts and the second adds
  // 512 and starts a new round. Silent blocks count too.
  if (++blockCounter >= (activePorts ? activePorts : 1)) {
    frameCounter += frames;
    blockCounter = 0;
  }
  port->CountRenderedFrames(frames);
  return frames;
}

// Staged frames are the tail of the staging block, so reading starts at blockUsed_ - staged_. With
// 480 used and 180 still staged, it starts at frame 300. It may return fewer frames than asked
// for, and RenderPort then refills and calls again.
LONG CKvHardwarePort::CopyStaged(void* buffer, LONG count) {
  if (staged_ <= 0 || count <= 0) return 0;
  const LONG take = count < staged_ ? count : staged_;
  const BYTE* from = staging_ + static_cast<size_t>(blockUsed_ - staged_) * connection_.nBlockAlign;
  KvAudio_Copy(&portFormat_, buffer, &connection_, from, take, outputGain_);
  staged_ -= take;
  return take;
}

// Converts `taken` frames in the scratch area into `produce` frames at the
// output; the scratch area is large enough for any staged block, so a rate
// above 1 never writes past the device buffer.
LONG CKvHardwarePort::ProduceAtRate(BYTE* out, LONG taken, LONG produce) {
  const DWORD align = connection_.nBlockAlign;
  // Converted frames go behind the first stagingCapacity_ frames of the scratch area, so that
  // output never overwrites input still to be read. Equal counts need no conversion and are used
  // where they lie.
  BYTE* converted = scratch_ + static_cast<size_t>(stagingCapacity_) * align;
  bool done = false;
  if (taken == produce) {
    converted = scratch_;
    done = true;
  } else if (converter_) {
    KvAudio_ResampleReset(converter_, KvAudio_GetSampleType(&connection_), taken, produce, connection_.nChannels,
                          FALSE);
    done = KvAudio_ResampleStupid(converter_, converted, produce, scratch_, taken) == produce;
  }
  if (!done) {
    // Without a converter: nearest frame.
    for (LONG i = 0; i < produce; ++i) {
      // Also reached when the converter delivers a different count than asked, in which case the
      // whole output is written again. Three frames stretched to six read 0, 0, 1, 1, 2, 2. The
      // product is taken in 64 bits so that it can't overflow.
      const LONG src = static_cast<LONG>(static_cast<int64_t>(i) * taken / produce);
      std::memcpy(converted + static_cast<size_t>(i) * align, scratch_ + static_cast<size_t>(src) * align, align);
    }
  }
  KvAudio_Copy(&portFormat_, out, &connection_, converted, produce, 1.0f);
  return produce;
}

LONG CKvHardwarePort::RenderPort(void* buffer, LONG frames, const KvBlockInfo* info) {
  auto* out = static_cast<BYTE*>(buffer);
  const DWORD outAlign = portFormat_.nBlockAlign;
  const DWORD align = connection_.nBlockAlign;
  LONG lead = 0;
  // A negative countdown keeps the port silent without using it up, while a positive one is a
  // lead-in of that many frames. With 100 left and a block of 256, 100 silent frames are written,
  // 156 are rendered after them, and 256 are returned.
  if (silenceCountdown_ < 0) {
    KvAudio_FillSilence(&portFormat_, out, static_cast<DWORD>(frames));
    return frames;
  }
  if (silenceCountdown_ > 0) {
    const LONG quiet = silenceCountdown_ < frames ? static_cast<LONG>(silenceCountdown_) : frames;
    KvAudio_FillSilence(&portFormat_, out, static_cast<DWORD>(quiet));
    silenceCountdown_ -= quiet;
    if (silenceCountdown_ > 0 || quiet == frames) return frames;
    out += static_cast<size_t>(quiet) * outAlign;
    frames -= quiet;
    lead = quiet;
  }
  // Reversed play stops at the start instead of wrapping: the project's run
  // at its start, and a preview playing on its own at the preview's start.
  if (Reversed() && staged_ == 0) {
    const DWORD f = Flags();
    const bool project = (f & (kPortCued | kPortStarted)) != 0;
    const bool previewOnly = !project && (f & (kPortPreviewCued | kPortPreviewStarted)) != 0;
    // Storing rate 0 is what stops play: the loop below fills silence for that rate, in later
    // blocks too until another rate is set. Waiting for staged_ to reach 0 lets frames already
    // rendered be heard first.
    if ((project && playPosition_ <= 0) || (previewOnly && PreviewAtStart()))
      rate_.store(0.0, std::memory_order_release);
  }

  LONG produced = 0;
  while (produced < frames) {
    const double rate = rate_.load(std::memory_order_acquire);
    const LONG left = frames - produced;
    if (rate == 0.0) {
      KvAudio_FillSilence(&portFormat_, out + static_cast<size_t>(produced) * outAlign, static_cast<DWORD>(left));
      produced = frames;
      break;
    }
    if (staged_ == 0 && RenderSourceBlock(left, info) <= 0) {
      // A block that fails to render ends in silence rather than being
      // retried with the mixer lock held.
      KvAudio_FillSilence(&portFormat_, out + static_cast<size_t>(produced) * outAlign, static_cast<DWORD>(left));
      produced = frames;
      break;
    }
    if (rate == 1.0) {
      produced += CopyStaged(out + static_cast<size_t>(produced) * outAlign, left);
      continue;
    }
    // Turns the output still wanted into source frames, and back again for what is really staged.
    // With 256 left at rate 1.5, 384 are needed; if only 200 are staged, they make 133 frames and
    // the loop goes round for the other 123. The minimum of 1 on both sides guarantees progress,
    // and the cap keeps rounding from overrunning the buffer.
    LONG needed = static_cast<LONG>(static_cast<double>(left) * rate + 0.5);
    if (needed < 1) needed = 1;
    const LONG taken = needed < staged_ ? needed : staged_;
    std::memcpy(scratch_, staging_ + static_cast<size_t>(blockUsed_ - staged_) * align,
                static_cast<size_t>(taken) * align);
    staged_ -= taken;
    LONG produce = static_cast<LONG>(static_cast<double>(taken) / rate + 0.5);
    if (produce < 1) produce = 1;
    if (produce > left) produce = left;
    produced += ProduceAtRate(out + static_cast<size_t>(produced) * outAlign, taken, produce);
  }
  // The lead-in is left out of played_ but is part of the returned count.
  played_ += produced;
  return produced + lead;
}

LONG CKvHardwarePort::RenderSourceBlock(LONG count, const KvBlockInfo* info) {
  const double rate = rate_.load(std::memory_order_acquire);
  LONG block = count >= 0 ? count : static_cast<LONG>(stagingBlock_);
  // Fast play needs more source frames than output frames, so 480 at rate 2 asks for 960. Slow
  // play outside surround takes smaller blocks, 240 at rate 0.75 and 120 at rate 0.4, and
  // RenderPort comes back for more. The result stays between 1 and the staging capacity.
  if (context_->mixerType != KVMIXER_SURROUND && rate < 1.0) {
    block = rate < 0.5 ? block / 4 : block / 2;
  } else if (rate > 1.0) {
    block = static_cast<LONG>(static_cast<double>(block) * rate + 0.5);
  }
  if (block < 1) block = 1;
  if (block > static_cast<LONG>(stagingCapacity_)) block = static_cast<LONG>(stagingCapacity_);

  _tag_looppoint& loop = context_->TransportLoop();
  const bool reverse = Reversed();
  // An endFrame_ of 0 or less means no end. An active loop replaces the end with its own, unless
  // loopStartPosition_ already lies past the loop's end or a hold is set.
  int64_t end = endFrame_ > 0 ? endFrame_ : INT64_MAX;
  const int64_t loopEnd = loop.startFrames + loop.lengthFrames;
  if (loop.looping && loopStartPosition_ <= loopEnd && loopHold_ == 0) end = loopEnd;

  ReportBlock(info);
  const bool render = follows_ && (reverse ? playPosition_ > 0 : playPosition_ <= end);
  // Silence is still staged as a full block, so RenderPort has frames to play and the preview can
  // be heard, while playPosition_ stays where it is.
  if (!render) {
    KvAudio_FillSilence(&connection_, staging_, static_cast<DWORD>(block));
    blockUsed_ = staged_ = block;
    RenderPreviewSource(block, rate, reverse, info);
    return block;
  }
  // A usable driver position wins over the port's own for this request, though playPosition_ goes
  // on advancing by itself.
  const int64_t position =
      info && KvBlockInfoFramesUsable(info->At<int64_t>(kBlockInfoPosition)) ? info->At<int64_t>(kBlockInfoPosition) : playPosition_;
  context_->CallSource(this, kMsgPositionReport, nullptr, 0, 0, 1.0, position, static_cast<DWORD_PTR>(-1),
                       0, 0, info);
  KvBlockCall call;
  call.destination = staging_;
  call.callerType = KVBUS_HARDWARE;
  // In reverse the position marks the end of the span, so the request starts one block earlier:
  // position 1000 with 256 frames asks for 744 onwards.
  call.position = reverse ? position - block : position;
  if (call.position < 0) call.position = 0;
  call.frames = static_cast<DWORD>(block);
  call.flags = renderFlags_;
  call.pairMask = 3;
  call.rate = rate;
  call.loop = &loop;
  call.info = info;
  const HRESULT hr = ProcessBlockCall(call);
  // Position and flags are left untouched, so a pending loop-crossed flag still reaches the next
  // block that renders. RenderPort sees the 0 and fills the rest with silence.
  if (FAILED(hr)) {
    staged_ = 0;
    return 0;
  }
  blockUsed_ = staged_ = block;
  renderFlags_ &= ~kCallLoopCrossed;
  if (reverse) {
    playPosition_ -= block;
    if (playPosition_ < 0) playPosition_ = 0;
  } else {
    playPosition_ += block;
  }
  // Runs after the position has moved, since only then can the block have crossed the loop's edge.
  // The crossing is marked in renderFlags_ for the next request and cleared above once that block
  // has rendered, so one wrap is announced on one successful block.
  if (!context_->oneShotPass && loopHold_ == 0 &&
      KVMixer_AdjustforLoop(loop, loopStartPosition_, playPosition_, reverse ? 1 : 0) == S_OK) {
    loopStartPosition_ = loop.startFrames;
    wrapsPending_.fetch_add(1, std::memory_order_acq_rel);
    renderFlags_ |= kCallLoopCrossed;
  }
  // The preview plays on its own time line, heard over the project.
  RenderPreviewSource(block, rate, reverse, info);
  ReportBlock(info);
  // The graph was asked for the span in forward order. Turning it round in place lets the staging
  // block be drained front to back, as in forward play.
  if (reverse) KvAudio_Reverse(&connection_, staging_, &connection_, staging_, static_cast<LONG>(block), 1.0f);
  return block;
}

}  // namespace kvengine
