// The links each side of this process holds, shared by the device and panel
// entries.
#include <algorithm>

#include "platform/rewire/rwchannel.h"
#include "platform/rewire/rwengine_internal.h"

// Keeps one set of links and one open count for each side of the process, and checks handles
// against them. A handle is only compared with the stored pointers, and becomes a link once it
// matches one. The sets do no locking in Find and Close, so callers hold the engine lock.
RwLink* RwLinkSet::Find(RwLinkHandle handle) const {
  return std::find(links.begin(), links.end(), handle) != links.end() ? static_cast<RwLink*>(handle) : nullptr;
}

bool RwLinkSet::Close(RwLinkHandle handle) {
  auto at = std::find(links.begin(), links.end(), handle);
  if (at == links.end()) return false;
  RwLink* link = *at;
  // Removed before closing, so the set never holds a closed link.
  links.erase(at);
  RwLink_Close(link);
  return true;
}

RwLinkSet& RwEngine_DeviceLinks() {
  static RwLinkSet set;
  return set;
}

RwLinkSet& RwEngine_PanelLinks() {
  static RwLinkSet set;
  return set;
}

int32_t RwEngine_WaitOnLink(RwLinkSet& set, RwLinkHandle handle, uint32_t timeoutMs) {
  RwLink* link = nullptr;
  {
    // The lock covers the lookup only and is released before the wait.
    std::lock_guard lock(RwEngine_Lock());
    link = set.Find(handle);
  }
  return link ? RwLink_Wait(link, timeoutMs) : RW_INVALID_ARGUMENT;
}

int32_t RwEngine_OpenSide(RwLinkSet& set, uint32_t version) {
  if (version != RW_DEVICE_API_VERSION) return RW_BAD_LIBRARY;
  std::lock_guard lock(RwEngine_Lock());
  ++set.opens;
  return RW_OK;
}

int32_t RwEngine_CloseSide(RwLinkSet& set) {
  std::lock_guard lock(RwEngine_Lock());
  // Keeps the unsigned count from wrapping below zero.
  if (set.opens == 0) return RW_NOTHING_DONE;
  --set.opens;
  return RW_OK;
}

int32_t RwEngine_SideMayClose(RwLinkSet& set, uint8_t* mayClose) {
  if (!mayClose) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  *mayClose = set.links.empty() ? 1 : 0;
  return RW_OK;
}
