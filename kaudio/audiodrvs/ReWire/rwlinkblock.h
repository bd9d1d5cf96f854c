// The link between the two halves of the ReWire driver, which run in two
// processes: the named block's layout (a 1128-byte header, then one buffer
// of F floats per channel), the drive record as it crosses the block, the
// channel counts both halves agree on, and the link's messages.
//
// Nothing read from the block is trusted by the other side: the program side
// checks the header's channel count, frames and rate against the mapping it
// opened, and a drive record against those, before it renders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rewire/rewire.h"

// Header: word 0 the channel count C, word 1 the sample rate, word 2 F, then
// the drive record.
constexpr uint32_t kRwLinkHeaderBytes = 1128;
constexpr uint32_t kRwLinkRecordOffset = 12;
constexpr uint32_t kRwLinkRecordBytes = 1116;
constexpr uint32_t kRwLinkHeaderChannels = 0;
constexpr uint32_t kRwLinkHeaderRate = 4;
constexpr uint32_t kRwLinkHeaderFrames = 8;

// The drive record's fields (offsets within the record). The sequence word
// numbers the batch; the program side writes the number of the batch it
// answers into the echo word, so that a late answer is never taken for the
// next batch's.
enum : uint32_t {
  kRwRecSize = 0,
  kRwRecSequence = 4,
  kRwRecEcho = 8,
  kRwRecRequested = 24,
  kRwRecBuffers = 56,
  kRwRecPosition = 1080,
  kRwRecFrames = 1084,
  kRwRecPlayMode = 1088,
  kRwRecTempo = 1092,
  kRwRecNumerator = 1096,
  kRwRecDenominator = 1100,
  kRwRecLoopStart = 1104,
  kRwRecLoopEnd = 1108,
  kRwRecLoopOn = 1112,
};

constexpr uint32_t kRwFixedChannels = 6;
constexpr int32_t kRwMaxExtraStereo = 52;
constexpr int32_t kRwMaxExtraMono = 32;
constexpr uint32_t kRwMaxLinkChannels = kRwFixedChannels + kRwMaxExtraStereo + kRwMaxExtraMono;  // 90
// The largest F either side accepts: far above any host's buffer, and it
// keeps the block below 32 MB.
constexpr uint32_t kRwMaxLinkFrames = 65536;
constexpr uint32_t kRwLinkReplyMs = 2000;
constexpr uint32_t kRwLinkMessageBytes = 8192;

// Link messages (first byte of each).
enum : uint8_t {
  kRwMsgStarted = 6,
  kRwMsgStopped = 8,
  kRwMsgStopHost = 9,
  kRwMsgPlayHost = 10,
  kRwMsgRender = 11,
  kRwMsgLocate = 12,
  kRwMsgLoop = 13,
  kRwMsgFormat = 14,
  kRwMsgQuit = 15,
  kRwMsgIdleConnected = 5,
  kRwMsgIdleDisconnected = 7,
};
// Message 11 carries the batch's sequence number after its code.
constexpr uint32_t kRwRenderMessageBytes = 5;
constexpr uint32_t kRwLocateMessageBytes = 8;
constexpr uint32_t kRwLoopMessageBytes = 16;

// Channel 1 carries requests and batches, channel 0 the quit request and
// the idle poll's notices.
constexpr uint32_t kRwChannelRequests = 1;
constexpr uint32_t kRwChannelNotices = 0;

// The registry values' rules: the extra stereo channels made even toward
// zero, then 0..52; the extra mono channels 0..32, then made even.
int32_t RwLink_ClampStereo(int32_t value);
int32_t RwLink_ClampMono(int32_t value);

// H: 1128 rounded up to the allocation granularity; the block: H plus C
// buffers of F floats, rounded up to it. 0 for values out of range.
uint32_t RwLink_HeaderArea(uint32_t granularity);
uint64_t RwLink_BlockBytes(uint32_t granularity, uint32_t frames, uint32_t channels);

// Channel i's name as the host sees it (at most 31 characters).
std::string RwLink_ChannelName(uint32_t index, int32_t extraStereo, int32_t extraMono);

// The named objects, each within the test scope (TARN_REWIRE_SCOPE) when one
// is set.
std::u16string RwLink_ScopedName(const char16_t* name);

// Little-endian words of the block.
uint32_t RwLink_Word(const uint8_t* bytes, uint32_t offset);
void RwLink_SetWord(uint8_t* bytes, uint32_t offset, uint32_t value);

// Writes the host's drive record into the header's record field by field:
// the record is always 1116 bytes, whatever the host's record holds beyond
// the fields the link carries.
void RwLink_WriteRecord(uint8_t* record, const RwDriveInBlock& in, uint32_t sequence);

// A drive record as the program side reads it.
struct RwLinkRecord {
  uint32_t sequence;
  uint32_t requested[8];
  int32_t position;
  uint32_t frames;
  uint32_t playMode;
  uint32_t tempo;
  uint32_t numerator;
  uint32_t denominator;
  int32_t loopStart;
  int32_t loopEnd;
  uint32_t loopOn;
};
// False for a record the program must not render: frames above F, or a
// record size other than the link's.
bool RwLink_ReadRecord(const uint8_t* record, uint32_t maxFrames, RwLinkRecord* out);

// A render message (code 11 and the batch's number) checked against the
// record in the header: false for a short message, a record that cannot be
// right, or a batch the device side has given up already.
bool RwLink_CheckBatch(const uint8_t* record, uint32_t maxFrames, const uint8_t* message, uint32_t size,
                       RwLinkRecord* out);

// A program request (messages 9, 10, 12, 13) as the host event it becomes;
// false for other codes and for messages too short for their fields.
bool RwLink_RequestEvent(const uint8_t* message, uint32_t size, RwEvent* event);

// The header's format as the program side accepts it: C within 6..90 and
// equal to the channel count it expects, F within 1..65536, a rate within
// 1..384000; the block size these give must fit the mapping.
struct RwLinkFormat {
  uint32_t channels;
  uint32_t rate;
  uint32_t frames;
};
bool RwLink_ReadFormat(const uint8_t* header, RwLinkFormat* out);
