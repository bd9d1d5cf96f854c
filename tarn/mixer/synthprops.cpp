// The soft-synth properties window's model side: opening it on a bus,
// following the project's soft synths as they come and go, and building and
// tearing down the device's property page.
#include <algorithm>

#include "host/services.h"
#include "mixer/mixerwnd.h"
#include "mixer/synthchooser.h"
#include "mixer/synthprops_internal.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/project_queries.h"
#include "project/projcurrent.h"
#include "project/softsynths.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

// Keeps one docked window showing the property page of a soft synth's device. SoftSynthProps_Open
// creates the dock window, whose create callback makes the single record g_spw; the destroy
// callback releases and deletes it, and most functions here do nothing while it is null.
// SynthProps_Update decides which bus to show, and SynthProps_Attach fetches that bus's device and
// activates its page in the host. SynthProps_ReleasePage and SynthProps_Detach undo this, page
// first, then device, then bus. The record holds its own references to all three.
constexpr UINT kSpCaption = 2294;       // "Soft Synth Properties"
constexpr UINT kSpPreferences = 2290;   // "Soft Synth Preferences"
constexpr LONG kSpNameChars = 260;
constexpr LCID kSpUserLocale = 0x400;
// The frame's update bits this window follows.
constexpr DWORD kSpBusesChanged = 0x8000u;
// Tested, like the bit above, in the second update word, whereas the toolbar bits below are tested
// in the first.
constexpr DWORD kSpForceReattach = 0x80000u;
constexpr DWORD kSpToolbarBits = 0x8000u | 0x4u;

tKVSYNTHPROPSWND* g_spw = nullptr;

// Gives a counted pointer, or null when the bus is null, has no device, or its device lacks this
// interface.
PlatComPtr<IKvSoftSynthDevice> Sp_DeviceOf(IKVMixerIn* bus) {
  PlatComPtr<IKvSoftSynthDevice> device;
  if (!bus) return device;
  PlatComPtr<IUnknown> unknown;
  if (SUCCEEDED(bus->GetSoftSynthDevice(unknown.put())) && unknown)
    unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid());
  return device;
}

// The device's description (strings freed by the caller).
bool Sp_Info(IKvSoftSynthDevice* device, tKVSYNTHDEVICEINFO* info) {
  *info = tKVSYNTHDEVICEINFO{};
  // Set after the record is cleared, as clearing would wipe the request for the strings.
  info->mask = KVSYNTH_STR_ALL;
  return device && SUCCEEDED(device->GetDeviceInfo(info));
}

// A device without MIDI input: the record's word 9.
bool Sp_TakesMidi(const tKVSYNTHDEVICEINFO& info) { return info.inactive == 0; }

// Stays all zero when the device gives no port id.
GUID Sp_PortGuid(IKvSoftSynthDevice* device) {
  GUID id{};
  KvSynth_GetPortGuid(device, &id);
  return id;
}

// Different pointers can still be the same device, so their descriptions are compared when the
// pointers differ. Null never matches, not even null.
bool Sp_SameDevice(IKvSoftSynthDevice* a, IKvSoftSynthDevice* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  tKVSYNTHDEVICEINFO x{}, y{};
  const bool equal = Sp_Info(a, &x) && Sp_Info(b, &y) && KvDeviceInfo_IsEqual(&x, &y);
  // Freed whatever the outcome, since the && may have stopped after the first description was
  // filled.
  KvDeviceInfo_FreeStrings(&x);
  KvDeviceInfo_FreeStrings(&y);
  return equal;
}

// Answers 0 for a bus that isn't in the project, the same as for the first one; the index is only
// a starting point for SynthProps_Update, not proof that the bus exists.
LONG Sp_IndexOf(tKVPROJECT* project, IKVMixerIn* bus) {
  const LONG count = static_cast<LONG>(Project_GetSoftSynthCount(project));
  for (LONG i = 0; i < count; ++i)
    if (Project_GetSoftSynthBus(project, i) == bus) return i;
  return 0;
}

