// The ReWire engine library's records, codes and entry points, shared by its
// three kinds of callers: a mixer host (RWM2* entries), device modules loaded
// by the engine inside the mixer's process (their RWDEF* exports, and the
// RWD* entries they call), and device programs in processes of their own
// (RWP* entries).
//
// Records are handed between modules of one process, so they are plain
// structures with native pointers; each starts with its own size, which the
// caller writes and the engine checks. Only the message channels cross
// process boundaries, as byte strings (rwchannel.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Engine result codes.
enum : int32_t {
  RW_OK = 1,
  RW_INVALID_ARGUMENT = 3,  // a null, unknown or wrongly sized argument
  RW_ALREADY_OPEN = 6,      // the mixer (or this device or channel) is open already
  RW_MIXER_RUNNING = 7,     // another process is the mixer
  RW_NO_MEMORY = 8,
  RW_BAD_LIBRARY = 9,       // cannot be loaded, or the wrong version
  RW_NO_ROOM = 10,          // the message does not fit in the channel now
  RW_NOT_FOUND = 100,
  RW_NO_ENTRY = 101,
  RW_NOT_OPEN = 102,
  RW_NOT_CONNECTED = 110,   // no peer on the channel: stop reading
  RW_CONNECTED = 111,
  RW_CONNECTION_LOST = 112, // the peer's process ended without disconnecting
  RW_DAMAGED = 113,
  RW_NOTHING_DONE = 114,
  RW_NOTHING_TO_CLOSE = 200,
};

// Version arguments of the three open entries, and device version codes.
constexpr uint32_t RW_MIXER_API_VERSION = 3000000;
constexpr uint32_t RW_DEVICE_API_VERSION = 1000000;
constexpr uint32_t RW_DEVICE_VERSION_1 = 8;
constexpr uint32_t RW_DEVICE_VERSION_2 = 1000000;

constexpr uint32_t RW_MAX_CHANNELS = 256;
constexpr uint32_t RW_NAME_CHARS = 32;
constexpr uint32_t RW_MAX_BUSES = 255;
constexpr uint32_t RW_MIDI_CHANNELS = 16;
// The most events a device may ask the mixer to take from it per block.
constexpr uint32_t RW_MAX_OUTGOING_EVENTS = 4096;

// Event types.
enum : uint16_t {
  RW_EVENT_MIDI = 10,
  RW_EVENT_MOVE = 11,
  RW_EVENT_SIGNATURE = 12,
  RW_EVENT_TEMPO = 13,
  RW_EVENT_LOOP = 14,
  RW_EVENT_PLAY = 15,
  RW_EVENT_STOP = 16,
  RW_EVENT_NOTICE = 100,
  RW_EVENT_PORTS_CHANGED = 101,
};

// Play modes of a drive.
enum : uint32_t { RW_PLAY_STOPPED = 0, RW_PLAY_RUNNING = 1, RW_PLAY_STARTED = 2 };

// One 24-byte event; the payload's meaning follows the type (helpers below).
struct RwEvent {
  uint16_t type;
  uint16_t zero;
  uint8_t payload[20];
};
static_assert(sizeof(RwEvent) == 24);

// A MIDI event as the same 24 bytes.
struct RwMidiEvent {
  uint16_t type;  // RW_EVENT_MIDI
  uint16_t zero;
  int32_t frameOffset;
  uint32_t zero2;
  uint16_t bus;
  uint16_t channel;
  uint16_t status;  // channel nibble cleared
  uint16_t data1;
  uint16_t data2;
  uint16_t zero3;
};
static_assert(sizeof(RwMidiEvent) == 24);

// Words of an event's payload: word n lies at event byte 4 + 4 n.
inline int32_t RwEvent_Word(const RwEvent& e, int n) {
  int32_t v;
  std::memcpy(&v, e.payload + 4 * n, 4);
  return v;
}
inline void RwEvent_SetWord(RwEvent* e, int n, int32_t v) { std::memcpy(e->payload + 4 * n, &v, 4); }

struct RwAudioBlock {
  uint32_t size;  // sizeof(RwAudioBlock)
  uint32_t sampleRate;
  uint32_t maxFrames;
};

struct RwOpenBlock {
  uint32_t size;  // sizeof(RwOpenBlock)
  RwAudioBlock audio;
};

struct RwDeviceInfoBlock {
  uint32_t size;  // 8288
  char name[RW_NAME_CHARS];
  uint32_t channelCount;
  char channelNames[RW_MAX_CHANNELS][RW_NAME_CHARS];
  uint32_t defaultChannels[8];
  uint32_t stereoPairs[4];
  uint32_t outgoingCapacity;
  uint32_t versionCode;
};
static_assert(sizeof(RwDeviceInfoBlock) == 8288);
static_assert(offsetof(RwDeviceInfoBlock, defaultChannels) == 8232);
static_assert(offsetof(RwDeviceInfoBlock, versionCode) == 8284);

struct RwEventList {
  uint32_t size;       // sizeof(RwEventList)
  uint32_t eventSize;  // 24
  uint32_t count;
  uint32_t capacity;
  RwEvent* events;
};

