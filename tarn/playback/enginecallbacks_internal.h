// What the callback files share: the scratch sized when playback is
// prepared, the look-ahead pair and small stream queries.
#pragma once

#include "playback/enginecallbacks.h"

struct EngineMixScratch {
  LONG frames;  // frames of up to `channels` float channels each buffer holds; 0 before prepare
  WORD channels;
  float* pull;  // the bus pulls' mixing scratch
  float* mix;   // the mix and bus-stream callbacks' scratch
};
const EngineMixScratch& EngineCb_Scratch();
// Reads the mixer's look-ahead interval into the graph.
void EngineCb_ReadLookAhead(kvengine::_tmixercb* record);
BOOL EngineCb_IsAudioStream(const tKVMEDIASTREAM* stream);
