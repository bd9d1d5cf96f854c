// The transport's video rows: the video device group follows the runs and
// previews. The top two request bits choose the mode, and each mode reaches
// its own row of group operations.
#include "tarnk/devices/ivideo.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

namespace {

constexpr DWORD kVideoModeMask = 0xC0000000u;
constexpr DWORD kVideoModeLow = 0x40000000u;

}  // namespace

void Transport::UseVideoGroup(IUnknown* group) {
  IKvVideoDeviceGroup* next = nullptr;
  if (group && FAILED(group->QueryInterface(IID_IKvVideoDeviceGroup, reinterpret_cast<void**>(&next))))
    next = nullptr;
  auto old = PlatComPtr<IUnknown>::Adopt(videoGroup_);
  videoGroup_ = next;
}

HRESULT Transport::VideoPlayStep(VideoStep step, DWORD mode, int64_t position) {
  auto* group = static_cast<IKvVideoDeviceGroup*>(videoGroup_);
  mode &= kVideoModeMask;
  if (!group || !mode) return S_OK;
  const bool low = mode == kVideoModeLow;
  const bool both = mode == kVideoModeMask;
  switch (step) {
    case VideoStep::Cue:
      return low ? group->CueLow() : both ? group->CueBoth() : group->Cue(position);
    case VideoStep::Start:
      return low ? group->PlayLow() : both ? group->PlayBoth() : group->Play(position);
    case VideoStep::Stop:
      return low ? group->StopLow() : group->Stop();
    case VideoStep::Seek:
      return low ? group->SeekLow(position) : group->Seek(position);
  }
  return S_OK;
}

HRESULT Transport::VideoPreviewStep(VideoStep step, int64_t position) {
  auto* group = static_cast<IKvVideoDeviceGroup*>(videoGroup_);
  if (!group) return S_OK;
  switch (step) {
    case VideoStep::Cue: return group->PreviewCue(position);
    case VideoStep::Start: return group->PreviewPlay(position);
    case VideoStep::Stop: return group->PreviewStop();
    case VideoStep::Seek: return group->PreviewSeek(position);
  }
  return S_OK;
}

void Transport::VideoHandPlayClock() {
  if (videoGroup_) static_cast<IKvVideoDeviceGroup*>(videoGroup_)->SetPlayClock(playClock_);
}

// The preview clock goes to the second output's renderer as its option.
void Transport::VideoHandPreviewClock() {
  if (videoGroup_)
    static_cast<IKvVideoDeviceGroup*>(videoGroup_)->SetPreviewClock(reinterpret_cast<DWORD_PTR>(previewClock_));
}

}  // namespace kvengine
