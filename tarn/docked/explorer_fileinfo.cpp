// File information for the explorer control's summary pane, and shortcut
// targets.
#include "docked/explorer_fileinfo.h"

#include "platform/com/unknown.h"
#include "platform/shell/shelllink.h"
#include "platform/win32.h"
#include "project/groovepool.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/text/format.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/tempomap.h"

namespace {

// Must match the path array in tKVEXPINFO and the buffer callers give Explorer_ResolveShortcut,
// since the copies here are bounded by it.
constexpr int kExpInfoChars = 260;

// The fixed texts of the kinds that are not media.
struct ExpInfoFixedText {
  DWORD kind;
  UINT text;
};
constexpr ExpInfoFixedText kExpInfoTexts[] = {
    {KVOPEN_KIND_PROJECT, 1921},       {KVOPEN_KIND_OLDERPROJECT, 1921}, {KVOPEN_KIND_PLUGIN, 1923},
    {KVOPEN_KIND_CDTRACK, 1922},       {KVOPEN_KIND_ZIPPEDPROJECT, 1925}, {KVOPEN_KIND_BACKUP, 1926},
    {KVOPEN_KIND_PEAKS, 1927},         {KVOPEN_KIND_DLS, 1928},          {KVOPEN_KIND_PROGRAM, 1924},
};

// The text takes the place of the path, so whatever needs the file must open it before this runs.
// A null text leaves an empty string.
void ExpInfo_SetText(tKVEXPINFO* item, LPCWSTR text) { lstrcpynW(item->path, text ? text : u"", kExpInfoChars); }

}  // namespace

// The plain path is copied first, so a failure at any later step still leaves the caller something
// to use. A null path gives an empty buffer and 0.
int Explorer_ResolveShortcut(LPCWSTR path, LPWSTR buffer) {
  if (!buffer) return 0;
  lstrcpynW(buffer, path ? path : u"", kExpInfoChars);
  const int n = path ? lstrlenW(path) : 0;
  // The length test keeps the suffix pointer inside the string: "a.lnk" has 5 units, so the
  // comparison starts at unit 1.
  if (n < 4 || lstrcmpiW(path + n - 4, u".lnk") != 0) return 0;
  IUnknown* object = App_ShellLink();
  if (!object) return 0;
  PlatComPtr<IShellLinkW> link;
  PlatComPtr<IPersistFile> file;
  int resolved = 0;
  // Both interfaces belong to one object: IPersistFile loads the shortcut that IShellLinkW then
  // resolves, so Load has to come first. Resolve is compared with S_OK because S_FALSE would pass
  // SUCCEEDED. The object itself is not released here, only the two interface references.
  if (SUCCEEDED(object->QueryInterface(IID_IShellLinkW, link.putVoid())) &&
      SUCCEEDED(object->QueryInterface(IID_IPersistFile, file.putVoid())) &&
      SUCCEEDED(file->Load(path, 0)) && link->Resolve(nullptr, 0x40001) == S_OK) {
    WCHAR target[kExpInfoChars] = {};
    // A shortcut can name something without a file path; the target is then empty and the buffer
    // keeps the shortcut's own path.
    if (SUCCEEDED(link->GetPath(target, kExpInfoChars, nullptr, 0x4)) && target[0]) {
      lstrcpynW(buffer, target, kExpInfoChars);
      resolved = 1;
    }
  }
  return resolved;
}

// Opens the media through the pool, writes its text over the path, then reads markers through a
// reader. The returned result is that of opening the reader; a missing info text does not change
// it.
HRESULT Explorer_GetMediaInfo(tKVEXPINFO* item) {
  tKVMEDIAMAP* pool = MediaPool_Get();
  if (!pool) return E_OUTOFMEMORY;
  tKVMEDIA* media = nullptr;
  // An offline media is not reopened for a look at it.
  HRESULT hr = MediaPool_OpenMedia(pool, item->path, &media, 4);
  if (FAILED(hr) || !media) return FAILED(hr) ? hr : E_FAIL;
  WCHAR text[kExpInfoChars] = {};
  if (SUCCEEDED(Media_GetInfoText(media, text, kExpInfoChars))) ExpInfo_SetText(item, text);
  PlatComPtr<IKvMediaFile> reader;
  hr = Media_OpenReader(media, reader.put());
  if (SUCCEEDED(hr) && reader) {
    // A list already in the request is reused; Explorer_FreeFileInfo destroys it later.
    if (!item->markers) MarkerList_Create(&item->markers);
    if (item->markers) Media_ReadMarkers(reader.get(), item->markers, FALSE);
  }
  // The reader was opened from the media, so it is let go before the media goes back to the pool.
  reader = nullptr;
  MediaPool_ReleaseMedia(pool, media);
  KvErrorHandler_DetailsInit();
  return hr;
}

HRESULT Explorer_GetGrooveInfo(tKVEXPINFO* item) {
  tKVGROOVEDATA data{};
  WCHAR description[KVGROOVE_TEXTCHARS] = {};
  HRESULT hr = GrooveData_CreatePoints(&data.points);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (SUCCEEDED(hr)) {
    file = CreateFileW(item->path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    hr = file == INVALID_HANDLE_VALUE ? E_FAIL : GrooveFile_Read(file, &data, description);
  }
  if (SUCCEEDED(hr)) {
    WCHAR text[kExpInfoChars] = {};
    // Only whole quarters are shown: a length of three and a half quarters prints as 3.
    KvPrintF(text, kExpInfoChars, App_String(2914), App_String(2908),
             static_cast<int>(data.length / KVTEMPO_TICKSPERQUARTER),
             static_cast<int>(data.points ? data.points->count : 0));
    ExpInfo_SetText(item, text);
  } else {
    ExpInfo_SetText(item, App_String(2913));
    // 1 is a success code, so an unreadable groove reaches the caller as handled, with its own
    // text in the request.
    hr = 1;
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (data.points) KvList_Destroy(data.points);
  return hr;
}

HRESULT Explorer_GetFileInfo(tKVEXPINFO* item) {
  if (!item) return E_INVALIDARG;
  // The path arrives in a fixed array; ending it here bounds the string reads that follow.
  item->path[kExpInfoChars - 1] = 0;
  DWORD kind = KVOPEN_KIND_NONE;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const HRESULT classified = File_ClassifyForOpen(item->path, &kind);
  SetCursor(previous);
  if (FAILED(classified)) return classified;
  switch (kind) {
    case KVOPEN_KIND_MEDIA:
    case KVOPEN_KIND_AUDIO:
    case KVOPEN_KIND_VIDEO:
    case KVOPEN_KIND_AUDIOVIDEO:
    case KVOPEN_KIND_MIDI: return Explorer_GetMediaInfo(item);
    case KVOPEN_KIND_GROOVE: return Explorer_GetGrooveInfo(item);
    default: break;
  }
  // A kind without an entry in the table leaves the path standing as the text.
  for (const ExpInfoFixedText& t : kExpInfoTexts)
    if (t.kind == kind) ExpInfo_SetText(item, App_String(t.text));
  return classified;
}

// Clearing the pointers makes a second call on the same request do nothing. The request itself
// stays with the caller.
LRESULT Explorer_FreeFileInfo(tKVEXPINFO* item) {
  if (!item) return 0;
  if (item->info) KvList_Destroy(item->info);
  if (item->markers) MarkerList_Destroy(item->markers);
  item->info = nullptr;
  item->markers = nullptr;
  return 0;
}
