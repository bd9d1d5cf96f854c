// The device side of the driver: the RWDEF entries the engine calls inside
// a foreign mixer's process. It creates the link block and both events,
// starts the program as the device's panel, and hands every batch to the
// program through the block, copying back what the program rendered.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/files/filemapping.h"
#include "platform/registry/registry.h"
#include "platform/shell/createprocess.h"
#include "platform/sysinfo.h"
#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"
#include "rwdeviceside.h"
#include "rwengineapi.h"
#include "rwlinkblock.h"

// Serves the mixer from one global state, which RWDEFOpenDevice publishes once it is complete and
// RWDEFCloseDevice takes back. A drive call drains the program's requests, writes the drive record
// into the shared header, sends a render message, signals the driver event and waits on the device
// event before it copies channels out. The connected flag decides whether a batch goes that way or
// is answered with silence. Messages from the program set and clear it, read from the requests
// channel while driving and from the notices channel while idle.
#define RWDEVICE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kRwDevConnected = 0x1;
constexpr uint32_t kRwDevPlayRequested = 0x2;
constexpr uint32_t kRwDevStopRequested = 0x4;
constexpr DWORD kRwDevLaunchIdleMs = 1000;
constexpr uint32_t kRwDevVersion = 1000000;
constexpr uint32_t kRwDevOutgoingCapacity = 512;

struct RwDevSettings {
  int32_t extraStereo = 2;
  int32_t extraMono = 2;
  DWORD allowStartUp = 1;
  // The extras count single channels, not pairs, so the defaults add four to the fixed ones.
  uint32_t Channels() const { return kRwFixedChannels + extraStereo + extraMono; }
};

struct RwDevState {
  RwDeviceApi api{};
  RwLinkHandle link = nullptr;
  // One mapping with three views: the whole block, the header alone, and the samples behind the
  // header area. They are made and dropped together.
  HANDLE mapping = nullptr;
  uint8_t* block = nullptr;
  uint8_t* header = nullptr;
  uint8_t* buffers = nullptr;
  // Set when a format change could not make the block again: drives then
  // answer as for an unconnected program.
  bool blockLost = false;
  // Set from a successful process start until the program's start message is drained, so that a
  // second launch call in between does not start another copy.
  std::atomic<bool> panelLaunched{false};
  HANDLE driverEvent = nullptr;
  HANDLE deviceEvent = nullptr;
  std::atomic<uint32_t> flags{0};
  uint32_t rate = 0;
  uint32_t frames = 0;
  uint32_t channels = 0;
  uint32_t sequence = 0;
  std::u16string panelProgram;
  // The read entry is given no capacity, so each buffer has the full message size declared for the
  // channels in RWDEFOpenDevice. Drives read into receive1 and idle calls into receive0, so
  // neither overwrites the other's message.
  std::vector<uint8_t> receive1 = std::vector<uint8_t>(kRwLinkMessageBytes);
  std::vector<uint8_t> receive0 = std::vector<uint8_t>(kRwLinkMessageBytes);
};

std::atomic<RwDevState*> gRwDevState{nullptr};

// The registry is read once, on first use. Later changes there are not picked up while the module
// stays loaded, which keeps the channel count told to the mixer equal to the one the block is
// sized for.
RwDevSettings& RwDev_Settings() {
  static RwDevSettings settings;
  static std::once_flag once;
  std::call_once(once, [] { RwDeviceSide_ReadSettings(&settings.extraStereo, &settings.extraMono,
                                                      &settings.allowStartUp); });
  return settings;
}

// Channels lie one after another, each s.frames samples long even when a batch is shorter. With
// 512 frames, channel 3 starts at 3 * 512 * 4 = 6144 bytes.
float* RwDev_Channel(RwDevState& s, uint32_t i) {
  return reinterpret_cast<float*>(s.buffers + size_t{i} * s.frames * sizeof(float));
}

// Undoes RwDev_MakeBlock from whatever point it reached: parts never made are null and skipped,
// and a second call does nothing.
void RwDev_DropBlock(RwDevState& s) {
  for (uint8_t** view : {&s.buffers, &s.header, &s.block}) {
    if (*view) UnmapViewOfFile(*view);
    *view = nullptr;
  }
  if (s.mapping) CloseHandle(s.mapping);
  s.mapping = nullptr;
}

