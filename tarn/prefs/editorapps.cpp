/*
 * Decides what each outside editor slot in the settings points at. A slot's path is tested on disk
 * and its file name matched against the known executables; when a search is allowed, the class
 * registrations are then walked newest first until one names a file that exists. Registered
 * command lines are first reduced to a bare file path, a step the DVD burner lookup shares. The
 * slots are handled in order, because a hit in an earlier one switches the search off for those
 * after it.
 */
#include "prefs/editorapps.h"

#include <cstring>
#include <string>

#include "platform/files/fileattr.h"
#include "platform/files/fullpath.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "host/services.h"

namespace {

struct EditorAppExe {
  // Bare file name, compared without regard to case against the part after the last separator.
  LPCWSTR file;
  LONG kind;
};

// Executables of our own audio editor, newest first.
constexpr EditorAppExe kEditorAppExes[] = {
    {u"kilnmark70.exe", KVEDITOR_V7}, {u"kilnmark60.exe", KVEDITOR_V6}, {u"kilnmark50.exe", KVEDITOR_V5},
    {u"kilnmark.exe", KVEDITOR_FIRST}, {u"kilnbrisk.exe", KVEDITOR_BRISK},
};

// Local-server class ids under which the editor's versions register,
// newest first: 7.0, 6.0, 5.0, Atelier 5.0, then two older pairs.
constexpr LPCWSTR kEditorAppClasses[] = {
    u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A11}", u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A12}",
    u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A13}", u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A14}",
    u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A15}", u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A16}",
    u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A17}", u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A18}",
};

struct EditorAppName {
  LONG kind;
  UINT id;
  LPCWSTR text;
};

// KVEDITOR_NONE and KVEDITOR_OTHER have no entry, so EditorApp_SetName leaves the name as it was
// for them.
constexpr EditorAppName kEditorAppNames[] = {
    {KVEDITOR_FIRST, 1327, u"Kilnmark"},     {KVEDITOR_BRISK, 1328, u"Kilnmark Brisk"},
    {KVEDITOR_V5, 1331, u"Kilnmark 5.0"},    {KVEDITOR_ATELIER5, 1332, u"Kilnmark Atelier 5.0"},
    {KVEDITOR_V6, 1333, u"Kilnmark 6.0"},    {KVEDITOR_V7, 2389, u"Kilnmark 7.0"},
};

void EditorApp_SetName(LPWSTR name, LONG kind) {
  for (const EditorAppName& n : kEditorAppNames) {
    if (n.kind != kind) continue;
    LPCWSTR text = Host_String(n.id);
    // The host's string wins when it is present and not empty; otherwise the built-in text is
    // used. At most 69 units and a terminator are written.
    lstrcpynW(name, text && text[0] ? text : n.text, KVEDITOR_NAMECHARS);
    return;
  }
}

bool EditorApp_FileExists(LPCWSTR path) {
  const DWORD attributes = GetFileAttributesW(path);
  // A directory also has attributes, so it must be ruled out separately.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns a pointer into `path`, not a copy. "C:kiln.exe" gives "kiln.exe", and a path ending in a
// separator gives an empty string.
LPCWSTR EditorApp_FilePart(LPCWSTR path) {
  LPCWSTR part = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') part = p + 1;
  return part;
}

// Atelier 5.0 is not among these, so a slot holding it is not replaced by the search for the
// newest version.
bool EditorApp_IsVersioned(LONG kind) { return kind == KVEDITOR_V5 || kind == KVEDITOR_V6 || kind == KVEDITOR_V7; }

// The class id of the companion DVD burning application.
constexpr LPCWSTR kEditorAppDvdBurnerClass = u"{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A21}";

// The file a class's local server names (cut to 259 units), or empty.
void EditorApp_ReadServer(LPCWSTR clsid, WCHAR (&out)[KVPREFS_PATHCHARS]) {
  out[0] = 0;
  const std::u16string key = std::u16string(u"CLSID\\") + clsid + u"\\LocalServer32";
  WCHAR value[260]{};
  // The registry call counts bytes, not units: 520 here.
  LONG bytes = sizeof value;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &bytes) != ERROR_SUCCESS) return;
  value[259] = 0;
  EditorApp_ServerFile(value, out, KVPREFS_PATHCHARS);
}

}  // namespace