// Shows `bus` (referenced here) in place of the bus shown.
void Sp_TakeBus(tKVSYNTHPROPSWND* w, IKVMixerIn* bus) {
  // Referenced before the old one is released, so passing the bus already shown can't drop its
  // last reference.
  if (bus) bus->AddRef();
  PlatComClear(w->bus);
  w->bus = bus;
}

tKVDOCKWND* Sp_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVSYNTHPROPS_DOCKSLOT] : nullptr;
}

// Runs inside Dock_CreateWindow; param is the bus given to SoftSynthProps_Open, possibly null. The
// window may end up with no bus at all.
HRESULT Sp_OnDockCreate(void*, tKVDOCKWND* dock, WINDOWPLACEMENT*, LPARAM param) {
  auto* w = new (std::nothrow) tKVSYNTHPROPSWND{};
  if (!w) return E_OUTOFMEMORY;
  w->dock = dock;
  IKVMixerIn* bus = reinterpret_cast<IKVMixerIn*>(param);
  if (!bus) {
    // No bus asked for: the mixer's selected soft synth, when it takes MIDI.
    IKVMixerIn* selected = MixerWnd_GetSelectedSoftSynth();
    tKVSYNTHDEVICEINFO info{};
    PlatComPtr<IKvSoftSynthDevice> device = Sp_DeviceOf(selected);
    if (device && Sp_Info(device.get(), &info) && Sp_TakesMidi(info)) {
      bus = selected;
      w->synthIndex = Sp_IndexOf(Project_GetCurrent(), bus);
    }
    KvDeviceInfo_FreeStrings(&info);
  } else {
    w->synthIndex = Sp_IndexOf(Project_GetCurrent(), bus);
  }
  Sp_TakeBus(w, bus);
  g_spw = w;
  return S_OK;
}

void Sp_OnDockDestroy(tKVDOCKWND*) {
  tKVSYNTHPROPSWND* w = g_spw;
  if (!w) return;
  // Cleared before the page is torn down, so that anything calling back in meanwhile finds no
  // window.
  g_spw = nullptr;
  SynthProps_ReleasePage(w);
  PlatComClear(w->device);
  PlatComClear(w->site);
  PlatComClear(w->bus);
  delete w;
}

const tKVDOCKOPS kSpOps = {SynthProps_WndProc, SynthProps_OnContainerChanged, Sp_OnDockCreate, Sp_OnDockDestroy,
                           nullptr,            nullptr,                       nullptr,         nullptr,
                           nullptr};

// The bus whose device `info` refers to, when it is an output of another.
IKVMixerIn* Sp_ReferredBus(tKVPROJECT* project, const tKVSYNTHDEVICEINFO& info, IKVMixerIn* bus) {
  // An extra output is shown through the synth that owns it. When that owner isn't in the project,
  // the bus itself is used.
  if (!info.isExtraOutput) return bus;
  IKVMixerIn* owner = Project_FindSoftSynthByClsid(project, info.owner);
  return owner ? owner : bus;
}

}  // namespace

tKVSYNTHPROPSWND* SynthProps_Record() { return g_spw; }
IKVMixerIn* SynthProps_ShownBus() { return g_spw ? g_spw->bus : nullptr; }
HWND SynthProps_Host() { return g_spw ? g_spw->host : nullptr; }
HWND SynthProps_Toolbar() { return g_spw ? g_spw->toolbar : nullptr; }
BOOL SynthProps_HasPage() { return g_spw && g_spw->page ? TRUE : FALSE; }
BOOL SynthPropsWnd_Exists() { return g_spw ? TRUE : FALSE; }

// --- the page site -----------------------------------------------------------

HRESULT KvSynthPageSite::OnStatusChange(DWORD flags) {
  if (flags & PROPPAGESTATUS_DIRTY) Undo_NoteSaved(Project_GetCurrent(), 1);
  return S_OK;
}

HRESULT KvSynthPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = kSpUserLocale;
  return S_OK;
}

