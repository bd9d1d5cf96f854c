// The program side's audio device with a stand-in mixer client and the test
// as the device side: ports and their buffers, the transport notices of a
// batch, the loop split, short answers, and the locate and loop requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kaudio/audiodrvs/ReWire/rwaudiodevice.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/kaudio/audiodrvs/ReWire/rwfake_engine.h"

namespace {

// The mixer client: the notices it got, and its answer to "host plays".
struct RwAdClient {
  std::vector<std::pair<DWORD, DWORD_PTR>> notices;
  static HRESULT CALLBACK Notify(IUnknown*, DWORD code, DWORD_PTR context, DWORD_PTR value, DWORD_PTR) {
    reinterpret_cast<RwAdClient*>(context)->notices.emplace_back(code, value);
    return 0;
  }
  bool Got(DWORD code, DWORD_PTR value) const {
    for (auto& n : notices)
      if (n.first == code && n.second == value) return true;
    return false;
  }
};

// A port's client: renders a ramp (left k, right -k for its k-th frame),
// at most `limit` frames a call, and notes every call's block.
struct RwAdPortClient {
  struct Call {
    LONG want;
    uint32_t frames;
    int64_t position;
    uint32_t jumpedBack;
  };
  std::vector<Call> calls;
  LONG limit = 0;
  uint32_t rendered = 0;
  static LONG CALLBACK Callback(IKvWaveOutput*, DWORD code, DWORD_PTR context, DWORD_PTR, void* buffer, LONG want,
                                LONG, DWORD_PTR block) {
    auto* self = reinterpret_cast<RwAdPortClient*>(context);
    if (code == KVWO_OPENED) return 1;
    if ((code & ~KVWO_FIRSTOFCYCLE) != KVWO_RENDER) return 0;
    const auto* b = reinterpret_cast<const RwTransportBlock*>(block);
    self->calls.push_back({want, b->frames, b->position, b->loopJumpedBack});
    LONG n = self->limit && self->limit < want ? self->limit : want;
    auto* out = static_cast<float*>(buffer);
    for (LONG i = 0; i < n; ++i, ++self->rendered) {
      out[2 * i] = static_cast<float>(self->rendered);
      out[2 * i + 1] = -static_cast<float>(self->rendered);
    }
    return n;
  }
};

class RwAudioDeviceTest : public RwFakeDeviceSide {
 protected:
  void SetUp() override {
    frames_ = 512;
    rate_ = 44100;
    RwFakeDeviceSide::SetUp();
    MakeBlock(bytes_, kRwPlChannels);
    device_ = new RwAudioDevice(2, 2, false, 0);
    device_->SetPanelApi(RwPl_Api());
    ASSERT_EQ(device_->Acquire(), S_OK);
    IKvEnumWaveOutputs* walk = nullptr;
    ASSERT_EQ(device_->EnumOutputs(&walk), S_OK);
    IKvWaveOutput* ports[8] = {};
    ULONG got = 0;
    walk->Next(8, ports, &got);
    walk->Release();
    for (ULONG i = 0; i < got; ++i) ports_.push_back(ports[i]);
  }
  void TearDown() override {
    for (IKvWaveOutput* p : ports_) {
      p->Close();
      p->Release();
    }
    if (device_) {
      device_->Close();
      device_->Unacquire();
      device_->Release();
    }
    std::lock_guard hold(RwPl_Queues().lock);
    for (auto& q : RwPl_Queues().toDevice) q.clear();
    for (auto& q : RwPl_Queues().toProgram) q.clear();
    RwFakeDeviceSide::TearDown();
  }
  // Attaches the client, opens and starts port 0, runs and starts the
  // transport.
  void Play(int64_t bufferTime = 1000000) {
    ASSERT_EQ(device_->Open(nullptr, &RwAdClient::Notify, reinterpret_cast<DWORD_PTR>(&client_)), S_OK);
    WAVEFORMATEX format{};
    ASSERT_EQ(ports_[0]->Open(&format, nullptr, 0, 0, &bufferTime, &RwAdPortClient::Callback,
                              reinterpret_cast<DWORD_PTR>(&portClient_)),
              S_OK);
    EXPECT_EQ(format.wFormatTag, 3);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    ASSERT_EQ(ports_[0]->Start(0), S_OK);
    ASSERT_EQ(device_->Prepare(), S_OK);
    ASSERT_EQ(device_->Cue(0, 0), S_OK);
    ASSERT_EQ(device_->Start(0, 0), S_OK);
  }
  static RwDriveInBlock Record(int32_t position, uint32_t mode, uint32_t loopOn) {
    RwDriveInBlock in{};
    in.size = sizeof in;
    for (uint32_t c : {0u, 1u, 4u}) RwBit_Set(in.requestedChannels, c);
    in.position = position;
    in.frames = 512;
    in.playMode = mode;
    in.tempo = 120000;
    in.numerator = 4;
    in.denominator = 4;
    in.loopEnd = 61440;
    in.loopOn = loopOn;
    return in;
  }
  std::vector<std::vector<uint8_t>> Sent() {
    std::lock_guard hold(RwPl_Queues().lock);
    auto& q = RwPl_Queues().toDevice[kRwChannelRequests];
    std::vector<std::vector<uint8_t>> out(q.begin(), q.end());
    q.clear();
    return out;
  }

