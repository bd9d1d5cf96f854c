// The device entries: a device module's side of its message channels.
#include "platform/rewire/rwchannel.h"
#include "platform/rewire/rwengine_internal.h"

// Exports the device side's entries, each passing its work to the link set that
// RwEngine_DeviceLinks returns. Open, close and may-close use that set's open count and list of
// links. Create adds a link to the set, and the message entries then look the handle up there and
// run the matching RwLink call under the engine lock. Destroy takes the handle out again, after
// which the set no longer accepts it.
RW_EXPORT int32_t RWDOpenImp(uint32_t version) { return RwEngine_OpenSide(RwEngine_DeviceLinks(), version); }
RW_EXPORT int32_t RWDIsCloseOKImp(uint8_t* mayClose) {
  return RwEngine_SideMayClose(RwEngine_DeviceLinks(), mayClose);
}
RW_EXPORT int32_t RWDCloseImp() { return RwEngine_CloseSide(RwEngine_DeviceLinks()); }

RW_EXPORT int32_t RWDComCreateImp(const char* signature, uint32_t channels, const RwChannelRecord* records,
                                  RwLinkHandle* link) {
  if (!link) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwLink* made = nullptr;
  // made starts as null, so the caller's handle is always written, on failure too.
  int32_t code = RwLink_Create(signature, channels, records, &made);
  *link = made;
  // Only a link that was really created joins the set; may-close counts whatever is in there.
  if (code == RW_OK) RwEngine_DeviceLinks().Add(made);
  return code;
}

RW_EXPORT int32_t RWDComDestroyImp(RwLinkHandle link) {
  std::lock_guard lock(RwEngine_Lock());
  // A second destroy of the same handle finds nothing in the set and gets RW_INVALID_ARGUMENT.
  return RwEngine_DeviceLinks().Close(link) ? RW_OK : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWDComCheckConnectionImp(RwLinkHandle link) {
  return RwEngine_WithLink(RwEngine_DeviceLinks(), link, [](RwLink* l) { return RwLink_Check(l); });
}
RW_EXPORT int32_t RWDComDoesMessageFitImp(RwLinkHandle link, uint32_t channel, uint32_t size) {
  return RwEngine_WithLink(RwEngine_DeviceLinks(), link, [&](RwLink* l) { return RwLink_Fits(l, channel, size); });
}
RW_EXPORT int32_t RWDComSendImp(RwLinkHandle link, uint32_t channel, uint32_t size, const void* bytes) {
  return RwEngine_WithLink(RwEngine_DeviceLinks(), link,
                           [&](RwLink* l) { return RwLink_Send(l, channel, size, bytes); });
}
RW_EXPORT int32_t RWDComReadImp(RwLinkHandle link, uint32_t channel, uint16_t* size, void* buffer) {
  return RwEngine_WithLink(RwEngine_DeviceLinks(), link,
                           [&](RwLink* l) { return RwLink_Read(l, channel, size, buffer); });
}
RW_EXPORT int32_t RWDComBytesAvailableImp(RwLinkHandle link, uint32_t channel, uint32_t* bytes) {
  return RwEngine_WithLink(RwEngine_DeviceLinks(), link,
                           [&](RwLink* l) { return RwLink_BytesAvailable(l, channel, bytes); });
}
RW_EXPORT int32_t RWDComWaitImp(RwLinkHandle link, uint32_t timeoutMs) {
  // Unlike the entries above, this one does not hold the engine lock while it blocks.
  return RwEngine_WaitOnLink(RwEngine_DeviceLinks(), link, timeoutMs);
}