// Needs s.channels set and any earlier block dropped, because the handle and views are
// overwritten. The rate and frames in s change only on success, so after a failure they still
// describe the previous format.
bool RwDev_MakeBlock(RwDevState& s, uint32_t rate, uint32_t frames) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  uint32_t granularity = info.dwAllocationGranularity;
  uint64_t bytes = RwLink_BlockBytes(granularity, frames, s.channels);
  uint32_t headerArea = RwLink_HeaderArea(granularity);
  if (bytes == 0) return false;
  s.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes),
                                 RwLink_ScopedName(kRwLinkBlockName).c_str());
  if (!s.mapping) return false;
  s.block = static_cast<uint8_t*>(MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
  s.header = s.block ? static_cast<uint8_t*>(MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                           kRwLinkHeaderBytes))
                     : nullptr;
  // A view may only start at a multiple of the allocation granularity, hence the rounded
  // headerArea here and not kRwLinkHeaderBytes.
  s.buffers = s.header ? static_cast<uint8_t*>(MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, headerArea,
                                                             bytes - headerArea))
                       : nullptr;
  if (!s.buffers) {
    RwDev_DropBlock(s);
    return false;
  }
  // A new mapping starts as zeros, but if another process still holds the name, the old memory is
  // opened, so stale words must be cleared.
  std::memset(s.header, 0, kRwLinkHeaderBytes);
  RwLink_SetWord(s.header, kRwLinkHeaderChannels, s.channels);
  RwLink_SetWord(s.header, kRwLinkHeaderRate, rate);
  RwLink_SetWord(s.header, kRwLinkHeaderFrames, frames);
  s.rate = rate;
  s.frames = frames;
  return true;
}

// Leaves servedChannels alone, so the mixer is not told that the program rendered these channels.
void RwDev_Silence(const RwDriveInBlock* in, uint32_t frames) {
  for (uint32_t c = 0; c < RW_MAX_CHANNELS; ++c)
    if (RwBit_Test(in->requestedChannels, c) && in->buffers[c])
      std::memset(in->buffers[c], 0, size_t{frames} * sizeof(float));
}

// Appends one host event, up to the host array's capacity.
void RwDev_AddEvent(RwDriveOutBlock* out, const uint8_t* message, uint16_t size) {
  RwEvent event;
  // The capacity test comes before the conversion, which itself refuses a message too short for
  // its code. In either case the request is dropped and the count stays as it was.
  if (!out || !out->events.events || out->events.count >= std::min(out->events.capacity, kRwDevOutgoingCapacity) ||
      !RwLink_RequestEvent(message, size, &event))
    return;
  out->events.events[out->events.count++] = event;
}

// The program's requests become host events; its start and stop notices
// set the connected flag.
void RwDev_Drain(RwDevState& s, RwDriveOutBlock* out) {
  // The two request bits describe one drain, so those of the last call go first; the connected bit
  // carries over.
  s.flags &= ~(kRwDevPlayRequested | kRwDevStopRequested);
  if (!s.link) return;
  for (;;) {
    uint16_t size = 0;
    if (s.api.read(s.link, kRwChannelRequests, &size, s.receive1.data()) != RW_OK || size == 0) return;
    switch (s.receive1[0]) {
      case kRwMsgStarted:
        s.flags |= kRwDevConnected;
        // The launch mark has done its work. Clearing it lets RWDEFLaunchPanelApp start the
        // program again after it has stopped.
        s.panelLaunched = false;
        break;
      case kRwMsgStopped:
        s.flags &= ~kRwDevConnected;
        break;
      case kRwMsgStopHost:
        s.flags |= kRwDevStopRequested;
        RwDev_AddEvent(out, s.receive1.data(), size);
        break;
      case kRwMsgPlayHost:
        s.flags |= kRwDevPlayRequested;
        RwDev_AddEvent(out, s.receive1.data(), size);
        break;
      case kRwMsgLocate:
      case kRwMsgLoop:
        RwDev_AddEvent(out, s.receive1.data(), size);
        break;
      default:
        break;
    }
  }
}

