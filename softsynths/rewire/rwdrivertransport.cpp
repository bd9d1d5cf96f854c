// The ReWire mixer driver's transport: the program's play, stop and
// preview passed on to the devices, and the block drive.
#include <cmath>

#include "softsynths/rewire/rwdriver.h"

#include "platform/threads/clock.h"

namespace {

// Keeps the devices' play state and the song position in step with the host. Prepare fixes the
// start position and marks devices prepared, Start turns prepared into playing, and DriveBlock
// then renders block by block until Stop; preview runs on its own flag and clock. The friend
// functions take the driver lock themselves, while LiveEventTimeLocked expects it held. Block and
// preview times are in 100 ns units, converted here from frames, whereas playStart_ and the
// transport position are in ticks of kRwTicksPerQuarter.
uint64_t RwDriverTransport_FramesToTime(uint64_t frames, DWORD rate) {
  if (rate == 0) return 0;
  return static_cast<uint64_t>(std::llround(static_cast<double>(frames) / rate * 10000000.0));
}

}  // namespace

void KvReWireDriver_Prepare(KvReWireMixerDriver* driver, uint64_t startTime) {
  std::lock_guard<KvRwDriverLock> hold(driver->lock_);
  if (driver->host_) {
    // Seeded with the old start, which stays in force when there is no host or the call fails.
    LONGLONG pulses = static_cast<LONGLONG>(driver->playStart_);
    if (SUCCEEDED(driver->host_->Call1(kRwTicksPerQuarter, static_cast<DWORD_PTR>(startTime),
                               reinterpret_cast<DWORD_PTR>(&pulses), 0)))
      driver->playStart_ = static_cast<uint64_t>(pulses);
  }
  driver->ReadHostLocked(driver->playStart_);
  driver->transport_.position = driver->playStart_;
  for (KvRwListedDevice& d : driver->devices_) {
    if (!d.handle) continue;
    // Only the play bits change, so a preview under way keeps its own bit.
    d.state = (d.state & ~kRwDevPlaying) | kRwDevPrepared;
  }
  driver->flags_ |= kRwDrvPrepared;
}

void KvReWireDriver_Start(KvReWireMixerDriver* driver) {
  std::lock_guard<KvRwDriverLock> hold(driver->lock_);
  for (KvRwListedDevice& d : driver->devices_)
    if (d.handle && (d.state & kRwDevPrepared)) d.state = (d.state & ~kRwDevPrepared) | kRwDevPlaying;
  driver->flags_ = (driver->flags_ & ~kRwDrvPrepared) | kRwDrvPlaying;
  // Zero makes the next block record its position as the play start.
  driver->firstBlock_ = 0;
}

void KvReWireDriver_Stop(KvReWireMixerDriver* driver) {
  std::lock_guard<KvRwDriverLock> hold(driver->lock_);
  for (KvRwListedDevice& d : driver->devices_) {
    if (!d.handle || !(d.state & kRwDevPlaying)) continue;
    // Cleared before the drive, so the device no longer counts as playing during it. The driver's
    // own flags are cleared only after the loop.
    d.state &= ~(kRwDevPrepared | kRwDevPlaying);
    // Once with no frames, so that the device sees the transport stop.
    KvRwDevice_Drive(driver, d, 0, true);
  }
  driver->flags_ &= ~(kRwDrvPlaying | kRwDrvPrepared);
  driver->firstBlock_ = 0;
}

void KvReWireDriver_PreviewStart(KvReWireMixerDriver* driver) {
  std::lock_guard<KvRwDriverLock> hold(driver->lock_);
  for (KvRwListedDevice& d : driver->devices_)
    if (d.handle) d.state |= kRwDevPreviewing;
  driver->flags_ |= kRwDrvPreview;
  driver->previewTime_ = 0;
  // Live events are timed from this moment until the first preview block is driven.
  driver->lastBlockMs_ = Plat_NowMs();
}

void KvReWireDriver_PreviewStop(KvReWireMixerDriver* driver) {
  std::lock_guard<KvRwDriverLock> hold(driver->lock_);
  for (KvRwListedDevice& d : driver->devices_) d.state &= ~kRwDevPreviewing;
  driver->flags_ &= ~kRwDrvPreview;
  driver->previewTime_ = 0;
  driver->lastBlockMs_ = Plat_NowMs();
}

