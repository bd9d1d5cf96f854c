/*
 * Opens an ALSA PCM without blocking, fits it to the wanted format and wraps it as a stream that
 * one thread feeds or reads through Transfer. Transfer moves as many frames as the device has room
 * or data for, then sleeps in poll. SetRunning and SetAborted, called from other threads, change
 * an atomic flag and write to an eventfd, so a sleeping Transfer wakes and looks at the flags
 * again. Position combines the count of transferred frames with the delay ALSA reports.
 */
#include "platform/sound/alsa_pcm.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include "platform/threads/rtprobe.h"

namespace {

// 24-bit samples are packed in three bytes, which matches BlockAlign: two channels give 2 * 24 / 8
// = 6 bytes a frame.
snd_pcm_format_t AlsaFormat(const PlatPcmFormat& f) {
  if (f.isFloat) return SND_PCM_FORMAT_FLOAT_LE;
  switch (f.bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    default: return SND_PCM_FORMAT_S32_LE;
  }
}

// Only a PCM in use by someone else counts as allocated; other failures read as no driver.
MMRESULT OpenError(int err) { return err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER; }

// Sets the PCM up for the format: interleaved, the exact rate, about 10 ms
// periods. False when the device refuses the format.
bool Configure(snd_pcm_t* pcm, const PlatPcmFormat& f, bool* canPause) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  if (snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(f)) < 0) return false;
  if (snd_pcm_hw_params_set_channels(pcm, hw, f.channels) < 0) return false;
  // Direction 0 asks for exactly this rate, so a device that cannot run at it fails here instead
  // of playing at a nearby one.
  if (snd_pcm_hw_params_set_rate(pcm, hw, f.rate, 0) < 0) return false;
  // At 44100 Hz the period is 441 frames and the buffer 1764, about 40 ms. The near call writes
  // back the period the device settled on, and the buffer is sized from that.
  snd_pcm_uframes_t period = f.rate / 100;
  int dir = 0;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
  snd_pcm_uframes_t buffer = period * 4;
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (snd_pcm_hw_params(pcm, hw) < 0) return false;
  *canPause = snd_pcm_hw_params_can_pause(hw) != 0;
  return snd_pcm_prepare(pcm) >= 0;
}