// The page gets no container: null and S_FALSE.
HRESULT KvSynthPageSite::GetPageContainer(IUnknown** container) {
  if (container) *container = nullptr;
  return S_FALSE;
}

// --- opening -----------------------------------------------------------------

HRESULT SoftSynthProps_Show(tKVPROJECT* project, HWND owner, IKVMixerIn* bus, BOOL toggle) {
  // Without a bus there's no device to examine, so the window is opened, or toggled, as it is.
  if (!bus) {
    SoftSynthProps_Open(project, owner, nullptr, toggle);
    return S_OK;
  }
  PlatComPtr<IKvSoftSynthDevice> device = Sp_DeviceOf(bus);
  if (!device) return 1;
  tKVSYNTHDEVICEINFO info{};
  if (!Sp_Info(device.get(), &info)) {
    KvDeviceInfo_FreeStrings(&info);
    return 1;
  }
  bus = Sp_ReferredBus(project, info, bus);
  // The owner's device differs from the output's, so its description is read afresh; the MIDI test
  // below has to judge the device that will be shown.
  if (bus != nullptr && Sp_DeviceOf(bus) != device) {
    KvDeviceInfo_FreeStrings(&info);
    device = Sp_DeviceOf(bus);
    if (!Sp_Info(device.get(), &info)) {
      KvDeviceInfo_FreeStrings(&info);
      return 1;
    }
  }
  const bool midi = Sp_TakesMidi(info);
  KvDeviceInfo_FreeStrings(&info);
  // A device without MIDI input keeps its settings in a window of its own,
  // which our devices do not have: nothing is shown for it.
  if (midi) SoftSynthProps_Open(project, owner, bus, toggle);
  return S_OK;
}

LONG SoftSynthProps_Open(tKVPROJECT*, HWND, IKVMixerIn* bus, BOOL toggle) {
  tKVDOCKWND* dock = Sp_Dock();
  // An existing window is closed on a toggle, whatever bus was asked for. Otherwise it comes to
  // the front and changes only for a non-null bus other than the one shown.
  if (dock && g_spw) {
    if (toggle) {
      Dock_DestroyWindow(dock);
      return 0;
    }
    Dock_Activate(dock);
    if (bus && bus != g_spw->bus) SynthProps_Update(FALSE, bus);
    return 0;
  }
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  // 400 wide and 300 high: 520 - 120 and 420 - 120.
  placement.rcNormalPosition = RECT{120, 120, 520, 420};
  dock = Dock_CreateWindow(0x301, frame, &kSpOps, App_String(kSpCaption), &placement, KVSYNTHPROPS_DOCKSLOT, 0, 8,
                           reinterpret_cast<LPARAM>(bus));
  // Both are checked, because the record comes from the create callback and not from this call.
  if (!dock || !g_spw) return 0;
  Dock_Activate(dock);
  return 1;
}

// --- the page ----------------------------------------------------------------

void SynthProps_ReleasePage(tKVSYNTHPROPSWND* w) {
  // The page is deactivated before it loses its object and its site, and released last, so it
  // never runs its window without them.
  if (w->page) {
    w->page->Deactivate();
    w->page->SetObjects(0, nullptr);
    w->page->SetPageSite(nullptr);
    PlatComClear(w->page);
  }
  CoTaskMemFree(w->pageInfo.pszTitle);
  CoTaskMemFree(w->pageInfo.pszDocString);
  CoTaskMemFree(w->pageInfo.pszHelpFile);
  // Cleared so that a second release finds null strings; CoTaskMemFree ignores null.
  w->pageInfo = PROPPAGEINFO{};
}

