// Message channels over named shared memory (see rwchannel.h).
#include "platform/rewire/rwchannel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>

#include "platform/files/filemapping.h"
#include "platform/lasterror.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/unicode.h"

// Not in an anonymous namespace: RwLink, a type with linkage, holds these.

constexpr uint32_t kRwLinkMagic = 0x4B4C5752;  // "RWLK"
constexpr uint32_t kRwLinkLayout = 1;
constexpr uint32_t kRwSignatureChars = 8;
constexpr uint32_t kRwLengthBytes = 4;
constexpr uint32_t kRwMinRing = 64;
constexpr DWORD kRwConnectWaitMs = 1000;

enum RwDirection : uint32_t { kRwToPanel = 0, kRwToDevice = 1 };

// The block's first bytes. Sizes here only let the connecting side find the
// rings; it checks them before it maps anything.
struct RwLinkHeader {
  uint32_t magic;
  uint32_t layout;
  uint32_t channelCount;
  uint32_t totalBytes;
  uint32_t panelState;       // 1 while a program is connected
  uint32_t panelGeneration;  // counts connections
  uint32_t deviceState;      // 1 while the creator keeps the link
  uint32_t reserved;
  uint32_t maxMessage[RW_MAX_LINK_CHANNELS][2];
};

struct RwRingHeader {
  uint32_t readPos;
  uint32_t writePos;
  uint32_t reserved[2];
};

static uint32_t RwChannel_RingBytes(uint32_t maxMessage) {
  uint32_t need = maxMessage + kRwLengthBytes;
  uint32_t ring = kRwMinRing;
  while (ring < need) ring <<= 1;
  return ring;
}

// One direction of one channel, as this side sees it.
struct RwRing {
  RwRingHeader* header = nullptr;
  uint8_t* data = nullptr;
  uint32_t capacity = 0;    // a power of two
  uint32_t maxMessage = 0;
  uint32_t localPos = 0;    // our write position (sending) or read position (receiving)
};

static uint32_t RwChannel_Load(const uint32_t* shared) {
  return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(shared)).load(std::memory_order_acquire);
}
static void RwChannel_Store(uint32_t* shared, uint32_t v) {
  std::atomic_ref<uint32_t>(*shared).store(v, std::memory_order_release);
}

static void RwChannel_CopyIn(RwRing& r, uint32_t pos, const uint8_t* src, uint32_t n) {
  uint32_t at = pos & (r.capacity - 1);
  uint32_t first = std::min(n, r.capacity - at);
  std::memcpy(r.data + at, src, first);
  std::memcpy(r.data, src + first, n - first);
}
static void RwChannel_CopyOut(const RwRing& r, uint32_t pos, uint8_t* dst, uint32_t n) {
  uint32_t at = pos & (r.capacity - 1);
  uint32_t first = std::min(n, r.capacity - at);
  std::memcpy(dst, r.data + at, first);
  std::memcpy(dst + first, r.data, n - first);
}

struct RwLink {
  std::string signature;
  bool creator = false;
  HANDLE mapping = nullptr;
  uint8_t* block = nullptr;
  uint32_t blockBytes = 0;
  RwLinkHeader* header = nullptr;
  uint32_t channelCount = 0;
  RwRing rings[RW_MAX_LINK_CHANNELS][2];
  HANDLE ownMutex = nullptr;   // held while this side keeps the link
  HANDLE peerMutex = nullptr;  // the other side's, opened when needed
  HANDLE sendEvent = nullptr;
  HANDLE receiveEvent = nullptr;
  uint32_t lostGeneration = 0;  // creator: the connection that was lost
  bool lost = false;
};

namespace {

uint32_t RwChannel_LayoutBytes(uint32_t channels, const uint32_t (*maxMessage)[2], RwLink* link) {
  uint32_t at = sizeof(RwLinkHeader);
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t d = 0; d < 2; ++d) {
      uint32_t ring = RwChannel_RingBytes(maxMessage[c][d]);
      if (link) {
        link->rings[c][d].header = reinterpret_cast<RwRingHeader*>(link->block + at);
        link->rings[c][d].data = link->block + at + sizeof(RwRingHeader);
        link->rings[c][d].capacity = ring;
        link->rings[c][d].maxMessage = maxMessage[c][d];
      }
      at += sizeof(RwRingHeader) + ring;
    }
  return at;
}

