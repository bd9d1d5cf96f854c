// Display names of buses: the bus's own name, or what it holds (an FX
// bus's plug-ins, a soft synth's instrument), else its default; the
// in-place rename as one undo step; the kind icon.
#include <algorithm>
#include <vector>

#include "mixer/busmenus.h"
#include "platform/com/unknown.h"
#include "platform/gdi.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "shell/inplaceedit.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

// Works out the text shown for a bus, stores a new name under undo, and draws the bus's icon.
// MixerBus_GetName tries the sources in turn: the bus's own name, then its plug-ins or synth
// label, then a default from type and number. The rename starts from that same text, lets the user
// edit it in place, and passes it to MixerBus_SetNameAsStep, which stores it if it differs from
// what was shown.
constexpr WCHAR kBnMaker[] = u"Halvern ";
constexpr int kBnMakerChars = 8;
constexpr DWORD kBnMainNameStep = 309;
constexpr DWORD kBnFxNameStep = 513;
constexpr DWORD kBnSynthNameStep = 707;
constexpr DWORD kBnNameChanged = 0x1000;
constexpr int kBnFont = 100;
constexpr int kBnRenameChars = 260;
constexpr int kBnPlugInNameChars = 128;

// A null string counts as empty.
int BnLen(LPCWSTR s) {
  int n = 0;
  while (s && s[n]) ++n;
  return n;
}

// Appends within `length` characters with the terminator; false when it does not fit.
bool BnAppend(LPWSTR buffer, int length, LPCWSTR text) {
  const int at = BnLen(buffer), n = BnLen(text);
  // The 1 is the terminator: 5 characters plus 3 need a length of 9. When the text does not fit,
  // the buffer is left as it was, not cut.
  if (at + n + 1 > length) return false;
  for (int i = 0; i <= n; ++i) buffer[at + i] = text[i];
  return true;
}

// Returns a pointer into the given string, so the result lives no longer than `name`. A shorter
// string stops the loop at its terminator.
LPCWSTR BnWithoutMaker(LPCWSTR name) {
  for (int i = 0; i < kBnMakerChars; ++i)
    if (!name[i] || name[i] != kBnMaker[i]) return name;
  return name + kBnMakerChars;
}

}  // namespace

void FxBus_JoinNames(const LPCWSTR* names, int count, LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return;
  buffer[0] = 0;
  WCHAR more[24];
  for (int i = 0; i < count; ++i) {
    LPCWSTR name = BnWithoutMaker(names[i] ? names[i] : u"");
    if (i + 1 < count) {
      // The name with " + (n)" after it must fit, else "(n)" counts what is left.
      KvPrintF(more, 24, u" + (%d)", count - i - 1);
      // Room for the count is reserved before each name is added, so the "(n)" of the next round
      // fits. With names A, B, C and length 8, A needs 0 + 1 + 6 + 1 = 8 and goes in as "A + "; B
      // would need 4 + 1 + 6 + 1 = 12, so the result is "A + (2)".
      if (BnLen(buffer) + BnLen(name) + BnLen(more) + 1 > length) {
        KvPrintF(more, 24, u"(%d)", count - i);
        BnAppend(buffer, length, more);
        return;
      }
      BnAppend(buffer, length, name);
      BnAppend(buffer, length, u" + ");
    } else if (!BnAppend(buffer, length, name)) {
      // The last name is the one left out, so the count is 1. For a single name no room was
      // reserved, and under 4 characters the text stays empty.
      BnAppend(buffer, length, u"(1)");
    }
  }
}

void MixerBus_DefaultName(IKVMixerIn* bus, LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return;
  buffer[0] = 0;
  if (!bus) return;
  const LONG n = Bus_GetIndex(bus);
  switch (bus->GetBusType()) {
    case KVBUS_MAIN: KvPrintF(buffer, length, u"%s", u"Master"); break;
    // Audio buses are numbered from 1, so 1 is A and 26 is Z; the clamp keeps other numbers within
    // the letters. FX buses and synths count from 0, hence the n + 1 below.
    case KVBUS_AUDIO: KvPrintF(buffer, length, u"Bus %c", static_cast<int>(u'A' + std::clamp<LONG>(n - 1, 0, 25))); break;
    case KVBUS_EFFECT: KvPrintF(buffer, length, u"FX %d", static_cast<int>(n + 1)); break;
    case KVBUS_SYNTH: KvPrintF(buffer, length, u"Soft Synth %d", static_cast<int>(n + 1)); break;
    case KVBUS_PREVIEW: KvPrintF(buffer, length, u"%s", u"Preview"); break;
    default: break;
  }
}

void FxBus_GetPlugInNames(IKVMixerIn* bus, LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return;
  buffer[0] = 0;
  PlatComPtr<IKVGraphBuilder> graph;
  if (!bus || FAILED(BusState_GetChain(bus, graph.put())) || !graph) return;
  std::vector<std::vector<WCHAR>> names;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> wrapper;
    ULONG fetched = 0;
    while (plugIns->Next(1, wrapper.put(), &fetched) == S_OK && fetched == 1 && wrapper) {
      std::vector<WCHAR> name(kBnPlugInNameChars, 0);
      wrapper->GetFilterName(name.data());
      // The buffer starts zeroed and its last character is forced to 0, so the name ends inside it
      // whatever the call wrote.
      name.back() = 0;
      names.push_back(std::move(name));
    }
  }
  // The names are copied by now, so this reference to the chain is let go before the text is
  // built.
  graph = nullptr;
  if (names.empty()) {
    MixerBus_DefaultName(bus, buffer, length);
    return;
  }
  // These pointers lead into `names`, which must stay unchanged until the join is done.
  std::vector<LPCWSTR> list;
  for (const auto& n : names) list.push_back(n.data());
  FxBus_JoinNames(list.data(), static_cast<int>(list.size()), buffer, length);
}