// Waits for the program's answer to this batch; an answer to an earlier
// batch that comes late wakes the wait but is not taken.
bool RwDev_AwaitReply(RwDevState& s, uint32_t sequence) {
  // The deadline is set once, so a run of late answers cannot stretch the wait beyond
  // kRwLinkReplyMs.
  int64_t deadline = Plat_NowMs() + kRwLinkReplyMs;
  for (;;) {
    int64_t left = deadline - Plat_NowMs();
    if (left < 0) left = 0;
    if (WaitForSingleObject(s.deviceEvent, static_cast<DWORD>(left)) != WAIT_OBJECT_0) return false;
    // The event says that something was answered, and the echo says which batch. If batch 7 timed
    // out and its answer arrives while 8 is awaited, the echo is 7 and the loop waits on.
    if (RwLink_Word(s.header + kRwLinkRecordOffset, kRwRecEcho) == sequence) return true;
    // With nothing left the wait above was a mere poll, so a stale answer ends the loop here
    // instead of polling again.
    if (left == 0) return false;
  }
}

// Accepts a state from any stage of RWDEFOpenDevice, so each step tests what was made. The link
// must go before the API closes, because a successful close clears the entry table that destroy is
// called through.
void RwDev_Free(RwDevState* s) {
  for (HANDLE* event : {&s->deviceEvent, &s->driverEvent}) {
    if (!*event) continue;
    SetEvent(*event);  // releases a waiting program thread
    CloseHandle(*event);
    *event = nullptr;
  }
  RwDev_DropBlock(*s);
  if (s->link) s->api.destroy(s->link);
  s->link = nullptr;
  // A failed RwDriver_OpenDeviceApi leaves the table cleared, so a null close means there is
  // nothing to close.
  if (s->api.close) RwDriver_CloseDeviceApi(&s->api);
  delete s;
}

bool RwDev_Connected(RwDevState& s) {
  return (s.flags & kRwDevConnected) || s.panelLaunched;
}

}  // namespace

RWDEVICE_EXPORT int32_t RWDEFOpenDevice(const RwOpenBlock* open) {
  if (gRwDevState.load()) return RW_ALREADY_OPEN;
  if (!open) return RW_INVALID_ARGUMENT;
  auto* s = new (std::nothrow) RwDevState;
  if (!s) return RW_NO_MEMORY;
  // Must precede RwDev_MakeBlock, which sizes the block from this count. It stays fixed until the
  // device is closed.
  s->channels = RwDev_Settings().Channels();
  s->panelProgram = RwDeviceSide_PanelProgram();
  int32_t code = RwDriver_OpenDeviceApi(&s->api);
  if (code != RW_OK) {
    RwDev_Free(s);
    return code;
  }
  if (!RwDev_MakeBlock(*s, open->audio.sampleRate, open->audio.maxFrames)) {
    RwDev_Free(s);
    return RW_NO_MEMORY;
  }
  // Both events reset themselves and start unsignalled, so one SetEvent releases one wait.
  s->driverEvent = CreateEventW(nullptr, FALSE, FALSE, RwLink_ScopedName(kRwLinkDriverEventName).c_str());
  s->deviceEvent = CreateEventW(nullptr, FALSE, FALSE, RwLink_ScopedName(kRwLinkDeviceEventName).c_str());
  if (!s->driverEvent || !s->deviceEvent) {
    RwDev_Free(s);
    return RW_NO_MEMORY;
  }
  RwChannelRecord records[2] = {{12, kRwLinkMessageBytes, kRwLinkMessageBytes},
                                {12, kRwLinkMessageBytes, kRwLinkMessageBytes}};
  code = s->api.create(kRwLinkSignature, 2, records, &s->link);
  if (code != RW_OK || !s->link) {
    // Create may fail and still have written to link; null keeps RwDev_Free from destroying it.
    s->link = nullptr;
    RwDev_Free(s);
    return code == RW_OK ? RW_NO_MEMORY : code;
  }
  // Published last, so that no other entry sees a half-built device.
  gRwDevState = s;
  return RW_OK;
}

RWDEVICE_EXPORT void RWDEFCloseDevice() {
  // The exchange empties the global before anything is freed, so later calls find null and a
  // second close does nothing.
  RwDevState* s = gRwDevState.exchange(nullptr);
  if (s) RwDev_Free(s);
}

RWDEVICE_EXPORT uint8_t RWDEFIsCloseOK() {
  RwDevState* s = gRwDevState.load();
  return !(s && s->link && s->api.check(s->link) == RW_CONNECTED);
}

