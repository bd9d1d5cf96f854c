// A recording input lines its blocks up with playback: it skips what comes
// early, pads what comes late, drops the output latency, and reports
// positions that move on from the record anchor and wrap in the loop.
#include <gtest/gtest.h>

#include <vector>

#include "tarnk/engine/recordinput.h"

namespace {

using kvengine::CKvRecordInput;

class RecordDevice final : public PlatComObject<IKvWaveInput> {
 public:
  int64_t position = 0;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override {
    *out = position;
    return S_OK;
  }
};

struct RecordHost final : kvengine::KvRecordHost {
  LONG offset = 0;  // negative: measured
  int64_t outputBytes = 0;
  HRESULT Latency(int64_t* t, DWORD* n) override {
    *t = 0;
    *n = 2;
    return S_OK;
  }
  LONG ClockOffset() override { return offset; }
  int64_t OutputPositionBytes() override { return outputBytes; }
  DWORD OutputBlockAlign() override { return 4; }
  bool HasAudioDevice() override { return true; }
};

struct Delivered {
  int64_t position;
  int64_t frames;
  std::vector<int16_t> first;  // the first samples of the block
};

struct RecordClient {
  std::vector<DWORD> messages;
  std::vector<Delivered> blocks;
  static LONG Callback(CKvRecordInput*, DWORD message, void* context, DWORD_PTR a3, DWORD_PTR, DWORD_PTR a5,
                       DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR a8) {
    auto* self = static_cast<RecordClient*>(context);
    self->messages.push_back(message);
    if (message == kvengine::kRecMsgData) {
      const auto position = static_cast<int64_t>(static_cast<uint64_t>(a5) | (static_cast<uint64_t>(a6) << 32));
      const auto frames = static_cast<int64_t>(static_cast<uint64_t>(a7) | (static_cast<uint64_t>(a8) << 32));
      const auto* s = reinterpret_cast<const int16_t*>(a3);
      self->blocks.push_back({position, frames, std::vector<int16_t>(s, s + 2)});
    }
    return 0;
  }
};

// Stereo 16-bit blocks of 256 frames whose samples count up from `base`.
std::vector<int16_t> Block(int base) {
  std::vector<int16_t> b(512);
  for (int i = 0; i < 256; ++i) b[2 * i] = b[2 * i + 1] = static_cast<int16_t>(base + i);
  return b;
}

class RecordInput : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = new RecordDevice();
    input_ = new CKvRecordInput(&host_, device_);
    input_->SetMonitorFormat(nullptr, &RecordClient::Callback, &client_);
  }
  void TearDown() override {
    input_->Release();
    device_->Release();
  }
  void Feed(int blocks) {
    for (int i = 0; i < blocks; ++i) {
      const auto b = Block(i * 256);
      EXPECT_EQ(input_->DeliverRecordedBlock(reinterpret_cast<const BYTE*>(b.data()), 256), 2);
    }
  }
  RecordHost host_;
  RecordDevice* device_ = nullptr;
  CKvRecordInput* input_ = nullptr;
  RecordClient client_;
};

TEST_F(RecordInput, AlignmentSkipsPadsAndDropsTheLatency) {
  struct Case {
    LONG offset;  // the driver's; negative: measured, the output 100 frames ahead
    int64_t latency;
    std::vector<int64_t> frames;  // of each delivered block
    int firstSample;              // of the first delivered block
  } cases[] = {
      {300, 0, {212, 256, 256}, 300},   // the first block skipped whole, 44 of the second
      {-1, 0, {356, 256, 256, 256}, 0},  // 100 frames of silence first
      {0, 1000, {24}, 1000},            // the fourth block's last 24 frames
      {0, 0, {256, 256, 256, 256}, 0},  // aligned already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.latency);
    client_.blocks.clear();
    host_.offset = c.offset;
    host_.outputBytes = 100 * 4;
    input_->SetInputLatency(c.latency);
    ASSERT_EQ(input_->StartRecord(0), S_OK);
    Feed(4);
    ASSERT_EQ(client_.blocks.size(), c.frames.size());
    int64_t position = 0;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(client_.blocks[i].frames, c.frames[i]);
      EXPECT_EQ(client_.blocks[i].position, position);
      position += c.frames[i];
    }
    EXPECT_EQ(client_.blocks[0].first[0], c.firstSample);
    EXPECT_EQ(input_->RecordPosition(), position);
    input_->StopRecord();
  }
  // Blocks while not recording are dropped.
  client_.blocks.clear();
  Feed(1);
  EXPECT_TRUE(client_.blocks.empty());
}

