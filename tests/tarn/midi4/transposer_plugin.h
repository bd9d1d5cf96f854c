// MIDI plug-ins made in the test program: one moves every note it is handed
// up by a number of semitones, the other moves every note later by a number
// of ticks. Their records go to a track's AddPlugin.
#pragma once

#include <vector>

#include "tarnk/fxhost/midi/zuvareg.h"

inline constexpr int kTransposerSteps = 7;
inline constexpr unsigned kDelayerTicks = 36864;  // a quarter and a half

// The plug-in's registration record (created in-process, no DLL).
_zuvareginfo MidiTest_TransposerRecord();
_zuvareginfo MidiTest_DelayerRecord();

// A plug-in that changes nothing and logs what it is handed: each event's
// kind (the plug-in event kinds: 0x10000 system exclusive, 0x100 controller,
// 0x200 program change, 0x40 note...), its time and the window it came in.
struct MidiTestLogged {
  DWORD kind;
  LONGLONG time;
  LONGLONG windowStart;
  DWORD length;  // a long event's byte count
};
_zuvareginfo MidiTest_LoggerRecord();
std::vector<MidiTestLogged>& MidiTest_Logged();

// The transposer as a class the platform serves by its identifier (for
// records read back from a project, which carry no creation function); its
// step count, which it keeps as IPersistStream state, read and set on the
// instance a track's host runs for a record (-1 / false without one).
void MidiTest_RegisterTransposerClass();
bool MidiTest_SetTransposerSteps(IUnknown* track, const _zuvareginfo* record, DWORD steps);
LONG MidiTest_TransposerSteps(IUnknown* track, const _zuvareginfo* record);
