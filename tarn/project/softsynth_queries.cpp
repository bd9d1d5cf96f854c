// The engine mixers that stand for soft synths, and the question before exit
// while a ReWire device application still runs.
#include "host/engine.h"
#include "host/services.h"
#include "platform/msgbox.h"
#include "platform/window/winuser.h"
#include "project/softsynths.h"
#include "project/synthinfo.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/synthport.h"

namespace {

constexpr LONG kEngineMixerSoftSynth = 3;
constexpr DWORD kSynthNameChars = 260;

bool SoftSynth_SameName(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  // The loop ends at the first difference or at the end of `a`, so this holds only when both texts
  // end together. "Synth" against "Synth 2" compares the terminator with a space and fails; case
  // counts as well.
  return *a == *b;
}

// The bus an engine soft-synth output feeds (referenced), or null.
IKVMixerIn* SoftSynth_PortBus(IKvSynthPort* port) {
  IKVMixerIn* bus = nullptr;
  // Callers adopt the pointer, so a failed query must leave null rather than whatever the call
  // wrote.
  if (FAILED(port->QueryInternalInterface(IID_IKVMixerIn, reinterpret_cast<void**>(&bus)))) bus = nullptr;
  return bus;
}

// The instrument of a soft-synth output has no further outputs.
bool SoftSynth_HasOneOutput(IKvSynthPort* port) {
  auto bus = PlatComPtr<IKVMixerIn>::Adopt(SoftSynth_PortBus(port));
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(bus ? BusState_SynthDevice(bus.get()) : nullptr);
  bus = nullptr;
  if (!device) return false;
  KvSynthDeviceInfo info{};
  // Both fields must be zero: an instance that is itself an extra output of another does not
  // qualify. A failed query also answers false, which makes Project_FindEngineMixer fall back to
  // the port's name.
  const bool one = SUCCEEDED(device->GetDeviceInfo(&info)) && !info.extraOutputs && !info.isExtraOutput;
  KvDeviceInfo_FreeStrings(&info);
  return one;
}

}  // namespace

// The result is an index into the project's whole MIDI output list, not a count within `kind`, and
// the first of several equal names wins.
LONG Project_FindEngineMixer(tKVPROJECT* project, LPCWSTR name, LONG kind) {
  if (!name) return -1;
  const LONG count = Project_GetMidiOutCount(project);
  for (LONG i = 0; i < count; ++i) {
    IKvSynthPort* port = Project_GetMidiOut(project, i);
    if (!port || Project_GetMidiOutKind(project, i) != kind) continue;
    WCHAR text[kSynthNameChars] = {};
    if (kind == kEngineMixerSoftSynth && SoftSynth_HasOneOutput(port))
      port->GetDeviceName(text, kSynthNameChars);
    else
      port->GetName(text, kSynthNameChars);
    // Ends the text at index 259 even if a name filled the whole buffer, so that the comparison
    // cannot run past it.
    text[kSynthNameChars - 1] = 0;
    if (SoftSynth_SameName(text, name)) return i;
  }
  return -1;
}

IUnknown* Project_GetSoftSynthOutput(tKVPROJECT* project, IKVMixerIn* synthBus, LONG n) {
  if (!synthBus || n < 0) return nullptr;
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(synthBus));
  if (!device) return nullptr;
  KvSynthDeviceInfo info{};
  const bool one = SUCCEEDED(device->GetDeviceInfo(&info)) && !info.extraOutputs;
  KvDeviceInfo_FreeStrings(&info);
  // With a single output, `n` is not consulted beyond the test for negative values.
  if (one) return device.Detach();  // the caller's reference
  device = nullptr;
  const LONG count = Project_GetMidiOutCount(project);
  for (LONG i = 0; i < count; ++i) {
    IKvSynthPort* port = Project_GetMidiOut(project, i);
    if (!port || Project_GetMidiOutKind(project, i) != kEngineMixerSoftSynth) continue;
    auto bus = PlatComPtr<IKVMixerIn>::Adopt(SoftSynth_PortBus(port));
    const bool match = bus.get() == synthBus;
    bus = nullptr;
    // `n` drops only on a match, because the right side is not evaluated otherwise. With n = 1 and
    // matching ports at 2 and 5, port 2 lowers n to 0 and port 5 is returned.
    if (match && n-- == 0) {
      // The list's pointer is used here without being released, so the caller needs a reference of
      // its own.
      port->AddRef();
      return port;
    }
  }
  return nullptr;
}

// The answer starts as TRUE and only a refusal clears it, so exit goes on when no driver is
// running or the driver list cannot be reached; the walk's result is not needed.
BOOL Project_ConfirmReWireExit(HWND owner) {
  struct Ask {
    HWND owner;
    BOOL exit;
  } ask{owner, TRUE};
  SoftSynth_ForEachDriver(
      [](IKvSoftSynthClass* driver, void* context) -> HRESULT {
        auto* a = static_cast<Ask*>(context);
        // A driver reports itself not closed while its device application runs.
        if (driver->IsClosed() != 0) return S_OK;
        // Cancel in the first box skips the second. Both boxes preselect their second button, so
        // pressing Enter by reflex keeps the program open.
        if (Host_MessageBox(a->owner,
                        u"You must close all ReWire device applications before exiting TARN.\n\nClick OK to exit "
                        u"TARN. If there are ReWire device applications running, this can cause your system to "
                        u"become unstable.\n\nClick Cancel to return to TARN and close all running ReWire device "
                        u"applications.",
                        u"A ReWire device application is still active on your system.",
                        MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK ||
            Host_MessageBox(a->owner,
                        u"Are you sure you want to exit TARN anyway?\n\nWarning: Clicking Yes can cause your system "
                        u"to become unstable.",
                        u"TARN", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
          a->exit = FALSE;
          // Ends the walk, so that no further driver asks after the user has chosen to stay.
          return S_FALSE;
        }
        return S_OK;
      },
      &ask);
  return ask.exit;
}
