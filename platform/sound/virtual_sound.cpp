/*
 * Simulates wave and MIDI devices in memory, with files and named pipes as optional ends. The
 * backend fills one shared State with the configured devices, and opening one hands out a stream
 * or port that keeps State alive through its own shared_ptr. A wave stream has no thread: it turns
 * elapsed platform time into frames, and Transfer blocks until that count reaches the frames
 * wanted. Output frames must go through Queued before Transfer. MIDI output is recorded and may
 * loop into an input's sink. Where both locks are held, the stream's is taken before State's.
 */
#include "platform/sound/virtual_sound.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sound/wavfile.h"
#include "platform/threads/clock.h"
#include "platform/threads/rtprobe.h"

// Named rather than anonymous: the devices are members of PlatVirtualSound::State.
namespace virtual_sound {

// Set by FailOpens and used up by the open calls. With left at 2, the next two opens that reach
// Take return result and the third goes through.
struct Failure {
  MMRESULT result = MMSYSERR_NOERROR;
  int left = 0;
  // Answers the open in place of the device while failures are left.
  bool Take(MMRESULT* r) {
    if (left <= 0) return false;
    --left;
    *r = result;
    return true;
  }
};

struct WaveDev {
  PlatVirtualWave config;
  Failure failure;
  // The reserved capacity doubles as the capture limit: Keep adds no more than fits, so recording
  // never reallocates while the device plays.
  std::vector<BYTE> captured;  // capacity reserved at open
};

struct MidiOutDev {
  PlatVirtualMidi config;
  Failure failure;
  std::vector<PlatVirtualMidiEvent> events;
  std::string captureFile;
};

struct MidiInDev {
  PlatVirtualMidi config;
  Failure failure;
  // Non-null while the input is open. OpenMidiIn sets it and the port's destructor clears it, both
  // under State's lock.
  PlatMidiSink* sink = nullptr;
};

}  // namespace virtual_sound

// Streams, ports and feed threads share this, so it can outlive the backend. The lists get their
// entries in the backend's constructor and keep their size afterwards, which is why a stored index
// stays valid.
struct PlatVirtualSound::State {
  std::mutex lock;
  std::atomic<bool> stopping{false};
  std::vector<virtual_sound::WaveDev> outs, ins;
  std::vector<virtual_sound::MidiOutDev> midiOuts;
  std::vector<virtual_sound::MidiInDev> midiIns;

  // The sink is called with the lock held, so closing an input waits for a delivery in progress
  // and no bytes reach the sink after that. In return, a sink must not call anything that takes
  // this lock. Bytes for an unknown or closed input are dropped.
  void Deliver(UINT input, const BYTE* bytes, size_t count) {
    std::lock_guard<std::mutex> guard(lock);
    if (input < midiIns.size() && midiIns[input].sink) midiIns[input].sink->OnMidiBytes(bytes, count, Plat_Now100ns());
  }
};

namespace {

constexpr int64_t kPpmOne = 1000000;

// Frames a device clock counts between two times, and back.
struct Pace {
  UINT rate;
  int64_t ppm;  // kPpmOne plus the offset
  // Rounds down: 10 ms is 100000 units, which at 48000 Hz and no offset gives 480 frames. The
  // product needs 128 bits, since at that rate a 64-bit one would overflow after about 19 seconds.
  uint64_t FramesIn(int64_t elapsed100ns) const {
    if (elapsed100ns <= 0) return 0;
    return static_cast<uint64_t>(static_cast<__int128>(elapsed100ns) * rate * ppm / (10000000LL * kPpmOne));
  }
  // Rounds up, so that a wait until this time is long enough for FramesIn to count the frames. One
  // frame at 48000 Hz is 208.33 units: 208 would still count 0 frames, 209 counts 1. Rate and ppm
  // must be above zero, as they form the divisor.
  int64_t TimeFor(uint64_t frames) const {
    const __int128 d = static_cast<__int128>(rate) * ppm;
    return static_cast<int64_t>((static_cast<__int128>(frames) * 10000000LL * kPpmOne + d - 1) / d);
  }
};

// One wait at a device: until `due` on the platform clock, or a wake-up.
void WaitAtDevice(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, int64_t due) {
  Plat_RtProbeNoteWait(PlatRtWait::Device);
  if (Plat_ClockIsReal()) {
    const int64_t left = due - Plat_Now100ns();
    // The wait is cut at 1000000 units, or 100 ms, and may also end early. Callers therefore loop
    // and read the clock again instead of taking a return to mean that `due` has come.
    if (left > 0) wake.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(left, 1000000) * 100));
  } else {
    wake.wait_for(lock, std::chrono::milliseconds(1));  // a manual clock is polled
  }
}

