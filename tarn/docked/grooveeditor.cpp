// The Groove Editor strip under the Groove Pool's list: the groove's name
// and its length in beats, set by the edit box and its spinner.
#include <algorithm>
#include <cstdio>

#include "docked/groovepool.h"
#include "host/services.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "project/groovepool.h"
#include "project/projlock.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/loops/loop.h"
#include "tracks/tempomap.h"

namespace {

// Shows the selected groove's name and length in a strip and lets the user change the length in
// whole beats. A spin goes from GrooveEditor_OnSpin through GrooveEditor_SetLengthBeats, which
// clamps and converts to ticks, down to GrooveEditor_SetLengthOf, which edits the groove under the
// project's write lock and records undo. Two globals remember the last length step so that a run
// of spins undoes as one. The controls must be created before layout or refresh has any effect.
constexpr UINT kGrooveEditorTitle = 3737;  // "Groove Editor:"
constexpr UINT kGrooveNoGroove = 3829;     // "No Groove Selected"
constexpr UINT kGrooveLengthLabel = 2907;  // "Length (beats):"
constexpr DWORD kGrooveProjectLengthDirty = 0x20000000;

// The step a run of length changes joins: the groove it changed and the
// journal's step count right after it. A step of another groove is never
// joined, so its undo keeps that groove's length.
DWORD g_grooveLengthStepGroove = static_cast<DWORD>(-1);
DWORD g_grooveLengthStepCount = 0;

// A project without a journal counts as 0 steps.
DWORD GrooveEditor_StepCount(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  return j ? UndoFile_GetStepCount(&j->undo) : 0;
}

void GrooveEditor_ShowBeats(HWND edit, LONGLONG beats) {
  WCHAR text[32];
  char narrow[32];
  std::snprintf(narrow, sizeof narrow, "%lld", static_cast<long long>(beats));
  int i = 0;
  // Widening char by char is enough because the text holds only digits and perhaps a minus sign.
  // The longest 64-bit value takes 20 characters, well inside the buffer.
  for (; narrow[i] && i < 31; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
  text[i] = 0;
  if (edit) SetWindowTextW(edit, text);
}

tKVGROOVESTRIP* GrooveEditor_Strip() {
  tKVGROOVEPALETTE* self = GroovePool_Record();
  return self ? &self->editor : nullptr;
}

// The old font is selected back before the DC is released. Without a DC the width is 0, and the
// layout is left with its margins only.
int GrooveEditor_TextWidth(HWND window, int font, LPCWSTR text) {
  HDC dc = GetDC(window);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(font));
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

}  // namespace

// Keeps beats within 0 and KVGROOVEEDITOR_MAX_BEATS: -5 becomes 0.
int GrooveEditor_ClampBeats(LONG beats) { return std::clamp<LONG>(beats, 0, KVGROOVEEDITOR_MAX_BEATS); }

// Null arguments, a negative length and an unchanged length give S_FALSE before the lock is taken,
// so they leave no undo step.
HRESULT GrooveEditor_SetLengthOf(tKVPROJECT* project, tKVGROOVEREC* groove, LONGLONG ticks) {
  if (!project || !groove || ticks < 0 || ticks == static_cast<LONGLONG>(groove->length)) return S_FALSE;
  ProjectLock lock(project, ProjectLock::kWrite);
  DWORD type = 0;
  // Joining needs the current step to be a length change, of this same groove, with no step added
  // since. If the count was 7 after the last change and another edit made it 8, a new step begins.
  const bool join = SUCCEEDED(Undo_GetCurrentStep(project, &type)) && type == KVGROOVEEDITOR_UNDO_LENGTH &&
                    g_grooveLengthStepGroove == groove->id && g_grooveLengthStepCount == GrooveEditor_StepCount(project);
  if (!join) {
    Undo_Begin(project, KVGROOVEEDITOR_UNDO_LENGTH, u"Groove Length");
    // Recorded before any point is trimmed, so the step holds the groove's old points as well as
    // its old length. A joined change relies on the recording made by the first one.
    Undo_RecordGroove(project, kUndoKindGroove, groove);
  }
  if (ticks < static_cast<LONGLONG>(groove->length) && groove->points) {
    for (LONG i = 0; i < groove->points->count;) {
      auto* p = reinterpret_cast<tKVGROOVEPOINT*>(static_cast<BYTE*>(groove->points->items) +
                                                  static_cast<size_t>(i) * groove->points->itemSize);
      const LONGLONG at = static_cast<LONGLONG>(p->tick);
      // A point exactly on the new end stays. After a deletion the index is not advanced, because
      // the next point has moved into its place.
      if (at > ticks) {
        KvList_DeleteList(groove->points, i, 1, FALSE);
        continue;
      }
      // Pulls a shifted point back to the end: at tick 900 with a shift of 200 and a new length of
      // 1000, the shift becomes 100.
      if (at + p->tickShift > ticks) p->tickShift = ticks - at;
      ++i;
    }
  }
  groove->length = static_cast<DWORD>(ticks);
  // A joined change opened no step, so there is none to close. The count is taken after Undo_End
  // so that it includes the step just made.
  if (!join) {
    Undo_MarkChanged(project);
    Undo_End(project, 0);
    g_grooveLengthStepGroove = groove->id;
    g_grooveLengthStepCount = GrooveEditor_StepCount(project);
  }
  // Still runs under the write lock, which is held until the function returns.
  Project_UpdateLength(project, TRUE);
  return S_OK;
}

void GrooveEditor_SetLength(LONGLONG ticks) {
  GrooveEditor_SetLengthOf(Project_GetCurrent(), GroovePool_GetSelectedGroove(), ticks);
}

void GrooveEditor_SetLengthBeats(int beats) {
  beats = GrooveEditor_ClampBeats(beats);
  tKVGROOVEREC* groove = GroovePool_GetSelectedGroove();
  const LONGLONG ticks = static_cast<LONGLONG>(beats) * KVTEMPO_TICKSPERQUARTER;
  // An unchanged length neither edits the groove nor marks the project dirty.
  if (groove && ticks != static_cast<LONGLONG>(groove->length)) {
    GrooveEditor_SetLength(ticks);
    Project_SetDirty(Project_GetCurrent(), kGrooveProjectLengthDirty);
  }
  // The box is rewritten even when nothing changed, so it shows the clamped value, or 0 with no
  // groove selected.
  if (tKVGROOVESTRIP* strip = GrooveEditor_Strip()) GrooveEditor_ShowBeats(strip->lengthEdit, groove ? beats : 0);
}

void GrooveEditor_OnSpin(int code, HWND spinner) {
  tKVGROOVESTRIP* strip = GrooveEditor_Strip();
  if (!strip || GetDlgCtrlID(spinner) != KVGROOVEEDITOR_ID_SPIN) return;
  tKVGROOVEREC* groove = GroovePool_GetSelectedGroove();
  // Whole beats only: a groove of 4.5 beats steps from 4.
  LONG now = groove ? static_cast<LONG>(groove->length / KVTEMPO_TICKSPERQUARTER) : 0;
  // For these two codes the typed text replaces the groove's length as the starting value. It is
  // clamped and written back before the step is worked out.
  if (code == 8 || code == 9) {
    WCHAR text[64] = {};
    GetWindowTextW(strip->lengthEdit, text, 64);
    now = GrooveEditor_ClampBeats(KvTextToLongToken(text, nullptr));
    GrooveEditor_ShowBeats(strip->lengthEdit, now);
  }
  const int stepped = Spinner_DefScrollProc(WM_VSCROLL, MAKEWPARAM(code, 0), spinner, 1, 4, now);
  GrooveEditor_SetLengthBeats(stepped);
}

void GrooveEditor_CreateControls(HWND parent, tKVGROOVESTRIP* strip) {
  HINSTANCE instance = Host_Instance();
  // Controls start at a dummy size and get their real place from GrooveEditor_Layout. One that
  // cannot be made leaves a null handle in the strip.
  auto make = [&](LPCWSTR cls, LPCWSTR text, DWORD style, int id, int font) {
    HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (w) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(font)), 0);
    return w;
  };
  strip->title = make(u"Static", App_String(kGrooveEditorTitle), 0, KVGROOVEEDITOR_ID_TITLE, 146);
  strip->name = make(u"Static", App_String(kGrooveNoGroove), 0, KVGROOVEEDITOR_ID_NAME, 100);
  strip->lengthLabel = make(u"Static", App_String(kGrooveLengthLabel), 0, KVGROOVEEDITOR_ID_LENGTHLABEL, 100);
  strip->lengthEdit = make(u"Edit", u"0", WS_BORDER | WS_TABSTOP | ES_NUMBER, KVGROOVEEDITOR_ID_LENGTH, 100);
  strip->spinner = make(KVSPINNER_CLASS, u"", KVSPS_VERT, KVGROOVEEDITOR_ID_SPIN, 100);
  if (strip->spinner) {
    SendMessageW(strip->spinner, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(strip->lengthEdit), 5);
    // The same range as GrooveEditor_ClampBeats, so the spinner cannot settle on a value the clamp
    // would change.
    SendMessageW(strip->spinner, KVVM_SETMIN, FALSE, 0);
    SendMessageW(strip->spinner, KVVM_SETMAX, FALSE, KVGROOVEEDITOR_MAX_BEATS);
    SendMessageW(strip->spinner, KVVM_SETPOS, FALSE, 4);
  }
  GrooveEditor_CreateView(parent, strip);
}

