// Groove pool edits, each in the project's edit idiom: write lock, undo
// step, records, change, end of the step, release.
#include "project/groovepool_edits.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/messagebox.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"

namespace {

// These ids go to Undo_Begin. The first one serves new grooves, duplicates and added files alike.
constexpr DWORD kGroovePoolStep = 907;
constexpr DWORD kGrooveDeleteStep = 909;
constexpr DWORD kGrooveRetargetStep = 911;

// The digits are ASCII, so widening them one by one gives correct UTF-16.
std::u16string GrooveEdit_Number(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The first of base, then make(1), make(2), ... the pool does not hold.
template <typename Make>
std::u16string GrooveEdit_FreeName(tKVGROOVEPOOL* pool, const std::u16string& base, Make make) {
  // With "New Groove" and "New Groove (1)" in the pool, n reaches 2 and the result is "New Groove
  // (2)". Callers hold the write lock from here until the groove is added, so the name stays free
  // meanwhile.
  std::u16string name = base;
  for (int n = 1; GroovePool_Lookup(pool, name.c_str()); ++n) name = make(n);
  if (name.size() >= KVGROOVE_NAMECHARS) name.resize(KVGROOVE_NAMECHARS - 1);
  return name;
}

// Takes over the record and frees it if the insertion fails. Callers must pick a free name first,
// because GroovePool_Insert reports S_OK for a held name without storing the record.
HRESULT GrooveEdit_Add(tKVPROJECT* project, tKVGROOVEREC* g) {
  tKVGROOVEPOOL* pool = &project->groovePool;
  const HRESULT hr = GroovePool_Insert(pool, g);
  if (FAILED(hr)) {
    Groove_Free(g);
    return hr;
  }
  // The insertion leaves the count at 0. This gives the project a use of its own, which
  // GroovePool_DeleteGrooves later releases.
  GroovePool_AddRefByGroove(pool, g);
  return Undo_RecordGroove(project, kUndoKindGrooveAdded, g);
}

// The list's items are the record pointers themselves, not records in place.
tKVGROOVEREC* GrooveEdit_At(tKVLIST* list, LONG i) { return static_cast<tKVGROOVEREC**>(list->items)[i]; }

bool GrooveEdit_Listed(tKVLIST* list, const tKVGROOVEREC* g) {
  for (LONG i = 0; i < list->count; ++i)
    if (GrooveEdit_At(list, i) == g) return true;
  return false;
}

}  // namespace

// The step is closed on failure too, but it is marked as changed only when the groove was made and
// recorded. The caller's pointer is filled only on success.
HRESULT GroovePool_NewGroove(tKVPROJECT* project, tKVGROOVEREC** out) {
  if (out) *out = nullptr;
  if (!project) return E_INVALIDARG;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  Undo_Begin(project, kGroovePoolStep, nullptr);
  const std::u16string name = GrooveEdit_FreeName(&project->groovePool, u"New Groove", [](int n) {
    return u"New Groove (" + GrooveEdit_Number(n) + u")";
  });
  tKVGROOVEREC* g = nullptr;
  HRESULT hr = Groove_CreateDefault(name.c_str(), &g);
  if (SUCCEEDED(hr)) hr = GrooveEdit_Add(project, g);
  if (SUCCEEDED(hr)) Undo_MarkChanged(project);
  Undo_End(project, 0);
  projectLock.Unlock();
  if (SUCCEEDED(hr) && out) *out = g;
  return hr;
}

HRESULT GroovePool_DuplicateGrooves(tKVPROJECT* project, tKVLIST* grooves) {
  if (!project || !grooves) return E_INVALIDARG;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  Undo_Begin(project, kGroovePoolStep, nullptr);
  HRESULT hr = S_OK;
  // The first failure ends the loop, and copies made before it stay in the pool.
  for (LONG i = 0; i < grooves->count && SUCCEEDED(hr); ++i) {
    const tKVGROOVEREC* source = GrooveEdit_At(grooves, i);
    std::u16string base = u"Copy of ";
    base += source->name;
    // 259 characters plus the terminator fill the record's 260-character name.
    if (base.size() > 259) base.resize(259);
    // Duplicating "Swing" gives "Copy of Swing", and if that is taken, "Copy (1) of Swing".
    const std::u16string name = GrooveEdit_FreeName(&project->groovePool, base, [source](int n) {
      return u"Copy (" + GrooveEdit_Number(n) + u") of " + source->name;
    });
    tKVGROOVEREC* copy = nullptr;
    hr = Groove_Duplicate(source, name.c_str(), &copy);
    if (SUCCEEDED(hr)) hr = GrooveEdit_Add(project, copy);
  }
  if (SUCCEEDED(hr)) Undo_MarkChanged(project);
  Undo_End(project, 0);
  projectLock.Unlock();
  return hr;
}

// Works in two passes under one lock and one undo step: first the timeline regions that use the
// listed grooves, then the pool entries. The user is asked only about grooves found on the
// timeline, so an unused one goes without a question.
HRESULT GroovePool_DeleteGrooves(tKVPROJECT* project, tKVLIST* grooves) {
  if (!project || !grooves) return E_INVALIDARG;
  std::vector<const tKVGROOVEREC*> confirmed;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  Undo_Begin(project, kGrooveDeleteStep, nullptr);
  HRESULT hr = S_OK;
  bool cancelled = false, yesToAll = false, tracksChanged = false;
  for (LONG ti = 0; project->tracks && ti < project->tracks->count && !cancelled && SUCCEEDED(hr); ++ti) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[ti];
    bool recorded = false;
    // Runs from the back, because deleting region ri shifts the later ones down. A track without a
    // region list starts at -1 and is skipped.
    for (LONG ri = t->grooveRegions ? t->grooveRegions->count - 1 : -1; ri >= 0 && !cancelled && SUCCEEDED(hr); --ri) {
      tKVGROOVEREC* g = static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[ri]->groove;
      if (!g || !GrooveEdit_Listed(grooves, g)) continue;
      // A groove used by several regions is asked about once; after a yes, its other regions go
      // without another question.
      const bool known = std::find(confirmed.begin(), confirmed.end(), g) != confirmed.end();
      if (ProjPrefs_GetDword(kPrefConfirmGrooveDelete) && !yesToAll && !known) {
        int ask = 1;
        // The groove's name is an argument of the text, never its format.
        const int answer = KvMsgBox_CustomEx(nullptr, KVMB_YESYESALLNOCANCEL | MB_ICONQUESTION | KVMB_CHECKBOX, nullptr,
                                             u"Confirm groove deletion when still in use", &ask,
                                             u"The groove '%s' is in use on the timeline. Remove from Groove Pool and "
                                             u"remove all timeline references?",
                                             g->name);
        // The preference is read again for each region, so a cleared checkbox silences the
        // questions for the rest of this run as well.
        ProjPrefs_SetDword(kPrefConfirmGrooveDelete, ask ? 1 : 0);
        if (answer == IDCANCEL) {
          cancelled = true;
          break;
        }
        if (answer == IDNO) {
          // Taking every occurrence off the list makes the groove's remaining regions fail the
          // GrooveEdit_Listed test and keeps the second pass from releasing it. The index runs
          // downwards because each deletion shifts the later items.
          for (LONG k = grooves->count - 1; k >= 0; --k)
            if (GrooveEdit_At(grooves, k) == g) KvList_DeleteList(grooves, k, 1, FALSE);
          continue;
        }
        if (answer == KVID_YESTOALL) yesToAll = true;
        confirmed.push_back(g);
      }
      // The track is recorded once, before its first deletion, so the undo data holds all the
      // regions it had.
      if (!recorded) {
        hr = Undo_RecordTrack(project, t, kUndoKindGrooveRegions, 0);
        recorded = true;
      }
      if (SUCCEEDED(hr)) hr = Track_DeleteGrooveRegion(project, t, ri, FALSE);
      if (SUCCEEDED(hr)) {
        Undo_MarkChanged(project);
        t->flags |= KVTRACKF_CHANGED;
        tracksChanged = true;
      }
    }
  }
  bool removed = false;
  // Skipped after a cancel or a failure, so the pool keeps its grooves then. Each groove is
  // recorded before the release, which may free the record.
  for (LONG i = 0; !cancelled && SUCCEEDED(hr) && i < grooves->count; ++i) {
    tKVGROOVEREC* g = GrooveEdit_At(grooves, i);
    hr = Undo_RecordGroove(project, kUndoKindGrooveRemoved, g);
    if (SUCCEEDED(hr)) hr = GroovePool_ReleaseByGroove(&project->groovePool, g, FALSE, nullptr);
    removed = removed || SUCCEEDED(hr);
  }
  if (!cancelled && SUCCEEDED(hr)) {
    // The default groove may be among those removed. An id that the pool no longer finds is reset
    // to 0, which GroovePool_CurrentIndex reads as no default.
    tKVGROOVEREC* byDefault = nullptr;
    if (FAILED(GroovePool_FindById(&project->groovePool, project->defaultGrooveId, &byDefault)) || !byDefault)
      project->defaultGrooveId = 0;
    if (removed) Undo_MarkChanged(project);
  }
  // A cancel or failure ends the step with 1 instead of 0, and the caller receives the result of
  // Undo_End.
  const HRESULT ended = Undo_End(project, cancelled || FAILED(hr) ? 1 : 0);
  // Done once after all tracks, and still while the write lock is held.
  if (tracksChanged) Project_UpdateLength(project, FALSE);
  projectLock.Unlock();
  return ended;
}

