/*
 * Packs timed MIDI events into a fixed-size byte buffer and reads them back in order, and provides
 * the object that creates such buffers and the synthesizer port. Both pack methods end in Pack,
 * which appends a header, the event bytes and zero padding at the write offset; GetNextEvent walks
 * the same layout with a separate read offset. Times are stored as deltas from the buffer's start
 * time, so the first event packed fixes the base for later ones. The creation function is
 * registered for its class during static initialization.
 */
#include "platform/sound/directmusic.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/comclasses.h"
#include "platform/sound/dmsynth.h"
#include "platform/sound/midi_decoder.h"

namespace {

// This is a success code, so SUCCEEDED is true for it; a read loop has to compare with S_OK to
// notice the end.
constexpr HRESULT kNoMoreItems = S_FALSE;

// Bytes of a message by its status (0: not a status).
int ChannelMessageLength(BYTE status) {
  if (status >= 0xF8) return 1;
  const int data = PlatMidiDecoder::DataBytes(status);
  // A negative count becomes length 0, which PackStructured refuses; otherwise the status byte is
  // added, so two data bytes give 3.
  return data < 0 ? 0 : data + 1;
}

// used_ never exceeds the size of bytes_: Pack and SetUsedBytes both check it, and the unsigned
// subtractions here depend on it. bytes_ is never resized, so pointers handed out stay valid while
// the object lives.
class MusicBuffer final : public PlatComObject<IDirectMusicBuffer> {
 public:
  explicit MusicBuffer(DWORD size, const GUID& format) : bytes_(size), format_(format) {}

