// Chopping a selection of a track's media to a new file: the file's name
// from the media's name and the range, loop information that fits its
// length, a read stream over the selection converting rate, channels and
// sample format to the target, and the file written through a renderer
// (audio) or the MIDI track's writer (a Standard MIDI File).
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVTRACK;
struct tKVLOOPINFO;
struct IKvReadAudioStream;
struct IKvRenderFileClass;

#define KVCHOP_PATHCHARS 260

// The new file's path in the project's chop folder: "<name> - Chopped"
// for one-shot tracks, else "<name> - Chopped (<start> - <end>)" with
// measure texts, then " <n><extension>" for the first n that could be
// created. The file is created empty (so no other chop takes the name).
HRESULT Chop_MakeFileName(tKVTRACK* track, LONGLONG startTicks, LONGLONG endTicks, LPWSTR out, int capacity);
// Loop information for a selection lasting `lengthTime` (100 ns) and
// `lengthTicks`: a one-shot, a loop of whole beats, or a tempo-mapped file.
void Chop_MakeLoopInfo(tKVTRACK* track, LONGLONG lengthTime, LONGLONG lengthTicks, tKVLOOPINFO* out);
// A read stream over [sourceStart, sourceStart + length) (100 ns) of the
// track's first audio stream, in `target` format.
HRESULT ChopStream_Create(tKVTRACK* track, LONGLONG sourceStart, LONGLONG length, const WAVEFORMATEX* target,
                          IKvReadAudioStream** out);
// Writes the selection to `path` through the renderer in `format`, with the
// loop information in the file's loop chunk. The file is removed on failure.
HRESULT Chop_WriteFile(tKVTRACK* track, LONGLONG sourceStart, LONGLONG length, IKvRenderFileClass* renderer,
                       const WAVEFORMATEX* format, const tKVLOOPINFO* loopInfo, LPCWSTR path);
// The chopper's dialogs: the MIDI save dialog and the render dialog answer
// the path (and for audio the renderer and format) or S_FALSE when the user
// cancelled. The chopper installs them.
struct tKVCHOPDIALOGS {
  HRESULT (*askMidiPath)(HWND owner, LPWSTR path, int capacity);
  HRESULT (*askRender)(HWND owner, LPWSTR path, int capacity, IKvRenderFileClass** renderer, WAVEFORMATEX* format);
};
void Chop_SetDialogs(const tKVCHOPDIALOGS* dialogs);
// The chop command: S_OK with the new file's path, S_FALSE when the user
// cancelled, or a failure.
HRESULT Chop_SelectionToFile(HWND owner, tKVTRACK* track, LONGLONG start, LONGLONG lengthTime, LONGLONG lengthTicks,
                             LPWSTR outPath, int capacity);
