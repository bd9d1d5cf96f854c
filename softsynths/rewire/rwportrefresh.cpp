// Keeping a ReWire device's MIDI ports in step (see rwportrefresh.h).
#include "softsynths/rewire/rwportrefresh.h"

// Checks or rewrites a device's port list against the channels offered now. RwPorts_Match changes
// nothing but the on-line marks, which end up all set or all cleared, and an empty list counts as
// no match. RwPorts_Apply pairs ports with channels by index and overwrites name, bus and channel.
bool RwPorts_Match(std::vector<RwPortState>* ports, const std::vector<RwPortChannel>& offered) {
  bool all = !ports->empty();
  for (const RwPortState& p : *ports) {
    bool found = false;
    for (const RwPortChannel& c : offered)
      if (c.bus == p.bus && c.channel == p.channel && c.name == p.name) found = true;
    if (!found) {
      all = false;
      break;
    }
  }
  for (RwPortState& p : *ports) p.online = all;
  return all;
}

int RwPorts_Apply(std::vector<RwPortState>* ports, const std::vector<RwPortChannel>& offered,
                  const std::u16string& device) {
  bool assigned = false, renamed = false, removed = false;
  for (size_t i = 0; i < offered.size(); ++i) {
    const RwPortChannel& c = offered[i];
    if (i >= ports->size()) {
      RwPortState made;
      made.position = static_cast<uint32_t>(i);
      made.name = RwPort_InitialName(device, made.position);
      ports->push_back(made);
      assigned = true;
    }
    RwPortState& p = (*ports)[i];
    if (p.name != c.name) renamed = true;
    if (p.bus != c.bus || p.channel != c.channel) assigned = true;
    p.name = c.name;
    p.bus = c.bus;
    p.channel = c.channel;
    p.online = true;
  }
  if (ports->size() > offered.size()) {
    ports->resize(offered.size());
    removed = true;
  }
  // One value answers for the whole refresh, the strongest change first: a refresh that renames
  // one port and drops another answers kRwPortsRemoved.
  return assigned ? kRwPortsAssigned : removed ? kRwPortsRemoved : renamed ? kRwPortsRenamed : kRwPortsUnchanged;
}