  RwAudioDevice* device_ = nullptr;
  std::vector<IKvWaveOutput*> ports_;
  RwAdClient client_;
  RwAdPortClient portClient_;
};

TEST_F(RwAudioDeviceTest, PortsFollowTheBlocksChannels) {
  const char16_t* names[] = {u"Master-L/Master-R", u"Rear-L/Rear-R", u"Center/LFE", u"Stereo Port A",
                             u"Mono Port 1/Mono Port 2"};
  // The speakers the Audio page picks the default devices by.
  const DWORD speakers[] = {3, 48, 12, 0, 0};
  ASSERT_EQ(ports_.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    WCHAR name[64] = {};
    ports_[i]->GetName(name, 64);
    EXPECT_EQ(std::u16string(name), names[i]) << i;
    EXPECT_EQ(ports_[i]->GetOutputKind(), speakers[i]) << i;
  }
  DWORD model = 0;
  device_->GetModelKind(&model);
  EXPECT_EQ(model, 13u);
}

// F = 512 at 44,100 Hz: 100 ms of buffer is 4,096 frames, 5 ms is 512.
TEST_F(RwAudioDeviceTest, PortBuffersAreWholeBatches) {
  ASSERT_EQ(device_->Open(nullptr, &RwAdClient::Notify, reinterpret_cast<DWORD_PTR>(&client_)), S_OK);
  auto* port = static_cast<RwOutputPort*>(ports_[0]);
  for (auto [time, frames] : {std::pair<int64_t, uint32_t>{1000000, 4096}, {50000, 512}}) {
    WAVEFORMATEX format{};
    ASSERT_EQ(port->Open(&format, nullptr, 0, 0, &time, &RwAdPortClient::Callback,
                         reinterpret_cast<DWORD_PTR>(&portClient_)),
              S_OK);
    EXPECT_EQ(port->BufferFrames(), frames);
    port->Close();
  }
  EXPECT_EQ(port->Start(0), KVERR_NOTENABLED);
}

// The host starts playing: the client hears of every transport value and of
// the host's play, the running port fills the requested pair, a requested
// channel of a port that does not play is silent, and an unrequested one is
// left alone.
TEST_F(RwAudioDeviceTest, ABatchTellsTheClientAndFillsTheRequestedChannels) {
  Play();
  SetSample(2, 0, 7.0f);
  SetSample(4, 0, 7.0f);
  RwDriveInBlock in = Record(0, RW_PLAY_RUNNING, 0);
  ASSERT_TRUE(Batch(1, in));
  EXPECT_TRUE(client_.Got(kRwNotifyTransport, 0xF0));
  EXPECT_TRUE(client_.Got(kRwNotifyHostPlays, 0));
  EXPECT_EQ(Sample(0, 511), 511.0f);
  EXPECT_EQ(Sample(1, 511), -511.0f);
  EXPECT_EQ(Sample(4, 0), 0.0f);
  EXPECT_EQ(Sample(2, 0), 7.0f);
}

// A batch across the loop end renders 256 frames up to it and 256 from the
// loop start; a client that answers 100 frames at a time is asked again and
// its frames land one after another.
TEST_F(RwAudioDeviceTest, ALoopEndSplitsTheBatchAndShortAnswersAreContinued) {
  Play();
  ASSERT_TRUE(Batch(1, Record(0, RW_PLAY_RUNNING, 1)));
  portClient_.calls.clear();
  portClient_.rendered = 0;
  portClient_.limit = 100;
  ASSERT_TRUE(Batch(2, Record(61440 - 178, RW_PLAY_RUNNING, 1)));
  ASSERT_EQ(portClient_.calls.size(), 6u);  // 100 + 100 + 56, then 100 + 100 + 56
  EXPECT_EQ(portClient_.calls[0].frames, 256u);
  EXPECT_EQ(portClient_.calls[0].jumpedBack, 0u);
  EXPECT_EQ(portClient_.calls[3].frames, 256u);
  EXPECT_EQ(portClient_.calls[3].position, 0);
  EXPECT_EQ(portClient_.calls[3].jumpedBack, 1u);
  for (uint32_t n : {0u, 99u, 100u, 255u, 256u, 511u}) EXPECT_EQ(Sample(0, n), static_cast<float>(n)) << n;
}

// Locate and loop requests go to the host in its ticks; after a locate the
// next batch reports a position jump although the client plays.
TEST_F(RwAudioDeviceTest, LocateAndLoopRequestsReachTheHost) {
  Play();
  EXPECT_EQ(device_->Activate(1), 1);
  ASSERT_TRUE(Batch(1, Record(0, RW_PLAY_RUNNING, 0)));
  Sent();
  EXPECT_EQ(device_->SeekRequest(-1, 24576, 49152, 2, 1, 0), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), kRwLoopMessageBytes);
  EXPECT_EQ(sent[0][0], kRwMsgLoop);
  EXPECT_EQ(RwLink_Word(sent[0].data(), 4), 15360u);
  EXPECT_EQ(RwLink_Word(sent[0].data(), 8), 46080u);
  EXPECT_EQ(sent[0][12], 1);

  EXPECT_EQ(device_->SeekRequest(24576, -1, -1, 2, UINT32_MAX, 0), 0);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], kRwMsgLocate);
  EXPECT_EQ(RwLink_Word(sent[0].data(), 4), 15360u);
  client_.notices.clear();
  ASSERT_TRUE(Batch(2, Record(512, RW_PLAY_RUNNING, 0)));
  ASSERT_FALSE(client_.notices.empty());
  EXPECT_EQ(client_.notices[0].first, kRwNotifyTransport);
  EXPECT_TRUE(client_.notices[0].second & kRwChangePosition);
  // Not enabled: requests are left to the mixer.
  device_->Activate(0);
  EXPECT_EQ(device_->SeekRequest(24576, -1, -1, 2, UINT32_MAX, 0), 1);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