// The running clock of a virtual device: frames counted from `base_` at
// `start_` while running.
class VirtualStream : public PlatPcmStream {
 public:
  // The offset is a fraction of the rate: 0.001 makes ppm 1001000, so a 48000 Hz device counts
  // 48048 frames in a second of platform time.
  VirtualStream(std::shared_ptr<PlatVirtualSound::State> state, UINT index, const PlatPcmFormat& format,
                double offset, bool running)
      : state_(std::move(state)),
        index_(index),
        format_(format),
        pace_{format.rate, kPpmOne + static_cast<int64_t>(offset * kPpmOne)},
        running_(running),
        start_(Plat_Now100ns()) {}

  // The flag stays set until cleared, so later transfers that would have to wait also return at
  // once with what the clock has counted.
  void SetAborted(bool aborted) override {
    std::lock_guard<std::mutex> guard(lock_);
    aborted_ = aborted;
    wake_.notify_all();
  }
  void SetRunning(bool running) override {
    std::lock_guard<std::mutex> guard(lock_);
    // A repeated start must stop here. Moving start_ without folding the elapsed frames into base_
    // would lose them.
    if (running == running_) return;
    const int64_t now = Plat_Now100ns();
    // Counted has to run before start_ and running_ change, as it reads both. The paused count
    // stays in base_, and the next start resumes from it without counting the pause.
    if (!running) base_ = Counted(now);
    start_ = now;
    running_ = running;
    wake_.notify_all();
  }

 protected:
  // Frames counted by now, before any cap.
  uint64_t Counted(int64_t now) const { return running_ ? base_ + pace_.FramesIn(now - start_) : base_; }
  // Restarts the count at `frames` from now.
  void Rebase(uint64_t frames, int64_t now) {
    base_ = frames;
    start_ = now;
  }
  int64_t DueFor(uint64_t frames) const {
    // A stopped clock has no due time, so the answer is 1 ms from now and the waiter looks again.
    // A target already passed gives start_, which ends the wait at once.
    return running_ ? start_ + pace_.TimeFor(frames > base_ ? frames - base_ : 0) : Plat_Now100ns() + 10000;
  }

  std::shared_ptr<PlatVirtualSound::State> state_;
  const UINT index_;
  const PlatPcmFormat format_;
  const Pace pace_;
  // Guards the clock fields below and the subclasses' frame counters. Counted, Rebase and DueFor
  // don't take it; their callers must hold it.
  std::mutex lock_;
  std::condition_variable wake_;
  bool running_;
  bool aborted_ = false;
  uint64_t base_ = 0;
  int64_t start_;
};

// An output plays what it is given at its clock's pace; with nothing to
// play it waits, and its clock starts over when the next buffer arrives.
class VirtualOut final : public VirtualStream {
 public:
  VirtualOut(std::shared_ptr<PlatVirtualSound::State> state, UINT index, const PlatPcmFormat& format,
             const PlatVirtualWave& config)
      : VirtualStream(std::move(state), index, format, config.rateOffset, true),
        mode_(config.capture),
        log_(config.openLog) {
    // A capture file that can't be opened turns capture off but doesn't fail the open; the device
    // still plays at its pace.
    if (mode_ == PlatCapture::Wav && !wav_.Open(config.wavPath, format)) mode_ = PlatCapture::None;
    Log("open " + std::to_string(format.rate) + " " + std::to_string(format.channels) + " " +
        std::to_string(format.bits));
  }
  ~VirtualOut() override { Log("close " + std::to_string(deepest_)); }

