// The notices an output device sends the mixer: the message, its value and
// the record (a wave format for 13, the driver's 184-byte block information
// for 20 to 23) come from the input, against a prepared, playing road with
// a client that takes every property.
#include <cstdint>
#include <cstring>

#include "platform/com/unknown.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/playroad.h"

namespace {

// A device whose calls all succeed and whose position stays at frame 0. It ignores the callback
// given to Open, so the only notices the road gets are those sent by the target below.
class NoticeOut final : public PlatComObject<IKvWaveOutput> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (b && n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK, DWORD_PTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
};

class NoticeClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD size, const void* data) override {
    // The volatile sum keeps the compiler from dropping the loop, so each byte the road claims to
    // pass really is read, and a size larger than its buffer is caught by a sanitizer.
    volatile BYTE sum = 0;
    for (DWORD i = 0; i < size; ++i) sum = sum + static_cast<const BYTE*>(data)[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

LONG NoticeSource(kvengine::_tmixercb*, DWORD, void*, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One byte picks the message and four hold the value; whatever follows is the record.
  if (size < 5) return 0;
  static const DWORD kMessages[] = {12, 13, 15, 20, 21, 22, 23, 24, 25};
  // The remainder keeps the index inside the nine entries: a first byte of 10 gives 10 % 9 = 1,
  // message 13.
  const DWORD message = kMessages[data[0] % (sizeof kMessages / sizeof kMessages[0])];
  DWORD value = 0;
  std::memcpy(&value, data + 1, 4);
  data += 5;
  size -= 5;
  // Zeroed first, so an input shorter than the record leaves a tail of zeros; a longer one is cut
  // to the record's size.
  kvengine::KvBlockInfo record{};
  std::memcpy(record.bytes, data, size < sizeof record.bytes ? size : sizeof record.bytes);

  kvengine::KvPlayRoad road;
  // The target keeps its own reference to the device until the road is unprepared, while those to
  // the port and bus are dropped as soon as they have been added.
  auto* device = new NoticeOut();
  auto* hw = new kvengine::CKvHardwarePort(&road.Context());
  hw->SetDevice(device, 256);
  road.AddHardwarePort(hw);
  auto* main = new kvengine::CKvMixerBus(&road.Context(), KVBUS_MAIN);
  main->Route(hw, 3);
  road.AddBus(main);
  main->Release();
  hw->Release();
  NoticeClient client;
  tMIXERPLAYCONFIG config{};
  WAVEFORMATEX& f = config.mixingFormat;
  // Tag 3 is IEEE float. Two channels of 32 bits make 8 bytes a frame, hence 8 * 44100 = 352,800
  // bytes a second.
  f.wFormatTag = 3;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = 8 * 44100;
  config.outputFormat = f;
  config.source = &NoticeSource;
  if (SUCCEEDED(road.PreparePlay(&client, &config)) && SUCCEEDED(road.StartEngineStreams())) {
    road.ActivateDevice(TRUE);
    road.PlayFrom(0);
    // Message 15's record is a code and a text pointer, never outside bytes.
    if (message != 15) {
      // Message 13 is preceded by a 12 with no record, so the format notice always follows that
      // one.
      if (message == 13) road.DeviceNotice(12, 0, nullptr);
      road.DeviceNotice(message, value, &record);
    }
  }
  // Reached whether or not preparing and starting succeeded, and before the device's last
  // reference here is dropped.
  road.UnpreparePlay();
  device->Release();
  return 0;
}
