// The MIDI page's rules over its ports, flags and routes, apart from the
// lists that show them.
#include "dialogs/prefs/prefs_midi_model.h"

#include <cstring>

#include "platform/unicode.h"

namespace {

// Pure operations on the model: two functions write the text for one port, the others change flags
// and routes and report whether the page has something to redraw. A route is stored only on the
// playback side, as one input GUID per slot, so what an input feeds is found by searching the
// routes. A zero GUID means no route and is therefore never treated as a port's identity when
// routes are looked up.
void MidiModel_Copy(LPWSTR out, int capacity, LPCWSTR text) { lstrcpynW(out, text ? text : u"", capacity); }

void MidiModel_Append(LPWSTR out, int capacity, LPCWSTR text) {
  const int used = lstrlenW(out);
  // A full buffer is left as it is; otherwise the text is cut to the room that remains, terminator
  // included.
  if (used < capacity - 1) lstrcpynW(out + used, text, capacity - used);
}

bool MidiModel_Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool MidiModel_IsZero(const GUID& g) {
  static const GUID kZero{};
  return MidiModel_Same(g, kZero);
}

void MidiModel_OutputText(const tKVMIDIPAGEMODEL& m, size_t k, const tKVMIDIPAGETEXTS& t, LPWSTR out, int capacity) {
  if (k >= KVMIDIPAGE_SLOTS || !m.outputEnabled[k]) {
    MidiModel_Copy(out, capacity, t.notEnabled);
    return;
  }
  // None stands unless a match replaces it, so a route to an input that is no longer listed also
  // reads as None.
  MidiModel_Copy(out, capacity, t.none);
  if (MidiModel_IsZero(m.routes[k])) return;
  for (const tKVMIDIPAGEPORT& input : m.inputs)
    if (MidiModel_Same(input.guid, m.routes[k])) {
      MidiModel_Copy(out, capacity, input.name);
      return;
    }
}

void MidiModel_InputText(const tKVMIDIPAGEMODEL& m, size_t j, bool autoRouting, const tKVMIDIPAGETEXTS& t,
                         LPWSTR out, int capacity) {
  if (j >= KVMIDIPAGE_SLOTS || j >= m.inputs.size() || !m.inputEnabled[j]) {
    MidiModel_Copy(out, capacity, t.notEnabled);
    return;
  }
  MidiModel_Copy(out, capacity, autoRouting ? t.automatic : t.none);
  const GUID& self = m.inputs[j].guid;
  if (MidiModel_IsZero(self)) return;
  bool first = true;
  // With routes 2 and 5 both on this input, slot 2 gives the name, and slot 5 adds the dots and
  // ends the search.
  for (size_t k = 0; k < KVMIDIPAGE_SLOTS; ++k) {
    if (!MidiModel_Same(m.routes[k], self)) continue;
    if (!first) {
      MidiModel_Append(out, capacity, t.more);
      return;
    }
    MidiModel_Copy(out, capacity, k < m.outputs.size() ? m.outputs[k].name : t.none);
    first = false;
  }
}

bool MidiModel_SetOutputEnabled(tKVMIDIPAGEMODEL& m, size_t k, bool on) {
  // Any nonzero flag byte counts as on. Setting the state a port already has reports no change.
  if (k >= KVMIDIPAGE_SLOTS || (m.outputEnabled[k] != 0) == on) return false;
  m.outputEnabled[k] = on ? 1 : 0;
  if (!on) m.routes[k] = GUID{};
  return true;
}

bool MidiModel_SetInputEnabled(tKVMIDIPAGEMODEL& m, size_t j, bool on) {
  if (j >= KVMIDIPAGE_SLOTS || j >= m.inputs.size() || (m.inputEnabled[j] != 0) == on) return false;
  m.inputEnabled[j] = on ? 1 : 0;
  if (!on && !MidiModel_IsZero(m.inputs[j].guid))
    for (GUID& route : m.routes)
      if (MidiModel_Same(route, m.inputs[j].guid)) route = GUID{};
  return true;
}

bool MidiModel_RouteOutput(tKVMIDIPAGEMODEL& m, size_t k, size_t j) {
  if (k >= KVMIDIPAGE_SLOTS) return false;
  // An index past the inputs yields the zero GUID, which is how a route is removed.
  const GUID wanted = j < m.inputs.size() ? m.inputs[j].guid : GUID{};
  if (MidiModel_Same(m.routes[k], wanted)) return false;
  m.routes[k] = wanted;
  return true;
}

bool MidiModel_Routes(const tKVMIDIPAGEMODEL& m, size_t d, size_t j) {
  return d < KVMIDIPAGE_SLOTS && j < m.inputs.size() && !MidiModel_IsZero(m.inputs[j].guid) &&
         MidiModel_Same(m.routes[d], m.inputs[j].guid);
}

bool MidiModel_ToggleInputRoute(tKVMIDIPAGEMODEL& m, size_t j, size_t d) {
  if (d >= KVMIDIPAGE_SLOTS || j >= m.inputs.size()) return false;
  // Input j may feed many ports, but port d has one source, so a new route replaces the one d had.
  // Note the argument order: MidiModel_Routes takes d before j.
  m.routes[d] = MidiModel_Routes(m, d, j) ? GUID{} : m.inputs[j].guid;
  return true;
}

void MidiModel_DefaultAll(tKVMIDIPAGEMODEL& m) {
  std::memset(m.outputEnabled, 0, sizeof m.outputEnabled);
  std::memset(m.inputEnabled, 0, sizeof m.inputEnabled);
  for (GUID& route : m.routes) route = GUID{};
}
