// What a mix step reads of the process-wide play state while the engine
// pulls a block.
#pragma once

#include "platform/types.h"

struct tKVPLAYSTATE {
  double hostTempo;    // > 0 while a host drives the tempo: envelope times scale by 120 / tempo
  LONGLONG ticks[2];   // the block's tick words, handed to surround main-bus steps
};