  void Queued(UINT frames) override {
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t now = Plat_Now100ns();
    // If the clock has caught up with the queue, it is set back to the queue's end before the new
    // frames are added. Otherwise a second of idle time would count as 48000 frames at 48000 Hz,
    // and a new 480-frame buffer would seem played on arrival.
    if (running_ && Counted(now) >= queued_) Rebase(queued_, now);
    queued_ += frames;
    const uint64_t played = std::min(Counted(now), queued_);
    // Depth is measured after adding: 480 frames queued at 48000 Hz, then 480 more 5 ms later,
    // gives 960 - 240 = 720.
    deepest_ = std::max(deepest_, queued_ - played);
  }

  PlatTransfer Transfer(BYTE* data, UINT frames, UINT* done) override {
    std::unique_lock<std::mutex> lock(lock_);
    const uint64_t begin = transferred_;
    // A transfer can't pass what Queued has announced. If fewer frames are queued than asked for,
    // it ends short and reports Aborted.
    const uint64_t end = std::min<uint64_t>(begin + frames, queued_);
    for (;;) {
      // Capped at `end`, so a late caller gets just its own buffer and the rest of the elapsed
      // time stays for the following transfers.
      const uint64_t played = std::min(Counted(Plat_Now100ns()), end);
      if (aborted_ || played >= end) {
        *done = static_cast<UINT>(played > begin ? played - begin : 0);
        transferred_ = begin + *done;
        // Keep may write a file or wait for State's lock, so the stream's lock is released first
        // and Position and Queued needn't wait for it.
        lock.unlock();
        Keep(data, *done);
        return *done == frames ? PlatTransfer::Done : PlatTransfer::Aborted;
      }
      WaitAtDevice(lock, wake_, DueFor(end));
    }
  }
  void Reset() override {
    std::lock_guard<std::mutex> guard(lock_);
    // Transfer works out its begin and end once, before waiting, so a reset belongs after any
    // transfer has returned.
    queued_ = transferred_ = 0;
    Rebase(0, Plat_Now100ns());
  }
  uint64_t Position() override {
    std::lock_guard<std::mutex> guard(lock_);
    // The cap keeps the position still when the device has run out of frames, although the clock
    // itself counts on.
    return std::min(Counted(Plat_Now100ns()), queued_);
  }

 private:
  void Keep(const BYTE* data, UINT frames) {
    const size_t bytes = static_cast<size_t>(frames) * format_.BlockAlign();
    if (mode_ == PlatCapture::Wav) {
      wav_.Append(data, bytes);
    } else if (mode_ == PlatCapture::Memory) {
      std::lock_guard<std::mutex> guard(state_->lock);
      std::vector<BYTE>& kept = state_->outs[index_].captured;
      // Once the reserved room is used up, further bytes are dropped without an error and the
      // capture stays at its first part.
      const size_t room = kept.capacity() - kept.size();
      kept.insert(kept.end(), data, data + std::min(bytes, room));
    }
  }

  // One whole line per call, appended: the log may be read while the device runs.
  void Log(const std::string& line) const {
    if (log_.empty()) return;
    if (FILE* f = std::fopen(log_.c_str(), "a")) {
      std::fputs((line + "\n").c_str(), f);
      std::fclose(f);
    }
  }

  PlatCapture mode_;
  PlatWavWriter wav_;
  const std::string log_;
  uint64_t deepest_ = 0;      // the most frames queued ahead of the clock
  uint64_t queued_ = 0;       // frames handed to the device
  uint64_t transferred_ = 0;  // frames played through Transfer
};

// An input records at its clock's pace from its source; a finite source
// ends with a short last transfer.
class VirtualIn final : public VirtualStream {
 public:
  VirtualIn(std::shared_ptr<PlatVirtualSound::State> state, UINT index, const PlatPcmFormat& format,
            const PlatVirtualWave& config, std::vector<BYTE> feed, bool finite)
      : VirtualStream(std::move(state), index, format, config.rateOffset, false),
        paired_(config.pairedOutput),
        feed_(std::move(feed)),
        finite_(finite) {}