// Finds regions by the groove's id rather than by its pointer. A null groove clears the matching
// regions instead of pointing them at a new one.
HRESULT Project_RetargetGrooveRegions(tKVPROJECT* project, DWORD grooveId, tKVGROOVEREC* groove, BOOL asStep) {
  if (!project) return E_INVALIDARG;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  if (asStep) Undo_Begin(project, kGrooveRetargetStep, nullptr);
  HRESULT last = S_OK;
  for (LONG ti = 0; project->tracks && ti < project->tracks->count; ++ti) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[ti];
    for (LONG ri = 0; t->grooveRegions && ri < t->grooveRegions->count; ++ri) {
      tKVGROOVEREGION* r = static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[ri];
      Project_SetDirty(project, 0x4);
      if (!r->groove || r->groove->id != grooveId) continue;
      // Recording precedes the change. A region that cannot be recorded keeps its groove, and the
      // loop goes on with the next.
      last = asStep ? Undo_RecordGrooveRegion(project, r, kUndoKindGrooveRegion, 0) : S_OK;
      if (FAILED(last)) continue;
      if (groove) {
        last = Region_SetGrooveLocked(project, r, groove);
      } else {
        Region_ReleaseGrooveLocked(project, r);
      }
    }
  }
  if (asStep) {
    if (SUCCEEDED(last)) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  projectLock.Unlock();
  return last;
}