void SynthProps_Attach(BOOL detachFirst, BOOL) {
  tKVSYNTHPROPSWND* w = g_spw;
  if (!w) return;
  PlatComPtr<IKVMixerIn> kept(w->bus);
  if (detachFirst) {
    SynthProps_ReleasePage(w);
    PlatComClear(w->device);
  }
  if (!w->bus && kept) {
    Sp_TakeBus(w, kept.get());
    w->synthIndex = Sp_IndexOf(Project_GetCurrent(), kept.get());
  }
  kept = nullptr;
  // A page already present is kept, so callers who want a new one release the old one first or
  // pass detachFirst.
  if (!w->bus || w->page) return;
  PlatComPtr<IKvSoftSynthDevice> device = Sp_DeviceOf(w->bus);
  if (!device) return;
  PlatComClear(w->device);
  // The device is stored before its page is tried and stays when that fails: the title can still
  // use its name, and SynthProps_Update can still recognise it.
  w->device = device.Detach();
  PlatComPtr<IPropertyPage> page;
  if (FAILED(w->device->CreatePropertyPage(IID_IPropertyPage, page.putVoid())) || !page) return;
  IUnknown* object = w->device;
  PROPPAGEINFO info{};
  info.cb = sizeof info;
  // The order matters: the page gets its object and site before it is asked for its size, which
  // the rectangle for Activate needs.
  bool ok = SUCCEEDED(page->SetObjects(1, &object)) && SUCCEEDED(page->SetPageSite(w->site)) &&
            SUCCEEDED(page->GetPageInfo(&info));
  if (ok) {
    w->pageInfo = info;
    w->pageWidth = std::max<LONG>(info.size.cx, 0);
    w->pageHeight = std::max<LONG>(info.size.cy, 0);
    const RECT at{0, 0, w->pageWidth, w->pageHeight};
    ok = w->host && SUCCEEDED(page->Activate(w->host, &at, FALSE)) && SUCCEEDED(page->Show(SW_SHOW));
  }
  // Undoes the steps above. The title strings are shared by info and w->pageInfo, so they're freed
  // through info and the record's copy is cleared to avoid freeing them twice.
  if (!ok) {
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page = nullptr;
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    w->pageInfo = PROPPAGEINFO{};
    w->pageWidth = w->pageHeight = 0;
    return;
  }
  w->page = page.Detach();
  SynthProps_UpdateToolbar(w);
}

void SynthProps_Detach() {
  tKVSYNTHPROPSWND* w = g_spw;
  if (!w) return;
  // Done while the bus is still held, as the call needs it.
  if (w->bus) SoftSynth_SetMidiThruTarget(w->bus, FALSE);
  SynthProps_ReleasePage(w);
  PlatComClear(w->device);
  PlatComClear(w->bus);
  w->synthIndex = 0;
}

// With a bus, shows that one. With null, keeps following the device now shown, even if the
// project's synths have moved, and empties the window when that device is gone.
void SynthProps_Update(BOOL force, IKVMixerIn* bus) {
  tKVSYNTHPROPSWND* w = g_spw;
  if (!w) return;
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) {
    SynthProps_Detach();
  } else {
    IKVMixerIn* show = bus;
    if (!show) {
      const LONG count = static_cast<LONG>(Project_GetSoftSynthCount(project));
      IKVMixerIn* candidate = nullptr;
      if (count > 0) {
        // The remembered index may lie past the end after a removal: index 3 with two synths left
        // gives min(3, 1) = 1. The port id then leads from the bus at that place to the one the
        // project finds for it.
        candidate = Project_GetSoftSynthBus(project, std::clamp<LONG>(w->synthIndex, 0, count - 1));
        if (PlatComPtr<IKvSoftSynthDevice> d = Sp_DeviceOf(candidate))
          if (IKVMixerIn* first = Project_FindSoftSynthByClsid(project, Sp_PortGuid(d.get()))) candidate = first;
      }
      // With no device to follow, the candidate is taken as it is, and may be null in a project
      // without soft synths.
      if (!w->device) {
        show = candidate;
      } else if (Sp_SameDevice(Sp_DeviceOf(candidate).get(), w->device)) {
        show = candidate;
      } else {
        // The device is no longer at its old place. If it was at index 2 and the synth at 0 was
        // removed, it's now at 1, and this search finds it there.
        for (LONG i = 0; i < count && !show; ++i) {
          IKVMixerIn* other = Project_GetSoftSynthBus(project, i);
          if (Sp_SameDevice(Sp_DeviceOf(other).get(), w->device)) show = other;
        }
      }
    }
    if (!show) {
      SynthProps_Detach();
    } else if (show == w->bus) {
      // The bus is the same but its device may have been replaced, so device and page are fetched
      // anew. The MIDI thru target stays as it is.
      SynthProps_ReleasePage(w);
      PlatComClear(w->device);
      SynthProps_Attach(FALSE, force);
    } else {
      // Detaching first turns MIDI thru off for the old bus before it is turned on for the new
      // one. It also resets synthIndex, which is why the index is set afterwards.
      SynthProps_Detach();
      Sp_TakeBus(w, show);
      w->synthIndex = Sp_IndexOf(project, show);
      SoftSynth_SetMidiThruTarget(show, TRUE);
      SynthProps_Attach(FALSE, force);
    }
  }
  // Laid out here only when SynthProps_AskToGrow answers false.
  if (!SynthProps_AskToGrow(w)) SynthProps_Layout(w);
  SynthProps_UpdateToolbar(w);
  if (w->window) InvalidateRect(w->window, nullptr, TRUE);
}