class AlsaStream final : public PlatPcmStream {
 public:
  // An output runs from the start; an input stays idle until SetRunning(true).
  AlsaStream(snd_pcm_t* pcm, bool input, const PlatPcmFormat& format, bool canPause)
      : pcm_(pcm), input_(input), block_(format.BlockAlign()), canPause_(canPause), running_(!input) {
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fds_ = snd_pcm_poll_descriptors_count(pcm_);
    if (fds_ < 0) fds_ = 0;
    // One slot of polls_ is kept for the wake descriptor, so at most seven of the device's own are
    // watched.
    if (fds_ > kMaxFds - 1) fds_ = kMaxFds - 1;
    snd_pcm_poll_descriptors(pcm_, polls_, static_cast<unsigned>(fds_));
    polls_[fds_] = pollfd{wake_, POLLIN, 0};
  }
  ~AlsaStream() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    if (wake_ >= 0) close(wake_);
  }

  PlatTransfer Transfer(BYTE* data, UINT frames, UINT* done) override {
    *done = 0;
    while (*done < frames) {
      if (aborted_.load(std::memory_order_acquire)) return PlatTransfer::Aborted;
      // While paused, only a wake ends the wait. The eventfd keeps its count, so a wake written
      // between this check and the poll is not lost.
      if (!running_.load(std::memory_order_acquire)) {
        WaitWake(-1);
        continue;
      }
      // Capture has to be started explicitly. Configure, Reset, a stop and a recovered overrun
      // leave the PCM prepared, so this restarts it after each of them.
      if (input_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
      if (avail < 0) {
        // Recovers from an underrun, overrun or suspend, then asks again; only an error ALSA
        // cannot recover from ends the transfer.
        if (snd_pcm_recover(pcm_, static_cast<int>(avail), 1) < 0) return PlatTransfer::Failed;
        continue;
      }
      if (avail == 0) {
        WaitDevice();
        continue;
      }
      // With 1000 frames wanted, 300 done and 800 available, n is 700; for 16-bit stereo the data
      // continues at byte 300 * 4 = 1200.
      const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(avail, frames - *done);
      BYTE* at = data + static_cast<size_t>(*done) * block_;
      const snd_pcm_sframes_t r = input_ ? snd_pcm_readi(pcm_, at, n) : snd_pcm_writei(pcm_, at, n);
      if (r == -EAGAIN) {
        WaitDevice();
        continue;
      }
      if (r < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(r), 1) < 0) return PlatTransfer::Failed;
        continue;
      }
      *done += static_cast<UINT>(r);
      transferred_.fetch_add(static_cast<uint64_t>(r), std::memory_order_release);
    }
    return PlatTransfer::Done;
  }

  void SetAborted(bool aborted) override {
    // The flag is stored before the wake, so the woken thread sees it.
    aborted_.store(aborted, std::memory_order_release);
    Wake();
  }

  void Reset() override {
    // Dropping leaves the PCM stopped and unusable until it is prepared again.
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    transferred_.store(0, std::memory_order_release);
  }

  void SetRunning(bool running) override {
    running_.store(running, std::memory_order_release);
    if (input_) {
      // Stopping an input throws away what was recorded but not yet read.
      if (!running) {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
      }
    } else if (canPause_) {
      // Pausing is valid only from the running state and resuming only from the paused one. An
      // output that cannot pause just gets no new frames and plays out what it holds.
      const snd_pcm_state_t state = snd_pcm_state(pcm_);
      if (running ? state == SND_PCM_STATE_PAUSED : state == SND_PCM_STATE_RUNNING) snd_pcm_pause(pcm_, running ? 0 : 1);
    }
    Wake();
  }

  // An output that took 4410 frames and still holds 1323 is at 3087; an input that gave 4410 with
  // 100 waiting is at 4510.
  uint64_t Position() override {
    const uint64_t done = transferred_.load(std::memory_order_acquire);
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
    // An output has played what it took less what it still holds; an
    // input has recorded what it gave plus what waits to be read.
    if (input_) return done + static_cast<uint64_t>(delay);
    return done > static_cast<uint64_t>(delay) ? done - static_cast<uint64_t>(delay) : 0;
  }

 private:
  static constexpr int kMaxFds = 8;

  void Wake() {
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }
  void Drain() {
    // One read sets the eventfd back to zero, however many wakes were written.
    uint64_t value;
    if (wake_ >= 0) (void)!read(wake_, &value, sizeof value);
  }
  void WaitWake(int timeoutMs) {
    Plat_RtProbeNoteWait(PlatRtWait::Device);
    pollfd wake{wake_, POLLIN, 0};
    poll(&wake, 1, timeoutMs);
    Drain();
  }
  void WaitDevice() {
    Plat_RtProbeNoteWait(PlatRtWait::Device);
    for (int i = 0; i < fds_; ++i) polls_[i].revents = 0;
    polls_[fds_].revents = 0;
    // The 100 ms limit makes Transfer check its flags and the device again even if no descriptor
    // reports anything.
    poll(polls_, static_cast<nfds_t>(fds_ + 1), 100);
    if (polls_[fds_].revents) Drain();
  }

  snd_pcm_t* pcm_;
  const bool input_;
  const UINT block_;
  const bool canPause_;
  std::atomic<bool> running_;
  std::atomic<bool> aborted_{false};
  // Frames moved since the open or the last Reset, the base for Position.
  std::atomic<uint64_t> transferred_{0};
  int wake_ = -1;
  int fds_ = 0;
  // Slots 0 to fds_ - 1 are the device's descriptors; slot fds_ is the wake eventfd.
  pollfd polls_[kMaxFds] = {};
};

}  // namespace

// The nonblocking open reports a busy device at once instead of waiting for it. A query runs the
// same setup as a real open, then closes the PCM and leaves `stream` untouched.
MMRESULT Plat_AlsaOpenPcm(const std::string& name, bool input, const PlatPcmFormat& format, bool query,
                          std::unique_ptr<PlatPcmStream>* stream) {
  snd_pcm_t* pcm = nullptr;
  const int err =
      snd_pcm_open(&pcm, name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) return OpenError(err);
  bool canPause = false;
  if (!Configure(pcm, format, &canPause)) {
    snd_pcm_close(pcm);
    return WAVERR_BADFORMAT;
  }
  if (query) {
    snd_pcm_close(pcm);
    return MMSYSERR_NOERROR;
  }
  *stream = std::make_unique<AlsaStream>(pcm, input, format, canPause);
  return MMSYSERR_NOERROR;
}
