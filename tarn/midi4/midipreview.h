// The MIDI engine's preview: one event stream (a clone of the previewing
// track's, or of the program's MIDI preview source) played alone through
// the port that carries the preview, while the transport's preview runs.
// The preview has a timeline of its own, in ticks at the preview's tempo:
// the preview's position in 100 ns converts at that tempo, a loop over the
// preview range is unrolled into it, and every (re)start chases the state
// the stream has built up to the position.
#pragma once

#include "midi4/midiportplayer.h"

class CKvMidiEngine;
struct IKVMidiStream;

// Preview start (port message 20): the player plays the preview instead of
// the tracks; what it owed ends, its own loop is set aside, controllers are
// reset at `position`, and the preview takes its stream: a clone of the
// owning track's, else of the program's MIDI preview source (`source`, may
// be null). Nothing is read yet: the next buffer starts it.
HRESULT MidiPreview_Start(CKvMidiEngine* engine, CKvMidiPortPlayer* player, IKvMidiPlayerOutput* out,
                          LONGLONG position, IKVMidiStream* source, double sourceBpm);
// Preview stop (message 22): owed notes end now, the stream and the chase
// go, the player goes back to the tracks. The owning track stays named
// until its preview is stopped (a seek stops and starts the preview again).
HRESULT MidiPreview_Stop(CKvMidiEngine* engine, CKvMidiPortPlayer* player, IKvMidiPlayerOutput* out);
// Preview seek (message 26): the transport's preview loop (a transport
// block, its ticks given or converted at the preview's tempo) becomes the
// preview range, and the next buffer restarts there.
HRESULT MidiPreview_Seek(CKvMidiEngine* engine, const tKVMIDITRANSPORT& block);
// One buffer of the preview (message 27), [startTime, startTime + lengthTime)
// in 100 ns: a restart (asked for, or a buffer that does not follow the last
// one) ends the sounding notes and chases the stream at the position mapped
// into the range; then the buffer's events go to `out`. The play road's
// answers: KVS_NOTHINGTOPLAY, KVS_MORETOPLAY, 0, or a refusal.
HRESULT MidiPreview_Render(CKvMidiEngine* engine, CKvMidiPortPlayer* player, IKvMidiPlayerOutput* out,
                           LONGLONG startTime, LONGLONG lengthTime);
