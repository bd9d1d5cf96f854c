// Saving what the program knows about a track's media back into the file
// (loop and stretch information, markers) or into a copy of it, saving a
// MIDI track as a Standard MIDI File, re-reading a file changed outside the
// program, and replacing a track's media by another file. GUI thread only.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVLOOP;
struct tKVMEDIA;
struct tKVTRACK;

// The loop information and the current stretch information into the media
// file; `legacy` hands the older stretch form over as well.
HRESULT Media_SaveStretchInfo(tKVMEDIA* media, const tKVLOOP* loop, BOOL legacy);
// The track's markers into the media file's metadata; failures are shown
// in the error box and the media is reopened in every case.
void Media_SaveTrackMarkers(tKVMEDIA* media, tKVTRACK* track);
// Opens `path` through the global pool and makes it the track's media.
HRESULT Track_ReplaceMediaWithFile(tKVTRACK* track, LPCWSTR path);
// Save (0) or Save As (1) of an audio track's media with its loop, stretch
// and marker information. S_FALSE when nothing was written (no name chosen).
HRESULT Track_SaveMedia(tKVTRACK* track, BOOL saveAs);
// Save or Save As of a MIDI track as a Standard MIDI File; S_FALSE when
// nothing was written, E_UNEXPECTED for an audio track.
HRESULT Track_SaveMidi(HWND owner, tKVTRACK* track, BOOL saveAs);
// Re-reads the track's media after its file changed: new streams, new
// peaks, the track rebuilt from them.
HRESULT Track_RefreshMedia(tKVTRACK* track);

// The file a plain Save writes, and whether it can be written.
LPCWSTR TrackMedia_Target(const tKVMEDIA* media);
BOOL TrackMedia_TargetWritable(const tKVMEDIA* media);
// A file that is not read-only in a folder where files can be made.
BOOL TrackMedia_FileWritable(LPCWSTR path);
// Copies `source` to `target` through a file beside the target, renamed over
// it only when the copy is complete and of the source's size.
HRESULT TrackMedia_CopyBeside(LPCWSTR source, LPCWSTR target);
