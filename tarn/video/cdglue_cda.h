// The ".cda" track files a desktop shows for the tracks of an audio CD: a
// RIFF file of form "CDDA" whose 24-byte "fmt " chunk names the track.
#pragma once

#include <cstddef>

#include "platform/types.h"

// The track number (from 1) of a ".cda" file's bytes; E_FAIL for anything
// that is not such a file, or names no track a disc can hold (1..99).
HRESULT CdGlue_ReadCdaTrack(const BYTE* bytes, size_t size, DWORD* track);
