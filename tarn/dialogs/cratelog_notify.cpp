/*
 * Turns project events into text notices and hands them to the sink of an installed client. The
 * client function and its switch are the shared state; each notice asks Cratelog_GetEventSink for
 * the sink anew, so a changed client counts from the next notice on. Notices about one medium
 * format its entry in a stack buffer, while those about a whole project build a heap list, send it
 * and free it. The second text depends on the kind: a project name for used and previewed media, a
 * file path for rendered and derived ones.
 */
#include "dialogs/cratelog_notify.h"

#include <new>
#include <string>

#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "project/mediamaps.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "tracks/media.h"

namespace {

KVCRATELOGSINKPROC g_cratelogGetSink = nullptr;
BOOL g_cratelogEnabled = FALSE;

// Copies text at `out`, never past `end` (the terminator's place); false when cut.
bool CratelogNotify_Put(LPWSTR& out, LPCWSTR end, LPCWSTR text) {
  // Room is tested before each write, and `out` moves on even when the text is cut. No terminator
  // is written, so the caller must add one or step back.
  for (; *text; ++text) {
    if (out >= end) return false;
    *out++ = *text;
  }
  return true;
}

}  // namespace

void Cratelog_SetClient(KVCRATELOGSINKPROC getSink, BOOL enabled) {
  g_cratelogGetSink = getSink;
  g_cratelogEnabled = enabled;
}

HRESULT Cratelog_GetEventSink(IKvCratelogSink** out) {
  *out = nullptr;
  // The out pointer is already null here, so a caller that tests only the pointer also sees the
  // failure.
  if (!g_cratelogGetSink || !g_cratelogEnabled) return E_FAIL;
  return g_cratelogGetSink(out);
}

void Cratelog_Notify(LONG kind, LPCWSTR first, LPCWSTR second) {
  PlatComPtr<IKvCratelogSink> sink;
  if (FAILED(Cratelog_GetEventSink(sink.put())) || !sink) return;
  sink->Notify(kind, first ? first : u"", second ? second : u"");
}

LPCWSTR Cratelog_ProjectName(tKVPROJECT* project) {
  if (!project) return u"";
  // A project with no path is named by its id even when it is not marked untitled.
  if (Project_IsUntitled(project) || !Project_GetFilePath(project)[0]) {
    LPCWSTR id = Project_GetUniqueId(project);
    return id ? id : u"";
  }
  return Project_GetFilePath(project);
}

void Cratelog_NotifyProjectIdentity(tKVPROJECT* project) {
  PlatComPtr<IKvCratelogSink> sink;
  if (!project || FAILED(Cratelog_GetEventSink(sink.put())) || !sink) return;
  LPCWSTR id = Project_GetUniqueId(project);
  sink->SetProjectIdentity(id ? id : u"", Project_GetFilePath(project));
}

LPWSTR Cratelog_FormatMediaEntry(tKVMEDIA* media, LPWSTR out, tKVPROJECT*) {
  // The last unit is kept for the zero: with 522 units of room, the text can be 521 characters at
  // most.
  LPCWSTR const end = out + KVCRATELOG_ENTRYCHARS - 1;
  LPCWSTR primary = media->path;
  LPCWSTR second = media->secondPath[0] ? media->secondPath : primary;
  if (!CratelogNotify_Put(out, end, primary)) {
    // A path longer than the room is cut, never written past it.
    *out = 0;
    return out;
  }
  // Media copied into the temporary folder are known by their earlier place too.
  if (Path_IsInTempFolder(primary) && media->secondPath[0] && lstrcmpW(second, primary) != 0) {
    // An earlier place that does not fit whole is dropped, not cut. With a 400-character path and
    // a 200-character earlier place, 601 characters exceed 521, so `out` returns to 400 and the
    // zero lands there.
    LPWSTR mark = out;
    if (!CratelogNotify_Put(out, end, u"|") || !CratelogNotify_Put(out, end, second)) out = mark;  // P alone
  }
  *out = 0;
  return out;
}

