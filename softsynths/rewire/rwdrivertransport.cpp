// The ReWire mixer driver's transport: the program's play, stop and
// preview passed on to the devices, and the block drive.
#include <cmath>

#include "softsynths/rewire/rwdriver.h"

#include "platform/threads/clock.h"

namespace {

uint64_t RwDriverTransport_FramesToTime(uint64_t frames, DWORD rate) {
  if (rate == 0) return 0;
  return static_cast<uint64_t>(std::llround(static_cast<double>(frames) / rate * 10000000.0));
}

}  // namespace

void KvReWireMixerDriver::Prepare(uint64_t startTime) {
  std::lock_guard<std::mutex> hold(lock_);
  if (host_) {
    LONGLONG pulses = static_cast<LONGLONG>(playStart_);
    if (SUCCEEDED(host_->Call1(kRwTicksPerQuarter, static_cast<DWORD_PTR>(startTime),
                               reinterpret_cast<DWORD_PTR>(&pulses), 0)))
      playStart_ = static_cast<uint64_t>(pulses);
  }
  ReadHostLocked(playStart_);
  transport_.position = playStart_;
  for (KvRwListedDevice& d : devices_) {
    if (!d.handle) continue;
    d.state = (d.state & ~kRwDevPlaying) | kRwDevPrepared;
  }
  flags_ |= kRwDrvPrepared;
}

void KvReWireMixerDriver::StartPlay() {
  std::lock_guard<std::mutex> hold(lock_);
  for (KvRwListedDevice& d : devices_)
    if (d.handle && (d.state & kRwDevPrepared)) d.state = (d.state & ~kRwDevPrepared) | kRwDevPlaying;
  flags_ = (flags_ & ~kRwDrvPrepared) | kRwDrvPlaying;
  firstBlock_ = 0;
}

void KvReWireMixerDriver::StopPlay() {
  std::lock_guard<std::mutex> hold(lock_);
  for (KvRwListedDevice& d : devices_) {
    if (!d.handle || !(d.state & kRwDevPlaying)) continue;
    d.state &= ~(kRwDevPrepared | kRwDevPlaying);
    // Once with no frames, so that the device sees the transport stop.
    DriveLocked(d, 0, true);
  }
  flags_ &= ~(kRwDrvPlaying | kRwDrvPrepared);
  firstBlock_ = 0;
}

void KvReWireMixerDriver::PreviewStart() {
  std::lock_guard<std::mutex> hold(lock_);
  for (KvRwListedDevice& d : devices_)
    if (d.handle) d.state |= kRwDevPreviewing;
  flags_ |= kRwDrvPreview;
  previewTime_ = 0;
  lastBlockMs_ = Plat_NowMs();
}

void KvReWireMixerDriver::PreviewStop() {
  std::lock_guard<std::mutex> hold(lock_);
  for (KvRwListedDevice& d : devices_) d.state &= ~kRwDevPreviewing;
  flags_ &= ~kRwDrvPreview;
  previewTime_ = 0;
  lastBlockMs_ = Plat_NowMs();
}

uint64_t KvReWireMixerDriver::PlayStartPosition() {
  std::lock_guard<std::mutex> hold(lock_);
  return playStart_;
}

LONG KvReWireMixerDriver::DriveBlock(uint64_t framePosition, DWORD frames, const void* extra) {
  std::lock_guard<std::mutex> hold(lock_);
  driveExtra_ = extra;
  blockTime_ = RwDriverTransport_FramesToTime(framePosition, rate_);
  const uint64_t loopStart = transport_.loopStart;
  const uint64_t loopEnd = transport_.loopEnd;
  const uint32_t loopOn = transport_.loopOn;
  if (host_) {
    LONGLONG pulses = static_cast<LONGLONG>(transport_.position);
    if (flags_ & kRwDrvPlaying) {
      if (SUCCEEDED(host_->Call1(kRwTicksPerQuarter, static_cast<DWORD_PTR>(blockTime_),
                                 reinterpret_cast<DWORD_PTR>(&pulses), 0))) {
        transport_.position = static_cast<uint64_t>(pulses);
        (firstBlock_ ? loopRestart_ : playStart_) = transport_.position;
      }
    } else if (SUCCEEDED(host_->Call3(kRwTicksPerQuarter, reinterpret_cast<DWORD_PTR>(&pulses), 0, 0))) {
      transport_.position = static_cast<uint64_t>(pulses);
    }
  }
  firstBlock_ = 0;
  ReadHostLocked(transport_.position);
  const bool loopChanged =
      loopStart != transport_.loopStart || loopEnd != transport_.loopEnd || loopOn != transport_.loopOn;
  if (loopChanged && transport_.loopOn) {
    if (transport_.position > transport_.loopEnd)
      playStart_ = transport_.position;
    else
      playStart_ = std::min(transport_.loopStart, transport_.position);
  }
  LONG answer = KVSYNTH_RENDER_SILENT;
  for (KvRwListedDevice& d : devices_) {
    if (!d.handle) continue;
    const bool active = (d.state & (kRwDevPrepared | kRwDevPlaying | kRwDevPreviewing)) != 0;
    const int32_t code = DriveLocked(d, active ? frames : 0, true);
    if (active) {
      firstBlock_ = d.playMode;
      if (code == RW_OK && answer == KVSYNTH_RENDER_SILENT) answer = static_cast<LONG>(frames);
    }
  }
  if (flags_ & kRwDrvPreview)
    previewTime_ += RwDriverTransport_FramesToTime(frames, rate_);
  else
    blockTime_ += RwDriverTransport_FramesToTime(frames, rate_);
  lastBlockMs_ = Plat_NowMs();
  RunRequestsLocked();
  driveExtra_ = nullptr;
  return answer;
}

void KvReWireMixerDriver::LiveEventTimeLocked(const void* handle, int64_t* base, int64_t* offset,
                                              bool* active) const {
  *base = 0;
  *active = false;
  for (const KvRwListedDevice& d : devices_) {
    if (!handle || d.handle != handle) continue;
    if (d.state & (kRwDevPrepared | kRwDevPlaying)) {
      *base = static_cast<int64_t>(blockTime_);
      *active = true;
    } else if (d.state & kRwDevPreviewing) {
      *base = static_cast<int64_t>(previewTime_);
      *active = true;
    }
    break;
  }
  // A clock set back, or a block not yet driven, puts the event at the start.
  const int64_t since = Plat_NowMs() - lastBlockMs_;
  *offset = since > 0 ? since * 10000 : 0;
}