RWDEVICE_EXPORT void RWDEFDriveAudio(const RwDriveInBlock* in, RwDriveOutBlock* out) {
  RwDevState* s = gRwDevState.load();
  if (!s || !in) return;
  // Draining first lets a start or stop message queued since the last batch decide how this one is
  // answered.
  RwDev_Drain(*s, out);
  // A channel in the block holds s->frames samples, so a batch of 1024 against a block of 512 is
  // cut to 512.
  uint32_t frames = std::min(in->frames, s->frames);
  if (!s->link || s->blockLost || !(s->flags & kRwDevConnected)) {
    RwDev_Silence(in, frames);
    return;
  }
  // The first batch is number 1, so the 0 in a freshly cleared header's echo word cannot pass for
  // its answer.
  uint32_t sequence = ++s->sequence;
  RwLink_WriteRecord(s->header + kRwLinkRecordOffset, *in, sequence);
  // Replaces the host's own count, just written, with the cut one, since RwLink_ReadRecord refuses
  // more frames than the maximum it is given.
  RwLink_SetWord(s->header + kRwLinkRecordOffset, kRwRecFrames, frames);
  if (s->api.fits(s->link, kRwChannelRequests, kRwRenderMessageBytes) != RW_OK) return;
  uint8_t message[kRwRenderMessageBytes] = {kRwMsgRender};
  RwLink_SetWord(message, 1, sequence);
  int32_t sent = s->api.send(s->link, kRwChannelRequests, sizeof message, message);
  // Record and message are in place before this signal, so a woken program finds the batch
  // complete.
  SetEvent(s->driverEvent);
  if (!RwDev_AwaitReply(*s, sequence)) {
    SetEvent(s->driverEvent);
    return;
  }
  if (sent != RW_OK) return;
  for (uint32_t c = 0; c < s->channels; ++c) {
    if (!RwBit_Test(in->requestedChannels, c) || !in->buffers[c]) continue;
    std::memcpy(in->buffers[c], RwDev_Channel(*s, c), size_t{frames} * sizeof(float));
    if (out) RwBit_Set(out->servedChannels, c);
  }
}

RWDEVICE_EXPORT void RWDEFIdle() {
  RwDevState* s = gRwDevState.load();
  if (!s || !s->link) return;
  int32_t state = s->api.check(s->link);
  // A lost link may bring no stop notice, so the flag is cleared from the state itself and later
  // drives answer with silence.
  if (state == RW_CONNECTION_LOST) s->flags &= ~kRwDevConnected;
  if (state != RW_CONNECTED) return;
  for (;;) {
    uint16_t size = 0;
    if (s->api.read(s->link, kRwChannelNotices, &size, s->receive0.data()) != RW_OK || size == 0) return;
    uint8_t code = s->receive0[0];
    if (code == kRwMsgIdleConnected || code == kRwMsgStarted) s->flags |= kRwDevConnected;
    if (code == kRwMsgIdleDisconnected || code == kRwMsgStopped) s->flags &= ~kRwDevConnected;
  }
}

RWDEVICE_EXPORT void RWDEFSetAudioInfo(const RwAudioBlock* audio) {
  RwDevState* s = gRwDevState.load();
  if (!s || !audio) return;
  // An unchanged format keeps its block, unless the last attempt lost it; then the same format is
  // tried again.
  if (!s->blockLost && audio->sampleRate == s->rate && audio->maxFrames == s->frames) return;
  RwDev_DropBlock(*s);
  s->blockLost = !RwDev_MakeBlock(*s, audio->sampleRate, audio->maxFrames);
  if (s->blockLost || !(s->flags & kRwDevConnected) || !s->link) return;
  if (s->api.fits(s->link, kRwChannelRequests, 1) != RW_OK) return;
  uint8_t code = kRwMsgFormat;
  s->api.send(s->link, kRwChannelRequests, 1, &code);
  SetEvent(s->driverEvent);
  // Any signal ends this wait. No sequence is compared, because the format message carries nothing
  // but its code.
  if (WaitForSingleObject(s->deviceEvent, kRwLinkReplyMs) != WAIT_OBJECT_0) SetEvent(s->driverEvent);
}