bool RwChannel_ValidSizes(uint32_t channels, const uint32_t (*maxMessage)[2]) {
  if (channels == 0 || channels > RW_MAX_LINK_CHANNELS) return false;
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t d = 0; d < 2; ++d)
      if (maxMessage[c][d] == 0 || maxMessage[c][d] > 0xFFFF) return false;
  return true;
}

RwRing* RwChannel_Ring(RwLink* link, uint32_t channel, bool sending) {
  if (!link || channel >= link->channelCount) return nullptr;
  // The creator sends toward the program; the program toward the creator.
  uint32_t dir = (link->creator == sending) ? kRwToPanel : kRwToDevice;
  return &link->rings[channel][dir];
}

// Messages waiting in a ring we read, or -1 when its positions cannot be.
int64_t RwChannel_Used(const RwRing& r) {
  uint32_t used = RwChannel_Load(&r.header->writePos) - r.localPos;
  return used > r.capacity ? -1 : used;
}

// Drops everything in a ring we read: the peer wrote what cannot be.
int32_t RwChannel_Damaged(RwRing& r) {
  r.localPos = RwChannel_Load(&r.header->writePos);
  RwChannel_Store(&r.header->readPos, r.localPos);
  return RW_DAMAGED;
}

// The ends this process holds: the named mutexes cannot tell a second end
// in the same process, as they belong to threads.
struct RwChannelEnds {
  std::mutex lock;
  std::set<std::pair<std::string, bool>> held;
};
RwChannelEnds& RwChannel_Ends() {
  static RwChannelEnds ends;
  return ends;
}
bool RwChannel_Claim(const char* signature, bool creator) {
  RwChannelEnds& e = RwChannel_Ends();
  std::lock_guard lock(e.lock);
  return e.held.emplace(signature, creator).second;
}
void RwChannel_Unclaim(const std::string& signature, bool creator) {
  RwChannelEnds& e = RwChannel_Ends();
  std::lock_guard lock(e.lock);
  e.held.erase({signature, creator});
}

bool RwChannel_Map(RwLink* link, uint32_t bytes) {
  void* view = MapViewOfFile(link->mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
  if (!view) return false;
  link->block = static_cast<uint8_t*>(view);
  link->blockBytes = bytes;
  link->header = reinterpret_cast<RwLinkHeader*>(link->block);
  return true;
}

// Empties both directions of every channel; used when no program is there
// to read or write them.
void RwChannel_ResetRings(RwLink* link) {
  for (uint32_t c = 0; c < link->channelCount; ++c)
    for (auto& r : link->rings[c]) {
      uint32_t w = RwChannel_Load(&r.header->writePos);
      RwChannel_Store(&r.header->readPos, w);
      r.localPos = w;
    }
}

// Takes a mutex that may have been left by a process that ended.
bool RwChannel_Take(HANDLE mutex, DWORD ms) {
  DWORD w = WaitForSingleObject(mutex, ms);
  return w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
}

// What became of the peer whose mutex this is: held (it lives), abandoned
// (it ended without letting go) or free (it let go).
enum class RwPeer { Alive, Ended, Gone };
RwPeer RwChannel_PeerState(HANDLE mutex) {
  DWORD w = WaitForSingleObject(mutex, 0);
  if (w == WAIT_TIMEOUT) return RwPeer::Alive;
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(mutex);
  return w == WAIT_ABANDONED ? RwPeer::Ended : RwPeer::Gone;
}

}  // namespace

bool RwLink_ValidSignature(const char* signature) {
  if (!signature || !*signature) return false;
  size_t n = 0;
  for (; signature[n]; ++n)
    if (n >= kRwSignatureChars || signature[n] < 0x21 || signature[n] > 0x7E) return false;
  return true;
}

std::u16string RwLink_ObjectName(const char* signature, const char16_t* suffix) {
  std::u16string name = u"ReWire.Link.";
  if (const char* scope = std::getenv("TARN_REWIRE_SCOPE")) name += Plat_FromUtf8(scope) + u".";
  name += Plat_FromUtf8(signature);
  name += suffix;
  return name;
}

