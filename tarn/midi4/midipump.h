// The last stretch of a MIDI event's road to a port: the plug-in pass that
// takes one buffer's events out of the player's queue for the tracks' MIDI
// plug-ins, and the emit step that sends them, merged in time order with
// the note-offs the player owes, at times inside the buffer window.
#pragma once

#include "midi4/midiportplayer.h"

// One device buffer. In time format 1 the tick window comes from the time
// window through the player; otherwise positions are ticks and times are
// stamped from the output's reference time at the fixed tempo.
struct KvMidiWindow {
  DWORD format = kKvMidiFormatTime;
  LONGLONG startTime = 0;
  LONGLONG lengthTime = 0;  // in ticks when format is not 1
  double fixedBpm = 120.0;
  // Filled by MidiPump_ComputeWindow.
  LONGLONG startTicks = 0;
  LONGLONG endTicks = 0;
  LONGLONG endTime = 0;
};

// Fills the window's tick (or time) bounds through the player.
void MidiPump_ComputeWindow(CKvMidiPortPlayer* player, const KvTarn_TempoMap* map, KvMidiWindow* window);

// Drops events queued before the window (they are late) and lets the tracks'
// plug-ins process the window. KVS_NOTHINGTOPLAY when no event is queued.
HRESULT MidiPump_PluginPass(CKvMidiPortPlayer* player, const KvMidiWindow& window);

// Sends the window's events and owed note-offs to `port`. 0 when the queues
// ran empty, KVS_MORETOPLAY when events wait after the window (and
// something was sent), KVS_NOTHINGTOPLAY when nothing was, or the
// refusal of the port, in which case the refused event stays queued.
HRESULT MidiPump_Emit(CKvMidiPortPlayer* player, IKvMidiPlayerOutput* port, const KvTarn_TempoMap* map,
                      const KvMidiWindow& window);