void SynthProps_OnUpdateFlags(DWORD flags, DWORD flags2) {
  if (!g_spw) return;
  // A null bus makes the update follow the shown device rather than pick a new one.
  if (flags2 & (kSpForceReattach | kSpBusesChanged)) SynthProps_Update((flags2 & kSpForceReattach) ? TRUE : FALSE, nullptr);
  if (flags & kSpToolbarBits) SynthProps_UpdateToolbar(g_spw);
}

// Answers 1 without calling the device when there's no window, bus or device; otherwise the
// device's own answer is passed on.
HRESULT SynthPropsWnd_Forward(DWORD request) {
  tKVSYNTHPROPSWND* w = g_spw;
  if (!w || !w->bus || !w->device) return 1;
  return w->device->RefreshPage(request);
}

void SynthPropsWnd_ForwardPlaying(int64_t) { SynthPropsWnd_Forward(0); }

BOOL SynthProps_IsActive(const tKVSYNTHPROPSWND* w) {
  return w && w->bus && w->bus->IsNotMuted() != S_OK ? TRUE : FALSE;  // S_OK: muted
}

// Tries the device's name, then the bus's, then a fixed string. The output is always terminated
// when length is positive: with length 5, "Piano" becomes "Pian".
void SynthProps_Subtitle(const tKVSYNTHPROPSWND* w, LPWSTR out, LONG length) {
  if (length <= 0) return;
  out[0] = 0;
  if (!w || !w->bus) return;
  WCHAR name[kSpNameChars] = {};
  if (w->device) {
    w->device->GetSynthName(name, kSpNameChars);
    // Ends the buffer even if the name filled all 260 characters.
    name[kSpNameChars - 1] = 0;
  }
  if (!name[0] && SUCCEEDED(w->bus->GetName(name, kSpNameChars))) name[kSpNameChars - 1] = 0;
  if (!name[0]) lstrcpynW(name, App_String(kSpPreferences), kSpNameChars);
  lstrcpynW(out, name, length);
}

namespace {
HRESULT Sp_ShowForEdits(tKVPROJECT* project, IKVMixerIn* bus) {
  // The edits treat a bus without a device as nothing to show, so SoftSynthProps_Show's 1 becomes
  // S_OK; real errors pass through. FALSE keeps an open window from being closed.
  const HRESULT hr = SoftSynthProps_Show(project, Host_FrameWindow(), bus, FALSE);
  return hr == 1 ? S_OK : hr;
}
}  // namespace

void SynthProps_Install(HWND owner) {
  tKVSOFTSYNTHUI ui{};
  ui.choose = SoftSynthChooser_ForUi;
  ui.showProperties = Sp_ShowForEdits;
  ui.owner = owner;
  SoftSynth_SetUi(&ui);
}
