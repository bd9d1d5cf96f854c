// A track row's keyframe host: the track's surround pan keyframes, the
// panner as their properties, shown while the track is surround-panned.
#pragma once

#include "mixer/mixstate.h"
#include "mixer/surroundkeys.h"
#include "mixer/surroundpanner.h"
#include "tracks/track.h"

class TrackKeyHost final : public SurroundKeyHost {
 public:
  explicit TrackKeyHost(tKVTRACK* track) : track_(track) {}
  void OpenPanner(POINT) override { SurroundPanner_OpenForTrack(track_, nullptr, nullptr); }
  tKVENVELOPESET* EnvelopeSet() override { return &track_->envelopes; }
  tKVPROJECT* Project() override { return track_->project; }
  BOOL ShowsKeys() override { return TrackRow_ShowsSurroundKeys(track_); }

 private:
  tKVTRACK* track_;
};
