// A media's streams read again on request (Rebuild Audio Peaks).
#pragma once

#include "platform/types.h"

struct tKVMEDIA;

// An online media whose file changed opens its streams again (dropping the
// peaks they had); audio streams whose peaks failed before may build them
// again at the next paint. S_FALSE for an offline media.
HRESULT Media_RefreshStreams(tKVMEDIA* media);