  PlatTransfer Transfer(BYTE* data, UINT frames, UINT* done) override {
    std::unique_lock<std::mutex> lock(lock_);
    const UINT block = format_.BlockAlign();
    // Whole frames only; trailing bytes of a partial frame are left out. A source that isn't
    // finite has no end.
    const uint64_t available = finite_ ? feed_.size() / block : UINT64_MAX;
    // With a feed of 1000 frames and 480-frame transfers, the targets are 480, 960 and 1000. The
    // third transfer returns 40 frames and Ended, and later ones return 0 frames and Ended without
    // waiting.
    const uint64_t want = std::min<uint64_t>(consumed_ + frames, available);
    for (;;) {
      const int64_t now = Plat_Now100ns();
      const uint64_t recorded = Counted(now);
      if (aborted_ || recorded >= want) {
        const uint64_t end = std::min(recorded, want);
        *done = static_cast<UINT>(end > consumed_ ? end - consumed_ : 0);
        Fill(data, consumed_, *done);
        consumed_ += *done;
        // A full buffer is Done even if an abort arrived meanwhile, so recorded data isn't
        // reported as cut short.
        if (*done == frames) return PlatTransfer::Done;
        return aborted_ ? PlatTransfer::Aborted : PlatTransfer::Ended;
      }
      WaitAtDevice(lock, wake_, DueFor(want));
    }
  }
  void Reset() override {
    std::lock_guard<std::mutex> guard(lock_);
    // Going back to zero also rewinds the source: the next transfer reads the feed or the paired
    // capture from its beginning.
    consumed_ = 0;
    Rebase(0, Plat_Now100ns());
  }
  uint64_t Position() override {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t recorded = Counted(Plat_Now100ns());
    return finite_ ? std::min<uint64_t>(recorded, feed_.size() / format_.BlockAlign()) : recorded;
  }

 private:
  void Fill(BYTE* data, uint64_t from, UINT frames) {
    const size_t block = format_.BlockAlign();
    const size_t bytes = frames * block;
    // Unsigned 8-bit samples are centred on 0x80; for the other formats zero is silence.
    const BYTE silence = format_.bits == 8 && !format_.isFloat ? 0x80 : 0;
    // Silence goes in first because the paired output may have captured less than is asked for, or
    // nothing; the copy then overwrites just the part that exists.
    std::memset(data, silence, bytes);
    if (paired_ >= 0) {
      std::lock_guard<std::mutex> guard(state_->lock);
      const std::vector<BYTE>& played = state_->outs[paired_].captured;
      // Input frame n reads frame n of the capture, with the offset worked out from the input's
      // own block size. No conversion takes place, so both devices need the same format. The
      // output must capture to memory, as otherwise the list stays empty and the input records
      // silence.
      const size_t at = from * block;
      if (at < played.size()) std::memcpy(data, played.data() + at, std::min(bytes, played.size() - at));
    } else if (!feed_.empty()) {
      // This stays inside the feed because Transfer never asks for frames past `available`.
      std::memcpy(data, feed_.data() + from * block, bytes);
    }
  }

  const int paired_;
  const std::vector<BYTE> feed_;
  const bool finite_;
  uint64_t consumed_ = 0;
};

class VirtualMidiOut final : public PlatMidiOutPort {
 public:
  VirtualMidiOut(std::shared_ptr<PlatVirtualSound::State> state, UINT index, const std::string& captureFile)
      : state_(std::move(state)), index_(index) {
    // An open that fails leaves capture_ at -1; sending and the event list work without the file.
    if (!captureFile.empty()) capture_ = ::open(captureFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  ~VirtualMidiOut() override {
    if (capture_ >= 0) ::close(capture_);
  }
  MMRESULT Send(const BYTE* bytes, size_t count) override {
    int loop;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      virtual_sound::MidiOutDev& dev = state_->midiOuts[index_];
      dev.events.push_back({Plat_Now100ns(), std::vector<BYTE>(bytes, bytes + count)});
      loop = dev.config.loopTo;
      // Under the lock, so messages from two threads never interleave.
      if (capture_ >= 0 && ::write(capture_, bytes, count) != static_cast<ssize_t>(count)) {
        ::close(capture_);
        // After one short or failed write the file capture stays off for this port, and -1 keeps
        // the destructor from closing the descriptor twice.
        capture_ = -1;
      }
    }
    // Called after the block above has released State's lock, since Deliver takes the same lock.
    // The loop target was copied out for that reason.
    if (loop >= 0) state_->Deliver(static_cast<UINT>(loop), bytes, count);
    return MMSYSERR_NOERROR;
  }

 private:
  std::shared_ptr<PlatVirtualSound::State> state_;
  UINT index_;
  int capture_ = -1;
};

class VirtualMidiIn final : public PlatMidiInPort {
 public:
  VirtualMidiIn(std::shared_ptr<PlatVirtualSound::State> state, UINT index)
      : state_(std::move(state)), index_(index) {}
  // Clearing the sink is what closes the input: deliveries are dropped from here on, and
  // OpenMidiIn will accept the device again.
  ~VirtualMidiIn() override {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->midiIns[index_].sink = nullptr;
  }

