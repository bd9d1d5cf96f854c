// Keeping a ReWire device's MIDI ports in step with the event channels the
// device offers now. Ports restored from a project are checked against the
// engine first: while any of them is not offered under its name, all stay
// off-line as they were saved. A refresh gives the n-th offered channel to
// the n-th port, makes missing ports and drops the surplus.
#pragma once

#include <string>
#include <vector>

#include "softsynths/rewire/rwportnames.h"

struct RwPortState {
  uint32_t position = 0;
  std::u16string name;
  uint16_t bus = 255;
  uint16_t channel = 16;
  bool online = false;
};

// Change values a refresh answers.
enum RwPortChange : int {
  kRwPortsUnchanged = 0,
  kRwPortsAssigned = 1,  // a port got another channel, or was made
  kRwPortsRemoved = 3,
  kRwPortsRenamed = 4,
};

// True when every port's bus and channel is offered under the port's name;
// every port's on-line mark follows the answer.
bool RwPorts_Match(std::vector<RwPortState>* ports, const std::vector<RwPortChannel>& offered);
// Gives the offered channels to the ports; `device` names ports made here
// until they are named.
int RwPorts_Apply(std::vector<RwPortState>* ports, const std::vector<RwPortChannel>& offered,
                  const std::u16string& device);