void GrooveEditor_Layout(HDWP, tKVGROOVESTRIP* strip, int x, int y, int width, int height) {
  if (!strip->title) return;
  HWND parent = GetParent(strip->title);
  const int margin = 4, controlHeight = 20;
  // Gives a row of 22 pixels. Controls are centred on it, so one 20 high starts a pixel below y.
  const int rowHeight = std::max(controlHeight, 16) + 2;
  const int centre = y + rowHeight / 2;
  int nextX = x, limit = x + width;
  auto place = [&](HWND w, int left, int w_, int h) {
    MoveWindow(w, left, centre - h / 2, w_, h, TRUE);
    ShowWindow(w, SW_SHOWNA);
  };
  const int titleWidth = GrooveEditor_TextWidth(parent, 146, App_String(kGrooveEditorTitle)) + margin;
  // A title as wide as the strip or wider is hidden, and its room goes to the other controls.
  if (titleWidth < width) {
    place(strip->title, x, titleWidth, rowHeight - 2);
    nextX = x + titleWidth + 2;
  } else {
    ShowWindow(strip->title, SW_HIDE);
  }
  // From the right: the spinner, the edit box, the label.
  const int spinWidth = 12, editWidth = GrooveEditor_TextWidth(parent, 100, u"2048") + 2 * margin;
  const int labelWidth = GrooveEditor_TextWidth(parent, 100, App_String(kGrooveLengthLabel)) + margin;
  struct Right {
    HWND w;
    int width;
  } rights[] = {{strip->spinner, spinWidth}, {strip->lengthEdit, editWidth}, {strip->lengthLabel, labelWidth}};
  // The array order is the priority for space. With a limit of 300 the spinner takes 288 to 300
  // and the limit drops to 286, leaving a gap of 2. A control that would run into the title is
  // hidden and uses up no room.
  for (const Right& r : rights) {
    if (limit - r.width >= nextX) {
      place(r.w, limit - r.width, r.width, r.w == strip->lengthLabel ? rowHeight - 4 : controlHeight);
      limit -= r.width + 2;
    } else {
      ShowWindow(r.w, SW_HIDE);
    }
  }
  // The name gets whatever is left between the title and the label.
  if (limit > nextX) place(strip->name, nextX, limit - nextX, rowHeight - 4);
  else ShowWindow(strip->name, SW_HIDE);
  // The view starts 26 pixels below y, so a strip 100 high leaves it 74. Sizes are floored at 0
  // for a strip shorter than the row.
  if (strip->viewWindow)
    MoveWindow(strip->viewWindow, x, y + rowHeight + 4, std::max(width, 0), std::max(height - rowHeight - 4, 0), TRUE);
}