TEST_F(RecordInput, TheMeasuredOffsetTakesTheOutputPositionInFrames) {
  host_.offset = -1;
  device_->position = 1000;
  host_.outputBytes = 800 * 4;  // the output is 800 frames in
  ASSERT_EQ(input_->StartRecord(0), S_OK);
  Feed(1);
  ASSERT_EQ(client_.blocks.size(), 1u);
  EXPECT_EQ(client_.blocks[0].frames, 56);  // 200 frames skipped
}

TEST_F(RecordInput, PositionsMoveOnAndWrapInTheLoop) {
  _tag_looppoint loop{};
  loop.startTime = 0;
  loop.lengthTime = 10000000;  // one second: 44,100 frames
  loop.maxPasses = -1;
  loop.looping = 1;
  input_->SetRecordLoop(&loop);
  ASSERT_EQ(input_->StartRecord(0), S_OK);
  int64_t at = -1;
  device_->position = 1000;
  EXPECT_EQ(input_->GetRecordPositionFrames(&at), S_FALSE);
  EXPECT_EQ(at, 1000);  // not held at the record anchor
  device_->position = 44100 + 500;
  input_->GetRecordPositionFrames(&at);
  EXPECT_EQ(at, 500);
  int64_t time = 0;
  input_->GetRecordPositionTime(&time);
  EXPECT_EQ(time, 113379);
}

TEST_F(RecordInput, PlayStateAndRelay) {
  EXPECT_EQ(input_->BeginPlay(), S_FALSE);  // not enabled
  EXPECT_TRUE(client_.messages.empty());
  input_->EnableRecord(TRUE);
  EXPECT_EQ(input_->BeginPlay(), S_OK);
  EXPECT_EQ(input_->Arm(), S_FALSE);
  EXPECT_EQ(input_->Arm(), S_OK);
  EXPECT_EQ(input_->Disarm(), S_OK);
  EXPECT_EQ(input_->Disarm(), S_FALSE);
  EXPECT_EQ(input_->EndPlay(), S_OK);
  EXPECT_EQ(client_.messages, (std::vector<DWORD>{46, 44}));

  // The relay: no record-data callback answers -1, message 54 is never passed on.
  kvengine::KvRecordRelay relay;
  EXPECT_EQ(kvengine::KvRecordRelayCallback(input_, 55, &relay, 0, 0, 0, 0, 0, 0), -1);
  static std::vector<DWORD> seen;
  seen.clear();
  relay.recordData = [](void*, DWORD m, void*, const WAVEFORMATEX* f, DWORD_PTR, LONG id, DWORD_PTR, DWORD_PTR,
                        DWORD_PTR, DWORD_PTR) -> LONG {
    seen.push_back(m);
    EXPECT_EQ(f->nSamplesPerSec, 44100u);
    EXPECT_EQ(id, 7);
    return 3;
  };
  input_->SetDeviceId(7);
  EXPECT_EQ(kvengine::KvRecordRelayCallback(input_, 54, &relay, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(kvengine::KvRecordRelayCallback(input_, 55, &relay, 0, 0, 0, 0, 0, 0), 3);
  EXPECT_EQ(seen, std::vector<DWORD>{55});
}

}  // namespace
