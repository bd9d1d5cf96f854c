// Timeline positions are counted in ticks; a quarter note holds this many.
// The kernel's transport, the program's tempo map and every editor share it.
#pragma once

#define KVTEMPO_TICKSPERQUARTER 24576u