struct RwDriveInBlock {
  uint32_t size;  // sizeof(RwDriveInBlock)
  RwEventList events;
  uint32_t requestedChannels[8];
  float* buffers[RW_MAX_CHANNELS];
  int32_t position;
  uint32_t frames;
  uint32_t playMode;
  uint32_t tempo;  // thousandths of a beat per minute
  uint32_t numerator;
  uint32_t denominator;
  int32_t loopStart;
  int32_t loopEnd;
  uint32_t loopOn;
};

struct RwDriveOutBlock {
  uint32_t size;  // sizeof(RwDriveOutBlock)
  RwEventList events;
  uint32_t servedChannels[8];
};

struct RwEventInfoBlock {
  uint32_t size;  // 36
  uint32_t busesInUse[8];
};
static_assert(sizeof(RwEventInfoBlock) == 36);

struct RwBusInfoBlock {
  uint32_t size;  // 40
  uint32_t channelsInUse;
  char name[RW_NAME_CHARS];
};
static_assert(sizeof(RwBusInfoBlock) == 40);

struct RwChannelRef {
  uint16_t bus;
  uint16_t channel;
};

struct RwChannelInfoBlock {
  uint32_t size;  // 68
  uint32_t controllersInUse[4];
  uint32_t notesInUse[4];
  char name[RW_NAME_CHARS];
};
static_assert(sizeof(RwChannelInfoBlock) == 68);

struct RwNoteInfoBlock {
  uint32_t size;  // 40
  uint32_t kind;  // 0 nothing, 1 a key, 2 a trigger
  char name[RW_NAME_CHARS];
};
static_assert(sizeof(RwNoteInfoBlock) == 40);

struct RwControllerInfoBlock {
  uint32_t size;  // 44
  uint8_t unused[40];
};
static_assert(sizeof(RwControllerInfoBlock) == 44);

// One message channel's buffer sizes: messages from the channel's creator
// (the device module) and from the connected device program.
struct RwChannelRecord {
  uint32_t size;  // 12
  uint32_t toPanelBytes;
  uint32_t toDeviceBytes;
};
static_assert(sizeof(RwChannelRecord) == 12);

constexpr uint32_t RW_MAX_MESSAGE = 8192;
constexpr uint32_t RW_MAX_LINK_CHANNELS = 8;

// Bit fields: bit n lives in word n >> 5.
inline bool RwBit_Test(const uint32_t* words, uint32_t n) { return (words[n >> 5] >> (n & 31)) & 1u; }
inline void RwBit_Set(uint32_t* words, uint32_t n) { words[n >> 5] |= 1u << (n & 31); }
inline void RwBit_Clear(uint32_t* words, uint32_t n) { words[n >> 5] &= ~(1u << (n & 31)); }

typedef void* RwDeviceHandle;
typedef void* RwLinkHandle;