uint64_t KvReWireMixerDriver::PlayStartPosition() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return playStart_;
}

LONG KvReWireDriver_DriveBlock(KvReWireMixerDriver* driver, uint64_t framePosition, DWORD frames, const void* extra) {
  std::lock_guard<KvRwDriverLock> hold(driver->lock_);
  driver->driveExtra_ = extra;
  driver->blockTime_ = RwDriverTransport_FramesToTime(framePosition, driver->rate_);
  // Kept from before ReadHostLocked so that a loop the user moved or switched can be noticed
  // below.
  const uint64_t loopStart = driver->transport_.loopStart;
  const uint64_t loopEnd = driver->transport_.loopEnd;
  const uint32_t loopOn = driver->transport_.loopOn;
  if (driver->host_) {
    LONGLONG pulses = static_cast<LONGLONG>(driver->transport_.position);
    // While playing, the position is worked out from the block's time, so it matches the audio
    // being rendered. Otherwise the host is asked for its position without a time.
    if (driver->flags_ & kRwDrvPlaying) {
      if (SUCCEEDED(driver->host_->Call1(kRwTicksPerQuarter, static_cast<DWORD_PTR>(driver->blockTime_),
                                 reinterpret_cast<DWORD_PTR>(&pulses), 0))) {
        // Despite its name, a nonzero firstBlock_ means a block has already played: the position
        // then goes to loopRestart_, and to playStart_ when it is zero.
        driver->transport_.position = static_cast<uint64_t>(pulses);
        (driver->firstBlock_ ? driver->loopRestart_ : driver->playStart_) = driver->transport_.position;
      }
    } else if (SUCCEEDED(driver->host_->Call3(kRwTicksPerQuarter, reinterpret_cast<DWORD_PTR>(&pulses), 0, 0))) {
      driver->transport_.position = static_cast<uint64_t>(pulses);
    }
  }
  driver->firstBlock_ = 0;
  driver->ReadHostLocked(driver->transport_.position);
  const bool loopChanged =
      loopStart != driver->transport_.loopStart || loopEnd != driver->transport_.loopEnd ||
      loopOn != driver->transport_.loopOn;
  if (loopChanged && driver->transport_.loopOn) {
    // With a loop from 960 to 1920, position 2400 starts at 2400, position 1200 at 960 and
    // position 480 at 480.
    if (driver->transport_.position > driver->transport_.loopEnd)
      driver->playStart_ = driver->transport_.position;
    else
      driver->playStart_ = std::min(driver->transport_.loopStart, driver->transport_.position);
  }
  LONG answer = KVSYNTH_RENDER_SILENT;
  for (KvRwListedDevice& d : driver->devices_) {
    if (!d.handle) continue;
    const bool active = (d.state & (kRwDevPrepared | kRwDevPlaying | kRwDevPreviewing)) != 0;
    // Idle devices are driven too, but with 0 frames, and do not affect the answer.
    const int32_t code = KvRwDevice_Drive(driver, d, active ? frames : 0, true);
    if (active) {
      // The last active device in the list decides; with none active it stays zero.
      driver->firstBlock_ = d.playMode;
      if (code == RW_OK && answer == KVSYNTH_RENDER_SILENT) answer = static_cast<LONG>(frames);
    }
  }
  // blockTime_ is recomputed from framePosition on the next call, but previewTime_ adds up rounded
  // blocks: 512 frames at 44100 add 116100.
  if (driver->flags_ & kRwDrvPreview)
    driver->previewTime_ += RwDriverTransport_FramesToTime(frames, driver->rate_);
  else
    driver->blockTime_ += RwDriverTransport_FramesToTime(frames, driver->rate_);
  driver->lastBlockMs_ = Plat_NowMs();
  KvReWireDriver_ProcessRequests(driver, false);
  // The record belongs to the caller, so the pointer is dropped before the lock is released.
  driver->driveExtra_ = nullptr;
  return answer;
}

void KvReWireMixerDriver::LiveEventTimeLocked(const void* handle, int64_t* base, int64_t* offset,
                                              bool* active) const {
  *base = 0;
  *active = false;
  for (const KvRwListedDevice& d : devices_) {
    // A null handle must match nothing, since devices known only from the settings have null
    // handles as well.
    if (!handle || d.handle != handle) continue;
    // Playback outranks preview when a device has both states.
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
