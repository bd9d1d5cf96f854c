// The outputs a recorded MIDI input can be echoed to, and the choice among
// them: automatic routing goes through the MIDI engine's route list.
#include "dialogs/recorddlg_thru.h"

#include "midi4/autothru.h"
#include "playback/midiports.h"
#include "shell/strings.h"
#include "tarnk/core/text/format.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/synthport.h"

namespace {

// Turns the MIDI engine's outputs into the rows of a thru list, and a chosen row into a route and
// a track output. Rows come from one pass over the engine's outputs, and the row that starts out
// chosen is matched against them by output pointer. The automatic flag should be the same in the
// calls that take it, as it decides both which outputs are listed and whether a choice changes the
// routes.
constexpr UINT kThruSoftSynth = 2378;  // "Soft Synth %d (%s)"
constexpr DWORD kThruNameChars = 260;

// The input device an output echoes, compared with the input's own.
bool Thru_Echoes(IKvSynthPort* output, IKVMixerMIDIOut* input) {
  if (!output || !input) return false;
  PlatComPtr<IKvMIDIOutPort> device;
  PlatComPtr<IKvMIDIInput> sink, source;
  if (FAILED(output->QueryInterface(IID_IKvMIDIOutPort, device.putVoid())) || !device) return false;
  if (device->GetSink(sink.put()) != S_OK || !sink) return false;
  if (FAILED(input->QueryDeviceInterface(IID_IKvMIDIInput, source.putVoid())) || !source) return false;
  // Both pointers were asked for as the same interface, so equal pointers mean the same input
  // device.
  return sink.get() == source.get();
}

}  // namespace

std::vector<RecordThruEntry> Record_ListThruOutputs(IKVMixerMIDIOut* input, BOOL automatic) {
  std::vector<RecordThruEntry> plain, synths;
  const LONG count = Engine_GetMidiOutCount();
  for (LONG i = 0; i < count; ++i) {
    IKvSynthPort* port = Engine_GetMidiOut(i);
    if (!port) continue;
    if (!automatic && !Thru_Echoes(port, input)) continue;
    WCHAR name[kThruNameChars] = {};
    Engine_GetMidiOutName(port, name, kThruNameChars);
    RecordThruEntry entry;
    entry.output = PlatComPtr<IKvSynthPort>(port);
    // Kept because the row number differs once outputs are skipped or synths moved: with a synth
    // at 1 between plain outputs 0 and 2, the rows carry 0, 2, 1.
    entry.index = i;
    if (Engine_MidiPortKind(port, nullptr) == kMidiPortKindSoftSynth) {
      WCHAR text[kThruNameChars + 32] = {};
      KvPrintF(text, kThruNameChars + 32, App_String(kThruSoftSynth), static_cast<int>(synths.size() + 1), name);
      entry.name = text;
      synths.push_back(std::move(entry));
    } else {
      entry.name = name;
      plain.push_back(std::move(entry));
    }
  }
  for (RecordThruEntry& e : synths) plain.push_back(std::move(e));
  return plain;
}

int Record_ThruPreselect(const std::vector<RecordThruEntry>& list, BOOL automatic) {
  if (!automatic) return -1;
  PlatComPtr<IKvSynthPort> first = PlatComPtr<IKvSynthPort>::Adopt(MidiEngine_GetFirstPort());
  if (!first) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].output.get() == first.get()) return static_cast<int>(i);
  return -1;
}

void Record_ApplyThruChoice(const RecordThruEntry* chosen, BOOL automatic, BOOL allowMultiple) {
  if (!automatic) return;
  // When several are allowed, a new choice joins the routes already there.
  if (!chosen || !allowMultiple) MidiEngine_ResetPorts();
  if (chosen && chosen->output) MidiEngine_AddPort(chosen->output.get());
}

LONG Record_ThruTarget(const RecordThruEntry* chosen) { return chosen ? chosen->index : 0; }
