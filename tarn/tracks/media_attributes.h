// Texts a media shows about itself: an audio stream's attributes (its format
// as the reader names it) and the media's copyright notice. Both leave the
// buffer empty when there is nothing to show.
#pragma once

#include "platform/types.h"
#include "tracks/media.h"

HRESULT MediaStream_GetAttributeText(tKVMEDIASTREAM* stream, LPWSTR buffer, int capacity);
HRESULT Media_GetCopyright(tKVMEDIA* media, LPWSTR buffer, int capacity);