int32_t RwLink_Create(const char* signature, uint32_t channels, const RwChannelRecord* records, RwLink** out) {
  if (!out) return RW_INVALID_ARGUMENT;
  *out = nullptr;
  if (!RwLink_ValidSignature(signature) || !records || channels == 0 || channels > RW_MAX_LINK_CHANNELS)
    return RW_INVALID_ARGUMENT;
  uint32_t sizes[RW_MAX_LINK_CHANNELS][2] = {};
  for (uint32_t c = 0; c < channels; ++c) {
    if (records[c].size != sizeof(RwChannelRecord)) return RW_INVALID_ARGUMENT;
    sizes[c][kRwToPanel] = records[c].toPanelBytes;
    sizes[c][kRwToDevice] = records[c].toDeviceBytes;
  }
  if (!RwChannel_ValidSizes(channels, sizes)) return RW_INVALID_ARGUMENT;

  if (!RwChannel_Claim(signature, true)) return RW_ALREADY_OPEN;
  auto* link = new (std::nothrow) RwLink;
  if (!link) {
    RwChannel_Unclaim(signature, true);
    return RW_NO_MEMORY;
  }
  link->signature = signature;
  link->creator = true;
  link->channelCount = channels;
  // Only one creator per signature: a creator that ended leaves its mutex
  // abandoned, which the next one takes over.
  link->ownMutex = CreateMutexW(nullptr, FALSE, RwLink_ObjectName(signature, u".Device").c_str());
  if (!link->ownMutex || !RwChannel_Take(link->ownMutex, 0)) {
    if (link->ownMutex) CloseHandle(link->ownMutex);
    link->ownMutex = nullptr;
    RwLink_Close(link);
    return RW_ALREADY_OPEN;
  }
  uint32_t bytes = RwChannel_LayoutBytes(channels, sizes, nullptr);
  link->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes,
                                     RwLink_ObjectName(signature, u".Memory").c_str());
  link->sendEvent = CreateEventW(nullptr, FALSE, FALSE, RwLink_ObjectName(signature, u".ToPanel").c_str());
  link->receiveEvent = CreateEventW(nullptr, FALSE, FALSE, RwLink_ObjectName(signature, u".ToDevice").c_str());
  link->peerMutex = CreateMutexW(nullptr, FALSE, RwLink_ObjectName(signature, u".Panel").c_str());
  if (!link->mapping || !link->sendEvent || !link->receiveEvent || !link->peerMutex || !RwChannel_Map(link, bytes)) {
    RwLink_Close(link);
    return RW_NO_MEMORY;
  }
  std::memset(link->block, 0, bytes);
  RwChannel_LayoutBytes(channels, sizes, link);
  RwLinkHeader* h = link->header;
  h->layout = kRwLinkLayout;
  h->channelCount = channels;
  h->totalBytes = bytes;
  std::memcpy(h->maxMessage, sizes, sizeof sizes);
  h->deviceState = 1;
  RwChannel_Store(&h->magic, kRwLinkMagic);
  *out = link;
  return RW_OK;
}

