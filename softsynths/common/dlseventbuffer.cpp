// The event buffer over a music buffer.
#include "softsynths/common/dlseventbuffer.h"

namespace kvsynth {
namespace {

// Passes timed MIDI messages to a DirectMusic buffer and translates its result codes, while
// following bank and program changes on 16 channels. Allocate has to succeed before anything can
// be packed; until then packing returns E_UNEXPECTED. The patch state belongs to this object, not
// to the music buffer, so Allocate and Advance leave it as it is.
constexpr DWORD kChannelGroup = 1;
constexpr DWORD kDrumChannel = 9;
constexpr HRESULT kMusicPackedQuietly = static_cast<HRESULT>(0x8878113Fu);

}  // namespace

CKvDLSEventBuffer::~CKvDLSEventBuffer() {
  if (buffer_) buffer_->Release();
}

HRESULT CKvDLSEventBuffer::Allocate(DWORD size) {
  size_ = size;
  if (size < kDlsEventBufferMinBytes) return E_INVALIDARG;
  if (!music_) return E_UNEXPECTED;
  DMUS_BUFFERDESC desc{};
  desc.dwSize = 28;
  desc.dwFlags = 0;
  desc.guidBufferFormat = KSDATAFORMAT_SUBTYPE_DIRECTMUSIC;
  desc.cbBuffer = size;
  if (buffer_) buffer_->Release();
  // Cleared so that a failed creation does not leave a pointer to the released buffer.
  buffer_ = nullptr;
  return music_->CreateMusicBuffer(&desc, &buffer_, nullptr);
}

HRESULT CKvDLSEventBuffer::Advance(int64_t) { return buffer_ ? buffer_->Flush() : E_UNEXPECTED; }

HRESULT CKvDLSEventBuffer::MapPackResult(HRESULT hr) {
  if (hr == kMusicPackedQuietly) return S_OK;
  // A full buffer becomes S_FALSE, which is a success code: callers must compare for it, as
  // SUCCEEDED does not reveal it.
  if (hr == E_OUTOFMEMORY) return S_FALSE;
  return hr;
}

// Bank bytes gather in the running patch and reach lastProgram_ only with a program change.
// Controller 0 with 1, controller 32 with 2, then program 5 give 0x00010205; channel 9 adds the
// drum flag.
void CKvDLSEventBuffer::TrackPatch(DWORD message) {
  const DWORD status = message & 0xF0u;
  const DWORD channel = message & 0x0Fu;
  DWORD& running = runningPatch_[channel];
  if (status == 0xB0u) {
    const DWORD controller = (message >> 8) & 0xFFu;
    const DWORD value = (message >> 16) & 0x7Fu;
    if (controller == 0) running = (running & ~0x00FF0000u) | (value << 16);
    if (controller == 32) running = (running & ~0x0000FF00u) | (value << 8);
  } else if (status == 0xC0u) {
    running = (running & ~0xFFu) | ((message >> 8) & 0x7Fu);
    lastProgram_[channel] = running | (channel == kDrumChannel ? kPatchDrumKit : 0);
    programChanged_[channel] = 1;
  }
}

HRESULT CKvDLSEventBuffer::PackShortMessage(int64_t time, DWORD message, DWORD) {
  const HRESULT hr = buffer_ ? MapPackResult(buffer_->PackStructured(time, kChannelGroup, message)) : E_UNEXPECTED;
  // The patch is followed even when the message did not fit.
  TrackPatch(message);
  return hr;
}

HRESULT CKvDLSEventBuffer::PackLongMessage(int64_t time, DWORD length, const BYTE* data, DWORD) {
  if (!buffer_) return E_UNEXPECTED;
  if (!data && length) return E_POINTER;
  return MapPackResult(buffer_->PackUnstructured(time, kChannelGroup, length, const_cast<LPBYTE>(data)));
}

HRESULT CKvDLSEventBuffer::GetLastEventOffset(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!buffer_) return E_UNEXPECTED;
  REFERENCE_TIME total = 0;
  const HRESULT hr = buffer_->TotalTime(&total);
  if (FAILED(hr)) return hr;
  *out = total;
  // Zero can mean an empty buffer or events all at the start time; the used bytes tell the two
  // apart.
  if (total != 0) return hr;
  DWORD used = 0;
  buffer_->GetUsedBytes(&used);
  return used ? KVS_MORETOPLAY : KVS_NOTHINGTOPLAY;
}

HRESULT CKvDLSEventBuffer::SetStartTime(int64_t time) {
  startTime_ = time;
  return buffer_ ? buffer_->SetStartTime(time) : E_UNEXPECTED;
}

HRESULT CKvDLSEventBuffer::GetStartTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = startTime_;
  return S_OK;
}

// Reading clears the mark, so each change is reported once, and several before a call count as
// one.
bool CKvDLSEventBuffer::TakeProgramChange(DWORD channel) {
  if (channel >= 16 || !programChanged_[channel]) return false;
  programChanged_[channel] = 0;
  return true;
}

}  // namespace kvsynth