 private:
  std::shared_ptr<PlatVirtualSound::State> state_;
  UINT index_;
};

bool Accepts(const PlatVirtualWave& config, const PlatPcmFormat& format) {
  // An empty list accepts any format here; OpenWave still checks the channel count. Otherwise
  // channels, rate, bits and the float flag must all match one entry.
  if (config.accepted.empty()) return true;
  for (const PlatPcmFormat& f : config.accepted)
    if (f.channels == format.channels && f.rate == format.rate && f.bits == format.bits && f.isFloat == format.isFloat)
      return true;
  return false;
}

}  // namespace

PlatVirtualSound::PlatVirtualSound(PlatVirtualSoundConfig config) : state_(std::make_shared<State>()) {
  for (auto& c : config.waveOut) state_->outs.push_back({std::move(c), {}, {}});
  for (auto& c : config.waveIn) state_->ins.push_back({std::move(c), {}, {}});
  for (auto& c : config.midiOut) state_->midiOuts.push_back({std::move(c), {}, {}, {}});
  for (size_t i = 0; i < config.midiOutCaptures.size() && i < state_->midiOuts.size(); ++i)
    state_->midiOuts[i].captureFile = config.midiOutCaptures[i];
  for (auto& c : config.midiIn) state_->midiIns.push_back({std::move(c), {}, nullptr});
  // Comes last because the feed threads use the lists, which are filled above without the lock.
  StartFifoFeeds(config.midiInFeeds);
}

PlatVirtualSound::~PlatVirtualSound() {
  // The flag must be set before the joins, or the threads would never leave their loops. Open
  // streams and ports may remain, as they hold State themselves.
  state_->stopping = true;
  for (std::thread& t : feeds_) t.join();
}

// One thread per input fed from a named pipe. The pipe is opened for
// reading and writing so that it never reads as ended between writers;
// the thread looks at the stop flag every tenth of a second.
void PlatVirtualSound::StartFifoFeeds(const std::vector<std::string>& paths) {
  for (UINT i = 0; i < state_->midiIns.size() && i < paths.size(); ++i) {
    const std::string& path = paths[i];
    // Paths match inputs by position, so an empty one skips its input and keeps the later ones in
    // step. A pipe that can't be opened leaves its input without a feed.
    if (path.empty()) continue;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    feeds_.emplace_back([state = state_, fd, i] {
      BYTE buffer[256];
      while (!state->stopping) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read takes up to 256 bytes wherever they fall, so one MIDI message may be split over
        // two deliveries and the sink has to join it.
        if (n > 0) state->Deliver(i, buffer, static_cast<size_t>(n));
      }
      ::close(fd);
    });
  }
}

UINT PlatVirtualSound::WaveCount(bool input) {
  std::lock_guard<std::mutex> guard(state_->lock);
  return static_cast<UINT>((input ? state_->ins : state_->outs).size());
}

bool PlatVirtualSound::WaveInfo(bool input, UINT index, PlatWaveDeviceInfo* info) {
  std::lock_guard<std::mutex> guard(state_->lock);
  const auto& list = input ? state_->ins : state_->outs;
  if (index >= list.size()) return false;
  const PlatVirtualWave& c = list[index].config;
  info->name = c.name;
  info->channels = c.channels;
  info->formats = c.formats;
  info->support = c.support;
  info->positionUnits = c.positionUnits;
  info->manufacturer = c.manufacturer;
  info->product = c.product;
  info->driverVersion = c.driverVersion;
  return true;
}