int32_t RwLink_Connect(const char* signature, RwLink** out) {
  if (!out) return RW_INVALID_ARGUMENT;
  *out = nullptr;
  if (!RwLink_ValidSignature(signature)) return RW_INVALID_ARGUMENT;
  if (!RwChannel_Claim(signature, false)) return RW_ALREADY_OPEN;
  auto* link = new (std::nothrow) RwLink;
  if (!link) {
    RwChannel_Unclaim(signature, false);
    return RW_NO_MEMORY;
  }
  link->signature = signature;
  link->mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, RwLink_ObjectName(signature, u".Memory").c_str());
  if (!link->mapping) {
    RwLink_Close(link);
    return RW_NOT_FOUND;
  }
  // Read the header alone first, then map exactly what its checked sizes
  // make; a block smaller than that cannot be mapped.
  RwLinkHeader copy{};
  int32_t code = RW_DAMAGED;
  if (RwChannel_Map(link, sizeof(RwLinkHeader))) {
    std::memcpy(&copy, link->block, sizeof copy);
    UnmapViewOfFile(link->block);
    link->block = nullptr;
    if (copy.magic == kRwLinkMagic && copy.layout == kRwLinkLayout && copy.deviceState == 1 &&
        RwChannel_ValidSizes(copy.channelCount, copy.maxMessage)) {
      uint32_t bytes = RwChannel_LayoutBytes(copy.channelCount, copy.maxMessage, nullptr);
      if (bytes == copy.totalBytes && RwChannel_Map(link, bytes)) {
        link->channelCount = copy.channelCount;
        RwChannel_LayoutBytes(copy.channelCount, copy.maxMessage, link);
        code = RW_OK;
      }
    } else if (copy.magic == kRwLinkMagic && copy.deviceState != 1) {
      code = RW_NOT_CONNECTED;
    }
  }
  if (code == RW_OK) {
    link->ownMutex = CreateMutexW(nullptr, FALSE, RwLink_ObjectName(signature, u".Panel").c_str());
    link->peerMutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, RwLink_ObjectName(signature, u".Device").c_str());
    link->sendEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, RwLink_ObjectName(signature, u".ToDevice").c_str());
    link->receiveEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, RwLink_ObjectName(signature, u".ToPanel").c_str());
    if (!link->ownMutex || !link->peerMutex || !link->sendEvent || !link->receiveEvent)
      code = RW_NOT_FOUND;
    else if (!RwChannel_Take(link->ownMutex, kRwConnectWaitMs))
      code = RW_ALREADY_OPEN;  // another program is connected
  }
  if (code != RW_OK) {
    RwLink_Close(link);
    return code;
  }
  // Start from what the creator left: our read positions where it last saw
  // them, our write positions where it will read next.
  for (uint32_t c = 0; c < link->channelCount; ++c) {
    RwRing& in = link->rings[c][kRwToPanel];
    in.localPos = RwChannel_Load(&in.header->readPos);
    if (RwChannel_Used(in) < 0) RwChannel_Damaged(in);
    RwRing& outRing = link->rings[c][kRwToDevice];
    outRing.localPos = RwChannel_Load(&outRing.header->writePos);
  }
  RwLinkHeader* h = link->header;
  RwChannel_Store(&h->panelGeneration, RwChannel_Load(&h->panelGeneration) + 1);
  RwChannel_Store(&h->panelState, 1);
  *out = link;
  return RW_OK;
}

void RwLink_Close(RwLink* link) {
  if (!link) return;
  if (link->header) {
    if (link->creator)
      RwChannel_Store(&link->header->deviceState, 0);
    else
      RwChannel_Store(&link->header->panelState, 0);
  }
  if (link->ownMutex) ReleaseMutex(link->ownMutex);
  // Wake a peer waiting on us, so that it sees we left.
  if (link->sendEvent) SetEvent(link->sendEvent);
  if (link->block) UnmapViewOfFile(link->block);
  for (HANDLE h : {link->mapping, link->ownMutex, link->peerMutex, link->sendEvent, link->receiveEvent})
    if (h) CloseHandle(h);
  RwChannel_Unclaim(link->signature, link->creator);
  delete link;
}

int32_t RwLink_Check(RwLink* link) {
  if (!link || !link->header) return RW_INVALID_ARGUMENT;
  RwLinkHeader* h = link->header;
  if (!link->creator) {
    if (RwChannel_Load(&h->deviceState) != 1) return RW_NOT_CONNECTED;
    RwPeer p = RwChannel_PeerState(link->peerMutex);
    return p == RwPeer::Alive ? RW_CONNECTED : p == RwPeer::Ended ? RW_CONNECTION_LOST : RW_NOT_CONNECTED;
  }
  uint32_t generation = RwChannel_Load(&h->panelGeneration);
  if (link->lost && generation == link->lostGeneration) return RW_CONNECTION_LOST;
  link->lost = false;
  if (RwChannel_Load(&h->panelState) != 1) return RW_NOT_CONNECTED;
  RwPeer p = RwChannel_PeerState(link->peerMutex);
  if (p == RwPeer::Alive) return RW_CONNECTED;
  // The program is gone: nobody reads or writes its ends of the rings now,
  // and the next program starts from empty rings.
  RwChannel_Store(&h->panelState, 0);
  RwChannel_ResetRings(link);
  if (p == RwPeer::Gone) return RW_NOT_CONNECTED;
  link->lost = true;
  link->lostGeneration = generation;
  return RW_CONNECTION_LOST;
}