  HRESULT STDMETHODCALLTYPE Flush() override {
    std::lock_guard<std::mutex> guard(lock_);
    used_ = read_ = 0;
    start_ = 0;
    total_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TotalTime(LPREFERENCE_TIME total) override {
    if (!total) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *total = total_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PackStructured(REFERENCE_TIME time, DWORD group, DWORD message) override {
    const int length = ChannelMessageLength(static_cast<BYTE>(message));
    if (length == 0) return E_INVALIDARG;
    BYTE data[4];
    // The low byte is the status and goes first: message 0x007F3C90 becomes 90 3C 7F 00, of which
    // Pack stores the first length bytes.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(message >> (8 * i));
    return Pack(time, group, static_cast<DWORD>(length), data, DMUS_EVENT_STRUCTURED);
  }
  HRESULT STDMETHODCALLTYPE PackUnstructured(REFERENCE_TIME time, DWORD group, DWORD size, LPBYTE data) override {
    if (!data && size) return E_POINTER;
    return Pack(time, group, size, data, 0);
  }
  HRESULT STDMETHODCALLTYPE ResetReadPtr() override {
    std::lock_guard<std::mutex> guard(lock_);
    read_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNextEvent(LPREFERENCE_TIME time, LPDWORD group, LPDWORD size, LPBYTE* data) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Passing this test also keeps the subtraction in the size check below from wrapping.
    if (read_ + sizeof(DMUS_EVENTHEADER) > used_) return kNoMoreItems;
    DMUS_EVENTHEADER header;
    std::memcpy(&header, bytes_.data() + read_, sizeof header);
    // A header of 20 bytes and 3 event bytes make 23, rounded up to a step of 24.
    const size_t step = DMUS_EVENT_SIZE(static_cast<size_t>(header.cbEvent));
    // Bytes set through SetUsedBytes or the raw pointer are not trusted.
    if (header.cbEvent > used_ - read_ - sizeof header) return kNoMoreItems;
    if (time) *time = start_ + header.rtDelta;
    if (group) *group = header.dwChannelGroup;
    if (size) *size = header.cbEvent;
    // Points into the buffer itself, so packing again after a Flush can overwrite what the caller
    // is still reading.
    if (data) *data = bytes_.data() + read_ + sizeof header;
    read_ += step;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRawBufferPtr(LPBYTE* data) override {
    if (!data) return E_POINTER;
    *data = bytes_.data();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStartTime(LPREFERENCE_TIME time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (used_ == 0) return DMUS_E_BUFFER_EMPTY;
    *time = start_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUsedBytes(LPDWORD used) override {
    if (!used) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *used = static_cast<DWORD>(used_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxBytes(LPDWORD max) override {
    if (!max) return E_POINTER;
    *max = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferFormat(LPGUID format) override {
    if (!format) return E_POINTER;
    *format = format_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStartTime(REFERENCE_TIME time) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored deltas stay as they are, so this shifts every event on reading; on an empty buffer
    // the next Pack replaces the value.
    start_ = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUsedBytes(DWORD used) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (used > bytes_.size()) return E_INVALIDARG;
    used_ = used;
    if (read_ > used_) read_ = used_;
    return S_OK;
  }

 private:
  HRESULT Pack(REFERENCE_TIME time, DWORD group, DWORD size, const BYTE* data, DWORD flags) {
    std::lock_guard<std::mutex> guard(lock_);
    const size_t step = DMUS_EVENT_SIZE(static_cast<size_t>(size));
    if (step > bytes_.size() - used_) return E_OUTOFMEMORY;
    // The first event sets the buffer's start time.
    if (used_ == 0) start_ = time;
    DMUS_EVENTHEADER header{size, group, time - start_, flags};
    BYTE* at = bytes_.data() + used_;
    // Clears the padding as well, so bytes of events from before a Flush do not remain in it.
    std::memset(at, 0, step);
    std::memcpy(at, &header, sizeof header);
    if (size) std::memcpy(at + sizeof header, data, size);
    used_ += step;
    // Keeps the largest delta, not the last: events at 1000, 1500 and 1200 have deltas 0, 500 and
    // 200, and the total is 500.
    if (header.rtDelta > total_) total_ = header.rtDelta;
    return S_OK;
  }

  std::mutex lock_;
  std::vector<BYTE> bytes_;
  const GUID format_;
  size_t used_ = 0;
  size_t read_ = 0;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME total_ = 0;
};

class DirectMusic final : public PlatComObject<IDirectMusic8> {
 public:
  // One port: the software synthesizer.
  HRESULT STDMETHODCALLTYPE EnumPort(DWORD index, void* portCaps) override {
    if (!portCaps) return E_POINTER;
    auto* caps = static_cast<DMUS_PORTCAPS*>(portCaps);
    if (caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
    if (index > 0) return kNoMoreItems;
    Plat_DirectMusicSynthCaps(caps);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateMusicBuffer(LPDMUS_BUFFERDESC desc, LPDIRECTMUSICBUFFER* buffer,
                                              LPUNKNOWN outer) override {
    if (!desc || !buffer) return E_POINTER;
    *buffer = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The smallest buffer accepted is DMUS_EVENT_SIZE(4), which is 24 bytes: room for one
    // structured message.
    if (desc->dwSize < sizeof(DMUS_BUFFERDESC) || desc->cbBuffer < DMUS_EVENT_SIZE(sizeof(DWORD)))
      return E_INVALIDARG;
    static constexpr GUID kNull = {};
    GUID format = desc->guidBufferFormat;
    if (format == kNull) format = KSDATAFORMAT_SUBTYPE_DIRECTMUSIC;
    else if (!(format == KSDATAFORMAT_SUBTYPE_DIRECTMUSIC)) return E_INVALIDARG;
    auto* made = new (std::nothrow) MusicBuffer(desc->cbBuffer, format);
    if (!made) return E_OUTOFMEMORY;
    *buffer = made;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreatePort(REFCLSID port, void* params, IUnknown** created, LPUNKNOWN outer) override {
    if (!created) return E_POINTER;
    *created = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(port == GUID_PlatSoftwareSynthPort)) return E_INVALIDARG;
    auto* given = static_cast<DMUS_PORTPARAMS8*>(params);
    // 32 bytes is the structure up to dwFeatures, eight fields of 4 bytes, so a structure that
    // ends there is accepted.
    if (given && given->dwSize < 32) return E_INVALIDARG;
    IDirectMusicPort* made = nullptr;
    const HRESULT hr = Plat_CreateDirectMusicSynthPort(given, &made);
    *created = made;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE EnumMasterClock(DWORD, void*) override { return kNoMoreItems; }
  HRESULT STDMETHODCALLTYPE GetMasterClock(LPGUID, IUnknown** clock) override {
    if (clock) *clock = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetMasterClock(REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Activate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDefaultPort(LPGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDirectSound(IUnknown* sound, HWND) override {
    std::lock_guard<std::mutex> guard(lock_);
    sound_ = PlatComPtr<IUnknown>(sound);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetExternalMasterClock(IUnknown*) override { return E_NOTIMPL; }

 private:
  std::mutex lock_;
  PlatComPtr<IUnknown> sound_;
};

}  // namespace

HRESULT Plat_CreateDirectMusic(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto made = PlatComPtr<DirectMusic>::Adopt(new (std::nothrow) DirectMusic);
  if (!made) return E_OUTOFMEMORY;
  // made holds the object during the call and QueryInterface gives the caller a reference of its
  // own.
  return made->QueryInterface(iid, out);
}

// CoCreateInstance(CLSID_DirectMusic) makes the music object.
namespace {
// The comma expression runs the registration during static initialization; the bool only gives it
// a place to run.
const bool kDirectMusicClassAdded = (Plat_AddBuiltInClass(CLSID_DirectMusic, Plat_CreateDirectMusic), true);
}  // namespace