MMRESULT PlatVirtualSound::OpenWave(bool input, UINT index, const PlatPcmFormat& format, bool query,
                                    std::unique_ptr<PlatPcmStream>* stream) {
  PlatVirtualWave config;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto& list = input ? state_->ins : state_->outs;
    if (index >= list.size()) return MMSYSERR_BADDEVICEID;
    if (!Accepts(list[index].config, format) || format.channels > list[index].config.channels)
      return WAVERR_BADFORMAT;
    // A query ends before the failure count, so asking about a format doesn't use up a failure set
    // by FailOpens. Rejected formats don't either.
    if (query) return MMSYSERR_NOERROR;
    MMRESULT failed;
    if (list[index].failure.Take(&failed)) return failed;
    // Copied so that State's lock can be released before files are opened and read below.
    config = list[index].config;
    if (!input) {
      std::vector<BYTE>& kept = list[index].captured;
      // Each open of an output starts an empty capture. Until then Captured still returns the last
      // run, even after the stream has closed.
      kept.clear();
      if (config.capture == PlatCapture::Memory) kept.reserve(config.captureLimit);
    }
  }
  if (!input) {
    *stream = std::make_unique<VirtualOut>(state_, index, format, config);
    return MMSYSERR_NOERROR;
  }
  std::vector<BYTE> feed;
  bool finite = false;
  // The source is chosen in order: paired output, feed bytes, WAV file. With none of them the
  // input records endless silence.
  if (config.pairedOutput < 0) {
    if (!config.feed.empty()) {
      feed = config.feed;
      finite = true;
    } else if (!config.feedWav.empty()) {
      PlatPcmFormat fileFormat;
      if (!Plat_WavRead(config.feedWav, &fileFormat, &feed)) return MMSYSERR_ERROR;
      // The file must already be in the format asked for, since the feed is copied byte for byte.
      if (!(fileFormat == format) && !(fileFormat.channels == format.channels && fileFormat.rate == format.rate &&
                                        fileFormat.bits == format.bits && fileFormat.isFloat == format.isFloat))
        return WAVERR_BADFORMAT;
      finite = true;
    }
  } else if (static_cast<size_t>(config.pairedOutput) >= state_->outs.size()) {
    return MMSYSERR_ERROR;
  }
  *stream = std::make_unique<VirtualIn>(state_, index, format, config, std::move(feed), finite);
  return MMSYSERR_NOERROR;
}

UINT PlatVirtualSound::MidiCount(bool input) {
  std::lock_guard<std::mutex> guard(state_->lock);
  return static_cast<UINT>(input ? state_->midiIns.size() : state_->midiOuts.size());
}

bool PlatVirtualSound::MidiInfo(bool input, UINT index, PlatMidiDeviceInfo* info) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (input ? index >= state_->midiIns.size() : index >= state_->midiOuts.size()) return false;
  info->name = input ? state_->midiIns[index].config.name : state_->midiOuts[index].config.name;
  info->technology = MOD_MIDIPORT;
  return true;
}

MMRESULT PlatVirtualSound::OpenMidiOut(UINT index, std::unique_ptr<PlatMidiOutPort>* port) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (index >= state_->midiOuts.size()) return MMSYSERR_BADDEVICEID;
  MMRESULT failed;
  if (state_->midiOuts[index].failure.Take(&failed)) return failed;
  // Events are cleared at open and not at close, so MidiCaptured can be read after the port is
  // gone.
  state_->midiOuts[index].events.clear();
  *port = std::make_unique<VirtualMidiOut>(state_, index, state_->midiOuts[index].captureFile);
  return MMSYSERR_NOERROR;
}

MMRESULT PlatVirtualSound::OpenMidiIn(UINT index, PlatMidiSink* sink, std::unique_ptr<PlatMidiInPort>* port) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (index >= state_->midiIns.size()) return MMSYSERR_BADDEVICEID;
  virtual_sound::MidiInDev& dev = state_->midiIns[index];
  // An input takes one sink at a time. This test precedes the failure count, so a refused second
  // open doesn't use one up.
  if (dev.sink) return MMSYSERR_ALLOCATED;
  MMRESULT failed;
  if (dev.failure.Take(&failed)) return failed;
  // Bytes can arrive as soon as the lock is released, before the caller has its port, so the sink
  // must be ready when it is passed in.
  dev.sink = sink;
  *port = std::make_unique<VirtualMidiIn>(state_, index);
  return MMSYSERR_NOERROR;
}

