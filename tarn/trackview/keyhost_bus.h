// A bus row's keyframe host: the surround pan keyframes in the envelope set
// of the bus's envelope node (its attachment of kind 3), the bus's panner
// as their properties, shown while the bus is surround-panned.
#pragma once

#include "mixer/mixstate.h"
#include "mixer/surroundkeys.h"
#include "mixer/surroundpanner.h"
#include "project/project.h"

class BusKeyHost final : public SurroundKeyHost {
 public:
  explicit BusKeyHost(IKVMixerIn* bus) : bus_(bus) {}
  void OpenPanner(POINT) override { SurroundPanner_OpenForBus(bus_, nullptr, nullptr); }
  tKVENVELOPESET* EnvelopeSet() override { return BusRow_GetEnvelopeSet(bus_); }
  // A bus's envelopes belong to the current project.
  tKVPROJECT* Project() override { return Project_GetCurrent(); }
  BOOL ShowsKeys() override { return BusRow_ShowsSurroundKeys(bus_); }

 private:
  IKVMixerIn* bus_;
};
