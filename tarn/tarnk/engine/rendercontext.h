// What the mixing graph needs of its mixer while it renders: the mixing
// format, the state words, the program's callbacks with the play-state
// record passed first to each, the bus lists the buses pull returns from,
// the render counters and the mixer lock. The mixer object owns one.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/kvapi.h"

struct IKVMixer;
struct IKVMixerIn;
struct IKVGraphBuilder;
struct IMediaParams;
struct IMediaParamInfo;

namespace kvengine {

class CKvMixerPort;
class CKvMixerBus;
class CKvHardwarePort;

// The play-state record: the first argument of every source and mix
// callback. In memory, in the program's field order with native pointers.
struct _tmixercb {
  DWORD reserved0;
  IKVMixer* mixer;
  EMIXERTYPE mixerType;
  void* source;          // the port the call is about (its IKVMixerIn); null for mixer-wide messages
  DWORD reserved1;
  EBUSTYPE busType;
  DWORD_PTR requestValue;
  DWORD requestFlags;
  WAVEFORMATEX format;
  double rate;
  int64_t position;
  DWORD infoTicksPerQuarter;
  int64_t infoSamplePosition;
  int64_t infoLoopWords[2];
  DWORD infoLoopFlag;
  int64_t cuePosition;
  _tag_looppoint loop;
  int64_t previewPosition;
  _tag_looppoint previewLoop;
  double tempo;
  int64_t infoSignature;
};

// Request flags of the record.
inline constexpr DWORD kCbTempoValid = 0x1000;
inline constexpr DWORD kCbSignatureValid = 0x2000;
inline constexpr DWORD kCbLoopWordsValid = 0x4000;
inline constexpr DWORD kCbSamplePositionValid = 0x10000;
inline constexpr DWORD kCbInfoGiven = 0x20000;

// The program's callbacks. A source request answers the frames it rendered,
// -2 for nothing rendered, -3 to abort.
typedef LONG (*KvSourceCallback)(_tmixercb* record, DWORD message, void* context, DWORD_PTR portValue,
                                 DWORD_PTR a4, DWORD_PTR a10, DWORD_PTR a12, DWORD_PTR a13);
typedef LONG (*KvMixCallback)(_tmixercb* record, const WAVEFORMATEX* dstFormat, void* destination,
                              const WAVEFORMATEX* srcFormat, const void* source, LONG frames, const double gains[5],
                              const void* channelMap, DWORD_PTR a3, DWORD word, DWORD zero);
typedef LONG (*KvConversionCallback)(void* mixer, void* context, const WAVEFORMATEXTENSIBLE* floatFormat,
                                     void* destination, const WAVEFORMATEX* busFormat, void* destination2,
                                     LONG frames, DWORD zero, DWORD_PTR word1, DWORD_PTR word2);

// The program's automation of a bus's effects, called for each effect of the
// bus's chain that has media parameters: the calling graph, the bus, the
// request (the graph's host-callback codes: 0 automation available, 1
// withdrawn, 4 run, 5 stop, 6 empty block, 7 block), the effect's index,
// its parameters, the block's start and end (100 ns, the bus's own time)
// and flags (bit 0: the block is a discontinuity). It answers 0 or 1 for a
// handled request, a failure otherwise.
typedef HRESULT (*KvBusAutomationCallback)(IKVGraphBuilder* graph, IKVMixerIn* bus, UINT request, DWORD effect,
                                           IMediaParams* params, IMediaParamInfo* info, int64_t start, int64_t end,
                                           DWORD flags);

// Source answers and call flags shared by every port.
inline constexpr LONG kSrcNothingRendered = -2;
inline constexpr LONG kSrcAbort = -3;
inline constexpr DWORD kCallWriteInPlace = 0x400000;
inline constexpr DWORD kCallSilent = 0x8000000;
inline constexpr DWORD kCallLoopCrossed = 0x10000000;

// Source messages the graph sends.
inline constexpr DWORD kMsgPositionReport = 11;
inline constexpr DWORD kMsgTrackAudio = 22;
inline constexpr DWORD kMsgSpanRendered = 31;
inline constexpr DWORD kMsgSpanDone = 32;
inline constexpr DWORD kMsgFxSpanRendered = 33;
inline constexpr DWORD kMsgFxSpanDone = 34;
inline constexpr DWORD kMsgMetronome = 42;

// Transport and engine bits the graph reads.
inline constexpr DWORD kTsPlaying = 0x8;
inline constexpr DWORD kTsArmed = 0x10;
inline constexpr DWORD kTsSeeking = 0x40;
inline constexpr DWORD kTsPreview = 0x80000;
inline constexpr DWORD kTsSeeking2 = 0x100000;
inline constexpr DWORD kTsRender = 0x2000000;
inline constexpr DWORD kTsFlagA = 0x10000000;
inline constexpr DWORD kTsMonoOut = 0x20000000;
inline constexpr DWORD kEsDeviceActive = 0x2;

// The driver's block information record: 184 bytes handed with a render
// request by a driver that follows an outside transport. Read by offset,
// since it crosses from the driver.
struct KvBlockInfo {
  BYTE bytes[184];
  template <class T>
  T At(size_t offset) const {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
  }
  template <class T>
  void Put(size_t offset, T v) {
    std::memcpy(bytes + offset, &v, sizeof v);
  }
};

// Where the driver puts each field of the block information record.
inline constexpr size_t kBlockInfoValid = 0x04;            // which fields are given (kind 2 bits: 0x40 loop, 0x80 position)
inline constexpr size_t kBlockInfoKind = 0x08;             // 1 samples; 2 and 4 further time bases
inline constexpr size_t kBlockInfoPosition = 0x10;         // frames: kind 4, and the ports' source render
inline constexpr size_t kBlockInfoSamplePosition = 0x18;   // kind 1
inline constexpr size_t kBlockInfoEventStart = 0x20;       // where a synth's event span starts, 100 ns
inline constexpr size_t kBlockInfoSampleRate = 0x2c;
inline constexpr size_t kBlockInfoTempo = 0x60;            // beats per minute (double)
inline constexpr size_t kBlockInfoSignature = 0x68;        // two 32-bit values; the second at 0x6c
inline constexpr size_t kBlockInfoSignature2 = 0x6c;
inline constexpr size_t kBlockInfoTicksPerQuarter = 0x70;  // of the kind-2 positions; 0 means KVTEMPO_TICKSPERQUARTER
inline constexpr size_t kBlockInfoLoopStart = 0x78;        // kinds 1 (samples) and 4
inline constexpr size_t kBlockInfoLoopLength = 0x80;
inline constexpr size_t kBlockInfoLoopOn = 0x88;           // kinds 1 and 4
inline constexpr size_t kBlockInfoTickLoopOn = 0x8c;       // kind 2
inline constexpr size_t kBlockInfoTickPosition = 0x98;     // kind 2
inline constexpr size_t kBlockInfoTickLoopStart = 0xa0;    // kind 2, frames
inline constexpr size_t kBlockInfoTickLoopEnd = 0xa8;
inline constexpr size_t kBlockInfoNoPriming = 0xb0;        // nonzero: ports are not primed when play starts

// The largest frame position or length a driver's record may give (about
// 290 days at 44.1 kHz); anything outside 0 to this is not used.
inline constexpr int64_t kMaxDriverFrames = int64_t{1} << 40;
KVAPI bool KvBlockInfoFramesUsable(int64_t frames);

// Tick timing a driver that follows an outside transport hands with a block
// (position bit 0x80 given): where the block starts in frames and in ticks,
// and how many frames one tick lasts at the record's tempo (0 without a
// tempo). `given` is false for a record without it or with unusable values.
struct KvBlockTicks {
  bool given = false;
  int64_t position = 0;
  int64_t tick = -1;
  double framesPerTick = 0.0;
};
KVAPI KvBlockTicks KvBlockInfoTicks(const KvBlockInfo* info, DWORD mixingRate);

// One block request down the graph.
struct KvBlockCall {
  void* destination = nullptr;
  EBUSTYPE callerType = 0;
  int64_t position = 0;
  DWORD frames = 0;
  DWORD flags = 0;
  DWORD pairMask = 3;
  double rate = 1.0;
  DWORD_PTR words[3] = {};
  _tag_looppoint* loop = nullptr;
  const KvBlockInfo* info = nullptr;
};

class KVAPI KvRenderContext {
 public:
  KvRenderContext();
  ~KvRenderContext();
  KvRenderContext(const KvRenderContext&) = delete;
  KvRenderContext& operator=(const KvRenderContext&) = delete;