std::vector<BYTE> PlatVirtualSound::Captured(UINT output) {
  std::lock_guard<std::mutex> guard(state_->lock);
  return output < state_->outs.size() ? state_->outs[output].captured : std::vector<BYTE>();
}

void PlatVirtualSound::FailOpens(bool waveDevice, bool input, UINT index, MMRESULT result, int times) {
  std::lock_guard<std::mutex> guard(state_->lock);
  virtual_sound::Failure* f = nullptr;
  if (waveDevice) {
    auto& list = input ? state_->ins : state_->outs;
    if (index < list.size()) f = &list[index].failure;
  } else if (input ? index < state_->midiIns.size() : index < state_->midiOuts.size()) {
    f = input ? &state_->midiIns[index].failure : &state_->midiOuts[index].failure;
  }
  // Replaces any count still running; times of 0 turns failures off. An unknown index leaves f
  // null and changes nothing.
  if (f) *f = virtual_sound::Failure{result, times};
}

// The sink runs on the calling thread, before this returns.
void PlatVirtualSound::FeedMidi(UINT input, const BYTE* bytes, size_t count) { state_->Deliver(input, bytes, count); }

std::vector<PlatVirtualMidiEvent> PlatVirtualSound::MidiCaptured(UINT output) {
  std::lock_guard<std::mutex> guard(state_->lock);
  return output < state_->midiOuts.size() ? state_->midiOuts[output].events : std::vector<PlatVirtualMidiEvent>();
}

std::shared_ptr<PlatVirtualSound> Plat_InstallVirtualSound(PlatVirtualSoundConfig config) {
  auto backend = std::make_shared<PlatVirtualSound>(std::move(config));
  Plat_SetSoundBackend(backend);
  return backend;
}

std::shared_ptr<PlatSoundBackend> Plat_MakeDefaultVirtualBackend() {
  PlatVirtualSoundConfig config;
  PlatVirtualWave out;
  out.name = u"Virtual Output";
  const char* outWav = std::getenv("TARN_VIRTUAL_OUT_WAV");
  out.capture = outWav && *outWav ? PlatCapture::Wav : PlatCapture::None;
  if (outWav) out.wavPath = outWav;
  if (const char* log = std::getenv("TARN_VIRTUAL_OUT_LOG")) out.openLog = log;
  config.waveOut.push_back(out);
  PlatVirtualWave in;
  in.name = u"Virtual Input";
  if (const char* inWav = std::getenv("TARN_VIRTUAL_IN_WAV")) in.feedWav = inWav;
  config.waveIn.push_back(in);
  // "0" cuts the loop, for a run that routes the input back to the output.
  const char* loop = std::getenv("TARN_VIRTUAL_MIDI_LOOPBACK");
  // The second value is the input to loop to: 0, the one MIDI input below, or -1 for none. Just
  // the first character of the setting is looked at.
  config.midiOut.push_back({u"Virtual MIDI Out", loop && loop[0] == '0' ? -1 : 0});
  if (const char* file = std::getenv("TARN_VIRTUAL_MIDI_OUT_FILE")) config.midiOutCaptures.push_back(file);
  // More outputs on request ("Virtual MIDI Out 2" and on), looped nowhere:
  // for runs that route one input to several outputs.
  const char* outs = std::getenv("TARN_VIRTUAL_MIDI_OUTS");
  const int outCount = outs ? std::atoi(outs) : 1;
  // Unset or non-numeric text gives no extra outputs, and the total stops at 8: a setting of 12
  // adds numbers 2 to 8.
  for (int n = 2; n <= std::min(outCount, 8); ++n) {
    const std::string name = "Virtual MIDI Out " + std::to_string(n);
    // The name is plain ASCII, so widening it character by character gives correct UTF-16.
    config.midiOut.push_back({std::u16string(name.begin(), name.end()), -1});
  }
  config.midiIn.push_back({u"Virtual MIDI In", -1});
  if (const char* fifo = std::getenv("TARN_VIRTUAL_MIDI_IN_FIFO")) config.midiInFeeds.push_back(fifo);
  return std::make_shared<PlatVirtualSound>(std::move(config));
}