LPWSTR Cratelog_BuildMediaList(BOOL withProjectName, tKVPROJECT* project) {
  LPCWSTR name = withProjectName ? Cratelog_ProjectName(project) : u"";
  size_t count = 0;
  tKVMEDIAMAPWALK walk{};
  tKVMEDIAMAP* map = project ? Project_GetMediaMap(project) : nullptr;
  for (tKVMEDIA* m = MediaMap_Begin(map, &walk); m; m = MediaMap_Next(&walk)) ++count;
  const size_t nameChars = static_cast<size_t>(lstrlenW(name));
  // An entry takes at most 521 characters and its "*", thus 522 units; the 2 covers the "*" after
  // the name and the final zero. A 10-character name and 3 media need 10 + 2 + 1566 = 1578 units.
  auto* list = new (std::nothrow) WCHAR[nameChars + 2 + KVCRATELOG_ENTRYCHARS * count];
  if (!list) return nullptr;
  LPWSTR out = list;
  if (withProjectName) {
    for (LPCWSTR c = name; *c; ++c) *out++ = *c;
    *out++ = u'*';
  }
  walk = {};
  // The countdown keeps this second walk within the number of entries the block was sized for.
  for (tKVMEDIA* m = MediaMap_Begin(map, &walk); m && count > 0; m = MediaMap_Next(&walk), --count) {
    // The returned position is that of the entry's zero, which the "*" then overwrites to join the
    // entries.
    out = Cratelog_FormatMediaEntry(m, out, project);
    *out++ = u'*';
  }
  *out = 0;
  return list;
}

void Cratelog_FreeMediaList(LPWSTR list) { delete[] list; }

void Cratelog_NotifyPreviewed(tKVPROJECT* project, LPCWSTR path) {
  Cratelog_Notify(KVCRATELOG_PREVIEWED, path, Cratelog_ProjectName(project));
}

void Cratelog_NotifyMediaUsed(tKVPROJECT* project, tKVMEDIA* media) {
  if (!media) return;
  WCHAR entry[KVCRATELOG_ENTRYCHARS];
  Cratelog_FormatMediaEntry(media, entry, project);
  Cratelog_Notify(KVCRATELOG_USED, entry, Cratelog_ProjectName(project));
}

// The second text is the derived file's path, so this notice does not name the project.
void Cratelog_NotifyDerivedFile(tKVPROJECT* project, tKVMEDIA* media, LPCWSTR path) {
  if (!media) return;
  WCHAR entry[KVCRATELOG_ENTRYCHARS];
  Cratelog_FormatMediaEntry(media, entry, project);
  Cratelog_Notify(KVCRATELOG_DERIVED, entry, path);
}

namespace {

void CratelogNotify_List(LONG kind, BOOL withName, tKVPROJECT* project, LPCWSTR second) {
  if (PlatComPtr<IKvCratelogSink> probe; FAILED(Cratelog_GetEventSink(probe.put())) || !probe)
    return;  // no list built for nobody
  LPWSTR list = Cratelog_BuildMediaList(withName, project);
  if (!list) return;
  Cratelog_Notify(kind, list, second);
  Cratelog_FreeMediaList(list);
}

}  // namespace

// The identity goes out first, so the sink has the id and path before the list that refers to the
// project by name.
void Cratelog_NotifyProjectSaved(tKVPROJECT* project, BOOL withIdentity) {
  if (withIdentity) Cratelog_NotifyProjectIdentity(project);
  CratelogNotify_List(KVCRATELOG_USED, FALSE, project, Cratelog_ProjectName(project));
}

void Cratelog_NotifyProjectOpened(tKVPROJECT* project) {
  CratelogNotify_List(KVCRATELOG_USED, FALSE, project, Cratelog_ProjectName(project));
}

// The second text is taken by the output path, so the project's name travels at the head of the
// list.
void Cratelog_NotifyRendered(tKVPROJECT* project, LPCWSTR path) {
  CratelogNotify_List(KVCRATELOG_RENDERED, TRUE, project, path);
}

void Cratelog_NotifyRenderedAlt(tKVPROJECT* project, LPCWSTR path) {
  CratelogNotify_List(KVCRATELOG_RENDERED_ALT, TRUE, project, path);
}