  // Sets the mixing format (also the record's copy).
  void SetFormat(const WAVEFORMATEX& format);
  const WAVEFORMATEX& Format() const { return format_; }

  // Calls the source callback with the record filled for the message. -1
  // when no callback is set.
  LONG CallSource(CKvMixerPort* port, DWORD message, void* buffer, DWORD flags, DWORD_PTR request, double rate,
                  int64_t position, DWORD_PTR a10, DWORD_PTR a12, DWORD_PTR a13, const KvBlockInfo* info);
  // Pans a source's frames into a destination through the program's mix
  // callback. 1 when there is no source record or no callback.
  LONG MixThroughCallback(CKvMixerPort* source, DWORD_PTR a3, int64_t position, LONG frames, void* destination,
                          const void* sourceBuffer);
  // Brings the transport loop up to date from a driver's block information.
  void UpdateTransportLoop(const KvBlockInfo& info);
  // One device block for a hardware port: the render pass. Returns frames.
  LONG RenderBlock(CKvHardwarePort* port, void* buffer, LONG frames, const KvBlockInfo* info);
  _tag_looppoint& TransportLoop() { return record.loop; }

  IKVMixer* mixer = nullptr;
  EMIXERTYPE mixerType = KVMIXER_STEREO;
  std::atomic<DWORD> transportState{0};
  std::atomic<DWORD> engineState{0};
  DWORD configFlags = 0;
  KvSourceCallback source = nullptr;
  void* sourceContext = nullptr;
  KvMixCallback mix = nullptr;
  KvConversionCallback conversion = nullptr;
  void* conversionContext = nullptr;
  // Set by the prepare calls; the effect chains' threads read it.
  std::atomic<KvBusAutomationCallback> busAutomation{nullptr};
  _tmixercb record{};
  // The metronome as the mixer sets it: audible, and its left and right gains.
  std::atomic<bool> metronomeOn{true};
  // The metronome's own synth bus, which the output carrying the preview
  // plays into its block; set and cleared by the mixer under `lock`.
  std::atomic<CKvMixerBus*> metronomeSynthBus{nullptr};
  // Every effect chain passes its input through untouched while set.
  std::atomic<bool> fxBypass{false};
  double metronomeGains[2] = {1.0, 1.0};
  // The format the output devices are opened with (the play configuration's
  // output format); hardware ports convert the mixing format into it.
  WAVEFORMATEX deviceFormat{};
  std::vector<CKvMixerBus*> mainSub;  // entry 0 the main bus
  std::vector<CKvMixerBus*> fx;
  std::vector<CKvMixerBus*> softSynth;
  CRITICAL_SECTION lock;
  // Render counters.
  int64_t frameCounter = 0;
  DWORD activePorts = 0;
  DWORD blockCounter = 0;
  int64_t playStartSample = -1;
  int64_t lastSentPosition = -1;
  int64_t lastSentInfoPosition = -1;
  KvBlockInfo blockInfo{};
  const KvBlockInfo* blockInfoPtr = nullptr;
  bool oneShotPass = false;
  // The mixer's latency (the effect chains' block duration) and reference clock.
  int64_t latencyTime = 0;
  DWORD latencyBuffers = 0;
  IUnknown* referenceClock = nullptr;
  // The mixer's suspension bracket, around structural changes of a port that
  // is connected or streaming.
  void (*suspendEngine)(void* owner) = nullptr;
  HRESULT (*resumeEngine)(void* owner) = nullptr;
  void* engineOwner = nullptr;

 private:
  WAVEFORMATEX format_{};
};

}  // namespace kvengine
