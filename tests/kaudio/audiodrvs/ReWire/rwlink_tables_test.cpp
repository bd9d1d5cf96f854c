// The link's arithmetic: block geometry, the registry values' rules, the
// channel names, the drive record's crossing and the transport block.
#include <gtest/gtest.h>

#include <vector>

#include "kaudio/audiodrvs/ReWire/rwlinkblock.h"
#include "kaudio/audiodrvs/ReWire/rwtransport.h"

namespace {

TEST(RwLinkTables, BlockGeometry) {
  // F = 512, ten channels, 64 KB granularity: 65536 + 20480 rounds to 131072.
  EXPECT_EQ(RwLink_HeaderArea(65536), 65536u);
  EXPECT_EQ(RwLink_BlockBytes(65536, 512, 10), 131072u);
  EXPECT_EQ(RwLink_HeaderArea(1128), 1128u);
  // 64 frames * 6 channels * 4 bytes is 1,536, which rounds up to one whole granule after the
  // header's.
  EXPECT_EQ(RwLink_BlockBytes(4096, 64, 6), 4096u + 4096u);
  // Out of range: no block at all.
  EXPECT_EQ(RwLink_BlockBytes(65536, 0, 10), 0u);
  EXPECT_EQ(RwLink_BlockBytes(65536, 65537, 10), 0u);
  // The largest layout is 6 fixed + 52 stereo + 32 mono = 90 channels, so 92 is refused.
  EXPECT_EQ(RwLink_BlockBytes(65536, 512, 92), 0u);
}

// Both rules round an odd count down to an even one, turn negatives into 0 and cap the result,
// stereo at 52 and mono at 32. So 7 gives 6 for both, while 60 gives 52 and 32.
TEST(RwLinkTables, RegistryValuesAreClamped) {
  struct Case {
    int32_t in, stereo, mono;
  } cases[] = {{7, 6, 6}, {5, 4, 4}, {60, 52, 32}, {33, 32, 32}, {-3, 0, 0}, {52, 52, 32}, {1, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(RwLink_ClampStereo(c.in), c.stereo) << c.in;
    EXPECT_EQ(RwLink_ClampMono(c.in), c.mono) << c.in;
  }
}

TEST(RwLinkTables, SevenAndFiveGiveSixteenNamedChannels) {
  // The counts become 6 and 4. Indices 0 to 5 are the fixed channels, 6 to 11 three stereo pairs
  // lettered A to C, and 12 to 15 the mono ports.
  int32_t stereo = RwLink_ClampStereo(7), mono = RwLink_ClampMono(5);
  ASSERT_EQ(kRwFixedChannels + stereo + mono, 16u);
  const char* names[16] = {"Master-L",        "Master-R",        "Rear-L",          "Rear-R",
                           "Center",          "LFE",             "Stereo Port A-L", "Stereo Port A-R",
                           "Stereo Port B-L", "Stereo Port B-R", "Stereo Port C-L", "Stereo Port C-R",
                           "Mono Port 1",     "Mono Port 2",     "Mono Port 3",     "Mono Port 4"};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(RwLink_ChannelName(i, stereo, mono), names[i]) << i;
  // Valid indices end at 15, so this is the first one past the last channel.
  EXPECT_EQ(RwLink_ChannelName(16, stereo, mono), "");
}

// Writes the three words into an otherwise zero header and reads them back; whether they were
// accepted comes out through ok.
RwLinkFormat RwLinkTables_Format(uint32_t channels, uint32_t rate, uint32_t frames, bool* ok) {
  std::vector<uint8_t> header(kRwLinkHeaderBytes);
  RwLink_SetWord(header.data(), kRwLinkHeaderChannels, channels);
  RwLink_SetWord(header.data(), kRwLinkHeaderRate, rate);
  RwLink_SetWord(header.data(), kRwLinkHeaderFrames, frames);
  RwLinkFormat format{};
  *ok = RwLink_ReadFormat(header.data(), &format);
  return format;
}

// The accepted rows include the upper limits, 90 channels and 65,536 frames. Each refused row
// breaks one rule: 92 channels are too many, 4 are fewer than the six fixed ones, 11 is odd, a
// rate or frame count of 0 is unusable, and 65,537 frames is one too many.
TEST(RwLinkTables, TheHeaderFormatIsCheckedBeforeUse) {
  struct Case {
    uint32_t channels, rate, frames;
    bool ok;
  } cases[] = {{10, 44100, 512, true},  {90, 192000, 65536, true}, {92, 44100, 512, false}, {4, 44100, 512, false},
               {11, 44100, 512, false}, {10, 0, 512, false},       {10, 44100, 0, false},   {10, 44100, 65537, false}};
  for (const Case& c : cases) {
    bool ok = false;
    RwLinkTables_Format(c.channels, c.rate, c.frames, &ok);
    EXPECT_EQ(ok, c.ok) << c.channels << " " << c.rate << " " << c.frames;
  }
}

TEST(RwLinkTables, TheDriveRecordCrossesFieldByFieldAndFramesAboveFAreRefused) {
  RwDriveInBlock in{};
  in.size = sizeof in;
  RwBit_Set(in.requestedChannels, 0);
  // Channel 89 is the last possible one. It lands in word 2, bit 25, since 2 * 32 + 25 = 89.
  RwBit_Set(in.requestedChannels, 89);
  // A negative position shows that the sign survives being stored as an unsigned word.
  in.position = -15360;
  in.frames = 512;
  in.playMode = RW_PLAY_STARTED;
  in.tempo = 128500;
  in.numerator = 7;
  in.denominator = 8;
  in.loopStart = 15360;
  in.loopEnd = 46080;
  in.loopOn = 1;
  // The fill is not zero, so a field the writer skipped would read back as 0xEE bytes instead of
  // passing for a zero.
  std::vector<uint8_t> record(kRwLinkRecordBytes, 0xEE);
  RwLink_WriteRecord(record.data(), in, 42);
  EXPECT_EQ(RwLink_Word(record.data(), kRwRecSize), kRwLinkRecordBytes);
  EXPECT_EQ(RwLink_Word(record.data(), kRwRecBuffers), 0u);  // host addresses stay in the host
  RwLinkRecord out{};
  ASSERT_TRUE(RwLink_ReadRecord(record.data(), 512, &out));
  EXPECT_EQ(out.sequence, 42u);
  EXPECT_EQ(out.requested[0], 1u);
  EXPECT_EQ(out.requested[2], 1u << 25);
  EXPECT_EQ(out.position, -15360);
  EXPECT_EQ(out.tempo, 128500u);
  EXPECT_EQ(out.numerator, 7u);
  EXPECT_EQ(out.denominator, 8u);
  EXPECT_EQ(out.loopEnd, 46080);
  EXPECT_EQ(out.loopOn, 1u);
  // The second argument is the block's own frame count: the record's 512 frames fit 512 but not
  // 511.
  EXPECT_FALSE(RwLink_ReadRecord(record.data(), 511, &out));
  // A record whose size word is not the expected one is refused, even though its frame count fits.
  RwLink_SetWord(record.data(), kRwRecSize, 2000);
  EXPECT_FALSE(RwLink_ReadRecord(record.data(), 512, &out));
}

// Tempo is in thousandths of a beat per minute, so this is 120. The loop of 61,440 ticks is four
// quarters of 15,360, which is 2 s or 88,200 samples at 44,100 Hz.
RwLinkRecord RwLinkTables_Record(int32_t position, uint32_t frames) {
  RwLinkRecord r{};
  r.position = position;
  r.frames = frames;
  r.playMode = RW_PLAY_RUNNING;
  r.tempo = 120000;
  r.numerator = 4;
  r.denominator = 4;
  r.loopStart = 0;
  r.loopEnd = 61440;
  r.loopOn = 1;
  return r;
}

// At 120 beats per minute a quarter lasts 0.5 s: 5,000,000 units of 100 ns, or 22,050 samples.
// Those stay the same in either tick unit; only the tick fields change, from 15,360 to 24,576 per
// quarter.
TEST(RwTransportTables, OneQuarterAt120Bpm) {
  RwTransportBlock previous{}, block{};
  for (bool programTicks : {false, true}) {
    RwTransport_Build(RwLinkTables_Record(15360, 512), 44100, programTicks, nullptr, previous, &block);
    EXPECT_EQ(block.size, 184u);
    EXPECT_EQ(block.time, 5000000);
    EXPECT_EQ(block.samplePosition, 22050);
    EXPECT_DOUBLE_EQ(block.tempo, 120.0);
    EXPECT_EQ(block.position, programTicks ? 24576 : 15360);
    EXPECT_EQ(block.ticksPerQuarter, programTicks ? 24576u : 15360u);
    EXPECT_EQ(block.loopLengthSamples, 88200);
    EXPECT_EQ(block.one, 1u);
  }
  RwLinkRecord still = RwLinkTables_Record(15360, 512);
  // A tempo of 0 gives ticks no duration to work out, so the time is expected to be 0 although the
  // position is not.
  still.tempo = 0;
  RwTransport_Build(still, 44100, true, nullptr, previous, &block);
  EXPECT_EQ(block.time, 0);
}

TEST(RwTransportTables, ABatchAcrossTheLoopEndSplitsInTwo) {
  RwTransportBlock previous{}, block{}, second{};
  previous.position = -1;
  for (bool programTicks : {false, true}) {
    // 178 host ticks are 255.5 frames before the loop end.
    RwTransport_Build(RwLinkTables_Record(61440 - 178, 512), 44100, programTicks, nullptr, previous, &block);
    // The 255.5 frames are rounded up to a whole 256. In program ticks the distance is about
    // 284.8, and the split must still fall on the same frame.
    uint32_t first = RwTransport_FramesBeforeLoopEnd(block, 44100, true);
    EXPECT_EQ(first, 256u) << programTicks;
    RwTransport_SecondPart(block, first, 44100, &second);
    // The second part gets what is left of the batch, 512 - 256, and starts at the loop start with
    // the jump flagged.
    EXPECT_EQ(second.frames, 256u);
    EXPECT_EQ(second.position, 0);
    EXPECT_EQ(second.loopJumpedBack, 1u);
    EXPECT_EQ(second.timePlayed, 58050);  // 256 frames in 100 ns
    // Not while the client stands, nor exactly at the loop end, nor well before it.
    EXPECT_EQ(RwTransport_FramesBeforeLoopEnd(block, 44100, false), 512u);
  }
  // A batch that starts on the loop end has no part before it, so it stays whole.
  RwTransport_Build(RwLinkTables_Record(61440, 512), 44100, false, nullptr, previous, &block);
  EXPECT_EQ(RwTransport_FramesBeforeLoopEnd(block, 44100, true), 512u);
  // From position 0 the loop end is 88,200 frames away, far beyond this batch's 512.
  RwTransport_Build(RwLinkTables_Record(0, 512), 44100, false, nullptr, previous, &block);
  EXPECT_EQ(RwTransport_FramesBeforeLoopEnd(block, 44100, true), 512u);
}

TEST(RwTransportTables, LocateAndLoopRequestsInHostTicks) {
  uint8_t locate[kRwLocateMessageBytes];
  // Program ticks become host ticks by the ratio 15,360 / 24,576, or 5/8. The message has its type
  // in byte 0 and the position as a word at byte 4.
  RwTransport_LocateMessage(RwTransport_ToHostTicks(24576), locate);
  EXPECT_EQ(locate[0], 12);
  EXPECT_EQ(RwLink_Word(locate, 4), 15360u);

  RwTransportBlock current{};
  int32_t start = 0, end = 0;
  // The second argument is a length, not an end: 24,576 becomes 15,360, 49,152 becomes 30,720, and
  // the end is their sum, 46,080.
  RwTransport_LoopRequest(24576, 49152, current, true, &start, &end);
  EXPECT_EQ(start, 15360);
  EXPECT_EQ(end, 46080);
  uint8_t loop[kRwLoopMessageBytes];
  RwTransport_LoopMessage(start, end, 1, loop);
  EXPECT_EQ(loop[0], 13);
  EXPECT_EQ(RwLink_Word(loop, 4), 15360u);
  EXPECT_EQ(RwLink_Word(loop, 8), 46080u);
  // The loop switch is a single byte after the two words.
  EXPECT_EQ(loop[12], 1);
  // Negative parts keep the host's current loop, converted back from
  // program ticks when the block counts them.
  current.loopStart = 24576;
  current.loopEnd = 73728;
  // The flag says which ticks the block counts. With true, 73,728 * 5/8 gives 46,080; with false
  // the block's values are already host ticks and pass through unchanged.
  RwTransport_LoopRequest(-1, -1, current, true, &start, &end);
  EXPECT_EQ(start, 15360);
  EXPECT_EQ(end, 46080);
  RwTransport_LoopRequest(-1, -1, current, false, &start, &end);
  EXPECT_EQ(start, 24576);
  EXPECT_EQ(end, 73728);
}

}  // namespace
