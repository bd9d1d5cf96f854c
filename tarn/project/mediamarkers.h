// Writing a marker list into a media file's metadata.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tracks/media.h"

// Closes the media's readers, rewrites the markers of its file (positions
// in 100 ns) and reopens the readers; a failure is shown in the error box.
HRESULT Media_SaveMarkers(tKVMEDIA* media, tKVLIST* markers);
