// The output device's notices to the mixer. Most devices send none; a
// device slaved to an outside host passes the host's transport through
// them: locate, start and stop, and its tempo, signature, position and loop,
// which reach the program as IMixerClient properties.
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/playroad.h"
#include "tarnk/engine/portplaystate.h"
#include "tarnk/loops/peaks/findpeaks.h"

namespace kvengine {

namespace {

constexpr GUID kPropTempo = {0x80FF65D0, 0x06F4, 0x4681, {0x94, 0xD9, 0xC8, 0xEC, 0x4C, 0x23, 0xDF, 0x1E}};
constexpr GUID kPropSignature = {0xD75D9F91, 0x4A9D, 0x4EC0, {0xBE, 0xD1, 0x05, 0xEA, 0xD8, 0x77, 0xD4, 0xBA}};
constexpr GUID kPropPosition = {0x437E2912, 0xC808, 0x42A1, {0x92, 0xC1, 0x2F, 0xDF, 0xB9, 0xE9, 0xA2, 0x52}};
constexpr GUID kPropLoop = {0x33C7E780, 0xC2B4, 0x4753, {0x98, 0x1A, 0xF2, 0x87, 0xC7, 0xD3, 0x90, 0xE2}};
constexpr GUID kNoticeAttention = {0x24873C64, 0x6646, 0x44DA, {0xAB, 0x67, 0xFD, 0x02, 0x89, 0x43, 0xAC, 0x1C}};

constexpr DWORD kValidTempo = 0x10;
constexpr DWORD kValidSignature = 0x20;
constexpr DWORD kValidLoop = 0x40;
constexpr DWORD kValidPosition = 0x80;
constexpr DWORD kNoticeEngineEvent = 0x100;

// An error detail a device hands with message 15.
struct DeviceErrorDetail {
  HRESULT code;
  LPCWSTR text;
};

int64_t NoticePosition(const KvBlockInfo& info) {
  switch (info.At<DWORD>(kBlockInfoKind)) {
    case 2: return info.At<int64_t>(kBlockInfoTickPosition);
    case 4: return info.At<int64_t>(kBlockInfoPosition);
    default: return info.At<int64_t>(kBlockInfoSamplePosition);
  }
}

DWORD NoticeKind(const KvBlockInfo& info) {
  const DWORD kind = info.At<DWORD>(kBlockInfoKind);
  return kind == 2 || kind == 4 ? kind : 1;
}

int64_t SamplesToTime(int64_t samples, DWORD rate) { return KvSamplesToNanoTime(samples, rate); }

// The host's tempo in thousandths of a beat per minute; a value the device
// sends that does not fit (or is not a number) clamps.
DWORD TempoThousandths(double bpm) {
  const double t = bpm * 1000.0;
  if (!(t > 0.0)) return 0;
  return t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(t);
}

template <size_t N>
struct PropertyData {
  BYTE bytes[N] = {};
  template <class T>
  void Put(size_t at, T v) {
    std::memcpy(bytes + at, &v, sizeof v);
  }
};

HRESULT SendProperty(IMixerClient* client, const GUID& set, int64_t position, const void* data, DWORD size) {
  const auto p = static_cast<uint64_t>(position);
  return client->SetProperty(set, static_cast<DWORD>(p), static_cast<DWORD>(p >> 32), size, data);
}

}  // namespace

HRESULT CALLBACK KvPlayRoad::DeviceNoticeEntry(IUnknown*, DWORD message, DWORD_PTR context, DWORD_PTR value,
                                               DWORD_PTR record) {
  auto* self = reinterpret_cast<KvPlayRoad*>(context);
  return self ? self->DeviceNotice(message, value, reinterpret_cast<const void*>(record)) : 1;
}

HRESULT KvPlayRoad::DeviceNotice(DWORD message, DWORD_PTR value, const void* record) {
  const auto* info = static_cast<const KvBlockInfo*>(record);
  auto active = [this] {
    PlatCriticalSectionLock hold(&ctx_.lock);
    return (ctx_.engineState & kEsDeviceActive) != 0;
  };
  switch (message) {
    case 12:
      SuspendEngine();
      return 0;
    case 13: {
      // A format without a rate is no format: the engine resumes as it was.
      if (record && static_cast<const WAVEFORMATEX*>(record)->nSamplesPerSec != 0) {
        // The device's new rate with the mixing format's tag, channels and bits.
        WAVEFORMATEX device{};
        std::memcpy(&device, record, 18);
        WAVEFORMATEX mixing{};
        const WAVEFORMATEX& now = ctx_.Format();
        KvAudio_InitWfx(&mixing, now.wFormatTag, device.nSamplesPerSec, now.wBitsPerSample, now.nChannels);
        if (!ctx_.mixer || FAILED(ctx_.mixer->SetFormats(&mixing, &device))) {
          ctx_.SetFormat(mixing);
          ctx_.deviceFormat = device;
        }
      }
      ResumeEngine();
      return 0;
    }
    case 15:
      if (record) {
        const auto* detail = static_cast<const DeviceErrorDetail*>(record);
        // The device's text is data, never a format.
        KvErrorHandler_DetailsAddString(detail->code, u"%s", detail->text ? detail->text : u"");
      }
      return 0;
    case 20:
      if (!active() || !info) return 1;
    {
      // The driver's frames become the time the pass takes.
      const DWORD rate = info->At<DWORD>(kBlockInfoSampleRate) ? info->At<DWORD>(kBlockInfoSampleRate) : ctx_.Format().nSamplesPerSec;
      const int64_t at = rate ? KvFramesToTime(NoticePosition(*info), rate) : 0;
      return SeekPass(at, INT64_MAX, info->At<DWORD>(kBlockInfoKind), nullptr, info);
    }
    case 21:
      return info ? StopFromDevice(info) : E_POINTER;
    case 22:
      return info ? StartFromDevice(info) : E_POINTER;
    case 23:
      break;
    case 24: {
      if (!client_ || !active()) return 1;
      KvMixerEvent e{kNoticeAttention, 0, 0, 0, nullptr, 0};
      return client_->Notify(&e);
    }
    default:
      return message <= 11 || message == 14 || (message >= 17 && message <= 19) ? 0 : 1;
  }
  // 23: the host's transport properties, for the valid bits in this order.
  if (!client_ || !active() || !info) return 1;
  const DWORD valid = info->At<DWORD>(kBlockInfoValid);
  const DWORD kind = NoticeKind(*info);
  const int64_t position = NoticePosition(*info);
  HRESULT hr = S_OK;
  if (valid & kValidTempo) {
    PropertyData<16> d;
    d.Put<int64_t>(0, position);
    d.Put<DWORD>(8, TempoThousandths(info->At<double>(kBlockInfoTempo)));
    d.Put<DWORD>(12, kind);
    if (FAILED(hr = SendProperty(client_, kPropTempo, position, d.bytes, sizeof d.bytes))) return hr;
  }
  if (valid & kValidSignature) {
    PropertyData<24> d;
    d.Put<int64_t>(0, position);
    d.Put<DWORD>(8, info->At<DWORD>(kBlockInfoSignature));
    d.Put<DWORD>(12, info->At<DWORD>(kBlockInfoSignature2));
    d.Put<DWORD>(16, kind);
    if (FAILED(hr = SendProperty(client_, kPropSignature, position, d.bytes, sizeof d.bytes))) return hr;
  }
  if ((valid & kValidPosition) && position >= 0) {
    PropertyData<16> d;
    d.Put<int64_t>(0, position);
    d.Put<DWORD>(8, kind);
    if (FAILED(hr = SendProperty(client_, kPropPosition, position, d.bytes, sizeof d.bytes))) return hr;
    if (!(ctx_.transportState & kTsPlaying) && ctx_.source)
      KvCallSourceLocked(ctx_, 12, position, 0, 0, info);
  }
  if (valid & kValidLoop) {
    int64_t start, length;
    DWORD flag;
    if (kind == 2) {
      start = info->At<int64_t>(kBlockInfoTickLoopStart);
      // Both ends come from the device: a span too long for 64 bits saturates.
      if (__builtin_sub_overflow(info->At<int64_t>(kBlockInfoTickLoopEnd), start, &length)) length = start < 0 ? INT64_MAX : INT64_MIN;
      flag = info->At<DWORD>(kBlockInfoTickLoopOn);
    } else if (kind == 1) {
      const DWORD rate = info->At<DWORD>(kBlockInfoSampleRate);
      start = SamplesToTime(info->At<int64_t>(kBlockInfoLoopStart), rate);
      length = SamplesToTime(info->At<int64_t>(kBlockInfoLoopLength), rate);
      flag = info->At<DWORD>(kBlockInfoLoopOn);
    } else {
      start = info->At<int64_t>(kBlockInfoLoopStart);
      length = info->At<int64_t>(kBlockInfoLoopLength);
      flag = info->At<DWORD>(kBlockInfoLoopOn);
    }
    PropertyData<24> d;
    d.Put<int64_t>(0, start);
    d.Put<int64_t>(8, length);
    d.Put<DWORD>(16, flag);
    d.Put<DWORD>(20, kind);
    if (FAILED(hr = SendProperty(client_, kPropLoop, position, d.bytes, sizeof d.bytes))) return hr;
  }
  if (value & kNoticeEngineEvent) return NotifyEngineEvent(1);
  return S_OK;
}

}  // namespace kvengine