// Without a project this only looks in the global pool and does not load the file, so an unknown
// title gives E_FAIL. With a project the file is loaded when neither pool has its title.
HRESULT GroovePool_Acquire(LPCWSTR path, tKVPROJECT* project, tKVGROOVEREC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path || !path[0]) return E_INVALIDARG;
  if (!project) {
    tKVPROJECT* current = Project_GetCurrent();
    ProjectLock projectLock(current, ProjectLock::kRead);
    // Pools are keyed by the groove's name, the file's title.
    WCHAR title[KVGROOVE_NAMECHARS];
    Path_GetTitle(title, path, KVGROOVE_NAMECHARS);
    tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(GroovePool_Global(), title);
    if (entry) *out = entry->groove;
    projectLock.Unlock();
    return entry ? S_OK : E_FAIL;
  }
  ProjectLock projectLock(project, ProjectLock::kWrite);
  Undo_Begin(project, kGroovePoolStep, path);
  Undo_RecordGroove(project, kUndoKindGroovePool, nullptr);
  // A groove already in the project's pool leaves the count as it was, and the step is then not
  // marked as changed.
  const LONG before = project->groovePool.count;
  BOOL added = FALSE;
  const HRESULT hr = GroovePool_GetFromFile(&project->groovePool, path, out, nullptr, 0, &added);
  if (project->groovePool.count != before) Undo_MarkChanged(project);
  Undo_End(project, 0);
  projectLock.Unlock();
  return hr;
}