int32_t RwLink_Fits(RwLink* link, uint32_t channel, uint32_t size) {
  RwRing* r = RwChannel_Ring(link, channel, true);
  if (!r || size == 0 || size > r->maxMessage) return RW_INVALID_ARGUMENT;
  RwChannel_Store(&r->header->writePos, r->localPos);
  uint32_t used = r->localPos - RwChannel_Load(&r->header->readPos);
  if (used > r->capacity) return RW_DAMAGED;
  return r->capacity - used >= size + kRwLengthBytes ? RW_OK : RW_NO_ROOM;
}

int32_t RwLink_Send(RwLink* link, uint32_t channel, uint32_t size, const void* bytes) {
  int32_t fits = RwLink_Fits(link, channel, size);
  if (fits != RW_OK) return fits;
  if (!bytes) return RW_INVALID_ARGUMENT;
  RwRing* r = RwChannel_Ring(link, channel, true);
  uint8_t length[kRwLengthBytes] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                    static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  RwChannel_CopyIn(*r, r->localPos, length, kRwLengthBytes);
  RwChannel_CopyIn(*r, r->localPos + kRwLengthBytes, static_cast<const uint8_t*>(bytes), size);
  r->localPos += kRwLengthBytes + size;
  RwChannel_Store(&r->header->writePos, r->localPos);
  SetEvent(link->sendEvent);
  return RW_OK;
}

int32_t RwLink_Read(RwLink* link, uint32_t channel, uint16_t* size, void* buffer) {
  RwRing* r = RwChannel_Ring(link, channel, false);
  if (!r || !size || !buffer) return RW_INVALID_ARGUMENT;
  *size = 0;
  // Our position is the truth; saying it again mends a damaged copy, which
  // would otherwise keep the sender from ever finding room.
  RwChannel_Store(&r->header->readPos, r->localPos);
  int64_t used = RwChannel_Used(*r);
  if (used < 0) return RwChannel_Damaged(*r);
  if (used == 0) return RW_OK;
  if (used < kRwLengthBytes) return RwChannel_Damaged(*r);
  uint8_t lb[kRwLengthBytes];
  RwChannel_CopyOut(*r, r->localPos, lb, kRwLengthBytes);
  uint32_t length = lb[0] | (lb[1] << 8) | (lb[2] << 16) | (static_cast<uint32_t>(lb[3]) << 24);
  if (length == 0 || length > r->maxMessage || length > used - kRwLengthBytes) return RwChannel_Damaged(*r);
  RwChannel_CopyOut(*r, r->localPos + kRwLengthBytes, static_cast<uint8_t*>(buffer), length);
  r->localPos += kRwLengthBytes + length;
  RwChannel_Store(&r->header->readPos, r->localPos);
  *size = static_cast<uint16_t>(length);
  return RW_OK;
}

int32_t RwLink_BytesAvailable(RwLink* link, uint32_t channel, uint32_t* bytes) {
  RwRing* r = RwChannel_Ring(link, channel, false);
  if (!r || !bytes) return RW_INVALID_ARGUMENT;
  *bytes = 0;
  int64_t used = RwChannel_Used(*r);
  if (used < 0) return RwChannel_Damaged(*r);
  *bytes = static_cast<uint32_t>(used);
  return RW_OK;
}

int32_t RwLink_Wait(RwLink* link, uint32_t timeoutMs) {
  if (!link) return RW_INVALID_ARGUMENT;
  return WaitForSingleObject(link->receiveEvent, timeoutMs) == WAIT_OBJECT_0 ? RW_OK : RW_NOTHING_DONE;
}

void* RwLink_SharedBlock(RwLink* link, uint32_t* bytes) {
  if (bytes) *bytes = link ? link->blockBytes : 0;
  return link ? link->block : nullptr;
}
