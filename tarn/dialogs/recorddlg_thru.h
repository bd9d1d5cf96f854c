// The Record dialog's MIDI thru list: the outputs a MIDI take's input can be
// echoed to while it records, and the output the new MIDI track plays on.
#pragma once

#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/engine/synthport.h"

struct IKVMixerMIDIOut;

struct RecordThruEntry {
  PlatComPtr<IKvSynthPort> output;
  LONG index = -1;  // in the engine's output list
  std::u16string name;
};

// With automatic routing every output of the engine, plain outputs by name
// first, then the soft synths as "Soft Synth %d (%s)" numbered from 1;
// without it the outputs that echo `input` (the input is their thru source).
std::vector<RecordThruEntry> Record_ListThruOutputs(IKVMixerMIDIOut* input, BOOL automatic);
// The entry shown chosen when the list is filled: with automatic routing the
// one whose output is the MIDI engine's first automatic target; -1 for
// "(None)".
int Record_ThruPreselect(const std::vector<RecordThruEntry>& list, BOOL automatic);
// A choice made in the list (null: "(None)"). With automatic routing the
// output becomes the automatic route (alone unless several are allowed);
// "(None)" empties the routes.
void Record_ApplyThruChoice(const RecordThruEntry* chosen, BOOL automatic, BOOL allowMultiple);
// The output the new MIDI track plays on: the entry's output index, 0 for
// "(None)".
LONG Record_ThruTarget(const RecordThruEntry* chosen);
