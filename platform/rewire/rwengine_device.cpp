// The device entries: a device module's side of its message channels. The
// links a module creates stay valid until it destroys them; any other
// handle is refused.
#include <algorithm>

#include "platform/rewire/rwchannel.h"
#include "platform/rewire/rwengine_internal.h"

namespace {

struct RwDeviceApiState {
  uint32_t opens = 0;
  std::vector<RwLink*> links;
};

RwDeviceApiState& RwDeviceApi_State() {
  static RwDeviceApiState state;
  return state;
}

RwLink* RwDeviceApi_Link(RwLinkHandle handle) {
  auto& links = RwDeviceApi_State().links;
  return std::find(links.begin(), links.end(), handle) != links.end() ? static_cast<RwLink*>(handle) : nullptr;
}

}  // namespace

RW_EXPORT int32_t RWDOpenImp(uint32_t version) {
  if (version != RW_DEVICE_API_VERSION) return RW_BAD_LIBRARY;
  std::lock_guard lock(RwEngine_Lock());
  ++RwDeviceApi_State().opens;
  return RW_OK;
}

RW_EXPORT int32_t RWDIsCloseOKImp(uint8_t* mayClose) {
  if (!mayClose) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  *mayClose = RwDeviceApi_State().links.empty() ? 1 : 0;
  return RW_OK;
}

RW_EXPORT int32_t RWDCloseImp() {
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceApiState& s = RwDeviceApi_State();
  if (s.opens == 0) return RW_NOTHING_DONE;
  --s.opens;
  return RW_OK;
}

RW_EXPORT int32_t RWDComCreateImp(const char* signature, uint32_t channels, const RwChannelRecord* records,
                                  RwLinkHandle* link) {
  if (!link) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwLink* made = nullptr;
  int32_t code = RwLink_Create(signature, channels, records, &made);
  *link = made;
  if (code == RW_OK) RwDeviceApi_State().links.push_back(made);
  return code;
}

RW_EXPORT int32_t RWDComDestroyImp(RwLinkHandle handle) {
  std::lock_guard lock(RwEngine_Lock());
  RwLink* link = RwDeviceApi_Link(handle);
  if (!link) return RW_INVALID_ARGUMENT;
  auto& links = RwDeviceApi_State().links;
  links.erase(std::find(links.begin(), links.end(), link));
  RwLink_Close(link);
  return RW_OK;
}

RW_EXPORT int32_t RWDComCheckConnectionImp(RwLinkHandle handle) {
  std::lock_guard lock(RwEngine_Lock());
  RwLink* link = RwDeviceApi_Link(handle);
  return link ? RwLink_Check(link) : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWDComDoesMessageFitImp(RwLinkHandle handle, uint32_t channel, uint32_t size) {
  std::lock_guard lock(RwEngine_Lock());
  RwLink* link = RwDeviceApi_Link(handle);
  return link ? RwLink_Fits(link, channel, size) : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWDComSendImp(RwLinkHandle handle, uint32_t channel, uint32_t size, const void* bytes) {
  std::lock_guard lock(RwEngine_Lock());
  RwLink* link = RwDeviceApi_Link(handle);
  return link ? RwLink_Send(link, channel, size, bytes) : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWDComReadImp(RwLinkHandle handle, uint32_t channel, uint16_t* size, void* buffer) {
  std::lock_guard lock(RwEngine_Lock());
  RwLink* link = RwDeviceApi_Link(handle);
  return link ? RwLink_Read(link, channel, size, buffer) : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWDComBytesAvailableImp(RwLinkHandle handle, uint32_t channel, uint32_t* bytes) {
  std::lock_guard lock(RwEngine_Lock());
  RwLink* link = RwDeviceApi_Link(handle);
  return link ? RwLink_BytesAvailable(link, channel, bytes) : RW_INVALID_ARGUMENT;
}

// Waiting holds no engine lock: the other entries stay free meanwhile.
RW_EXPORT int32_t RWDComWaitImp(RwLinkHandle handle, uint32_t timeoutMs) {
  RwLink* link = nullptr;
  {
    std::lock_guard lock(RwEngine_Lock());
    link = RwDeviceApi_Link(handle);
  }
  return link ? RwLink_Wait(link, timeoutMs) : RW_INVALID_ARGUMENT;
}
