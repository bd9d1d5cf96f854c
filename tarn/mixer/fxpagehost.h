// The MIDI plug-in page host: while the Track Properties window shows a
// MIDI track, the property pages of the track's MIDI plug-ins are the tabs
// of its tab control. The host's pages are listed, the selected one is
// active inside the tab control, and releasing them stores the plug-ins'
// states into the track.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/window/winuser.h"

struct tKVTRACK;
struct tKVTRACKPROPS;
struct IKVMidiTrack;
struct IZUVAHost;
struct IPropertyPageSite;
struct KVZUVAPAGE;

// Kept as the tab control's user data while the window is in MIDI mode.
struct FxPageHostState {
  LONG currentPage;
  PlatComPtr<IKVMidiTrack> track;  // held while pages are listed
  IZUVAHost* host;
  PlatComPtr<IPropertyPageSite> site;
  KVZUVAPAGE* pages;
  LONG pageCount;
  LONG pageActive;
  LONG faulted;  // a page faulted: no more calls into the pages
  LONG reserved;  // a stamp of the plug-ins the pages were listed from
};

HRESULT FxPageHost_Attach(tKVTRACKPROPS* record);
void FxPageHost_Detach(tKVTRACKPROPS* record);
// The pages of a MIDI track's plug-ins; E_UNEXPECTED when the window is not
// open in MIDI mode.
HRESULT FxPageHost_ShowFor(tKVTRACK* track);
// The track's plug-in chain changed: its pages are listed again.
HRESULT FxPageHost_Update(IKVMidiTrack* midi);
void FxPageHost_UpdateIfShown(IKVMidiTrack* midi);
// The shown track's plug-ins changed under the pages (an undo, a redo): they
// are listed again.
void FxPageHost_Refresh();
void FxPageHost_Clear();
HRESULT FxPageHost_ActivateCurrent(tKVTRACKPROPS* record);
void FxPageHost_OnTabChange(tKVTRACKPROPS* record);
void FxPageHost_MovePage(tKVTRACKPROPS* record);
// 1 when the page took the message.
int FxPageHost_TranslateAccelerator(tKVTRACKPROPS* record, MSG* message);
HRESULT FxPageHost_ReleasePages(FxPageHostState* state);

// The state of the open window in MIDI mode, or null.
FxPageHostState* FxPageHost_State();
