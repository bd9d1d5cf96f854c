// The device's stereo output ports: each pulls the mixer's interleaved
// float stereo for its pair of link channels.
#include <cmath>
#include <cstring>
#include <new>

#include "rwaudiodevice.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Turns a render cycle into calls of one client callback and splits the interleaved stereo it
// returns into two channel buffers. Open takes the device's format, sizes the transfer buffer and
// stores the callback; Start then lets Render pull audio until Stop or Close. These methods share
// the state bits, the callback with its context, and the transfer buffer.
constexpr DWORD kRwPortPropIndex = 0;
constexpr DWORD kRwPortPropState = 48;
constexpr DWORD kRwPortStoredIds[4] = {28, 65, 67, 68};

int RwPort_StoredSlot(DWORD id) {
  for (int i = 0; i < 4; ++i)
    if (kRwPortStoredIds[i] == id) return i;
  return -1;
}

}  // namespace

RwOutputPort::RwOutputPort(RwAudioDevice* device, uint32_t index, const char16_t* name, DWORD speakers)
    : device_(device), index_(index), name_(name), speakers_(speakers) {}

HRESULT RwOutputPort::GetName(LPWSTR buffer, DWORD size) {
  if (!buffer || !size) return E_POINTER;
  DWORD n = 0;
  // The n + 1 keeps room for the terminator: with size 4 a longer name is cut to three characters
  // and the zero.
  for (; n + 1 < size && n < name_.size(); ++n) buffer[n] = name_[n];
  buffer[n] = 0;
  return S_OK;
}

HRESULT RwOutputPort::Open(WAVEFORMATEX* format, void**, DWORD, DWORD, int64_t* bufferTime,
                           KVWAVEOUTCALLBACK callback, DWORD_PTR context) {
  if (!device_) {
    Close();
    return E_UNEXPECTED;
  }
  if (!format || !callback) {
    Close();
    return E_POINTER;
  }
  if (state_ & kOpen) {
    Close();
    return KVERR_ALLOCATED;
  }
  *format = device_->DeviceFormat();
  uint32_t rate = device_->Rate(), f = device_->Frames();
  int64_t duration = bufferTime ? *bufferTime : 0;
  // Times are in 100 ns units: 200000 at 48000 Hz gives 960 frames. With a device buffer of 512
  // that is cut to 512, so the port's buffer holds a whole number of device buffers, at least one.
  uint64_t frames = static_cast<uint64_t>(std::llround(static_cast<double>(duration) * rate / 1e7));
  if (frames < f) frames = f;
  frames -= frames % f;
  if (!device_->IsAttached()) return E_UNEXPECTED;
  try {
    buffer_.assign(static_cast<size_t>(frames) * 2 * 2, 0.0f);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  bufferFrames_ = static_cast<uint32_t>(frames);
  callback_ = callback;
  context_ = context;
  // state_ does not hold kOpen yet, so a client that refuses KVWO_OPENED gets no KVWO_CLOSING from
  // the Close below.
  if (!callback_(this, KVWO_OPENED, context_, 0, nullptr, 0, 0, 0)) {
    Close();
    return E_UNEXPECTED;
  }
  state_ = kOpen;
  return S_OK;
}

HRESULT RwOutputPort::Close() {
  // The notice goes out while callback, context and buffer are still valid; a port that is not
  // open skips it.
  if ((state_ & kOpen) && callback_) callback_(this, KVWO_CLOSING, context_, 0, nullptr, 0, 0, 0);
  state_ = 0;
  callback_ = nullptr;
  std::vector<float>().swap(buffer_);
  bufferFrames_ = 0;
  return S_OK;
}

HRESULT RwOutputPort::Start(DWORD) {
  if (!(state_ & kOpen)) return KVERR_NOTENABLED;
  state_ = kOpen | kRunning;
  return S_OK;
}

HRESULT RwOutputPort::Stop() {
  if (!(state_ & kOpen)) return KVERR_NOTENABLED;
  callback_(this, KVWO_STOPPED, context_, 0, nullptr, 0, 0, 0);
  state_ &= ~kRunning;
  return S_OK;
}

HRESULT RwOutputPort::Cue() {
  if (!(state_ & kOpen)) return KVERR_NOTENABLED;
  state_ |= kPaused;
  return S_OK;
}

HRESULT RwOutputPort::GetPositionFrames(int64_t* out) {
  if (!out) return E_POINTER;
  *out = device_ ? device_->SamplePosition() : 0;
  return S_OK;
}

HRESULT RwOutputPort::GetProperty(DWORD id, void* out) {
  if (!out) return E_POINTER;
  DWORD value;
  int slot = RwPort_StoredSlot(id);
  if (id == kRwPortPropIndex) value = index_;
  else if (id == 22) value = 1;
  else if (id == 23 || id == 69) value = 0;
  else if (id == 26 || id == 28) value = 2;
  else if (id == 27) value = device_ ? device_->Frames() / 2 : 0;
  else if (id == kRwPortPropState) value = state_;
  else if (id == 65) value = properties_[slot];
  else return S_FALSE;
  std::memcpy(out, &value, sizeof value);
  return S_OK;
}

HRESULT RwOutputPort::SetProperty(DWORD id, const void* value) {
  if (!value) return E_POINTER;
  int slot = RwPort_StoredSlot(id);
  if (slot < 0) return S_FALSE;
  std::memcpy(&properties_[slot], value, sizeof(DWORD));
  return S_OK;
}

bool RwOutputPort::Render(float* left, float* right, uint32_t frames, bool first, RwTransportBlock* block) {
  if (!IsRunning() || bufferFrames_ == 0 || !callback_) return false;
  // The client gets a copy, renewed after every chunk, so what it writes there reaches neither the
  // caller's block nor the next chunk.
  RwTransportBlock copy = *block;
  DWORD message = KVWO_RENDER | (first ? KVWO_FIRSTOFCYCLE : 0);
  uint32_t done = 0;
  LONG count = static_cast<LONG>(2 * frames);
  while (done < frames) {
    uint32_t want = frames - done;
    // A cycle longer than the buffer takes several calls: 1000 frames with room for 512 go as 512
    // and 488 if the client fills both.
    if (want > bufferFrames_) want = bufferFrames_;
    LONG answer = callback_(this, message, context_, 0, buffer_.data(), static_cast<LONG>(want), count,
                            reinterpret_cast<DWORD_PTR>(&copy));
    message = KVWO_RENDER;
    if (answer <= 0) break;
    // An answer above the request is cut to it, which keeps the writes to left and right within
    // the cycle.
    uint32_t got = static_cast<uint32_t>(answer) > want ? want : static_cast<uint32_t>(answer);
    for (uint32_t n = 0; n < got; ++n) {
      if (left) left[done + n] = buffer_[2 * n];
      if (right) right[done + n] = buffer_[2 * n + 1];
    }
    done += got;
    count -= static_cast<LONG>(got);
    copy = *block;
  }
  // What the client did not give is silence, not the last batch's audio.
  for (uint32_t n = done; n < frames; ++n) {
    if (left) left[n] = 0;
    if (right) right[n] = 0;
  }
  // True even for a cycle of pure silence, whereas the early false leaves left and right
  // untouched.
  return true;
}
