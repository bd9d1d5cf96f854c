// A mixer records through its own recording inputs: the play road opens,
// cues and starts the input device with the outputs, the passes anchor the
// recording, and each block reaches the program's record-data callback
// lined up with playback (skipped, padded, or held back by the latency).
#include <gtest/gtest.h>

#include <vector>

#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/engine/render_fakes.h"

namespace {

struct MrBlock {
  int64_t position;
  int64_t frames;
  int16_t first;
  LONG device;
};

struct MrRecordClient {
  std::vector<DWORD> messages;
  std::vector<MrBlock> blocks;
  static LONG Callback(void*, DWORD message, void* context, const WAVEFORMATEX*, DWORD_PTR data, LONG device,
                       DWORD_PTR, DWORD_PTR lo, DWORD_PTR hi, DWORD_PTR frames) {
    auto* self = static_cast<MrRecordClient*>(context);
    self->messages.push_back(message);
    if (message == kvengine::kRecMsgData)
      self->blocks.push_back({static_cast<int64_t>(static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32)),
                              static_cast<int64_t>(frames), *reinterpret_cast<const int16_t*>(data), device});
    return 0;
  }
};

class MixerRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.AddRef();
    mixer_ = kvengine::NewMixer(nullptr, device_, kvengine::MixerDriverSlot::WaveDevice);
    ASSERT_NE(mixer_, nullptr);
    ASSERT_EQ(mixer_->InitMixer(KVMIXER_STEREO, 2, 0), S_OK);
    ASSERT_EQ(mixer_->Road().RecordInputs().size(), 1u);
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = config_.mixingFormat;
    config_.source = &render_test::RampTracks::Callback;
    config_.sourceContext = &tracks_;
    config_.recordData = reinterpret_cast<void*>(&MrRecordClient::Callback);
    config_.recordDataContext = &records_;
    config_.bufferTime = 1000000;
  }
  void TearDown() override {
    mixer_->Road().StopPlay();
    mixer_->StopEngineStreams();
    mixer_->UnpreparePlay();
    mixer_->Release();
    device_->Release();
  }
  kvengine::CKvRecordInput* Input() { return mixer_->Road().RecordInputs()[0].get(); }
  // Stereo 16-bit blocks of 256 frames counting up from `base`.
  static std::vector<int16_t> MrBlockOf(int base) {
    std::vector<int16_t> b(512);
    for (int i = 0; i < 256; ++i) b[2 * i] = b[2 * i + 1] = static_cast<int16_t>(base + i);
    return b;
  }

  render_test::Device* device_ = new render_test::Device(1, true);
  render_test::Client client_;
  render_test::RampTracks tracks_;
  MrRecordClient records_;
  tMIXERPLAYCONFIG config_{};
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(MixerRecord, BlocksLineUpWithPlaybackThroughTheMixer) {
  ASSERT_EQ(Input()->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);
  ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
  render_test::Input* in = device_->input;
  // The road took the input device through open, cue and start.
  EXPECT_EQ(in->opens, 1);
  EXPECT_EQ(in->stops, 1);
  EXPECT_EQ(in->starts, 1);
  EXPECT_TRUE(Input()->State() & kvengine::kRecRunning);
  device_->outs[0]->position = 100;  // the output runs 100 frames ahead of the input

  struct Case {
    LONG offset;  // the driver's; negative: measured
    int64_t latency;
    std::vector<int64_t> frames;  // of each delivered block
    int firstSample;
  } const cases[] = {
      {300, 0, {212, 256, 256}, 300},    // the first block skipped whole, 44 of the second
      {-1, 0, {356, 256, 256, 256}, 0},  // 100 frames of silence first
      {0, 1000, {24}, 1000},             // the fourth block's last 24 frames
      {0, 0, {256, 256, 256, 256}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.latency);
    device_->clockOffset = c.offset;
    // The mixer hands the latency to its outputs and its recording inputs.
    ASSERT_EQ(mixer_->SetPosition(KvFramesToTime(c.latency, 44100)), S_OK);
    ASSERT_EQ(mixer_->Road().PlayFrom(KvFramesToTime(2000, 44100)), S_OK);
    records_.blocks.clear();
    for (int b = 0; b < 4; ++b) {
      const auto block = MrBlockOf(b * 256);
      in->Deliver(block.data(), 256);
    }
    ASSERT_EQ(records_.blocks.size(), c.frames.size());
    int64_t position = 2000;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(records_.blocks[i].frames, c.frames[i]);
      EXPECT_EQ(records_.blocks[i].position, position);
      EXPECT_EQ(records_.blocks[i].device, 0);
      position += c.frames[i];
    }
    EXPECT_EQ(records_.blocks[0].first, c.firstSample);
    ASSERT_EQ(mixer_->Road().StopPlay(), S_OK);
  }
  // Stopped: blocks are dropped; the relay never passes message 54.
  records_.blocks.clear();
  const auto block = MrBlockOf(0);
  in->Deliver(block.data(), 256);
  EXPECT_TRUE(records_.blocks.empty());
  for (DWORD m : records_.messages) EXPECT_NE(m, 54u);

  ASSERT_EQ(mixer_->StopEngineStreams(), S_OK);
  EXPECT_EQ(in->resets, 1);
  EXPECT_EQ(in->closes, 1);
  EXPECT_FALSE(Input()->State() & (kvengine::kRecDeviceOpen | kvengine::kRecRunning | kvengine::kRecInPlay));
}

}  // namespace

namespace {

// The recording input of device 0 answers its levels, range and gain into
// the caller's values; clip flags are cleared; another id answers 1.
TEST_F(MixerRecord, LevelsRangeAndGainReachTheInputDevice) {
  float peaks[2] = {};
  int clip[2] = {7, 7};
  EXPECT_EQ(mixer_->GetOutputDevicePeak(0, peaks, clip), S_OK);
  EXPECT_EQ(peaks[0], 0.25f);
  EXPECT_EQ(peaks[1], 0.5f);
  EXPECT_EQ(clip[0], 0);
  EXPECT_EQ(clip[1], 0);
  LONG minimum = 0, maximum = 0;
  EXPECT_EQ(mixer_->GetOutputDeviceRange(0, &minimum, &maximum), S_OK);
  EXPECT_EQ(minimum, -600);
  EXPECT_EQ(maximum, 120);
  LONG gain = -35;
  EXPECT_EQ(mixer_->SetOutputDeviceGain(0, &gain), S_OK);
  EXPECT_EQ(device_->input->gain, -35);
  LONG back = 0;
  EXPECT_EQ(mixer_->GetOutputDeviceGain(0, &back), S_OK);
  EXPECT_EQ(back, -35);
  EXPECT_EQ(mixer_->GetOutputDeviceRange(1, &minimum, &maximum), S_FALSE);
  EXPECT_EQ(mixer_->GetOutputDevicePeak(1, peaks, clip), S_FALSE);
}

}  // namespace