extern "C" {
// Mixer entries.
typedef int32_t (*RWM2OpenImp_t)(uint32_t version, const RwOpenBlock* block);
typedef int32_t (*RWM2IsCloseOKImp_t)(uint8_t* mayClose);
typedef int32_t (*RWM2CloseImp_t)();
typedef int32_t (*RWM2GetDeviceCountImp_t)(int32_t* count);
typedef int32_t (*RWM2GetDeviceInfoImp_t)(int32_t index, RwDeviceInfoBlock* info);
typedef int32_t (*RWM2GetDeviceInfoByHandleImp_t)(RwDeviceHandle device, RwDeviceInfoBlock* info);
typedef int32_t (*RWM2OpenDeviceImp_t)(int32_t index, RwDeviceHandle* device);
typedef int32_t (*RWM2IsCloseDeviceOKImp_t)(RwDeviceHandle device, uint8_t* mayClose);
typedef int32_t (*RWM2CloseDeviceImp_t)(RwDeviceHandle device);
typedef int32_t (*RWM2DriveAudioImp_t)(RwDeviceHandle device, RwDriveInBlock* in, RwDriveOutBlock* out);
typedef int32_t (*RWM2IdleImp_t)();
typedef int32_t (*RWM2LaunchPanelAppImp_t)(RwDeviceHandle device);
typedef int32_t (*RWM2IsPanelAppLaunchedImp_t)(RwDeviceHandle device, uint8_t* launched);
typedef int32_t (*RWM2QuitPanelAppImp_t)(RwDeviceHandle device);
typedef int32_t (*RWM2GetEventInfoImp_t)(RwDeviceHandle device, RwEventInfoBlock* info);
typedef int32_t (*RWM2GetEventBusInfoImp_t)(RwDeviceHandle device, uint32_t bus, RwBusInfoBlock* info);
typedef int32_t (*RWM2GetEventChannelInfoImp_t)(RwDeviceHandle device, const RwChannelRef* ref,
                                                RwChannelInfoBlock* info);
typedef int32_t (*RWM2GetControllerInfoImp_t)(RwDeviceHandle device, const RwChannelRef* ref, uint32_t controller,
                                              RwControllerInfoBlock* info);
typedef int32_t (*RWM2GetNoteInfoImp_t)(RwDeviceHandle device, const RwChannelRef* ref, uint32_t note,
                                        RwNoteInfoBlock* info);
typedef int32_t (*RWM2SetAudioInfoImp_t)(const RwAudioBlock* audio);
typedef int32_t (*RWIsReWireMixerAppRunningImp_t)(uint8_t* running);

// Device module exports, called by the engine in the mixer's process.
typedef int32_t (*RWDEFOpenDevice_t)(const RwOpenBlock* block);
typedef void (*RWDEFCloseDevice_t)();
typedef uint8_t (*RWDEFIsCloseOK_t)();
typedef void (*RWDEFDriveAudio_t)(const RwDriveInBlock* in, RwDriveOutBlock* out);
typedef void (*RWDEFIdle_t)();
typedef void (*RWDEFSetAudioInfo_t)(const RwAudioBlock* audio);
typedef int32_t (*RWDEFLaunchPanelApp_t)();
typedef uint8_t (*RWDEFIsPanelAppLaunched_t)();
typedef int32_t (*RWDEFQuitPanelApp_t)();
typedef void (*RWDEFGetDeviceNameAndVersion_t)(uint32_t* version, char* name);  // name: 64 bytes
typedef void (*RWDEFGetDeviceInfo_t)(RwDeviceInfoBlock* info);
typedef void (*RWDEFGetEventInfo_t)(RwEventInfoBlock* info);
typedef void (*RWDEFGetEventBusInfo_t)(uint32_t bus, RwBusInfoBlock* info);
typedef void (*RWDEFGetEventChannelInfo_t)(const RwChannelRef* ref, RwChannelInfoBlock* info);
typedef void (*RWDEFGetEventControllerInfo_t)(const RwChannelRef* ref, uint32_t controller,
                                              RwControllerInfoBlock* info);
typedef void (*RWDEFGetEventNoteInfo_t)(const RwChannelRef* ref, uint32_t note, RwNoteInfoBlock* info);

// Device entries (a device module's side of its message channel).
typedef int32_t (*RWDOpenImp_t)(uint32_t version);
typedef int32_t (*RWDIsCloseOKImp_t)(uint8_t* mayClose);
typedef int32_t (*RWDCloseImp_t)();
typedef int32_t (*RWDComCreateImp_t)(const char* signature, uint32_t channels, const RwChannelRecord* records,
                                     RwLinkHandle* link);
typedef int32_t (*RWDComDestroyImp_t)(RwLinkHandle link);
typedef int32_t (*RWDComCheckConnectionImp_t)(RwLinkHandle link);
typedef int32_t (*RWDComDoesMessageFitImp_t)(RwLinkHandle link, uint32_t channel, uint32_t size);
typedef int32_t (*RWDComSendImp_t)(RwLinkHandle link, uint32_t channel, uint32_t size, const void* bytes);
typedef int32_t (*RWDComReadImp_t)(RwLinkHandle link, uint32_t channel, uint16_t* size, void* buffer);
typedef int32_t (*RWDComBytesAvailableImp_t)(RwLinkHandle link, uint32_t channel, uint32_t* bytes);
typedef int32_t (*RWDComWaitImp_t)(RwLinkHandle link, uint32_t timeoutMs);

// Panel entries (a device program's side).
typedef int32_t (*RWPOpenImp_t)(uint32_t version);
typedef int32_t (*RWPIsCloseOKImp_t)(uint8_t* mayClose);
typedef int32_t (*RWPCloseImp_t)();
typedef int32_t (*RWPLoadDeviceImp_t)(const char* deviceName);
typedef int32_t (*RWPUnloadDeviceImp_t)(const char* deviceName);
typedef int32_t (*RWPRegisterDeviceImp_t)(const char* modulePath);
typedef int32_t (*RWPUnregisterDeviceImp_t)(const char* modulePath);
typedef int32_t (*RWPComConnectImp_t)(const char* signature, RwLinkHandle* link);
typedef int32_t (*RWPComDisconnectImp_t)(RwLinkHandle link);
typedef int32_t (*RWPComCheckConnectionImp_t)(RwLinkHandle link);
typedef int32_t (*RWPComDoesMessageFitImp_t)(RwLinkHandle link, uint32_t channel, uint32_t size);
typedef int32_t (*RWPComSendImp_t)(RwLinkHandle link, uint32_t channel, uint32_t size, const void* bytes);
typedef int32_t (*RWPComReadImp_t)(RwLinkHandle link, uint32_t channel, uint16_t* size, void* buffer);
typedef int32_t (*RWPComBytesAvailableImp_t)(RwLinkHandle link, uint32_t channel, uint32_t* bytes);
typedef int32_t (*RWPComWaitImp_t)(RwLinkHandle link, uint32_t timeoutMs);
}

// Where device modules are registered: one sub key per device under
// HKEY_LOCAL_MACHINE, its "Device Path" the module's absolute path.
#define RW_REGISTRY_KEY u"SOFTWARE\\Propellerhead Software\\ReWire"
#define RW_DEVICE_PATH_VALUE u"Device Path"