void MixerBus_GetName(IKVMixerIn* bus, LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return;
  buffer[0] = 0;
  if (!bus) return;
  // A failed call may leave part of a name behind; clearing it lets the fallbacks below run.
  if (FAILED(bus->GetName(buffer, static_cast<DWORD>(length)))) buffer[0] = 0;
  buffer[length - 1] = 0;
  if (buffer[0]) return;
  const DWORD type = bus->GetBusType();
  if (type == KVBUS_EFFECT) {
    FxBus_GetPlugInNames(bus, buffer, length);
    return;
  }
  if (type == KVBUS_SYNTH && SUCCEEDED(bus->GetLabel(buffer, static_cast<DWORD>(length))) && buffer[0]) {
    buffer[length - 1] = 0;
    return;
  }
  // Also reached when a synth has no label; the default starts by clearing the buffer, so no
  // remains of the label stay.
  MixerBus_DefaultName(bus, buffer, length);
}

DWORD MixerBus_NameStepKind(IKVMixerIn* bus) {
  if (!bus) return 0;
  const DWORD n = static_cast<DWORD>(std::max<LONG>(Bus_GetIndex(bus), 0));
  switch (bus->GetBusType()) {
    case KVBUS_MAIN: return kBnMainNameStep;
    case KVBUS_AUDIO: return kBnMainNameStep + n;
    case KVBUS_EFFECT: return kBnFxNameStep + n;
    case KVBUS_SYNTH: return kBnSynthNameStep + n;
    // 0 means the bus has no name step, and MixerBus_SetNameAsStep refuses such a bus, the preview
    // bus among them.
    default: return 0;
  }
}

BOOL MixerBus_SetNameAsStep(tKVPROJECT* project, IKVMixerIn* bus, LPCWSTR text) {
  if (!project || !bus || !text) return FALSE;
  WCHAR shown[kBnRenameChars];
  MixerBus_GetName(bus, shown, kBnRenameChars);
  // Compares with the shown text, not the stored name, so confirming an untouched "Bus A" does not
  // turn the default into the bus's own name.
  if (KvStrCmp(shown, text) == 0) return FALSE;
  const DWORD kind = MixerBus_NameStepKind(bus);
  if (!kind || FAILED(Undo_Begin(project, kind, nullptr))) return FALSE;
  Undo_RecordMixer(project, bus->GetBusType(), static_cast<DWORD>(Bus_GetIndex(bus)), kUndoKindBusState);
  const BOOL stored = SUCCEEDED(bus->SetName(text)) ? TRUE : FALSE;
  if (stored) {
    Project_SetDirty(project, kBnNameChanged);
    Undo_MarkChanged(project);
  }
  Undo_End(project, 0);
  return stored;
}

BOOL MixerBus_Rename(IKVMixerIn* bus, tKVPROJECT* project, HWND owner, const RECT* rect, LPWSTR result, int length) {
  if (!bus || !project || !rect) return FALSE;
  WCHAR text[kBnRenameChars];
  MixerBus_GetName(bus, text, kBnRenameChars);
  // Any answer but 1 drops the edit and leaves the bus alone.
  if (UI_InPlaceEditEx(owner, 0, rect, KvGetUIFont(kBnFont), text, kBnRenameChars, 0) != 1) return FALSE;
  if (!MixerBus_SetNameAsStep(project, bus, text)) return FALSE;
  // Written after a successful change; otherwise the caller's buffer is untouched.
  if (result && length > 0) KvStrCopyN(result, text, length);
  return TRUE;
}

void MixerBus_DrawIcon(HDC dc, POINT point, IKVMixerIn* bus, DWORD type) {
  // The family comes from `type`, not from the bus, which supplies the number and the envelope
  // state.
  if (!dc || !bus || type == 0 || type == KVBUS_PREVIEW) return;
  // One glyph per family and number: the family's letter over its number.
  WCHAR text[8];
  const LONG n = Bus_GetIndex(bus);
  switch (type) {
    case KVBUS_MAIN: KvPrintF(text, 8, u"%s", u"M"); break;
    case KVBUS_AUDIO: KvPrintF(text, 8, u"%c", static_cast<int>(u'A' + std::clamp<LONG>(n - 1, 0, 25))); break;
    case KVBUS_EFFECT: KvPrintF(text, 8, u"F%d", static_cast<int>(n + 1)); break;
    case KVBUS_SYNTH: KvPrintF(text, 8, u"S%d", static_cast<int>(n + 1)); break;
    default: return;
  }
  RECT box{point.x, point.y, point.x + 16, point.y + 16};
  // The second look: a bus with envelopes.
  FillRect(dc, &box, GetSysColorBrush(Bus_HasEnvelopes(bus) ? COLOR_HIGHLIGHT : COLOR_3DSHADOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
  DrawTextW(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