// A registered command line is often quoted and followed by switches
// ("\"C:\\Kiln\\kiln.exe\" /automation"): only the file is tested.
void EditorApp_ServerFile(LPCWSTR value, LPWSTR out, int capacity) {
  // Cleared before `value` is read, so the two must be separate buffers.
  out[0] = 0;
  if (!value || capacity < 1) return;
  while (*value == u' ') ++value;
  int length = 0;
  if (*value == u'"') {
    ++value;
    while (value[length] && value[length] != u'"') ++length;
  } else {
    length = lstrlenW(value);
    // Unquoted: the path ends where the first switch begins.
    for (int i = 1; i < length; ++i)
      if (value[i - 1] == u' ' && (value[i] == u'/' || value[i] == u'-')) {
        // Only a space directly before the switch cuts, so folder names with spaces survive. In
        // "C:\Kiln\kiln.exe /automation" the slash is at index 17 and the length becomes 16.
        length = i - 1;
        break;
      }
  }
  while (length > 0 && value[length - 1] == u' ') --length;
  if (length >= capacity) length = capacity - 1;
  memcpy(out, value, static_cast<size_t>(length) * sizeof(WCHAR));
  out[length] = 0;
}

HRESULT DvdBurner_FindServer(LPWSTR buffer) {
  WCHAR server[KVPREFS_PATHCHARS];
  EditorApp_ReadServer(kEditorAppDvdBurnerClass, server);
  if (!server[0] || !EditorApp_FileExists(server)) return E_FAIL;
  // GetLongPathNameW answers 0 on failure; the path is then used as registered. On E_FAIL `buffer`
  // is not written.
  if (!GetLongPathNameW(server, buffer, KVPREFS_PATHCHARS)) lstrcpynW(buffer, server, KVPREFS_PATHCHARS);
  return S_OK;
}

LONG EditorApp_Detect(LONG storedKind, LPWSTR path, LPWSTR name, BOOL searchNewest) {
  LONG kind = KVEDITOR_NONE;
  const bool exists = path[0] && EditorApp_FileExists(path);
  if (exists) {
    kind = KVEDITOR_OTHER;
    LPCWSTR file = EditorApp_FilePart(path);
    for (const EditorAppExe& exe : kEditorAppExes)
      if (lstrcmpiW(file, exe.file) == 0) kind = exe.kind;
    if (kind == KVEDITOR_OTHER) {
      // An outside program keeps a name it already has; its file name only fills an empty one.
      if (!name[0]) lstrcpynW(name, file, KVEDITOR_NAMECHARS);
    } else {
      EditorApp_SetName(name, kind);
    }
  } else {
    path[0] = 0;
    name[0] = 0;
  }
  // An existing file of an unversioned kind is the user's choice and stays.
  if (!searchNewest || (exists && !EditorApp_IsVersioned(kind))) return kind;
  for (int position = 0; position < 8; ++position) {
    WCHAR server[KVPREFS_PATHCHARS];
    EditorApp_ReadServer(kEditorAppClasses[position], server);
    if (!server[0]) continue;
    if (!EditorApp_FileExists(server)) {
      // A stale registration: the editor it named was removed.
      path[0] = 0;
      name[0] = 0;
      continue;
    }
    if (!GetLongPathNameW(server, path, KVPREFS_PATHCHARS)) lstrcpynW(path, server, KVPREFS_PATHCHARS);
    switch (position) {
      case 0:
        if (storedKind != KVEDITOR_V7) EditorApp_SetName(name, KVEDITOR_V7);
        return KVEDITOR_BRISK;
      case 1:
        if (storedKind != KVEDITOR_V6) EditorApp_SetName(name, KVEDITOR_V6);
        return KVEDITOR_BRISK;
      case 2:
        if (storedKind != KVEDITOR_V5) EditorApp_SetName(name, KVEDITOR_V5);
        return KVEDITOR_V5;
      case 3:
        if (storedKind != KVEDITOR_ATELIER5) EditorApp_SetName(name, KVEDITOR_ATELIER5);
        return KVEDITOR_ATELIER5;
      case 4:
      case 6:
        return KVEDITOR_FIRST;
      default:
        return KVEDITOR_BRISK;
    }
  }
  return kind;
}

void EditorApps_DetectAll(tKVPREFS* p) {
  BOOL search = p->autodetectKVEditors ? TRUE : FALSE;
  p->editor1Type = EditorApp_Detect(p->editor1Type, p->externalEditor1, p->editor1Name, search);
  // Relies on the order of the KVEDITOR numbers. With notepad.exe in slot 1 the kind is 1, so slot
  // 2 may still search; if it finds 5.0 its kind is 4 and slot 3 does not search.
  if (p->editor1Type > KVEDITOR_OTHER) search = FALSE;
  p->editor2Type = EditorApp_Detect(p->editor2Type, p->externalEditor2, p->editor2Name, search);
  const BOOL third = p->editor2Type < KVEDITOR_FIRST ? search : FALSE;
  p->editor3Type = EditorApp_Detect(p->editor3Type, p->editor3Exe, p->editor3Name, third);
}