// Answers RW_OK whether or not a program was started, so the result does not tell the mixer that
// the panel is running.
RWDEVICE_EXPORT int32_t RWDEFLaunchPanelApp() {
  RwDevState* s = gRwDevState.load();
  if (!s || !RwDev_Settings().allowStartUp || s->panelLaunched || (s->flags & kRwDevConnected)) return RW_OK;
  // The program by its absolute path, its one argument apart: no shell and
  // no search sees the command.
  std::u16string args = u"\"" + s->panelProgram + u"\" -REWIREDEVICE";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets the string's own buffer.
  if (!CreateProcessW(s->panelProgram.c_str(), args.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &process))
    return RW_OK;
  s->panelLaunched = true;
  // The result is ignored: a program that is not idle within this time still counts as launched.
  WaitForInputIdle(process.hProcess, kRwDevLaunchIdleMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return RW_OK;
}

RWDEVICE_EXPORT uint8_t RWDEFIsPanelAppLaunched() {
  RwDevState* s = gRwDevState.load();
  if (!s || !(s->link || RwDev_Connected(*s))) return 0;
  return s->link && s->api.check(s->link) == RW_CONNECTED;
}

RWDEVICE_EXPORT int32_t RWDEFQuitPanelApp() {
  RwDevState* s = gRwDevState.load();
  if (!s || !s->link || s->api.check(s->link) != RW_CONNECTED) return RW_OK;
  uint8_t code = kRwMsgQuit;
  // This only asks. The connected flag stays set until a message from the program or a lost link
  // clears it.
  return s->api.send(s->link, kRwChannelNotices, 1, &code);
}

RWDEVICE_EXPORT void RWDEFGetDeviceNameAndVersion(uint32_t* version, char* name) {
  if (version) *version = kRwDevVersion;
  if (!name) return;
  // With its terminator the name takes up to 64 bytes, which the caller's buffer must hold.
  std::string ansi = Plat_ToUtf8(kRwDeviceName).substr(0, 63);
  std::memcpy(name, ansi.c_str(), ansi.size() + 1);
}

RWDEVICE_EXPORT void RWDEFGetDeviceInfo(RwDeviceInfoBlock* info) {
  if (!info) return;
  const RwDevSettings& settings = RwDev_Settings();
  RWDEFGetDeviceNameAndVersion(nullptr, info->name);
  info->channelCount = settings.Channels();
  for (uint32_t i = 0; i < info->channelCount; ++i) {
    std::string name = RwLink_ChannelName(i, settings.extraStereo, settings.extraMono);
    // Clearing the whole field and copying at most RW_NAME_CHARS - 1 bytes keeps each name
    // terminated.
    std::memset(info->channelNames[i], 0, RW_NAME_CHARS);
    std::memcpy(info->channelNames[i], name.c_str(), std::min<size_t>(name.size(), RW_NAME_CHARS - 1));
  }
  std::memset(info->defaultChannels, 0, sizeof info->defaultChannels);
  RwBit_Set(info->defaultChannels, 0);
  RwBit_Set(info->defaultChannels, 1);
  std::memset(info->stereoPairs, 0, sizeof info->stereoPairs);
  // Three pairs cover the six fixed channels, then one follows for every two stereo extras:
  // extraStereo = 2 sets bits 0 to 3. Mono ports get no pair.
  for (uint32_t pair = 0; pair < 3 + static_cast<uint32_t>(settings.extraStereo) / 2; ++pair)
    RwBit_Set(info->stereoPairs, pair);
  info->outgoingCapacity = kRwDevOutgoingCapacity;
  info->versionCode = kRwDevVersion;
}

// The device offers no event buses.
RWDEVICE_EXPORT void RWDEFGetEventInfo(RwEventInfoBlock*) {}
RWDEVICE_EXPORT void RWDEFGetEventBusInfo(uint32_t, RwBusInfoBlock*) {}
RWDEVICE_EXPORT void RWDEFGetEventChannelInfo(const RwChannelRef*, RwChannelInfoBlock*) {}
RWDEVICE_EXPORT void RWDEFGetEventControllerInfo(const RwChannelRef*, uint32_t, RwControllerInfoBlock*) {}
RWDEVICE_EXPORT void RWDEFGetEventNoteInfo(const RwChannelRef*, uint32_t, RwNoteInfoBlock*) {}
