// The process-wide play state: what the bus pulls of one block share. The
// mix steps read the host tempo and tick words; the playback graph keeps its
// per-block bookkeeping here.
#pragma once

#include "platform/types.h"

struct tKVPLAYSTATE {
  double hostTempo;    // > 0 while a host drives the tempo: envelope times scale by 120 / tempo
  LONGLONG ticks[2];   // the block's tick words, handed to surround main-bus steps
  LONGLONG tickCount;  // ticks since the last start
  DWORD firstPull;     // set by every tick, cleared by the first bus pull after it
  DWORD errorFlag;     // a position could not be placed in a segment list
  LONGLONG syncPosition;     // frames, synchronised mode only
  LONGLONG lastBlockLength;  // frames, synchronised mode only
};