void GrooveEditor_Refresh(tKVGROOVESTRIP* strip) {
  if (!strip || !strip->name) return;
  tKVGROOVEREC* groove = GroovePool_GetSelectedGroove();
  SetWindowTextW(strip->name, groove ? groove->name : App_String(kGrooveNoGroove));
  GrooveEditor_ShowBeats(strip->lengthEdit, groove ? groove->length / KVTEMPO_TICKSPERQUARTER : 0);
  GrooveEditor_RefreshView(strip);
}

// The IsWindow test allows for controls already destroyed along with their parent. Clearing the
// strip makes later layout and refresh calls return at once.
void GrooveEditor_Destroy(tKVGROOVESTRIP* strip) {
  if (!strip) return;
  GrooveEditor_DestroyView(strip);
  for (HWND w : {strip->title, strip->name, strip->lengthLabel, strip->lengthEdit, strip->spinner})
    if (w && IsWindow(w)) DestroyWindow(w);
  *strip = tKVGROOVESTRIP{};
}

void GrooveEditor_SetGroove(HWND, DWORD grooveId) {
  tKVGROOVEPALETTE* self = GroovePool_Record();
  if (!self || self->selectedId == grooveId) return;
  // Stored before the refresh, which asks the pool for the selected groove. Choosing the same id
  // again returns above without redrawing.
  self->selectedId = grooveId;
  GrooveEditor_Refresh(&self->editor);
}
