// The project's mix as a burn's audio: the engine renders the whole mix (or
// the loop region) at CD format, as a render to a file does.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "media/enginecalls.h"
#include "platform/unicode.h"
#include "playback/trackfx_process.h"
#include "project/projsave.h"
#include "tarnk/media/fileio/mediaread.h"
#include "video/cdglue.h"

namespace {

class CProjectCdSource final : public PlatComObject<IKvCDTrackAudioSource> {
 public:
  CProjectCdSource(tKVPROJECT* project, LONGLONG length, LONGLONG selectionStart, LONGLONG selectionLength)
      : project_(project),
        length_(length),
        selectionStart_(selectionStart),
        selectionLength_(selectionLength),
        format_(KvCdx_AudioFormat()) {}

  void OnLastRelease() override {
    Close();
    delete this;
  }

  HRESULT STDMETHODCALLTYPE Open() override {
    if (stream_) {
      // Reopened without a close: the engine's render ends first.
      Close();
    }
    LONGLONG start = 0, length = length_;
    if (selectionOnly_) start = selectionStart_, length = selectionLength_;
    HRESULT hr = Project_RenderSourceCall(project_, stream_.put(), -1, 3, start, start + length, &format_, 0, start);
    if (FAILED(hr)) {
      stream_ = nullptr;
      return hr;
    }
    Project_BusyEnter();
    // A file rendered sounds as the project does, effects included, even
    // where playback skips them.
    effectsSkipped_ = TrackFx_SkipAll();
    TrackFx_SetSkipAll(FALSE);
    hr = Project_PrepareEngineBuses(project_, &format_, start, length, -1);
    if (FAILED(hr)) {
      stream_ = nullptr;
      TrackFx_SetSkipAll(effectsSkipped_);
      Project_BusyLeave();
      return hr;
    }
    position_ = 0;
    streamFrames_ = 0;
    if (FAILED(stream_->GetFrameLength(&streamFrames_))) streamFrames_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD frames, DWORD* read) override {
    if (read) *read = 0;
    if (!stream_) return E_UNEXPECTED;
    if (!buffer) return E_POINTER;
    const LONGLONG at = position_ / KVCDX_FRAME_BYTES, total = GetLength();
    if (at >= total) return S_OK;
    const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(frames, total - at));
    DWORD got = 0;
    const HRESULT hr = stream_->ReadFrames(at, buffer, want, &got);
    if (FAILED(hr)) return hr;
    // The length rounds to the nearest frame, the engine's stream ends on
    // the frame before: its last frame short is silence, so a burn that
    // reads to the length is never left waiting for it.
    if (got < want && at + got >= streamFrames_) {
      std::memset(static_cast<BYTE*>(buffer) + static_cast<size_t>(got) * KVCDX_FRAME_BYTES, 0,
                  static_cast<size_t>(want - got) * KVCDX_FRAME_BYTES);
      got = want;
    }
    position_ += static_cast<LONGLONG>(got) * KVCDX_FRAME_BYTES;
    if (read) *read = got;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Close() override {
    if (!stream_) return S_OK;
    // The engine's own answer to the end of the render is no reader's concern.
    Project_EngineHostCall(project_, -1);
    stream_ = nullptr;
    TrackFx_SetSkipAll(effectsSkipped_);
    Project_BusyLeave();
    return S_OK;
  }

  const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return &format_; }
  LONGLONG STDMETHODCALLTYPE GetLength() override {
    return CdSource_FramesOf(selectionOnly_ ? selectionLength_ : length_);
  }
  HRESULT STDMETHODCALLTYPE SetSelectionOnly(DWORD selectionOnly) override {
    selectionOnly_ = selectionOnly != 0;
    return S_OK;
  }

 private:
  tKVPROJECT* project_;
  LONGLONG length_, selectionStart_, selectionLength_;
  bool selectionOnly_ = false;
  WAVEFORMATEX format_;
  PlatComPtr<IKvReadAudioStream> stream_;
  LONGLONG position_ = 0;  // bytes
  LONGLONG streamFrames_ = 0;
  BOOL effectsSkipped_ = FALSE;
};

}  // namespace

LONGLONG CdSource_FramesOf(LONGLONG length) {
  return static_cast<LONGLONG>(static_cast<double>(length) * 1e-7 * KVCDX_RATE + 0.5);
}

HRESULT CProjectCdSource_Create(tKVPROJECT* project, LONGLONG length, LONGLONG selectionStart,
                                LONGLONG selectionLength, IKvCDTrackAudioSource** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CProjectCdSource(project, length, selectionStart, selectionLength);
  return *out ? S_OK : E_OUTOFMEMORY;
}
